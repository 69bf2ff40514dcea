#pragma once
// What the pass bar says and allows, from plain values: the caption with the
// piece's pass state, the token estimate of a Pass's prompt, the Blind Read's
// blocker and the Run button's state. The views only draw these.

#include "engine/mentorengine.h"
#include "engine/passinstructions.h"
#include "engine/passreadiness.h"
#include "foundation/text.h"
#include "library/post.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

namespace engine {

// The number of grapheme clusters of a text that changes a little at a time
// (typing): told each edit, only the lines it touched are counted again, so
// a keystroke in a long piece costs one paragraph.
class GraphemeTally {
public:
    // One edit of the text last counted: [position, position + removed's
    // size) of it gave way to added units.
    struct Edit {
        qsizetype position = 0;
        QString removed;
        qsizetype added = 0;
    };
    // The count of text, which edit made of the text last counted; without
    // an edit, text is counted whole. Keeps no share of text, so its owner
    // edits it in place instead of copying it at the next keystroke, and
    // reads only around the edit, so the text may come in runs.
    qsizetype countAfter(const foundation::text::SplitText &text, const std::optional<Edit> &edit);
    qsizetype counted() const { return m_count; }

private:
    qsizetype m_count = 0;
    bool m_counted = false;
};

namespace PassBarRules {

// The pass state of the selected piece as shown ("First Draft"...), "—" when
// none is selected or it is not listed.
QString passStateLabel(const QList<library::Post> &posts, const std::optional<QString> &selectedID);
// "PASS 1 · FIRST DRAFT".
QString caption(PassKind kind, const QString &passStateLabel);

// A Pass's prompt as the engine gets it: its instruction, then the text.
struct EstimatePiece {
    QString folder; // the piece folder (holding post.md)
    bool researchExists = false;
};
QString instructionFor(PassKind kind, const EstimatePiece &piece);
// Grapheme clusters of instruction followed directly by text, given each
// one's own count (a text opening with a combining mark joins the
// instruction's last character). Reads only the text's first characters.
qsizetype joinedCount(const QString &instruction, qsizetype instructionCount, const foundation::text::SplitText &text,
                      qsizetype textCount);
// n / 4 rounded up.
qint64 tokenEstimate(qsizetype characters);
// "Critiques paragraph level and up · ~1,001 tokens", or with no piece open
// (tokens none) "Open a post to run a pass.".
QString estimateLabel(PassKind kind, std::optional<qint64> tokens, const QLocale &locale);

// What the buttons are read from.
struct BarState {
    bool pieceOpen = false;
    bool hasSnapshot = false;
    MentorPhase phase;
    bool streaming = false;
    PassReadiness readiness;
};
// The first reason the Blind Read cannot run; none when it can.
std::optional<QString> blindReadBlocker(const BarState &state);
QString blindReadHelp(const BarState &state);
// "Run Pass 1".
QString runTitle(PassKind kind);
bool runEnabled(const BarState &state);
// The key help text when the key is missing; none otherwise.
std::optional<QString> runHelp(PassKind kind, const PassReadiness &readiness);
// "Missing Nous Portal key —"; none unless the key is missing.
std::optional<QString> missingKeyText(const PassReadiness &readiness);

} // namespace PassBarRules

} // namespace engine

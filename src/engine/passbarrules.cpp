/*
 * Turns plain values into what the pass bar shows and allows: the caption from the selected post's
 * pass state, the token estimate label, and the enable state and help texts of the Run and Blind
 * Read buttons. GraphemeTally keeps a running grapheme count of the piece and recounts only the
 * lines an edit touched. joinedCount adds the instruction's count to the text's and corrects for
 * clusters that merge where the two meet. The Blind Read and Run rules both read one BarState, and
 * each returns the first check that fails.
 */
#include "engine/passbarrules.h"

#include "foundation/text.h"
#include "library/piecefolder.h"

#include <QDir>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace engine {

namespace {

qsizetype countClusters(const QString &text)
{
    return foundation::text::graphemeCount(text);
}

} // namespace

qsizetype GraphemeTally::countAfter(const foundation::text::SplitText &text, const std::optional<Edit> &edit)
{
    // The index just past the added units; -1 without an edit, and then it is never used.
    const qsizetype end = edit ? edit->position + edit->added : -1;
    // The incremental path adjusts an earlier count, so the first call, a call without an edit,
    // negative fields or an edit reaching past the text all recount the whole text.
    if (!m_counted || !edit || edit->position < 0 || edit->added < 0 || end > text.size()) {
        m_count = countClusters(text.toString());
    } else {
        // A cluster always ends after a line feed: the lines the edit
        // touched are counted again, old and new, and nothing else.
        const qsizetype from = edit->position == 0 ? 0 : text.lastIndexOf(u'\n', edit->position - 1) + 1;
        // The search starts at end so the inserted units always fall inside the recounted span; to
        // includes the closing line feed. Example: "ab\ncd\nef" with "X" inserted at 4 gives end
        // 5, from 3, to 7, now "cXd\n", old "cd\n", so the count grows by 4 - 3 = 1.
        const qsizetype lineEnd = text.indexOf(u'\n', end);
        const qsizetype to = lineEnd < 0 ? text.size() : lineEnd + 1;
        const QString now = text.mid(from, to - from);
        const QStringView before = QStringView(now).first(edit->position - from);
        const QStringView after = QStringView(now).sliced(end - from);
        QString old;
        old.reserve(before.size() + edit->removed.size() + after.size());
        old.append(before).append(edit->removed).append(after);
        // Only the difference of the two local counts touches the stored total.
        m_count += countClusters(now) - countClusters(old);
    }
    // Set after either path, so later calls with a valid edit take the incremental route.
    m_counted = true;
    return m_count;
}

namespace PassBarRules {

QString passStateLabel(const QList<library::Post> &posts, const std::optional<QString> &selectedID)
{
    // The first post with a matching id wins; no selection or no match falls through to the dash.
    if (selectedID)
        for (const library::Post &post : posts)
            if (post.id == *selectedID)
                return post.passState.rawValue();
    return u"—"_s;
}

QString caption(PassKind kind, const QString &passStateLabel)
{
    // The upper-casing covers the pass state label as well as the kind.
    return (kind.rawValue() + u" · "_s + passStateLabel).toUpper();
}

QString instructionFor(PassKind kind, const EstimatePiece &piece)
{
    // The post file of the piece folder travels as a file URL; instructionText turns it back into
    // a local path.
    return instructionText(kind, QUrl::fromLocalFile(library::PieceFolder(piece.folder).postFile()),
                           piece.researchExists);
}

qsizetype joinedCount(const QString &instruction, qsizetype instructionCount, const foundation::text::SplitText &text,
                      qsizetype textCount)
{
    // With either side empty nothing meets at the seam, so the counts simply add.
    if (instruction.isEmpty() || text.isEmpty())
        return instructionCount + textCount;
    // Only the clusters at the seam can join; a few characters either side
    // decide it.
    constexpr qsizetype reach = 16;
    const QString before = instruction.right(reach);
    const QString after = text.mid(0, std::min(reach, text.size()));
    const qsizetype apart = countClusters(before) + countClusters(after);
    // apart minus the joined count is the number of clusters merged at the seam. Example: an
    // instruction ending in "e" and a text opening with a combining acute give apart 2 and joined
    // 1, so one is taken off the sum.
    return instructionCount + textCount - (apart - countClusters(before + after));
}

qint64 tokenEstimate(qsizetype characters)
{
    // Rounds up: 5 characters give (5 + 3) / 4 = 2 tokens, 0 gives 0.
    return (qint64(characters) + 3) / 4;
}

QString estimateLabel(PassKind kind, std::optional<qint64> tokens, const QLocale &locale)
{
    if (!tokens)
        return u"Open a post to run a pass."_s;
    QLocale grouped = locale;
    // Clearing OmitGroupSeparator forces group separators even when the caller's locale leaves
    // them out, so 1001 reads "1,001" in English.
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    return u"Critiques "_s + scopeWords(kind) + u" · ~"_s + grouped.toString(*tokens) + u" tokens"_s;
}

std::optional<QString> blindReadBlocker(const BarState &state)
{
    if (!state.pieceOpen)
        return u"Open a post to run a Blind Read."_s;
    if (!state.hasSnapshot)
        return u"Needs a pass snapshot — run Pass 1 first."_s;
    // Only a ready phase with no stream running clears the last check; any other phase or a
    // running stream gets the engine message.
    if (state.phase.which() == MentorPhase::Case::ready && !state.streaming)
        return std::nullopt;
    return u"The mentor engine can't take the turn right now."_s;
}

QString blindReadHelp(const BarState &state)
{
    return blindReadBlocker(state).value_or(
        u"Judge the current document against the Pass-start snapshot — advisory only, nothing is recorded."_s);
}

QString runTitle(PassKind kind)
{
    return u"Run "_s + kind.rawValue();
}

bool runEnabled(const BarState &state)
{
    // A missing key disables Run whatever the rest of the state is.
    if (state.readiness.which() == PassReadiness::Case::missingKey)
        return false;
    return state.pieceOpen && state.phase.which() == MentorPhase::Case::ready && !state.streaming;
}

std::optional<QString> runHelp(PassKind kind, const PassReadiness &readiness)
{
    if (readiness.which() != PassReadiness::Case::missingKey)
        return std::nullopt;
    return kind.rawValue() + u" needs a "_s + readiness.providerLabel()
           + u" API key — add it in Settings → Provider Keys."_s;
}

std::optional<QString> missingKeyText(const PassReadiness &readiness)
{
    if (readiness.which() != PassReadiness::Case::missingKey)
        return std::nullopt;
    return u"Missing "_s + readiness.providerLabel() + u" key —"_s;
}

} // namespace PassBarRules

} // namespace engine

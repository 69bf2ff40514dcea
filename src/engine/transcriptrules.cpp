/*
 * Holds the transcript view's decisions as plain functions: which rows show and which one is
 * emphasized, how warning and kickoff notices read, what Return does in the composer, and the
 * layout widths. Thought and Raw rows show only when debug rows are on. visibleRows,
 * lastVisibleRowID and isEmphasized all filter through isVisible, so they agree on one set of
 * rows. Long texts are cut near kShownUnits and end in an ellipsis.
 */
#include "engine/transcriptrules.h"

#include "foundation/text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace engine::TranscriptRules {

bool isVisible(const SessionRow &row, bool showsDebugRows)
{
    return showsDebugRows
           || !(std::holds_alternative<SessionRow::Thought>(row.content)
                || std::holds_alternative<SessionRow::Raw>(row.content));
}

QList<SessionRow> visibleRows(const QList<SessionRow> &rows, bool showsDebugRows)
{
    QList<SessionRow> visible;
    visible.reserve(rows.size());
    std::copy_if(rows.cbegin(), rows.cend(), std::back_inserter(visible),
                 [&](const SessionRow &row) { return isVisible(row, showsDebugRows); });
    return visible;
}

std::optional<QUuid> lastVisibleRowID(const QList<SessionRow> &rows, bool showsDebugRows)
{
    // Searches from the back, so only the newest visible row's id is returned.
    const auto last = std::find_if(rows.crbegin(), rows.crend(),
                                   [&](const SessionRow &row) { return isVisible(row, showsDebugRows); });
    if (last == rows.crend())
        return std::nullopt;
    return last->id;
}

bool isEmphasized(const QUuid &rowID, const QList<SessionRow> &rows, bool showsDebugRows, bool isStreaming)
{
    // No row is emphasized while streaming; with no visible row the empty optional matches no id.
    return !isStreaming && lastVisibleRowID(rows, showsDebugRows) == rowID;
}

Warning splitWarning(const QString &text)
{
    // Only the first ": " splits the text; any later one stays in the detail.
    const qsizetype separator = text.indexOf(": "_L1);
    if (separator < 0)
        return {text, std::nullopt};
    return {text.left(separator), warningDetail(text.mid(separator + 2))};
}

QString warningDetail(const QString &detail)
{
    static const QString opening = u"waiting for model response ("_s;
    static const QString closing = u" elapsed)"_s;
    // The trailing period is dropped only for matching. Example: "waiting for model response (12s
    // elapsed)." becomes "waiting on the model — 12s"; a detail that does not match comes back
    // unchanged, period included.
    const QString s = detail.endsWith(u'.') ? detail.chopped(1) : detail;
    // The size must be strictly larger, so the part between opening and closing is never empty.
    if (s.size() > opening.size() + closing.size() && s.startsWith(opening) && s.endsWith(closing))
        return u"waiting on the model — "_s + s.mid(opening.size(), s.size() - opening.size() - closing.size());
    return detail;
}

bool isWarning(SessionRow::NoticeKind kind)
{
    using Kind = SessionRow::NoticeKind;
    return kind == Kind::interrupted || kind == Kind::connectionLost || kind == Kind::failed;
}

QString kickoffTitle(const QString &text)
{
    static const QString doubled = u"Pass Pass "_s;
    const qsizetype lineEnd = text.indexOf(u'\n');
    const QString line = lineEnd < 0 ? text : text.left(lineEnd);
    // Reads only the first line and undoes the doubled word that instructionText writes: "Pass
    // Pass 1 — …" shows as "Pass 1 — …".
    return line.startsWith(doubled) ? u"Pass "_s + line.mid(doubled.size()) : line;
}

int noticeTopPadding(bool emphasizedWarning, const SessionRow *previous)
{
    if (!emphasizedWarning || !previous)
        return 0;
    const auto *text = std::get_if<SessionRow::Text>(&previous->content);
    // Padding is 8 only for an emphasized warning right after a kickoff notice.
    return text && text->notice == SessionRow::NoticeKind::kickoff ? 8 : 0;
}

ComposerKey composerKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return ComposerKey::field;
    // The keypad's Enter carries the keypad flag, which is no modifier key.
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    // Return or keypad Enter alone sends and Shift adds a line feed; any other modifier, Ctrl for
    // one, goes to the field.
    if (held == Qt::NoModifier)
        return ComposerKey::send;
    if (held == Qt::ShiftModifier)
        return ComposerKey::appendLineFeed;
    return ComposerKey::field;
}

QString trimmedDraft(const QString &draft)
{
    return draft.trimmed();
}

bool canSendOrStop(const QString &draft, bool isStreaming)
{
    // While streaming the button stays enabled as Stop; otherwise the draft must hold something
    // besides whitespace.
    return isStreaming || !trimmedDraft(draft).isEmpty();
}

bool isOpenableLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // The scheme is compared in lower case, so "HTTPS" links open as well.
    return url.isValid() && (scheme == "http"_L1 || scheme == "https"_L1);
}

double contentWidth(double paneWidth)
{
    return std::min(paneWidth, 720.0);
}

double userBubbleMaxWidth(double paneWidth)
{
    // Example: a pane of 1000 is capped at 720, and (720 - 32) * 0.85 = 584.8; panes narrower than
    // 32 give 0.
    return std::max(0.0, (contentWidth(paneWidth) - 32.0) * 0.85);
}

QString shownText(const QString &text)
{
    if (text.size() <= kShownUnits)
        return text;
    // Texts within kShownUnits UTF-16 units come back whole; longer ones are cut at the offset
    // graphemeFloor gives and then get one ellipsis character.
    return text.left(foundation::text::graphemeFloor(text, kShownUnits)) + u'\u2026';
}

} // namespace engine::TranscriptRules

#include "ui/editor/proselisttextview.h"

#include "editor/prose/proselistindex.h"
#include "foundation/text.h"
#include "ui/chrome/motion.h"
#include "ui/chrome/palette.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace ui::editor {

namespace {

class UndoBoundary : public QAbstractUndoItem {
public:
    void undo() override {}
    void redo() override {}
};

} // namespace

ProseListTextView::ProseListTextView(QWidget *parent) : FileDropTextView(parent)
{
    setAcceptRichText(false);
    connect(document(), &QTextDocument::contentsChange, this, &ProseListTextView::noteChange);
    connect(this, &QTextEdit::cursorPositionChanged, this, &ProseListTextView::keepCaretOutside);
    // The text control's repaints come here instead of straight to the
    // viewport; were Qt's own link not found, they go there as before.
    for (QObject *child : children()) {
        if (child->inherits("QWidgetTextControl")
            && disconnect(child, SIGNAL(updateRequest(QRectF)), this, SLOT(_q_repaintContents(QRectF))))
            connect(child, SIGNAL(updateRequest(QRectF)), this, SLOT(repaintContents(QRectF)));
    }
}

ProseListTextView::~ProseListTextView()
{
    // The glide, a child of the scroll bar, outlives this part of the view.
    disconnect(m_heldRelease);
}

void ProseListTextView::repaintContents(const QRectF &rect)
{
    if (rect.isValid()) {
        if (QPropertyAnimation *glide = runningGlide()) {
            // Held until the next frame, or until the glide stops.
            if (!m_heldRelease)
                m_heldRelease =
                    connect(glide, &QAbstractAnimation::stateChanged, this, &ProseListTextView::releaseHeldRepaint);
            m_heldRepaint |= rect; // a null rectangle adds nothing to a union
            return;
        }
    }
    releaseHeldRepaint();
    updateContents(rect);
}

QPropertyAnimation *ProseListTextView::runningGlide() const
{
    // Asked at every repaint the text asks for: the scroll bar's one
    // animation of its value is found once, and kept while it lives.
    QScrollBar *bar = verticalScrollBar();
    if (!m_glide || m_glide->targetObject() != bar) {
        static const QByteArray value("value");
        m_glide = chrome::Motion::keptAnimation(bar, value);
    }
    return m_glide && m_glide->state() == QAbstractAnimation::Running ? m_glide.data() : nullptr;
}

void ProseListTextView::releaseHeldRepaint()
{
    if (m_heldRelease)
        disconnect(std::exchange(m_heldRelease, {}));
    if (!m_heldRepaint.isNull())
        updateContents(std::exchange(m_heldRepaint, QRectF()));
}

void ProseListTextView::updateContents(const QRectF &rect)
{
    if (!rect.isValid()) {
        viewport()->update();
        return;
    }
    QScrollBar *across = horizontalScrollBar();
    const QPointF offset(isRightToLeft() ? across->maximum() - across->value() : across->value(),
                         verticalScrollBar()->value());
    const QRect shown = rect.translated(-offset).intersected(QRectF(viewport()->rect())).toAlignedRect();
    if (!shown.isEmpty())
        viewport()->update(shown);
}

QString ProseListTextView::rawTextOf(const QTextDocument &document)
{
    QString text = document.toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

QString ProseListTextView::rawText() const
{
    // Read once per change, when asked: typing never reads the whole
    // document (the session follows the changes themselves).
    if (m_rawRevision != m_textRevision) {
        m_raw = rawTextOf(*document());
        m_rawRevision = m_textRevision;
    }
    return m_raw;
}

QString ProseListTextView::rawTextIn(qsizetype position, qsizetype length) const
{
    QString out;
    if (length <= 0)
        return out;
    out.reserve(length);
    const QTextDocument *doc = document();
    const qsizetype end = position + length;
    for (QTextBlock block = doc->findBlock(int(position)); block.isValid() && position < end; block = block.next()) {
        const QString text = block.text();
        const qsizetype first = block.position();
        const qsizetype upto = std::min(end - first, qsizetype(text.size()));
        if (position - first < upto)
            out.append(QStringView(text).sliced(position - first, upto - (position - first)));
        position = first + upto;
        if (position < end) {
            // The block's end, as rawTextOf reads it.
            const QChar separator = doc->characterAt(int(position));
            out.append(separator == QChar::ParagraphSeparator ? QChar(u'\n') : separator);
            ++position;
        }
    }
    return out;
}

void ProseListTextView::composeChange(int position, int removed, int added)
{
    const qsizetype before = m_changedLength;
    const qsizetype after = qsizetype(document()->characterCount()) - 1;
    m_changedLength = after;
    qsizetype from = position, gone = removed, come = added;
    // A change that reaches the end counts the document's closing block
    // end on both sides; the raw text has none.
    if (gone > 0 && come > 0 && from + gone == before + 1 && from + come == after + 1) {
        --gone;
        --come;
    }
    if (from < 0 || gone < 0 || come < 0 || from + gone > before || before - gone + come != after)
        m_changesAddUp = false;
    if (!m_pendingChange) {
        m_pendingChange = PendingChange{from, gone, come};
        return;
    }
    // One range around both: from the first start to the later end, each
    // end carried through the other change.
    const PendingChange &was = *m_pendingChange;
    const qsizetype start = std::min(was.position, from);
    const qsizetype between = std::max(was.position + was.added, from + gone);
    m_pendingChange = PendingChange{start, between - was.added + was.removed - start, between - gone + come - start};
}

std::optional<ProseListTextView::TextChange> ProseListTextView::takeChange()
{
    if (!m_pendingChange)
        return std::nullopt;
    const PendingChange change = *std::exchange(m_pendingChange, std::nullopt);
    const qsizetype before = std::exchange(m_takenLength, m_changedLength);
    const bool addUp = std::exchange(m_changesAddUp, true);
    if (!addUp || change.position + change.added > m_changedLength)
        return TextChange{0, before, rawText()};
    return TextChange{change.position, change.removed, rawTextIn(change.position, change.added)};
}

void ProseListTextView::noteChange(int position, int removed, int added)
{
    // The text read for the last change is stale: let it go.
    ++m_textRevision;
    m_raw = QString();
    composeChange(position, removed, added);
    // A new text is no move of the old one.
    constexpr qsizetype kChromeEditsKept = 64;
    if (m_replacing || m_chromeEdits.size() >= kChromeEditsKept)
        m_chromeEditsKept = false;
    if (m_chromeEditsKept)
        m_chromeEdits.append({{position, removed}, qsizetype(added) - removed});
    ++m_changesSinceRefresh;
    m_lastEdit = ::editor::ProseList::Range{position, added};
    const int blocks = document()->blockCount();
    const bool sameBlocks = blocks == m_blockCount;
    m_blockCount = blocks;
    m_pendingPlainEdit.reset();
    [&] {
        if (!sameBlocks)
            return;
        // A block end removed and another added keeps the count: look at what
        // came in, and at whether the change stayed within one block.
        const QTextBlock first = document()->findBlock(position);
        if (!first.isValid() || position + added > first.position() + first.length() - 1)
            return;
        const QString inserted = first.text().mid(position - first.position(), added);
        for (const QChar c : inserted) {
            if (foundation::text::isLineBreak(c.unicode()))
                return;
        }
        m_pendingPlainEdit = PlainEdit{{position, removed}, qsizetype(added) - removed};
    }();
    if (m_folds.isEmpty())
        return;
    if (m_replacing) {
        // A new text: folds are re-found by their line text.
        m_foldsNeedRescan = true;
        return;
    }
    // The folds move with each change as it comes, so several changes before
    // a refresh are each counted from the right place.
    const ::editor::ProseList::Range edited{position, removed};
    if (m_pendingPlainEdit && !m_listEditing && !m_foldsNeedRescan) {
        ::editor::ProseFolds::PlainEditResult result = ::editor::ProseFolds::afterPlainEdit(
            m_folds, edited, m_pendingPlainEdit->delta, document()->characterCount() - 1);
        m_folds = std::move(result.folds);
        m_reveal.append(result.reveal);
    } else {
        m_folds = ::editor::ProseFolds::unmet(m_folds, edited);
        m_foldsNeedRescan = true;
    }
}

void ProseListTextView::replaceText(const QString &text)
{
    m_replacing = true;
    setPlainText(text);
    m_replacing = false;
    // The text put in is where changes are counted from.
    m_pendingChange.reset();
    m_changesAddUp = true;
    m_changedLength = m_takenLength = qsizetype(document()->characterCount()) - 1;
}

void ProseListTextView::refreshAfterTextChange()
{
    const bool plain = m_changesSinceRefresh > 0 && !m_foldsNeedRescan;
    if (!plain && (m_foldsNeedRescan || !m_folds.isEmpty())) {
        rescanFolds();
    } else if (!m_folds.isEmpty() || !m_reveal.isEmpty()) {
        const bool revealed = !m_reveal.isEmpty();
        if (applyPlainEditToFolds())
            scheduleChromeRefresh(revealed ? std::nullopt : m_lastEdit);
        else
            rescanFolds();
    } else {
        scheduleChromeRefresh(m_changesSinceRefresh > 0 ? m_lastEdit : std::nullopt);
    }
    m_pendingPlainEdit.reset();
    m_changesSinceRefresh = 0;
    m_foldsNeedRescan = false;
    m_reveal.clear();
}

bool ProseListTextView::applyPlainEditToFolds()
{
    // The folds have moved with the change; what they dropped is shown again.
    if (!m_reveal.isEmpty())
        applyVisibility(m_changesSinceRefresh > 1 ? std::nullopt : std::optional(m_reveal));
    const int length = document()->characterCount() - 1;
    for (const ::editor::ProseFolds::Fold &fold : m_folds) {
        if (fold.scope.length <= 0 || fold.scope.start >= length)
            return false;
        const QTextBlock first = document()->findBlock(int(fold.scope.start));
        if (!first.isValid() || first.position() != fold.scope.start || first.isVisible())
            return false;
    }
    keepCaretOutside();
    return true;
}

const QList<::editor::ProseList::ParentHint> &ProseListTextView::parentHints()
{
    if (m_hintsRevision != m_textRevision) {
        const QTextDocument &doc = *document();
        m_hints = indexed() ? ::editor::ProseListIndex::hintsIn(doc, 0, doc.characterCount())
                            : ::editor::ProseList::parentHints(rawText());
        m_hintsRevision = m_textRevision;
    }
    return m_hints;
}

bool ProseListTextView::indexed() const
{
    // Asked at each paint and each chevron refresh, every frame of a glide
    // too: a text found styled stays so until it changes.
    if (m_indexedRevision != m_textRevision) {
        if (!::editor::ProseListIndex::indexed(*document()))
            return false;
        m_indexedRevision = m_textRevision;
    }
    return true;
}

std::optional<::editor::ProseList::ParentHint> ProseListTextView::hintAt(qsizetype markerStart)
{
    if (m_hintsRevision != m_textRevision && indexed())
        return ::editor::ProseListIndex::hintAt(*document(), markerStart);
    for (const ::editor::ProseList::ParentHint &hint : parentHints()) {
        if (hint.markerLine.start == markerStart)
            return hint;
    }
    return std::nullopt;
}

QList<::editor::ProseFolds::ChromeHint> ProseListTextView::chromeIn(qsizetype first, qsizetype last)
{
    QList<::editor::ProseList::ParentHint> hints;
    if (m_hintsRevision != m_textRevision && indexed()) {
        hints = ::editor::ProseListIndex::hintsIn(*document(), first, last);
    } else {
        for (const ::editor::ProseList::ParentHint &hint : parentHints()) {
            if (hint.markerLine.start >= first && hint.markerLine.start <= last)
                hints.append(hint);
        }
    }
    QList<::editor::ProseFolds::ChromeHint> out;
    for (const ::editor::ProseList::ParentHint &hint : hints) {
        // Nested items of a folded item get no chevron: their line is hidden.
        const QTextBlock block = document()->findBlock(int(hint.markerLine.start));
        if (!block.isValid() || !block.isVisible())
            continue;
        out.append(::editor::ProseFolds::ChromeHint{
            hint.markerLine.start, hint.markerEnd,
            ::editor::ProseFolds::foldAt(m_folds, hint.markerLine.start).has_value(), hint.hiddenLineCount});
    }
    return out;
}

std::optional<::editor::ProseFolds::ChromeHint> ProseListTextView::chromeAt(qsizetype markerStart)
{
    const QList<::editor::ProseFolds::ChromeHint> hints = chromeIn(markerStart, markerStart);
    if (hints.isEmpty() || hints.first().markerStart != markerStart)
        return std::nullopt;
    return hints.first();
}

const QList<::editor::ProseFolds::ChromeHint> &ProseListTextView::chromeHints()
{
    if (m_allChromeRevision != m_textRevision || m_allChromeFolds != m_folds) {
        m_allChrome = ::editor::ProseFolds::chromeHints(parentHints(), m_folds);
        m_allChromeRevision = m_textRevision;
        m_allChromeFolds = m_folds;
    }
    return m_allChrome;
}

void ProseListTextView::rescanFolds(std::optional<qsizetype> folding)
{
    ++m_foldRescans;
    m_foldsNeedRescan = false;
    const QList<::editor::ProseList::ParentHint> &hints = parentHints();
    if (!m_folds.isEmpty())
        m_folds = ::editor::ProseFolds::refound(m_folds, hints, rawText());
    // A fold whose item took in the line the caret is on (a line typed just
    // under its nested lines joins it) meets that edit: unfolded, so the
    // words stay in sight and the caret where it is. Only a fold just asked
    // for may hide the caret's line.
    const qsizetype position = textCursor().position();
    const QTextBlock caretBlock = document()->findBlock(int(position));
    if (caretBlock.isValid() && caretBlock.isVisible()) {
        const ::editor::ProseFolds::TextEnd end = textEnd();
        m_folds.removeIf([&](const ::editor::ProseFolds::Fold &fold) {
            return fold.key != folding && ::editor::ProseFolds::hides(fold, position, end);
        });
    }
    applyVisibility();
    // A caret inside a scope just folded goes to the end of the item's line.
    const qsizetype caret = textCursor().position();
    m_lastCaret = caret;
    keepCaretOutside();
    scheduleChromeRefresh(std::nullopt);
}

void ProseListTextView::toggleFold(const ::editor::ProseList::ParentHint &hint)
{
    m_folds = ::editor::ProseFolds::toggled(m_folds, hint, rawText());
    rescanFolds(hint.markerLine.start);
    // The writer's click is answered in the next paint, chevron included.
    layoutChrome();
}

void ProseListTextView::unfoldAround(::editor::ProseList::Range range)
{
    const QList<::editor::ProseFolds::Fold> kept = ::editor::ProseFolds::unmet(m_folds, range);
    if (kept.size() == m_folds.size())
        return;
    m_folds = kept;
    rescanFolds();
    layoutChrome();
}

void ProseListTextView::applyVisibility(std::optional<QList<::editor::ProseList::Range>> ranges)
{
    QTextDocument *doc = document();
    const auto hidden = [this](qsizetype position) {
        return std::any_of(m_folds.cbegin(), m_folds.cend(), [&](const ::editor::ProseFolds::Fold &fold) {
            return position >= fold.scope.start && position < fold.scope.end();
        });
    };
    // Runs of blocks whose visibility changed, each told to the layout once.
    QList<std::pair<int, int>> runs;
    const auto visit = [&](QTextBlock block, const QTextBlock &stop) {
        for (; block.isValid() && block != stop; block = block.next()) {
            const bool visible = !hidden(block.position());
            if (block.isVisible() == visible)
                continue;
            block.setVisible(visible);
            const int end = block.position() + block.length();
            if (!runs.isEmpty() && runs.last().second == block.position())
                runs.last().second = end;
            else
                runs.append({block.position(), end});
        }
    };
    if (!ranges) {
        visit(doc->begin(), QTextBlock());
    } else {
        for (const ::editor::ProseList::Range &range : *ranges) {
            if (range.length <= 0)
                continue;
            const QTextBlock first = doc->findBlock(int(range.start));
            const QTextBlock last = doc->findBlock(int(range.end()) - 1);
            visit(first, last.isValid() ? last.next() : QTextBlock());
        }
    }
    const int length = doc->characterCount();
    for (const auto &[from, to] : runs)
        doc->markContentsDirty(from, std::min(to, length) - from);
    if (!runs.isEmpty())
        viewport()->update();
}

::editor::ProseFolds::TextEnd ProseListTextView::textEnd() const
{
    const QTextDocument *doc = document();
    return ::editor::ProseFolds::TextEnd{doc->characterCount() - 1,
                                         doc->blockCount() > 1 && doc->lastBlock().length() == 1};
}

void ProseListTextView::keepCaretOutside()
{
    if (m_snapping || m_arrowing)
        return;
    QTextCursor cursor = textCursor();
    const qsizetype position = cursor.position();
    // Until a new text or a change of lines has been rescanned, the scopes
    // are not where the lines are: the rescan keeps the caret out.
    if (!m_folds.isEmpty() && !m_replacing && !m_foldsNeedRescan) {
        const qsizetype target = ::editor::ProseFolds::caretOutside(m_folds, m_lastCaret, position, textEnd());
        if (target != position) {
            m_snapping = true;
            cursor.setPosition(int(target), cursor.hasSelection() ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
            setTextCursor(cursor);
            m_snapping = false;
        }
    }
    m_lastCaret = textCursor().position();
}

bool ProseListTextView::applyEdit(const ::editor::ProseList::Edit &edit)
{
    const int length = document()->characterCount() - 1;
    const auto start = int(std::clamp<qsizetype>(edit.range.start, 0, length));
    const auto end = int(std::clamp<qsizetype>(edit.range.end(), start, length));
    QTextCursor cursor(document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    if (cursor.selectedText() == QString(edit.replacement).replace(u'\n', QChar::ParagraphSeparator))
        return false;
    // One edit block: one undo step, however many lines moved. It ends in a
    // step that does nothing, so Qt does not merge a letter typed next into
    // it: one undo must not take away both.
    m_listEditing = true;
    cursor.beginEditBlock();
    cursor.insertText(edit.replacement);
    document()->appendUndoItem(new UndoBoundary);
    cursor.endEditBlock();
    m_listEditing = false;
    // A list edit is looked at whole, even when it stayed on one line.
    m_pendingPlainEdit.reset();
    // The edit's caret is computed from outside the text: never between the
    // halves of a pair or inside a cluster.
    const QString text = rawText();
    QTextCursor caret(document());
    caret.setPosition(int(foundation::text::graphemeFloor(text, std::clamp<qsizetype>(edit.caret, 0, text.size()))));
    setTextCursor(caret);
    return true;
}

bool ProseListTextView::listKey(QKeyEvent *event)
{
    const int key = event->key();
    // Alt alone: the keypad flag aside, any other modifier spoils the move.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool move = (key == Qt::Key_Up || key == Qt::Key_Down) && modifiers == Qt::AltModifier;
    const bool tab = key == Qt::Key_Tab || key == Qt::Key_Backtab;
    if (!move && !tab)
        return false;
    const QString text = rawText();
    if (text.isEmpty())
        return false;
    const qsizetype caret = textCursor().selectionStart();
    const std::optional<::editor::ProseList::ListContext> context = ::editor::ProseList::listContext(caret, text);
    if (!context)
        return false;
    std::optional<::editor::ProseList::Edit> edit;
    if (move)
        edit = ::editor::ProseList::moveItem(*context, caret, key == Qt::Key_Up ? -1 : 1, text);
    else if (key == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier))
        edit = ::editor::ProseList::outdent(*context, caret, text);
    else
        edit = ::editor::ProseList::indent(*context, caret, text);
    // No edit still takes the key: Tab inserts no tab on a list line.
    if (edit)
        applyEdit(*edit);
    return true;
}

void ProseListTextView::keyPressEvent(QKeyEvent *event)
{
    // Shift+Tab off a list does nothing, as in a text view: passed on, it
    // would take the keyboard out of the editor, and the words typed next
    // with it.
    if (listKey(event) || event->key() == Qt::Key_Backtab) {
        event->accept();
        return;
    }
    const int key = event->key();
    // Shift+Return would break the line inside its paragraph with U+2028,
    // which the file, Markdown and the reading page do not know: a new line
    // as Return makes it.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && event->modifiers().testFlag(Qt::ShiftModifier)) {
        QKeyEvent plain(event->type(), key, event->modifiers() & ~Qt::ShiftModifier, event->text(),
                        event->isAutoRepeat(), ushort(event->count()));
        FileDropTextView::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
    if (!arrow || m_folds.isEmpty()) {
        FileDropTextView::keyPressEvent(event);
        return;
    }
    // The text system steps over hidden lines; where it lands next to a
    // fold is decided here.
    const qsizetype from = textCursor().position();
    m_arrowing = true;
    FileDropTextView::keyPressEvent(event);
    m_arrowing = false;
    QTextCursor cursor = textCursor();
    const qsizetype to = ::editor::ProseFolds::afterArrow(m_folds, from, cursor.position(), textEnd());
    if (to != cursor.position()) {
        cursor.setPosition(int(to), cursor.hasSelection() ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        setTextCursor(cursor);
    }
    m_lastCaret = textCursor().position();
}

void ProseListTextView::scheduleChromeRefresh(std::optional<::editor::ProseList::Range> edited)
{
    if (!edited)
        m_chromeFull = true;
    m_chromeEdited = edited;
    if (m_chromePosted)
        return;
    m_chromePosted = true;
    // After this change has been laid out; one layout for the requests made
    // meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Laid out meanwhile (a click is answered at once).
            if (m_chromePosted)
                layoutChrome();
        },
        Qt::QueuedConnection);
}

void ProseListTextView::layoutChrome()
{
    m_chromePosted = false;
    const std::optional<::editor::ProseList::Range> edited = m_chromeFull ? std::nullopt : m_chromeEdited;
    m_chromeFull = false;
    // A fold whose item is no longer the parent it was (a fence typed above
    // made it code, lines below joined it) is re-found, never left hidden
    // without its chevron. Each fold's own item is looked at, not the text.
    const bool byIndex = !m_folds.isEmpty() && m_hintsRevision != m_textRevision && indexed();
    const bool stale = std::any_of(m_folds.cbegin(), m_folds.cend(), [&](const ::editor::ProseFolds::Fold &fold) {
        if (byIndex)
            return ::editor::ProseListIndex::scopeAt(*document(), fold.key) != fold.scope;
        const std::optional<::editor::ProseList::ParentHint> hint = hintAt(fold.key);
        return !hint || hint->foldScope != fold.scope;
    });
    if (stale) {
        rescanFolds();
        m_chromeFull = false;
    }
    // The chevrons on screen: laid out again only when they changed (or a
    // full refresh was asked for).
    const std::pair<qsizetype, qsizetype> range = shownRange();
    QList<::editor::ProseFolds::ChromeHint> now = chromeIn(range.first, range.second);
    // Compared whatever range they were found for: the same chevrons need
    // no new layout (the range's end moves as the last line is typed).
    // Those after a change have moved with it (typing above a list): still
    // the same chevrons, each drawn by its own line.
    const std::optional<QList<::editor::ProseFolds::ChromeHint>> drawn =
        m_chromeRevision != ~quint64(0) ? std::optional(drawnChromeMoved())
                                        : std::optional<QList<::editor::ProseFolds::ChromeHint>>();
    const bool skip = ::editor::ProseFolds::canSkipChromeLayout(drawn, now, edited);
    keepChrome(std::move(now), range);
    if (skip)
        return;
    ++m_chromeLayouts;
    viewport()->update();
}

QList<::editor::ProseFolds::ChromeHint> ProseListTextView::drawnChromeMoved() const
{
    // Changes not all kept: as they were found, so that any move lays them
    // out again.
    if (!m_chromeEditsKept)
        return m_chrome;
    QList<::editor::ProseFolds::ChromeHint> hints = m_chrome;
    for (const ChromeEdit &edit : m_chromeEdits)
        hints = ::editor::ProseFolds::movedThrough(hints, edit.edited, edit.delta);
    return hints;
}

void ProseListTextView::keepChrome(QList<::editor::ProseFolds::ChromeHint> now, std::pair<qsizetype, qsizetype> range)
{
    m_chrome = std::move(now);
    m_chromeRevision = m_textRevision;
    m_chromeFolds = m_folds;
    m_chromeRange = range;
    m_chromeEdits.clear();
    m_chromeEditsKept = true;
}

std::optional<QRectF> ProseListTextView::caretRect(qsizetype position) const
{
    const QTextDocument *doc = document();
    const QTextBlock block = doc->findBlock(int(position));
    if (!block.isValid() || !block.isVisible())
        return std::nullopt;
    // Asking for the block's place has it laid out.
    doc->documentLayout()->blockBoundingRect(block);
    const QTextLayout *layout = block.layout();
    const int relative = int(position) - block.position();
    QTextLine line = layout->lineForTextPosition(relative);
    if (!line.isValid())
        return std::nullopt;
    const QPointF origin = layout->position();
    const qreal x = origin.x() + line.cursorToX(relative) - horizontalScrollBar()->value();
    const qreal y = origin.y() + line.y() - verticalScrollBar()->value();
    return QRectF(x, y, 1, line.height());
}

std::pair<qsizetype, qsizetype> ProseListTextView::shownRange() const
{
    const QAbstractTextDocumentLayout *layout = document()->documentLayout();
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int top = layout->hitTest(offset, Qt::FuzzyHit);
    const int bottom = layout->hitTest(offset + QPointF(viewport()->width(), viewport()->height()), Qt::FuzzyHit);
    const QTextBlock first = document()->findBlock(std::max(0, top));
    return {first.isValid() ? first.position() : 0, bottom < 0 ? document()->characterCount() : bottom};
}

std::optional<QRectF> ProseListTextView::chevronPlace(const ::editor::ProseFolds::ChromeHint &hint) const
{
    const std::optional<QRectF> line = caretRect(hint.markerStart);
    if (!line)
        return std::nullopt;
    return QRectF(line->left() - 14, line->center().y() - 6.82, kGlyphWidth, kGlyphHeight);
}

std::optional<QRectF> ProseListTextView::badgePlace(const ::editor::ProseFolds::ChromeHint &hint) const
{
    if (!hint.folded)
        return std::nullopt;
    const std::optional<QRectF> end = caretRect(hint.markerEnd);
    if (!end)
        return std::nullopt;
    return QRectF(end->left() + 6, end->center().y() - 6.82, kGlyphWidth, kGlyphHeight);
}

std::optional<QRectF> ProseListTextView::chevronRect(qsizetype markerStart)
{
    const std::optional<::editor::ProseFolds::ChromeHint> hint = chromeAt(markerStart);
    return hint ? chevronPlace(*hint) : std::nullopt;
}

std::optional<QRectF> ProseListTextView::badgeRect(qsizetype markerStart)
{
    const std::optional<::editor::ProseFolds::ChromeHint> hint = chromeAt(markerStart);
    return hint ? badgePlace(*hint) : std::nullopt;
}

const QPixmap &ProseListTextView::glyph(const QString &text, bool folded)
{
    // Drawn once per text at the screen's ratio; each text always has the
    // same ink ("▾" open, "▸" and the badges folded).
    const qreal ratio = devicePixelRatioF();
    if (ratio != m_glyphRatio) {
        m_glyphs.clear();
        m_glyphRatio = ratio;
    }
    auto it = m_glyphs.find(text);
    if (it != m_glyphs.end())
        return it.value();
    QPixmap image(int(std::ceil(kGlyphWidth * ratio)), int(std::ceil(kGlyphHeight * ratio)));
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(chrome::Typeface::font(chrome::Typeface::mono(), 11));
    painter.setPen(folded ? chrome::Palette::accent() : chrome::Palette::inkMuted());
    painter.drawText(QRectF(0, 0, kGlyphWidth, kGlyphHeight), Qt::AlignLeft | Qt::AlignTop, text);
    painter.end();
    return m_glyphs.insert(text, image).value();
}

void ProseListTextView::paintEvent(QPaintEvent *event)
{
    FileDropTextView::paintEvent(event);
    // Only the items on screen are placed, from the layout as it is now;
    // scrolled or changed since they were found, they are found again.
    const std::pair<qsizetype, qsizetype> range = shownRange();
    if (range != m_chromeRange || m_chromeRevision != m_textRevision || m_chromeFolds != m_folds) {
        QList<::editor::ProseFolds::ChromeHint> now = chromeIn(range.first, range.second);
        // A chevron that changed outside what this paint covers is drawn
        // by a paint of the whole view.
        if (m_chromeRevision != m_textRevision && now != drawnChromeMoved()) {
            ++m_chromeLayouts;
            viewport()->update();
        }
        keepChrome(std::move(now), range);
    }
    if (m_chrome.isEmpty())
        return;
    QPainter painter(viewport());
    for (const ::editor::ProseFolds::ChromeHint &hint : m_chrome) {
        if (const std::optional<QRectF> at = chevronPlace(hint))
            painter.drawPixmap(at->topLeft(), glyph(::editor::ProseFolds::chevron(hint.folded), hint.folded));
        if (const std::optional<QRectF> at = badgePlace(hint))
            painter.drawPixmap(at->topLeft(), glyph(::editor::ProseFolds::badge(hint.hiddenLineCount), true));
    }
}

std::optional<::editor::ProseList::ParentHint> ProseListTextView::chevronAt(const QPointF &point)
{
    const auto [first, last] = shownRange();
    for (const ::editor::ProseFolds::ChromeHint &chrome : chromeIn(first, last)) {
        const std::optional<QRectF> line = caretRect(chrome.markerStart);
        if (line && ::editor::ProseFolds::hitsChevronZone(*line, point))
            return hintAt(chrome.markerStart);
    }
    return std::nullopt;
}

void ProseListTextView::mousePressEvent(QMouseEvent *event)
{
    // A plain single click only; a double click comes as its own event and
    // goes to the text.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->button() == Qt::LeftButton && modifiers == Qt::NoModifier) {
        if (const std::optional<::editor::ProseList::ParentHint> hint = chevronAt(event->position())) {
            toggleFold(*hint);
            event->accept();
            return;
        }
    }
    FileDropTextView::mousePressEvent(event);
}

QList<QRect> ProseListTextView::uncoveredColumns() const
{
    // The widgets above the viewport, as Qt's own scroll finds them: the
    // later siblings of the viewport and of each of its ancestors.
    const QWidget *view = viewport();
    QRegion covered;
    for (const QWidget *w = view; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        const QWidget *parent = w->parentWidget();
        bool above = false;
        for (QObject *child : parent->children()) {
            // Asked at every frame of a glide: most children are no widgets.
            if (!child->isWidgetType())
                continue;
            auto *sibling = static_cast<QWidget *>(child);
            if (!sibling->isVisible() || sibling->isWindow())
                continue;
            if (above)
                covered += QRect(view->mapFrom(parent, sibling->pos()), sibling->size());
            above = above || sibling == w;
        }
    }
    // A region keeps its rectangles in horizontal bands: made of the
    // transposed rectangles, its bands are columns.
    const auto transposed = [](const QRect &r) { return QRect(r.y(), r.x(), r.height(), r.width()); };
    QRegion columns;
    for (const QRect &r : QRegion(view->rect()) - covered)
        columns += transposed(r);
    QList<QRect> out;
    for (const QRect &r : columns)
        out.append(transposed(r));
    return out;
}

void ProseListTextView::scrollContentsBy(int dx, int dy)
{
    if (isRightToLeft())
        dx = -dx;
    // Qt moves a widget's pixels only where nothing lies over them; a card
    // over a corner of the text would have the whole view painted anew at
    // every frame of a glide.
    QRegion rest(viewport()->rect());
    for (const QRect &column : uncoveredColumns()) {
        viewport()->scroll(dx, dy, column);
        rest -= column;
    }
    viewport()->update(rest);
    releaseHeldRepaint();
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImAnchorRectangle);
}

void ProseListTextView::resizeEvent(QResizeEvent *event)
{
    // With half the view above and below the text, a scroll value names the
    // line at the middle whatever the height, and its range is the text's
    // height: the value is kept, so the line at the middle stays there. The
    // room is set before the scroll range is worked out for the new size,
    // which would otherwise clip the value against the old room. A caret on
    // screen keeps its distance from the middle, also when a new width
    // wraps the lines anew.
    QScrollBar *bar = verticalScrollBar();
    const int scroll = bar->value();
    const int oldHeight = viewport()->height() - (event->size().height() - event->oldSize().height());
    const QRect caret = cursorRect();
    const bool caretShown = caret.bottom() >= 0 && caret.top() <= oldHeight;
    const double caretFromMiddle = caret.center().y() - oldHeight / 2.0;
    bool roomChanged = onViewportResized && onViewportResized();
    FileDropTextView::resizeEvent(event);
    roomChanged = (onViewportResized && onViewportResized()) || roomChanged;
    if (caretShown) {
        bar->setValue(bar->value()
                      + int(std::lround(cursorRect().center().y() - viewport()->height() / 2.0 - caretFromMiddle)));
    } else {
        if (event->oldSize().width() == event->size().width())
            bar->setValue(scroll);
        if (roomChanged)
            ensureCursorVisible();
    }
}

QString ProseListTextView::fittedPaste(QString text) const
{
    // In the typing format, as every field takes it. Next line, line and
    // paragraph separators come in as the line feeds the file holds.
    return text.replace(QChar(0x85), u'\n')
        .replace(QChar::LineSeparator, u'\n')
        .replace(QChar::ParagraphSeparator, u'\n');
}

bool ProseListTextView::ingestDrop(const QList<QUrl> &urls)
{
    return ingestImages(urls, ingestFolder);
}

void ProseListTextView::revealInserted(::editor::ProseList::Range range)
{
    // Links that joined a folded item (a line after its last child belongs
    // to it) are shown: the writer is about to type over their "alt".
    unfoldAround(range);
}

} // namespace ui::editor

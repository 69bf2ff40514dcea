#include "ui/outline/rowtextview.h"

#include "editor/outline/outlinepresenter.h"
#include "editor/prose/prosestyle.h"
#include "foundation/text.h"
#include "ui/chrome/palette.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTextBlock>
#include <QTimer>

namespace ui::outline {

RowTextView::RowTextView(const QString &text, std::optional<qsizetype> caret, QWidget *parent)
    : ui::editor::FileDropTextView(parent)
{
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setViewportMargins(0, 0, 0, 0);
    document()->setDocumentMargin(0);
    setContentsMargins(0, 0, 0, 0);
    // Transparent over the row, so the selection tint shows through.
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, ::editor::ProsePresenter::textColour());
    setPalette(palette);
    setFont(::editor::ProsePresenter::bodyFont());
    document()->setDefaultFont(::editor::ProsePresenter::bodyFont());
    // Qt's caret inverts what lies under it; this one is drawn in the accent.
    setCursorWidth(0);
    connect(&m_blink, &QTimer::timeout, this, [this] {
        m_caretOn = !m_caretOn;
        viewport()->update();
    });
    connect(this, &QTextEdit::cursorPositionChanged, this, &RowTextView::restartBlink);
    connect(this, &QTextEdit::cursorPositionChanged, this, &RowTextView::followCaret);

    holdText(text,
             ::editor::outline::utf16ForGraphemes(text, caret ? std::optional(std::max<qsizetype>(*caret, 0)) : caret));
    m_lastLocalText = text;

    connect(this, &QTextEdit::textChanged, this, &RowTextView::writerChanged);
    // The keyboard follows a new row editor, once it is placed in a window.
    QTimer::singleShot(0, this, [this] {
        if (window() && isVisible())
            setFocus(Qt::OtherFocusReason);
    });
}

void RowTextView::updateText(const QString &text)
{
    if (text == m_lastLocalText || text == rowText())
        return;
    holdText(text, text.size());
    m_lastLocalText = text;
}

void RowTextView::holdText(const QString &text, qsizetype caret)
{
    caret = std::clamp<qsizetype>(caret, 0, text.size());
    qsizetype start = 0;
    qsizetype end = text.size();
    if (text.size() > kWindow) {
        start = std::clamp<qsizetype>(caret - kWindow / 2, 0, text.size() - kWindow);
        start = foundation::text::graphemeFloor(text, start);
        end = foundation::text::graphemeFloor(text, start + kWindow);
        if (end < caret)
            end = caret;
    }
    m_before = text.left(start);
    m_after = text.mid(end);
    m_settingText = true;
    setPlainText(text.mid(start, end - start));
    QTextCursor cursor(document());
    cursor.setPosition(int(caret - start));
    setTextCursor(cursor);
    m_settingText = false;
}

void RowTextView::followCaret()
{
    // The caret set with a new part is where it belongs.
    if (m_settingText || m_followPosted || (m_before.isEmpty() && m_after.isEmpty()))
        return;
    const qsizetype caret = textCursor().position();
    const qsizetype held = document()->characterCount() - 1;
    if (!(caret < kEdge && !m_before.isEmpty()) && !(held - caret < kEdge && !m_after.isEmpty()))
        return;
    // Not inside the key or the edit that moved the caret.
    m_followPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_followPosted = false;
        const auto [anchor, position] = rowSelection();
        holdText(rowText(), position);
        setRowSelection(anchor, position);
    });
}

qsizetype RowTextView::caretGraphemes() const
{
    return ::editor::outline::caretGraphemes(rowText(), m_before.size() + textCursor().selectionStart());
}

std::pair<qsizetype, qsizetype> RowTextView::rowSelection() const
{
    const QTextCursor cursor = textCursor();
    return {m_before.size() + cursor.anchor(), m_before.size() + cursor.position()};
}

void RowTextView::setRowSelection(qsizetype anchor, qsizetype position)
{
    const qsizetype inWindow = document()->characterCount() - 1;
    if (position < m_before.size() || position > m_before.size() + inWindow)
        holdText(rowText(), position);
    const qsizetype start = m_before.size();
    const qsizetype length = document()->characterCount() - 1;
    QTextCursor cursor = textCursor();
    cursor.setPosition(int(std::clamp<qsizetype>(anchor - start, 0, length)));
    cursor.setPosition(int(std::clamp<qsizetype>(position - start, 0, length)), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

int RowTextView::heightForWidth(int width) const
{
    if (width <= 0)
        return kMinimumHeight;
    QTextDocument *doc = document();
    if (doc->textWidth() != width)
        doc->setTextWidth(width);
    return std::max(kMinimumHeight, int(std::ceil(doc->documentLayout()->documentSize().height())));
}

void RowTextView::writerChanged()
{
    if (m_settingText)
        return;
    m_lastLocalText = rowText();
    if (const EditAction action = onEdit)
        action(m_lastLocalText);
}

void RowTextView::keyPressEvent(QKeyEvent *event)
{
    const std::optional<::editor::outline::StructureOp> op = ::editor::outline::structureOpFor(
        event->key(), event->modifiers(), rowText(), m_before.size() + textCursor().selectionStart());
    if (!op) {
        // The row's ends, not the part's, when it holds a part.
        const bool toStart =
            event->matches(QKeySequence::MoveToStartOfDocument) || event->matches(QKeySequence::SelectStartOfDocument);
        const bool toEnd =
            event->matches(QKeySequence::MoveToEndOfDocument) || event->matches(QKeySequence::SelectEndOfDocument);
        if ((toStart || toEnd) && !(m_before.isEmpty() && m_after.isEmpty())) {
            const qsizetype to = toStart ? 0 : m_before.size() + document()->characterCount() - 1 + m_after.size();
            const bool selecting = event->matches(QKeySequence::SelectStartOfDocument)
                                   || event->matches(QKeySequence::SelectEndOfDocument);
            setRowSelection(selecting ? rowSelection().first : to, to);
            event->accept();
            return;
        }
        FileDropTextView::keyPressEvent(event);
        return;
    }
    // A structure key never edits the text, nor goes on to the parents.
    event->accept();
    // The operation may replace this editor: the owner defers its deletion
    // and clears these callbacks, so the one running is a copy.
    if (const StructureAction action = onStructure)
        action(*op);
}

void RowTextView::restartBlink()
{
    m_caretOn = hasFocus();
    const int flash = QApplication::cursorFlashTime();
    if (m_caretOn && flash > 0)
        m_blink.start(flash / 2);
    else
        m_blink.stop();
    viewport()->update();
}

void RowTextView::focusInEvent(QFocusEvent *event)
{
    FileDropTextView::focusInEvent(event);
    restartBlink();
}

void RowTextView::focusOutEvent(QFocusEvent *event)
{
    FileDropTextView::focusOutEvent(event);
    restartBlink();
}

void RowTextView::paintEvent(QPaintEvent *event)
{
    FileDropTextView::paintEvent(event);
    if (!m_caretOn)
        return;
    QPainter painter(viewport());
    const QRect caret = cursorRect();
    painter.fillRect(QRectF(caret.left(), caret.top(), 1.5, caret.height()), chrome::Palette::accent());
}

QString RowTextView::fittedPaste(QString text) const
{
    return ::editor::outline::OutlinePresenter::withoutLineBreaks(std::move(text));
}

void RowTextView::insertPaste(const QString &text)
{
    const QTextCursor cursor = textCursor();
    const qsizetype held = document()->characterCount() - 1;
    if (held - (cursor.selectionEnd() - cursor.selectionStart()) + text.size() <= kWindow) {
        FileDropTextView::insertPaste(text);
        return;
    }
    // Too long to lay out whole: the row takes it, the editor the part
    // around the caret after it.
    const QString row = rowText();
    const qsizetype start = m_before.size() + cursor.selectionStart();
    const qsizetype end = m_before.size() + cursor.selectionEnd();
    holdText(row.left(start) + text + row.mid(end), start + text.size());
    writerChanged();
}

bool RowTextView::focusNextPrevChild(bool)
{
    // Tab and Shift+Tab are structure keys, never a focus move.
    return false;
}

} // namespace ui::outline

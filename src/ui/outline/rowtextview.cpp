/*
 * Keeps one outline row's text in an editable view that reports only the writer's own edits and
 * turns structure keys into operations instead of text. Text set from code goes through putText,
 * which raises m_settingText so writerChanged, wired to textChanged, ignores it. The writer's
 * edits refresh m_lastLocalText and go to onEdit as the whole text. updateText compares incoming
 * text with that last text so an echo of the writer's own edit leaves the caret alone. The caret
 * is painted by hand on a blink timer that each caret move and focus change restarts.
 */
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

RowTextView::RowTextView(const QString &text, std::optional<qsizetype> caret, QWidget *parent) : HeldPart(parent)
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

    // The caret comes in grapheme clusters and is turned into a UTF-16 offset; a negative caret is
    // clamped to 0, and none is passed on as none.
    putText(text,
            ::editor::outline::utf16ForGraphemes(text, caret ? std::optional(std::max<qsizetype>(*caret, 0)) : caret));
    // Recorded so that a later updateText with this same text is ignored.
    m_lastLocalText = text;

    // Connected only after the first putText, so the opening text never reaches onEdit.
    connect(this, &QTextEdit::textChanged, this, &RowTextView::writerChanged);
    // The keyboard follows a new row editor, once it is placed in a window.
    QTimer::singleShot(0, this, [this] {
        if (window() && isVisible())
            setFocus(Qt::OtherFocusReason);
    });
}

void RowTextView::updateText(const QString &text)
{
    // An echo of what the writer typed or of what the view holds now returns early, so the caret
    // stays where the writer left it.
    if (text == m_lastLocalText || text == wholeText())
        return;
    putText(text, text.size());
    m_lastLocalText = text;
}

void RowTextView::putText(const QString &text, qsizetype caret)
{
    m_settingText = true;
    setWholeText(text, caret);
    m_settingText = false;
}

qsizetype RowTextView::caretGraphemes() const
{
    const auto [anchor, position] = wholeSelection();
    return ::editor::outline::caretGraphemes(wholeText(), std::min(anchor, position));
}

int RowTextView::heightForWidth(int width) const
{
    // A zero or negative width gives the minimum without touching the layout.
    if (width <= 0)
        return kMinimumHeight;
    QTextDocument *doc = document();
    // The document is laid out again only when the width actually changes.
    if (doc->textWidth() != width)
        doc->setTextWidth(width);
    // The layout height is rounded up and floored at kMinimumHeight: 18.4 px gives 21, and 40.2 px
    // gives 41.
    return std::max(kMinimumHeight, int(std::ceil(doc->documentLayout()->documentSize().height())));
}

void RowTextView::writerChanged()
{
    if (m_settingText)
        return;
    m_lastLocalText = wholeText();
    // The callback is copied before the call so it stays alive even if the callback replaces it.
    if (const EditAction action = onEdit)
        action(m_lastLocalText);
}

void RowTextView::keyPressEvent(QKeyEvent *event)
{
    const auto [anchor, position] = wholeSelection();
    // The start of the selection is the offset used, so a structure key acts from the selection's
    // left end.
    const std::optional<::editor::outline::StructureOp> op =
        ::editor::outline::structureOpFor(event->key(), event->modifiers(), wholeText(), std::min(anchor, position));
    if (!op) {
        HeldPart::keyPressEvent(event);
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
    // The caret toggles every half flash time: a 1000 ms flash time toggles every 500 ms. A flash
    // time of 0 stops the blinking, and the caret then stays drawn while the view is focused.
    const int flash = QApplication::cursorFlashTime();
    if (m_caretOn && flash > 0)
        m_blink.start(flash / 2);
    else
        m_blink.stop();
    viewport()->update();
}

void RowTextView::focusInEvent(QFocusEvent *event)
{
    HeldPart::focusInEvent(event);
    restartBlink();
}

void RowTextView::focusOutEvent(QFocusEvent *event)
{
    HeldPart::focusOutEvent(event);
    restartBlink();
}

void RowTextView::paintEvent(QPaintEvent *event)
{
    HeldPart::paintEvent(event);
    if (!m_caretOn)
        return;
    QPainter painter(viewport());
    const QRect caret = cursorRect();
    // The caret is drawn as a 1.5 px bar at the cursor rectangle's left edge, in place of Qt's own
    // caret, which is hidden by the zero cursor width.
    painter.fillRect(QRectF(caret.left(), caret.top(), 1.5, caret.height()), chrome::Palette::accent());
}

QString RowTextView::fittedPaste(QString text) const
{
    return ::editor::outline::OutlinePresenter::withoutLineBreaks(std::move(text));
}

bool RowTextView::focusNextPrevChild(bool)
{
    // Tab and Shift+Tab are structure keys, never a focus move.
    return false;
}

} // namespace ui::outline

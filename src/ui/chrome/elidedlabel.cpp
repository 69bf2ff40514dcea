/*
 * Keeps the full text apart from the shown QLabel text and recomputes the shown text on each text,
 * line-count or size change. A shown text that differs from the full one counts as cut, and
 * copying it by key or context menu then copies the full text.
 */
#include "ui/chrome/elidedlabel.h"

#include "ui/chrome/textlines.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <algorithm>

namespace ui::chrome {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget *parent) : QLabel(parent), m_mode(mode)
{
    // Ignored horizontally so a layout may make it narrower than its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_full = text;
    setToolTip(text);
    elide();
}

void ElidedLabel::setMaxLines(int lines)
{
    m_maxLines = std::max(1, lines);
    elide();
}

QSize ElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_full) + 2, QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::keyPressEvent(QKeyEvent *event)
{
    // Only a cut text with a selection copies the whole; otherwise QLabel copies what is selected.
    if (event->matches(QKeySequence::Copy) && isCut() && hasSelectedText()) {
        copyFullText();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ElidedLabel::contextMenuEvent(QContextMenuEvent *event)
{
    if (!isCut() || !(textInteractionFlags() & Qt::TextSelectableByMouse)) {
        QLabel::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    menu.addAction(QStringLiteral("Copy"), this, &ElidedLabel::copyFullText);
    menu.exec(event->globalPos());
}

void ElidedLabel::copyFullText() const
{
    QGuiApplication::clipboard()->setText(m_full);
}

void ElidedLabel::elide()
{
    // The room inside the margins, where the text is drawn.
    const int room = contentsRect().width();
    if (m_maxLines > 1) {
        // wrappedLines gets a width of at least 1 even when the margins leave no room.
        setText(wrappedLines(m_full, font(), std::max(1, room), m_maxLines).join(u'\n'));
        return;
    }
    // Clamped to 0 for a label narrower than its margins.
    setText(fontMetrics().elidedText(m_full, m_mode, std::max(0, room)));
}

} // namespace ui::chrome

/*
 * Draws the selection bar as an accent rounded rectangle, inset 6 pixels top and bottom. It
 * ignores the mouse, so clicks reach the row.
 */
#include "ui/chrome/selectedrowstrip.h"

#include "ui/chrome/palette.h"

#include <QPainter>

namespace ui::chrome {

SelectedRowStrip::SelectedRowStrip(QWidget *parent) : QWidget(parent)
{
    setFixedWidth(2);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SelectedRowStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::accent());
    // A row under 12 pixels high gets a bar of zero height.
    painter.drawRoundedRect(QRectF(0, 6, width(), std::max(0, height() - 12)), 1, 1);
}

} // namespace ui::chrome

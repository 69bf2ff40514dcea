/*
 * Draws one sidebar row for a settings page by hand: a tinted rounded fill, the label on the left,
 * an optional mono tag on the right, and a SelectedRowStrip child. setSelected keeps the checked
 * state and the strip's visibility in step. Hover is tracked through enter and leave events, which
 * only change the fill.
 */
#include "ui/settings/settingssidebarbutton.h"

#include "ui/chrome/borderedsecondarybuttonstyle.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/selectedrowstrip.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/settings/settingswidgets.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

namespace ui::settings {

using chrome::Palette;
using chrome::Typeface;

// SettingsSidebarButton

SettingsSidebarButton::SettingsSidebarButton(profiles::SettingsPage page, QWidget *parent)
    : QAbstractButton(parent), m_page(page), m_strip(new chrome::SelectedRowStrip(this))
{
    setText(page.label());
    setAccessibleName(page.label());
    setFont(defaultDesign(13));
    // Checked carries the "selected" state to accessibility.
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_strip->hide();
}

void SettingsSidebarButton::setSelected(bool selected)
{
    setChecked(selected);
    m_strip->setVisible(selected);
    update();
}

std::optional<QColor> SettingsSidebarButton::fill() const
{
    QColor tint = Palette::ink();
    // Checked draws ink at 10% alpha and takes precedence over hover, which draws 6%; otherwise no
    // fill is drawn.
    if (isChecked())
        tint.setAlphaF(0.10f);
    else if (m_hover)
        tint.setAlphaF(0.06f);
    else
        return std::nullopt;
    return tint;
}

QSize SettingsSidebarButton::sizeHint() const
{
    // The width of 174 equals the 190 px sidebar less the list's 8 px margins on each side. The
    // height adds 14 to the line height, matching the 7 px top and bottom insets used when
    // painting.
    return {174, QFontMetrics(font()).height() + 14};
}

void SettingsSidebarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (const std::optional<QColor> tint = fill()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, *tint);
    }
    const QRect label = rect().adjusted(16, 7, -16, -7);
    painter.setPen(Palette::ink());
    painter.setFont(font());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    // The tag is right-aligned in the same rectangle as the label, in muted mono 11.
    if (const std::optional<QString> tag = m_page.tag()) {
        painter.setPen(Palette::inkMuted());
        painter.setFont(Typeface::font(Typeface::mono(), 11));
        painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, *tag);
    }
}

void SettingsSidebarButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // Keeps the strip at x = 4 with its own width, stretched to the row's full height on each
    // resize.
    m_strip->setGeometry(4, 0, m_strip->width(), height());
}

void SettingsSidebarButton::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsSidebarButton::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace ui::settings

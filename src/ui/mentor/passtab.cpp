/*
 * Draws one Pass tab as a plain button: the kind's raw value, upper-cased, in spaced monospace, in
 * muted ink until chosen, then in full ink over a 2-high accent bar. setChosen switches that look
 * and mirrors it in the checked state.
 */
#include "ui/mentor/passtab.h"

#include "ui/chrome/palette.h"
#include "ui/mentor/passbarview_p.h"

#include <QPainter>

namespace ui::mentor {

using chrome::Palette;

PassTab::PassTab(engine::PassKind kind, QWidget *parent) : QAbstractButton(parent), m_kind(kind)
{
    setText(kind.rawValue());
    setFont(spacedMono(10));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(kind.rawValue());
}

void PassTab::setChosen(bool chosen)
{
    if (m_chosen == chosen)
        return;
    m_chosen = chosen;
    // The chosen tab reads as selected to assistive technology.
    setCheckable(true);
    setChecked(chosen);
    update();
}

QSize PassTab::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Width is that of the upper-cased label paintEvent draws; the height adds 3 above the label
    // and 5 below it for the accent bar.
    return QSize(metrics.horizontalAdvance(text().toUpper()), metrics.height() + 3 + 5);
}

void PassTab::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const QString label = text().toUpper();
    const QRect labelRect(0, 3, metrics.horizontalAdvance(label), metrics.height());
    painter.setFont(font());
    painter.setPen(m_chosen ? Palette::ink() : Palette::inkMuted());
    painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, label);
    if (m_chosen)
        painter.fillRect(QRect(0, labelRect.bottom() + 1 - 2 + 5, labelRect.width(), 2), Palette::accent());
}

} // namespace ui::mentor

#include "ui/editor/savestatedot.h"

#include "ui/chrome/motion.h"
#include "ui/chrome/palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace ui::editor {

using model::SaveState;
using namespace Qt::StringLiterals;

// --- SaveStateDot -------------------------------------------------------------

SaveStateDot::Look SaveStateDot::lookOf(SaveState state, bool conflict)
{
    if (conflict)
        return {u"Changed on disk"_s, chrome::Palette::accent()};
    switch (state) {
    case SaveState::saved: return {u"Saved"_s, chrome::Palette::inkMuted()};
    case SaveState::changed: return {u"Changed"_s, chrome::Palette::inkMuted()};
    case SaveState::failed: break;
    }
    return {u"Save failed"_s, chrome::Palette::accent()};
}

SaveStateDot::SaveStateDot(QWidget *parent) : QWidget(parent)
{
    setFont(chrome::Typeface::system(12));
    setState(SaveState::saved, false);
}

void SaveStateDot::setState(SaveState state, bool conflict)
{
    const QSize before = sizeHint();
    m_look = lookOf(state, conflict);
    m_conflict = conflict;
    setAccessibleName(u"Save state: "_s + m_look.label);
    setToolTip(conflict ? u"The file changed outside Pennora — click to choose Reload or Keep Local"_s : QString());
    setCursor(conflict ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Typing flips saved and changed on every key that returns to the saved
    // text: the header is laid out again only when the room asked for grows
    // or shrinks.
    if (sizeHint() != before)
        updateGeometry();
    update();
}

int SaveStateDot::labelWidth(const QString &label) const
{
    return 6 + 7 + fontMetrics().horizontalAdvance(label) + 1;
}

QSize SaveStateDot::sizeHint() const
{
    // As wide as the widest label of the three states, so the flips between
    // them move nothing in the header.
    int width = labelWidth(m_look.label);
    for (const SaveState state : {SaveState::saved, SaveState::changed, SaveState::failed})
        width = std::max(width, labelWidth(lookOf(state, false).label));
    return {width, std::max(6, fontMetrics().height())};
}

void SaveStateDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal middle = height() / 2.0;
    // At the trailing end, where the header ends.
    const int left = std::max(0, width() - labelWidth(m_look.label));
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_look.colour);
    painter.drawEllipse(QRectF(left, middle - 3, 6, 6));
    painter.setPen(m_look.colour);
    painter.drawText(QRect(left + 13, 0, width() - left - 13, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     m_look.label);
}

void SaveStateDot::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

} // namespace ui::editor

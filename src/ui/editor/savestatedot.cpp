#include "ui/editor/savestatedot.h"

#include "ui/chrome/motion.h"
#include "ui/chrome/palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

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
    const Look look = lookOf(state, conflict);
    // Typing flips saved and changed on every key that returns to the saved
    // text: only the dot and its label are painted again, and the header is
    // laid out again only when the room asked for grows or shrinks.
    if (look == m_look && conflict == m_conflict && !m_look.label.isEmpty())
        return;
    const QSize before = sizeHint();
    m_look = look;
    setAccessibleName(u"Save state: "_s + m_look.label);
    if (conflict != m_conflict) {
        setToolTip(conflict ? u"The file changed outside Pennora — click to choose Reload or Keep Local"_s : QString());
        setCursor(conflict ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    m_conflict = conflict;
    if (sizeHint() != before)
        updateGeometry();
    update();
}

void SaveStateDot::setBackdrop(const QColor &colour)
{
    m_backdrop = colour;
    setAttribute(Qt::WA_OpaquePaintEvent, colour.isValid() && colour.alpha() == 255);
    update();
}

int SaveStateDot::labelWidth(const QString &label) const
{
    return 6 + 7 + fontMetrics().horizontalAdvance(label) + 1;
}

QSize SaveStateDot::sizeHint() const
{
    // As wide as the widest label of the three states, so the flips between
    // them move nothing in the header. Measured once per font.
    if (m_statesWidth < 0)
        for (const SaveState state : {SaveState::saved, SaveState::changed, SaveState::failed})
            m_statesWidth = std::max(m_statesWidth, labelWidth(lookOf(state, false).label));
    const int width = m_conflict ? std::max(m_statesWidth, labelWidth(m_look.label)) : m_statesWidth;
    return {width, std::max(6, fontMetrics().height())};
}

void SaveStateDot::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        m_statesWidth = -1;
    QWidget::changeEvent(event);
}

void SaveStateDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_backdrop.isValid())
        painter.fillRect(rect(), m_backdrop);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal middle = height() / 2.0;
    // Each label is shaped once per font: typing flips between two of them.
    if (m_labelFont != font()) {
        m_labels.clear();
        m_labelFont = font();
    }
    auto shaped = m_labels.find(m_look.label);
    if (shaped == m_labels.end()) {
        QStaticText label(m_look.label);
        label.setTextFormat(Qt::PlainText);
        label.prepare(QTransform(), m_labelFont);
        shaped = m_labels.insert(m_look.label, label);
    }
    const QStaticText &label = *shaped;
    // At the trailing end, where the header ends.
    const int left = std::max(0, width() - int(std::ceil(6 + 7 + label.size().width() + 1)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_look.colour);
    painter.drawEllipse(QRectF(left, middle - 3, 6, 6));
    painter.setPen(m_look.colour);
    painter.setFont(m_labelFont);
    painter.drawStaticText(QPointF(left + 13, middle - label.size().height() / 2), label);
}

void SaveStateDot::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

} // namespace ui::editor

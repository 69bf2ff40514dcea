/*
 * Draws the engine's status in the rail as a clickable 44-pixel button: either an accent dot
 * scaled by a running pulse, or a tinted square with a warning symbol. setVisibility picks the
 * look. It fades the animated value of the chosen look toward 1 and the other toward 0, and starts
 * or stops the pulse. Once a hidden pill's fades settle, the pill hides, and hideEvent snaps both
 * values to their targets.
 */
#include "ui/shell/enginestatuspill.h"

#include "ui/chrome/palette.h"
#include "ui/chrome/symbols.h"

#include <QPainter>
#include <QPainterPath>

namespace ui::shell {

EngineStatusPill::EngineStatusPill(app::EngineStatusSurface::Visibility visibility, std::function<void()> onOpen,
                                   QWidget *parent)
    : QAbstractButton(parent), onOpen(std::move(onOpen)), m_visibility(visibility),
      m_pulse(new chrome::Motion::Pulse(this)), m_dot(new chrome::Motion::AnimatedValue(0, this)),
      m_warning(new chrome::Motion::AnimatedValue(0, this))
{
    setFixedSize(44, 44);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Every pulse step and every fade step repaints the pill; each fade's end checks whether a
    // hidden pill can leave.
    connect(m_pulse, &chrome::Motion::Pulse::opacityChanged, this, qOverload<>(&QWidget::update));
    for (chrome::Motion::AnimatedValue *value : {m_dot, m_warning}) {
        connect(value, &chrome::Motion::AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
        connect(value, &chrome::Motion::AnimatedValue::settled, this, &EngineStatusPill::lookSettled);
    }
    // this-> reaches the member, because the parameter of the same name, already moved from, hides
    // it in the constructor.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (this->onOpen)
            this->onOpen();
    });
    m_visibility = app::EngineStatusSurface::Visibility::hidden;
    setVisibility(visibility);
}

chrome::Motion::AnimatedValue *EngineStatusPill::look(app::EngineStatusSurface::Visibility look) const
{
    switch (look) {
    case app::EngineStatusSurface::Visibility::hidden: return nullptr;
    case app::EngineStatusSurface::Visibility::pulsing: return m_dot;
    case app::EngineStatusSurface::Visibility::failed: return m_warning;
    }
    return nullptr;
}

void EngineStatusPill::setVisibility(app::EngineStatusSurface::Visibility visibility)
{
    m_visibility = visibility;
    const QString tip = app::EngineStatusSurface::pillTooltip(visibility);
    setToolTip(tip);
    setAccessibleName(tip);
    // A hidden state does not hide the pill here; lookSettled does that after the fade.
    if (visibility != app::EngineStatusSurface::Visibility::hidden)
        show();
    // Each look fades from where it is: a change caught halfway turns back
    // without a jump. Off screen there is nothing to fade.
    const bool onScreen = isVisible();
    for (chrome::Motion::AnimatedValue *value : {m_dot, m_warning}) {
        // The chosen look's value goes to 1 and the other to 0; hidden chooses neither, so both go
        // to 0.
        const qreal target = value == look(visibility) ? 1 : 0;
        if (onScreen)
            value->animateTo(target, chrome::Motion::easeInOut(lookChangeMs));
        else
            value->setValue(target);
    }
    // Checked at once as well, so a hidden pill with no fade under way leaves the screen now.
    lookSettled();
    updatePulse();
    update();
}

void EngineStatusPill::lookSettled()
{
    // A hidden pill leaves the screen once nothing of it shows.
    if (m_visibility == app::EngineStatusSurface::Visibility::hidden && !m_dot->isAnimating()
        && !m_warning->isAnimating())
        hide();
}

qreal EngineStatusPill::dotOpacity() const
{
    return m_pulse->opacity();
}

bool EngineStatusPill::isPulsing() const
{
    return m_pulse->isRunning();
}

qreal EngineStatusPill::lookOpacity(app::EngineStatusSurface::Visibility visibility) const
{
    const chrome::Motion::AnimatedValue *value = look(visibility);
    return value ? value->value() : 0;
}

QAbstractAnimation *EngineStatusPill::lookAnimation(app::EngineStatusSurface::Visibility visibility) const
{
    const chrome::Motion::AnimatedValue *value = look(visibility);
    return value ? value->animation() : nullptr;
}

void EngineStatusPill::updatePulse()
{
    // A dot that comes back starts again from full opacity.
    if (isVisible() && m_visibility == app::EngineStatusSurface::Visibility::pulsing)
        m_pulse->start();
    else
        m_pulse->stop();
}

void EngineStatusPill::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    updatePulse();
}

void EngineStatusPill::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    // Off screen a fade has nothing to show: each look stands where it goes.
    m_dot->setValue(m_visibility == app::EngineStatusSurface::Visibility::pulsing ? 1 : 0);
    m_warning->setValue(m_visibility == app::EngineStatusSurface::Visibility::failed ? 1 : 0);
    updatePulse();
}

void EngineStatusPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square = QRectF(rect());
    if (const qreal dot = m_dot->value(); dot > 0) {
        // The dot's opacity is its fade times the pulse: halfway in (0.5) at a pulse of 0.8, it
        // draws at 0.4.
        painter.setOpacity(dot * m_pulse->opacity());
        painter.setPen(Qt::NoPen);
        painter.setBrush(chrome::Palette::accent());
        // Radius 4 at the centre of the 44-pixel square.
        painter.drawEllipse(square.center(), 4, 4);
    }
    if (const qreal warning = m_warning->value(); warning > 0) {
        painter.setOpacity(warning);
        QPainterPath shape;
        shape.addRoundedRect(square, 10, 10);
        // The warning fills the whole square with a rounded tint at 0.12 and centres a 15-pixel
        // symbol, all scaled by its fade.
        painter.fillPath(shape, chrome::Palette::faded(chrome::Palette::accent(), 0.12));
        chrome::Symbols::paint(painter, QStringLiteral("exclamationmark.triangle.fill"),
                               QRectF(square.center() - QPointF(7.5, 7.5), QSizeF(15, 15)), chrome::Palette::accent());
    }
}

} // namespace ui::shell

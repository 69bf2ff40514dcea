#pragma once

#include "app/state/enginestatus.h"
#include "ui/chrome/animatedvalue.h"
#include "ui/chrome/pulse.h"

#include <QAbstractButton>
#include <functional>

class QAbstractAnimation;

namespace ui::shell {

// The engine's state in the rail: a dot pulsing while the engine is checked,
// a warning when something is wrong. The rules live in
// app/state/enginestatus.h; the pill only draws them.
class EngineStatusPill : public QAbstractButton {
    Q_OBJECT
public:
    // A change of look fades the old one out and the new one in.
    static constexpr int lookChangeMs = 200;

    EngineStatusPill(app::EngineStatusSurface::Visibility visibility, std::function<void()> onOpen,
                     QWidget *parent = nullptr);

    app::EngineStatusSurface::Visibility visibility() const { return m_visibility; }
    // Shows the pill for any look but hidden; a hidden pill fades out, then
    // leaves the screen.
    void setVisibility(app::EngineStatusSurface::Visibility visibility);
    std::function<void()> onOpen;

    // The dot's opacity now, and whether its fade runs.
    qreal dotOpacity() const;
    bool isPulsing() const;
    // How much of a look shows, 0 to 1 (hidden has nothing to show), and
    // the fade under way towards it (null at rest).
    qreal lookOpacity(app::EngineStatusSurface::Visibility look) const;
    QAbstractAnimation *lookAnimation(app::EngineStatusSurface::Visibility look) const;
    QSize sizeHint() const override { return QSize(44, 44); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updatePulse();
    // The dot's and the warning's fade; null for hidden.
    chrome::Motion::AnimatedValue *look(app::EngineStatusSurface::Visibility look) const;
    void lookSettled();

    app::EngineStatusSurface::Visibility m_visibility;
    chrome::Motion::Pulse *m_pulse;
    chrome::Motion::AnimatedValue *m_dot;
    chrome::Motion::AnimatedValue *m_warning;
};

} // namespace ui::shell

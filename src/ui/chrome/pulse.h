#pragma once

#include <QAbstractAnimation>
#include <QObject>

class QSequentialAnimationGroup;

namespace ui::chrome {

namespace Motion {

// The endless fade of a dot: full to dim and back with an ease-in-out of
// halfMs each way, starting from full each time it starts.
class Pulse : public QObject {
    Q_OBJECT
public:
    static constexpr qreal dimOpacity = 0.35;
    static constexpr int halfMs = 550;

    explicit Pulse(QObject *parent = nullptr);
    qreal opacity() const { return m_opacity; }
    bool isRunning() const;
    // Starts from full opacity unless already running.
    void start();
    // Stops and returns to full opacity.
    void stop();
    QAbstractAnimation *animation() const;

signals:
    void opacityChanged(qreal opacity);

private:
    QSequentialAnimationGroup *m_group;
    qreal m_opacity = 1.0;
};

} // namespace Motion

} // namespace ui::chrome

#pragma once
// A small spinning arc for work under way.

#include <QList>
#include <QPixmap>
#include <QWidget>

class QTimer;

namespace ui::chrome {

// A small spinning arc, running only while on screen. It turns in twelve
// steps a revolution, so a long wait costs twelve small paints a second.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int size, QWidget *parent = nullptr);
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void drawFrames(qreal ratio);

    QTimer *m_spin;
    int m_step = 0;
    QList<QPixmap> m_frames;
    qreal m_framesRatio = 0;
};

} // namespace ui::chrome

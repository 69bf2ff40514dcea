#pragma once
// A small spinning arc for work under way.

#include <QList>
#include <QPixmap>
#include <QWidget>

namespace ui::chrome {

// A small spinning arc, running only while on screen. It turns in twelve
// steps a revolution; every indicator on screen steps on one shared timer,
// so they repaint together. After a revolution it paints over a copy of
// what lies beneath it, taken once, so a step repaints the arc alone and not
// every panel under it.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int size, QWidget *parent = nullptr);
    ~BusyIndicator() override;
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class SpinTicker;
    void step(int step);
    // Takes what the window paints under the indicator; its frames are drawn
    // over it from then on.
    void takeBackground();
    void forgetBackground();
    void drawFrames(qreal ratio);

    int m_step = 0;
    int m_stepsWithout = 0;   // steps since the copy beneath went
    bool m_stepping = false;  // the coming paint is a step's own
    bool m_capturing = false; // the window paints beneath: draw nothing
    QPixmap m_beneath;
    QList<QPixmap> m_frames;
    qreal m_framesRatio = 0;
};

} // namespace ui::chrome

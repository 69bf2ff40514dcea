/*
 * A fixed 28 by 28 busy indicator that turns while on screen.
 */
#pragma once

#include <QTimer>
#include <QWidget>

namespace ui::library {

class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Drives the turning.
    QTimer m_tick;
    // Degrees, always a multiple of 30.
    int m_angle = 0;
};

} // namespace ui::library

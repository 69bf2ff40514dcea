#pragma once
// The one rounded panel every view draws behind a block of content: a fill,
// an optional hairline edge, and a bottom-right corner that can be sharper
// (the mentor's speech bubble).

#include <QColor>
#include <QWidget>

namespace ui::chrome {

class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    // An invalid fill or border draws none.
    RoundedPanel(int radius, QColor fill, QColor border = {}, QWidget *parent = nullptr);
    void setFill(const QColor &fill);
    void setBorder(const QColor &border);
    void setSharpBottomRight(int radius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius;
    int m_bottomRight;
    QColor m_fill;
    QColor m_border;
};

} // namespace ui::chrome

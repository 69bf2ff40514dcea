#pragma once

#include <QWidget>

namespace ui::settings {

// A card: page fill with a 1-wide rule border inside its rounded edge.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    explicit RoundedPanel(qreal radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
};

} // namespace ui::settings

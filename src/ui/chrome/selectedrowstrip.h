#pragma once

#include <QWidget>

namespace ui::chrome {

// The 2-wide accent bar beside a selected row; the row places it.
class SelectedRowStrip : public QWidget {
    Q_OBJECT
public:
    explicit SelectedRowStrip(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace ui::chrome

#pragma once

#include <QWidget>
#include <optional>

class QLabel;

namespace ui::chrome {

class PaneHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int minRowHeight = 52;

    // trailing (may be null) goes at the trailing end and is reparented.
    PaneHeader(const QString &title, int titleInset, std::optional<int> hairlineMaxWidth, QWidget *trailing,
               QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    // The hairline's place in header coordinates.
    QRect hairlineRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title;
    std::optional<int> m_hairlineMaxWidth;
};

} // namespace ui::chrome

#pragma once

#include <QAbstractButton>
#include <QWidget>

namespace ui::focus {

// A plain button drawn as its text only (a unit choice, a stepper) or as
// the accent-filled Start.
class WritingLockButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { unit, stepper, start };
    WritingLockButton(const QString &title, Look look, QWidget *parent = nullptr);
    // A unit button's choice: ink with the accent line, else muted.
    void setChosen(bool chosen);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
    bool m_chosen = false;
};

} // namespace ui::focus

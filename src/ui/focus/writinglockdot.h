#pragma once

#include "focus/writinglockstate.h"
#include "ui/chrome/animatedvalue.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

namespace model {

class PostsModel;

} // namespace model

namespace ui::focus {

// Lies over the bottom-trailing corner of its parent: a small dot that
// opens the arm bar, named on hover.
class WritingLockDot : public QAbstractButton {
    Q_OBJECT
public:
    WritingLockDot(::focus::WritingLockState &lock, model::PostsModel &model, QWidget *area);
    bool isHovered() const { return m_hover; }
    // The name beside the dot: there while hovered or still fading out, at
    // this opacity.
    bool labelShown() const;
    qreal labelOpacity() const;
    QSize sizeHint() const override;
    void openArmBar();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void refresh();
    void place();
    void setHover(bool hover);

    QPointer<::focus::WritingLockState> m_lock;
    QPointer<model::PostsModel> m_model;
    bool m_hover = false;
    // The hover's colour and label, eased in and out.
    chrome::Motion::AnimatedValue *m_hoverShown;
};

} // namespace ui::focus

/*
 * Records what each paint drew. On a value or range change, it skips the base handling, and with
 * it the repaint, when the slider's rect and end flags come out the same as drawn.
 */
#include "ui/chrome/quietscrollbar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace ui::chrome {

QuietScrollBar::QuietScrollBar(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent) {}

QuietScrollBar::Look QuietScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return Look{style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                value() == minimum(), value() == maximum()};
}

void QuietScrollBar::sliderChange(SliderChange change)
{
    // Before the first paint m_drawn is empty and equals no look, so every change passes.
    if ((change == SliderValueChange || change == SliderRangeChange) && m_drawn == look())
        return;
    QScrollBar::sliderChange(change);
}

void QuietScrollBar::paintEvent(QPaintEvent *event)
{
    m_drawn = look();
    QScrollBar::paintEvent(event);
}

} // namespace ui::chrome

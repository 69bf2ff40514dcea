#include "ui/mentor/wrappedlabel.h"

#include <QEvent>

namespace ui::mentor {

WrappedLabel::WrappedLabel(QWidget *parent) : QLabel(parent)
{
    setWordWrap(true);
}

int WrappedLabel::heightForWidth(int width) const
{
    const QString shown = text();
    if (shown != m_measuredText || textFormat() != m_measuredFormat) {
        m_heights = {};
        m_measuredText = shown;
        m_measuredFormat = textFormat();
    }
    for (const Measured &measured : m_heights)
        if (measured.width == width)
            return measured.height;
    const int height = QLabel::heightForWidth(width);
    m_heights[1] = m_heights[0];
    m_heights[0] = {width, height};
    return height;
}

QSize WrappedLabel::sizeHint() const
{
    // Before a layout has given it a width, its parent's (a label just added
    // to a laid-out column), else a column's worth of characters.
    const QWidget *parent = parentWidget();
    const int hinted = testAttribute(Qt::WA_Resized)                     ? width()
                       : parent && parent->testAttribute(Qt::WA_Resized) ? parent->contentsRect().width()
                                                                         : fontMetrics().averageCharWidth() * 60;
    return {hinted, heightForWidth(hinted)};
}

QSize WrappedLabel::minimumSizeHint() const
{
    // Any width (the words wrap), and a line's height as QLabel gives.
    const QMargins margins = contentsMargins();
    const int line = fontMetrics().lineSpacing() + margins.top() + margins.bottom();
    return {margins.left() + margins.right(), std::min(line, sizeHint().height())};
}

void WrappedLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_heights = {};
    QLabel::changeEvent(event);
}

bool WrappedLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ContentsRectChange)
        m_heights = {};
    return QLabel::event(event);
}

} // namespace ui::mentor

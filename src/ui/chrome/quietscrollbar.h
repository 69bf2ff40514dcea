#pragma once
// A scroll bar that paints again only when what it shows changes. A long
// text scrolled a few pixels at every frame of a glide, or made a line
// longer, moves its slider by a fraction of a pixel: the bar as drawn stays.

#include <QScrollBar>

#include <optional>

namespace ui::chrome {

class QuietScrollBar : public QScrollBar {
public:
    explicit QuietScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // What a paint draws that a value or a range can change: the slider's
    // place, and whether it stands at either end.
    struct Look {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look &) const = default;
    };
    Look look() const;

    std::optional<Look> m_drawn;
};

} // namespace ui::chrome

#pragma once

#include <QLabel>

#include <array>

namespace ui::mentor {

// A word-wrapped label that remembers its height for the last widths asked.
// QLabel lays its whole text out again on every heightForWidth, and a layout
// pass asks every label of the transcript, so one streamed chunk would cost
// as much as laying out the whole transcript. Its size hints are its height
// at its width, where QLabel would lay the text out several times more to
// guess a pleasing shape.
class WrappedLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappedLabel(QWidget *parent = nullptr);
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Measured {
        int width = -1;
        int height = 0;
    };
    // The scroll area asks with and without its scroll bar: two widths.
    mutable std::array<Measured, 2> m_heights;
    mutable QString m_measuredText;
    mutable Qt::TextFormat m_measuredFormat = Qt::AutoText;
};

} // namespace ui::mentor

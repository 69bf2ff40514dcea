#pragma once
// A radio button whose text is a few lines, each shown whole while it fits
// the button and cut in its middle with an ellipsis only when that line
// alone is too wide: a choice named by a long path keeps both of its ends.
// The whole lines stay the value; the tool tip is the caller's.

#include <QRadioButton>
#include <QStringList>

namespace ui::chrome {

class ElidedRadioButton : public QRadioButton {
public:
    explicit ElidedRadioButton(QStringList lines, QWidget *parent = nullptr);

    const QStringList &fullLines() const { return m_lines; }
    // The lines as shown now, each cut to the room there is.
    QStringList shownLines() const;
    // The width the text is drawn in, beside the indicator.
    int textRoom() const;
    // As wide as the whole lines; it takes the room a layout gives.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QStringList m_lines;
};

} // namespace ui::chrome

#pragma once
// A label that keeps its whole text, also as its tool tip, and shows as much
// of it as its width allows, cut where its mode says: on one line, or
// wrapped into a few lines with the last one cut at its end. Copying a cut
// text copies the whole of it: the ellipsis is never the value.

#include <QLabel>

namespace ui::chrome {

class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_full; }
    // More than one line: the text wraps at words and the last line is cut
    // at its end, whatever the mode.
    void setMaxLines(int lines);
    // As wide as the whole text: a layout with room shows all of it.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void elide();
    bool isCut() const { return text() != m_full; }
    void copyFullText() const;

    Qt::TextElideMode m_mode;
    QString m_full;
    int m_maxLines = 1;
};

} // namespace ui::chrome

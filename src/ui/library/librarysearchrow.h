#pragma once
// The search row under the library column's header: a magnifying glass, the
// "Search posts" field and, while a search is active, the clear button, on a
// rounded near-white field edged in brick red while the field has the focus.

#include <QWidget>

class QLineEdit;

namespace ui::library {

class GlyphButton;

class LibrarySearchRow : public QWidget {
    Q_OBJECT
public:
    explicit LibrarySearchRow(QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    GlyphButton *clearButton() const { return m_clear; }
    bool fieldFocused() const { return m_focused; }

signals:
    // Every change of the field's text, typed or cleared.
    void queryChanged(const QString &query);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect fieldShape() const;

    QLineEdit *m_field;
    GlyphButton *m_clear;
    bool m_focused = false;
};

} // namespace ui::library

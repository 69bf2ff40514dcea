#pragma once
// The empty state a pane shows in place of its list: a serif title over a
// muted explanation, centred in all the room it is given.

#include <QWidget>

class QLabel;

namespace ui::chrome {

class PaneEmptyState : public QWidget {
    Q_OBJECT
public:
    PaneEmptyState(const QString &title, const QString &explanation, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *explanationLabel() const { return m_explanation; }

private:
    QLabel *m_title;
    QLabel *m_explanation;
};

} // namespace ui::chrome

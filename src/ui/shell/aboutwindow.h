#pragma once
// The About window: the application's name and the record of the last engine
// check, read afresh from state.json each time the window shows.

#include "ui/shell/aboutengineview.h"

#include <QDialog>
#include <QWidget>

namespace ui::shell {

class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget *parent = nullptr);
    AboutEngineView *view() const { return m_view; }
    // The record is read before the window is laid out, so that it opens at
    // the size of what it says.
    void setVisible(bool visible) override;

private:
    AboutEngineView *m_view;
};

} // namespace ui::shell

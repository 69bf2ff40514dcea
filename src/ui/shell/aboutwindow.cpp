/*
 * The About dialog wraps an AboutEngineView on the canvas colour and sizes itself to it. Each time
 * it is shown, it first reloads the engine record so that the view is current.
 */
#include "ui/shell/aboutwindow.h"

#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"

#include <QVBoxLayout>

namespace ui::shell {

AboutWindow::AboutWindow(QWidget *parent) : QDialog(parent), m_view(new AboutEngineView)
{
    setObjectName(QStringLiteral("about"));
    setWindowTitle(QStringLiteral("About Pennora"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, chrome::Palette::canvas());
    palette.setColor(QPalette::WindowText, chrome::Palette::ink());
    setPalette(palette);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // A fixed-size constraint makes the dialog take the view's size hint, so it changes size with
    // whichever part the view shows.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void AboutWindow::setVisible(bool visible)
{
    // The record is loaded before the base class shows the window, so the first layout already
    // uses the new content.
    if (visible)
        m_view->loadRecord();
    QDialog::setVisible(visible);
}

} // namespace ui::shell

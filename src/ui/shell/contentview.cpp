#include "ui/shell/contentview.h"

#include "app/state/appgatestate.h"
#include "model/postsmodel.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/shell/gatetask.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/panemounts.h"
#include "ui/shell/workspaceview.h"

#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <utility>

namespace ui::shell {

ContentView::ContentView(app::AppGateState &gate, QWidget *parent)
    : QWidget(parent), m_gate(&gate),
      m_workspace(new WorkspaceView(gate, mountPanes([this](const QString &id) { openAppWindow(id); })))
{
    launchWork = [gate = m_gate] { runOnGate(gate, [](app::AppGateState &g) { return g.startGate(); }); };
    chrome::fillBackground(this, chrome::Palette::canvas());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_workspace);
}

void ContentView::openAppWindow(const QString &id)
{
    // The main window opens the app's other windows; it holds the content
    // once the content is shown.
    auto *main = qobject_cast<MainWindow *>(window());
    if (main && main->openWindow)
        main->openWindow(id);
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_started || !m_gate)
        return;
    // The launch work waits for the first paint, which happens while the
    // window's first expose is handled, so that the engine probes never hold
    // it back; a window that is never exposed (started minimised) waits a
    // moment at most.
    QWindow *handle = window()->windowHandle();
    if (!handle || handle->isExposed()) {
        startLaunchWork();
        return;
    }
    handle->installEventFilter(this);
    QTimer::singleShot(500, this, [this, handle = QPointer<QWindow>(handle)] {
        if (handle)
            handle->removeEventFilter(this);
        startLaunchWork();
    });
}

bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && !m_started) {
        auto *handle = static_cast<QWindow *>(watched);
        if (handle->isExposed()) {
            handle->removeEventFilter(this);
            startLaunchWork();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ContentView::startLaunchWork()
{
    if (m_started || !m_gate)
        return;
    m_started = true;
    // A large library read at launch is listed first: the engine check's
    // processes would compete with reading and listing it. A listing that
    // takes long (a slow drive) holds the check up a moment at most.
    const auto start = [this] {
        if (std::exchange(m_launched, true))
            return;
        QTimer::singleShot(0, this, [this] {
            if (launchWork)
                launchWork();
        });
    };
    model::PostsLibrary &library = m_gate->posts().library();
    if (library.awaitsFirstListing())
        QTimer::singleShot(firstListingWait, this, start);
    library.afterFirstListing(this, start);
}

} // namespace ui::shell

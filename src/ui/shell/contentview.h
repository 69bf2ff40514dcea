#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>

namespace app {
class AppGateState;
}

namespace ui::shell {

class WorkspaceView;

// The root view of every main window: it shows the workspace. When it first
// comes on screen it runs the root state's launch work, once the library's
// first listing is painted when one is awaited.
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(app::AppGateState &gate, QWidget *parent = nullptr);
    WorkspaceView *workspace() const { return m_workspace; }

    // The launch work, run once: the root state's gate starts (a test may
    // put its own), and the longest it waits for the library's first listing.
    std::function<void()> launchWork;
    std::chrono::milliseconds firstListingWait{2000};

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startLaunchWork();
    void openAppWindow(const QString &id);

    QPointer<app::AppGateState> m_gate;
    WorkspaceView *m_workspace;
    bool m_started = false;
    bool m_launched = false;
};

} // namespace ui::shell

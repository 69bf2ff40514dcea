#pragma once

#include <QPointer>
#include <QWidget>

namespace app {
class AppGateState;
}

namespace ui::shell {

class WorkspaceView;

// The root view of every main window: it shows the workspace. When it first
// comes on screen it runs the root state's launch work.
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(app::AppGateState &gate, QWidget *parent = nullptr);
    WorkspaceView *workspace() const { return m_workspace; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startLaunchWork();
    void openAppWindow(const QString &id);

    QPointer<app::AppGateState> m_gate;
    WorkspaceView *m_workspace;
    bool m_started = false;
};

} // namespace ui::shell

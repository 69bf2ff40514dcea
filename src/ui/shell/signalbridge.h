#pragma once

#include <QObject>

class QSocketNotifier;

namespace ui::shell {

// Turns SIGTERM, SIGINT and SIGHUP into a queued signal on the main thread,
// so they take the Quit path: it reads the pipe they are recorded in (see
// foundation/quitsignals.h), those that came before it too.
class SignalBridge : public QObject {
    Q_OBJECT
public:
    // quitSignals: the pipe's read end as the process entry handed it over;
    // below 0, the signals are taken over here.
    explicit SignalBridge(int quitSignals = -1, QObject *parent = nullptr);
    ~SignalBridge() override;

signals:
    void quitRequested(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace ui::shell

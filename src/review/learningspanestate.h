#pragma once
// What the Learnings pane shows and does, without a window: the groups of
// the last accepted scan of the Home's learnings/ folder, the message of the
// last failed dismissal, and the scan and dismissal themselves, both run on
// a worker. A result for a Home other than the one scanned, or of a scan
// task that was cancelled, is dropped. The pane draws from it and hands it
// its coming on screen and leaving.

#include "review/learnings.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace review {

class LearningsPaneState : public QObject {
    Q_OBJECT
public:
    using Group = LearningsIndex::Group;
    using Entry = LearningsIndex::Entry;
    using Scan = std::function<QList<Group>(const QString &home)>;
    using Dismiss =
        std::function<void(const QString &home, const QString &type, const QString &fileName, const QDateTime &now)>;

    explicit LearningsPaneState(QString home, QObject *parent = nullptr);

    // The store's reads and writes; tests put their own in first. Both run
    // on a worker.
    Scan scan = LearningsIndex::scan;
    Dismiss dismissLearning = LearningPassClock::dismissLearning;

    const QString &home() const { return m_home; }
    // Another Home: the running scan's result is dropped, and a scan of the
    // new one starts while the pane is on screen.
    void setHome(const QString &home);

    // The pane came on screen: it starts afresh (no groups, no error line,
    // nothing scanned) and its scan task starts.
    void shown();
    // The pane left the screen: its scan task is cancelled.
    void hidden();
    bool isShown() const { return m_shown; }

    // Reads the folder on a worker and keeps the result, unless the Home
    // changed or the scan task it belongs to was cancelled meanwhile.
    QCoro::Task<> rescan();
    // Dismisses one Learning on a worker, rescans, then keeps the outcome
    // for the error line.
    QCoro::Task<> dismiss(const Entry &entry, const QString &type);

    const QList<Group> &groups() const { return m_groups; }
    const std::optional<QString> &lastError() const { return m_lastError; }

signals:
    void groupsChanged();
    void lastErrorChanged();
    // A scan's groups were kept (a dropped one is not told).
    void scanApplied();
    void dismissFinished();

private:
    QCoro::Task<> scanTask(quint64 task);
    QCoro::Task<> rescanFor(std::optional<quint64> task);
    void setGroups(const QList<Group> &groups);
    void setLastError(const std::optional<QString> &message);

    QString m_home;
    bool m_shown = false;
    QList<Group> m_groups;
    std::optional<QString> m_lastError;
    std::optional<QString> m_scannedHome;
    // The running scan task; a task whose number is not this one was cancelled.
    quint64 m_scanTask = 0;
};

} // namespace review

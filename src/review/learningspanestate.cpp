/*
 * Holds the Learnings pane's groups and error line and runs its scans and dismissals on a small
 * worker pool. shown, hidden and setHome each advance m_scanTask, so a scan tagged with an older
 * number is dropped on return; any scan is also dropped once its Home differs from m_scannedHome.
 */
#include "review/learningspanestate.h"

#include "foundation/background.h"
#include "foundation/error.h"
#include "foundation/threadpools.h"

#include <QDateTime>
#include <QPointer>

namespace review {

namespace {

// One static pool of at most two threads, shared by every pane state.
QThreadPool *learningsPool()
{
    static QThreadPool *const pool = foundation::namedPool("learnings", {.maxThreads = 2});
    return pool;
}

} // namespace

LearningsPaneState::LearningsPaneState(QString home, QObject *parent) : QObject(parent), m_home(std::move(home)) {}

void LearningsPaneState::setHome(const QString &home)
{
    if (home == m_home)
        return;
    m_home = home;
    // While hidden the number still advances, dropping a scan of the old Home; the new scan waits
    // for shown.
    if (m_shown)
        scanTask(++m_scanTask);
    else
        ++m_scanTask;
}

void LearningsPaneState::shown()
{
    m_shown = true;
    setGroups({});
    setLastError(std::nullopt);
    m_scannedHome.reset();
    scanTask(++m_scanTask);
}

void LearningsPaneState::hidden()
{
    m_shown = false;
    ++m_scanTask; // cancelled
}

QCoro::Task<> LearningsPaneState::scanTask(quint64 task)
{
    // Untagged rescans compare against this; before the first shown it is empty, so their results
    // are dropped.
    m_scannedHome = m_home;
    QCoro::Task<> scanning = rescanFor(task);
    co_await scanning;
}

QCoro::Task<> LearningsPaneState::rescan()
{
    QCoro::Task<> scanning = rescanFor(std::nullopt);
    co_await scanning;
}

QCoro::Task<> LearningsPaneState::rescanFor(std::optional<quint64> task)
{
    // Copied before suspending, so a setHome made while the worker runs is caught afterwards.
    const QString home = m_home;
    QCoro::Task<std::optional<QList<Group>>> scanning =
        foundation::inBackground(learningsPool(), this, [scan = scan, home] { return scan(home); });
    const std::optional<QList<Group>> groups = co_await scanning;
    if (!groups || (task && *task != m_scanTask) || m_scannedHome != home)
        co_return;
    setGroups(*groups);
    setLastError(std::nullopt);
    emit scanApplied();
}

QCoro::Task<> LearningsPaneState::dismiss(const Entry &entry, const QString &type)
{
    const QString home = m_home;
    const QPointer<LearningsPaneState> self(this);
    std::optional<QString> message;
    try {
        QCoro::Task<std::optional<bool>> writing =
            foundation::inBackground(learningsPool(), this, [write = dismissLearning, home, type, id = entry.id] {
                write(home, type, id, QDateTime::currentDateTime());
                return true;
            });
        // No result ends the call without rescanning; a thrown write becomes the message instead.
        if (!co_await writing)
            co_return;
    } catch (const std::exception &error) {
        message = foundation::describe(error);
    }
    QCoro::Task<> scanning = rescanFor(std::nullopt);
    co_await scanning;
    if (!self)
        co_return;
    if (m_scannedHome == home)
        setLastError(message);
    emit dismissFinished();
}

void LearningsPaneState::setGroups(const QList<Group> &groups)
{
    m_groups = groups;
    emit groupsChanged();
}

void LearningsPaneState::setLastError(const std::optional<QString> &message)
{
    m_lastError = message;
    emit lastErrorChanged();
}

} // namespace review

#include "review/learningspanestate.h"

#include "foundation/error.h"
#include "foundation/threadpools.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

namespace review {

namespace {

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
    m_scannedHome = m_home;
    // Named, not a temporary inside co_await (GCC 12 mishandles those).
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
    const QString home = m_home;
    const QPointer<LearningsPaneState> self(this);
    QFuture<QList<Group>> scanning = QtConcurrent::run(learningsPool(), [scan = scan, home] { return scan(home); });
    QList<Group> groups = co_await scanning;
    if (!self || (task && *task != m_scanTask) || m_scannedHome != home)
        co_return;
    setGroups(groups);
    setLastError(std::nullopt);
    emit scanApplied();
}

QCoro::Task<> LearningsPaneState::dismiss(const Entry &entry, const QString &type)
{
    const QString home = m_home;
    const QPointer<LearningsPaneState> self(this);
    QFuture<std::optional<QString>> writing =
        QtConcurrent::run(learningsPool(), [write = dismissLearning, home, type, id = entry.id] {
            try {
                write(home, type, id, QDateTime::currentDateTime());
                return std::optional<QString>();
            } catch (const std::exception &error) {
                return std::optional<QString>(foundation::describe(error));
            }
        });
    const std::optional<QString> message = co_await writing;
    if (!self)
        co_return;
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

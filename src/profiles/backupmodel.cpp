/*
 * Runs the profile backup from the main thread. run() marks itself running, hands
 * ProfileBackup::snapshot to the command pool with copies of the resolved folders and an engine
 * check, then records the outcome and clears running. checkEnginesAhead() can store an engine
 * answer beforehand, and the next run() uses it once in place of the live check.
 */
#include "profiles/backupmodel.h"

#include "foundation/background.h"
#include "foundation/threadpools.h"
#include "profiles/profileprovisioner.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

namespace profiles {

BackupModel::BackupModel(QObject *parent) : QObject(parent) {}

QCoro::Task<void> BackupModel::run(std::optional<QString> profileRoot, std::optional<QString> backupsRoot,
                                   std::optional<QString> masterRoot)
{
    // A second call while a run is going returns without touching state, so running stays true
    // until the first run finishes.
    if (m_running)
        co_return;
    m_running = true;
    emit runningChanged();

    const QString profiles = profileRoot.value_or(hermesProfilesRoot());
    const QString backups = backupsRoot ? *backupsRoot : ProfileBackup::defaultBackupsRoot();
    const QString master = masterRoot ? *masterRoot : ProfileProvisioner::defaultMasterRoot();
    const QPointer<BackupModel> self(this);
    ProfileBackup::EngineCheck engineRunning = m_engineCheck;
    // std::exchange empties the stored answer, so it serves exactly one run; later runs use
    // m_engineCheck again.
    if (const std::optional<bool> answer = std::exchange(m_engineAnswer, std::nullopt))
        engineRunning = [running = *answer] { return running; };
    QCoro::Task<ProfileBackup::Outcome> backingUp =
        foundation::inBackground(foundation::commandPool(), [profiles, backups, master, engineRunning] {
            return ProfileBackup::snapshot(profiles, backups, QDateTime::currentDateTime(), engineRunning, master);
        });
    const ProfileBackup::Outcome outcome = co_await backingUp;
    // A run never ends inside the call that started it, however fast its
    // work was: callers see it running until the event loop has turned.
    QCoro::Task<> turn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(turn);
    // The model may have been destroyed during the awaits; this guard stops any member access in
    // that case.
    if (!self)
        co_return;

    if (m_lastOutcome != outcome) {
        m_lastOutcome = outcome;
        emit lastOutcomeChanged();
    }
    m_running = false;
    emit runningChanged();
}

QCoro::Task<void> BackupModel::checkEnginesAhead()
{
    QCoro::Task<std::optional<bool>> asking = foundation::inBackground(foundation::commandPool(), this, m_engineCheck);
    // An empty answer leaves any earlier stored answer in place.
    if (const std::optional<bool> running = co_await asking)
        m_engineAnswer = *running;
}

} // namespace profiles

#pragma once
// The observable state of the daily profile backup: whether a run is going and
// how the last one ended. Lives on the main thread; the copy itself works on
// the command pool.

#include "profiles/profilebackup.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

namespace profiles {

class BackupModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    explicit BackupModel(QObject *parent = nullptr);

    bool running() const { return m_running; }
    // The outcome of the last finished run, skipped runs included.
    const std::optional<ProfileBackup::Outcome> &lastOutcome() const { return m_lastOutcome; }

    // Takes a snapshot in the background with the real process-list check.
    // Folders left out take their defaults: hermesProfilesRoot(), the data
    // folder's Backups and skills. A call while a run is going returns at
    // once. Call on the main thread.
    QCoro::Task<void> run(std::optional<QString> profileRoot = std::nullopt,
                          std::optional<QString> backupsRoot = std::nullopt,
                          std::optional<QString> masterRoot = std::nullopt);

    // Asks now, in the background, whether an engine works on the profiles
    // and keeps the answer for the next run, which then does not ask again.
    // The launch asks before any engine of its own can start, so its
    // snapshot is skipped only for an engine it did not start.
    QCoro::Task<void> checkEnginesAhead();
    // Forgets an answer no run took.
    void dropEngineAnswer() { m_engineAnswer.reset(); }
    bool holdsEngineAnswer() const { return m_engineAnswer.has_value(); }
    // The process-list check; ProfileBackup::engineProcessRunning unless a
    // test stands in. Called off the main thread.
    void setEngineCheck(ProfileBackup::EngineCheck check) { m_engineCheck = std::move(check); }

signals:
    void runningChanged();
    void lastOutcomeChanged();

private:
    bool m_running = false;
    std::optional<ProfileBackup::Outcome> m_lastOutcome;
    ProfileBackup::EngineCheck m_engineCheck = &ProfileBackup::engineProcessRunning;
    std::optional<bool> m_engineAnswer;
};

} // namespace profiles

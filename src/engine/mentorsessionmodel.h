#pragma once
// The one observable model of the AI mentor: the chat engine's phase, the
// roster of chat sessions in sessions.json, the transcripts of the sessions
// shown, the one turn that may run at a time, and the readiness of the
// Passes. It lives on the main thread. It owns three parts, each with one
// concern, and hands them out instead of repeating them: sessionRoster()
// (the roster and its file), chatEngine() (the engine host and the chat
// engine's lifecycle) and turns() (turns, transcripts and the session
// commands). Callers read, command and follow (each part has its own
// signals) the part they need.
//
// Commands suspend while the engine works and other main-thread work runs
// meanwhile, so every step after a wait re-checks the state it depends on.
// Work deferred by a turn or a replay (following the open piece, a restart)
// runs later as queued calls on the main thread, never inside a callback.
//
// Transcripts change often (every streamed chunk), so they are not notified
// as a whole: views follow the turns' transcriptReset, rowsAppended,
// rowChanged and streamingChanged, and read the live transcript through
// turns().transcript().

#include "engine/enginehost.h"
#include "engine/mentorengine.h"
#include "engine/mentorroster.h"
#include "engine/mentorturns.h"
#include "engine/passreadiness.h"
#include "engine/sessionrow.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace engine {

class MentorSessionModel : public QObject {
    Q_OBJECT

public:
    using Phase = MentorPhase;
    using SessionTranscript = MentorTranscript;
    using PendingScope = MentorPendingScope;

    // Builds a settings reader for refreshPassReadiness() when none is set:
    // the engine executable and its profiles folder.
    using SettingsReaderFactory =
        std::function<std::shared_ptr<profiles::SettingsWriting>(const QString &binaryPath, const QString &profileRoot)>;
    using CwdProvider = std::function<QString()>;

    static const QString passKey; // "pass": the transcript of a Pass or Blind Read
    static const QString brainstormKickoff;
    static constexpr int stderrTailLines = 20;
    static constexpr std::chrono::milliseconds sessionNewTimeout = std::chrono::seconds(15);
    static constexpr std::chrono::milliseconds sessionLoadTimeout = std::chrono::minutes(30);
    static constexpr std::chrono::milliseconds sessionForkTimeout = std::chrono::seconds(15);
    static constexpr std::chrono::milliseconds promptTimeout = std::chrono::minutes(30);

    // rosterDirectory none: the application data folder.
    MentorSessionModel(std::unique_ptr<EngineHost> host, std::optional<QString> binaryPath,
                       std::optional<QString> rosterDirectory, QObject *parent = nullptr);
    ~MentorSessionModel() override;

    // --- The parts ----------------------------------------------------------
    // The chat engine's lifecycle: phase, start, restart, the engine path.
    MentorEngine &chatEngine() { return m_engine; }
    const MentorEngine &chatEngine() const { return m_engine; }
    // Turns, transcripts and the session commands.
    MentorTurns &turns() { return m_turns; }
    const MentorTurns &turns() const { return m_turns; }
    // The roster of chat sessions and its file.
    MentorRoster &sessionRoster() { return m_roster; }
    const MentorRoster &sessionRoster() const { return m_roster; }

    // --- The readiness of the Passes -----------------------------------------
    const PassReadinessMap &passReadiness() const { return m_passReadiness; }
    const std::shared_ptr<profiles::SettingsWriting> &passReadinessWriter() const { return m_passReadinessWriter; }
    const QString &portalAuthPath() const { return m_portalAuthPath; }
    const CwdProvider &cwdProvider() const { return m_cwdProvider; }
    void setPassReadinessWriter(std::shared_ptr<profiles::SettingsWriting> writer);
    void setPortalAuthPath(const QString &path);
    void setCwdProvider(CwdProvider provider);
    // Used when no readiness writer is set and an engine path is known.
    SettingsReaderFactory settingsReaderFactory;
    PassReadiness readiness(PassKind kind) const;
    QCoro::Task<void> refreshPassReadiness();

signals:
    void passReadinessChanged();
    void passReadinessWriterChanged();
    void portalAuthPathChanged();
    void cwdProviderChanged();

private:
    // The collaborators step the model's state and notify its signals.
    friend class MentorEngine;
    friend class MentorTurns;
    friend class MentorRoster;

    // Runs fn on the main thread after the current call has returned.
    void later(std::function<void(MentorSessionModel &)> fn);
    // In this order: each is made with references to the others.
    MentorRoster m_roster;
    MentorEngine m_engine;
    MentorTurns m_turns;
    PassReadinessMap m_passReadiness;
    std::shared_ptr<profiles::SettingsWriting> m_passReadinessWriter;
    quint64 m_readinessGeneration = 0;
    QString m_portalAuthPath;
    CwdProvider m_cwdProvider;
};

} // namespace engine

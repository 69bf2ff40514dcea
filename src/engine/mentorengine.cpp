/*
 * Drives the mentor's chat engine through the idle, starting, ready and crashed phases, and
 * announces each change through the setters' signals. start and restart bump a shared attempt
 * counter before they await the host's startChat. After the wait, they apply the outcome only if
 * the model still exists and no later attempt has begun. applyStartResult records the version and
 * note, or turns a failure into a crash carrying its reason. A successful start then resumes a
 * roster session or creates one. restartWhenIdle holds a restart back while a turn streams, and
 * runPendingRestart later queues it on the model.
 */
#include "engine/mentorengine.h"

#include "engine/mentorroster.h"
#include "engine/mentorsessionmodel.h"
#include "engine/mentorturns.h"
#include "foundation/notify.h"

#include <QPointer>

namespace engine {

using namespace Qt::StringLiterals;

MentorEngine::MentorEngine(MentorSessionModel &model, MentorRoster &roster, MentorTurns &turns,
                           std::unique_ptr<EngineHost> host, std::optional<QString> binaryPath)
    : m_model(model), m_roster(roster), m_turns(turns), m_host(std::move(host)), m_binaryPath(std::move(binaryPath))
{
    // The host keeps its own copy of the path, and setBinaryPath updates both so they stay in
    // step.
    m_host->binaryPath = m_binaryPath;
}

void MentorEngine::setPhase(const Phase &phase)
{
    foundation::storeAndNotify(*this, m_phase, phase, &MentorEngine::phaseChanged);
}

void MentorEngine::setStderrTail(const QStringList &tail)
{
    foundation::storeAndNotify(*this, m_stderrTail, tail, &MentorEngine::stderrTailChanged);
}

void MentorEngine::setPendingRestart(bool pending)
{
    foundation::storeAndNotify(*this, m_pendingRestart, pending, &MentorEngine::pendingRestartChanged);
}

void MentorEngine::setBinaryPath(const std::optional<QString> &path)
{
    foundation::storeAndNotify(*this, m_binaryPath, path, &MentorEngine::binaryPathChanged);
    m_host->binaryPath = path;
}

bool MentorEngine::applyStartResult(const EngineHost::ChatStart &result)
{
    if (const auto *failed = std::get_if<EngineHost::ChatStart::Failed>(&result.value)) {
        // The crash keeps the turns' last prompt so the pane can show what was interrupted, and
        // the host's reason becomes the whole stderr tail.
        setPhase(Phase::crashed(m_turns.lastPrompt()));
        setStderrTail({failed->reason});
        return false;
    }
    const auto &up = std::get<EngineHost::ChatStart::Up>(result.value);
    foundation::storeAndNotify(*this, m_engineVersion, up.version, &MentorEngine::engineVersionChanged);
    foundation::storeAndNotify(*this, m_versionNote, up.note, &MentorEngine::versionNoteChanged);
    return true;
}

QCoro::Task<void> MentorEngine::start()
{
    // Only an idle engine starts. A crashed or ready one goes through restart, and a shut-down
    // host never starts again.
    if (m_phase.which() != Phase::Case::idle || m_host->isShutDown())
        co_return;
    // The engine is a member of the model, so if the model is gone after the await, so is this
    // object; self is checked before any member is read.
    const QPointer<MentorSessionModel> self(&m_model);
    const quint64 attempt = ++m_startAttempt;
    setPhase(Phase::starting());
    const EngineHost::ChatStart result = co_await m_host->startChat();
    // A restart begun meanwhile has stopped this engine and owns the phase.
    if (!self || attempt != m_startAttempt || !applyStartResult(result))
        co_return;
    // A crash reported during the wait has already set the phase to crashed, so no session is
    // restored then.
    if (m_phase.which() == Phase::Case::starting)
        co_await restoreActiveSession();
}

void MentorEngine::shutdown()
{
    // A restart queued before the quit must not start an engine after it.
    setPendingRestart(false);
    m_host->shutdown();
    // Idle is set after the host shuts down; engineDidCrash ignores idle, so the host's exit
    // report cannot turn it into a crash.
    setPhase(Phase::idle());
}

QCoro::Task<void> MentorEngine::restoreActiveSession()
{
    // While a turn still streams, its session is left running and the engine is just marked ready.
    if (m_turns.isStreaming()) {
        setPhase(Phase::ready());
        co_return;
    }
    if (!m_roster.entries().isEmpty()) {
        // Entries are newest first, so first() is the latest session. It is made active before its
        // transcript is resumed.
        const SessionEntry newest = m_roster.entries().first();
        m_turns.activate(newest);
        co_await m_turns.resume(newest);
        co_return;
    }
    const QPointer<MentorSessionModel> self(&m_model);
    const std::optional<SessionEntry> entry = co_await m_turns.createSession(u"Mentor"_s, std::nullopt, std::nullopt);
    // Only a refused session/new is reported, and only while the model is alive; there is no
    // prompt to show with it.
    if (self && !entry) {
        setPhase(Phase::crashed(std::nullopt));
        setStderrTail({u"no session — the engine refused session/new"_s});
    }
}

void MentorEngine::engineDidCrash()
{
    const Phase::Case now = m_phase.which();
    // Reports that arrive while idle or already crashed are ignored.
    if (now == Phase::Case::starting || now == Phase::Case::ready)
        setPhase(Phase::crashed(m_turns.lastPrompt()));
}

void MentorEngine::appendStderrLine(const QString &line)
{
    QStringList tail = m_stderrTail;
    tail.append(line);
    // Keeps the last stderrTailLines lines: with 20 held, a 21st removes the oldest one.
    if (tail.size() > MentorSessionModel::stderrTailLines)
        tail.remove(0, tail.size() - MentorSessionModel::stderrTailLines);
    setStderrTail(tail);
}

QCoro::Task<void> MentorEngine::restart()
{
    if (m_host->isShutDown())
        co_return;
    const QPointer<MentorSessionModel> self(&m_model);
    // The chat is stopped and the streaming turn dropped before the attempt is bumped, so a start
    // still awaiting sees a newer attempt and discards its result.
    m_host->stopChat();
    m_turns.dropStreaming();
    const quint64 attempt = ++m_startAttempt;
    setPhase(Phase::starting());
    const EngineHost::ChatStart result = co_await m_host->startChat();
    if (!self || attempt != m_startAttempt || !applyStartResult(result) || m_phase.which() != Phase::Case::starting)
        co_return;
    // An active entry still in the roster is marked ready and resumed; otherwise the newest
    // session is restored or a new one created.
    if (m_turns.activeEntry() && m_roster.entries().contains(*m_turns.activeEntry())) {
        setPhase(Phase::ready());
        co_await m_turns.resume(*m_turns.activeEntry());
    } else {
        co_await restoreActiveSession();
    }
}

void MentorEngine::restartWhenIdle()
{
    const Phase::Case now = m_phase.which();
    // Idle has nothing to restart, and starting is already coming up.
    if (now == Phase::Case::idle || now == Phase::Case::starting)
        return;
    if (m_turns.isStreaming()) {
        setPendingRestart(true);
        return;
    }
    // The restart runs as a queued call on the main thread after the current call returns.
    m_model.later([](MentorSessionModel &model) { QCoro::Task<void> detached = model.chatEngine().restart(); });
}

void MentorEngine::runPendingRestart()
{
    if (!m_pendingRestart)
        return;
    // Cleared before queuing, so a second call before the restart runs queues nothing more.
    setPendingRestart(false);
    m_model.later([](MentorSessionModel &model) { QCoro::Task<void> detached = model.chatEngine().restart(); });
}

} // namespace engine

/*
 * Holds the state of an engine check for observers, with each setter storing its value and
 * notifying through storeAndNotify. check() marks the model as running, probes the candidate
 * binaries on the command pool, then records a pass or fail phase. On a pass it also stores the
 * binary path and calls the pass callback before running is cleared.
 */
#include "engine/enginegatemodel.h"

#include "foundation/background.h"
#include "foundation/notify.h"
#include "foundation/threadpools.h"

#include <QPointer>

namespace engine {

EngineGateModel::EngineGateModel(QObject *parent) : QObject(parent) {}

void EngineGateModel::setOnPass(PassCallback onPass)
{
    m_onPass = std::move(onPass);
    emit onPassChanged();
}

void EngineGateModel::setHasStarted(bool hasStarted)
{
    foundation::storeAndNotify(*this, m_hasStarted, hasStarted, &EngineGateModel::hasStartedChanged);
}

void EngineGateModel::setPhase(const Phase &phase)
{
    foundation::storeAndNotify(*this, m_phase, phase, &EngineGateModel::phaseChanged);
}

void EngineGateModel::setRunning(bool running)
{
    foundation::storeAndNotify(*this, m_running, running, &EngineGateModel::runningChanged);
}

void EngineGateModel::setCurrentBinaryPath(const std::optional<QString> &path)
{
    foundation::storeAndNotify(*this, m_currentBinaryPath, path, &EngineGateModel::currentBinaryPathChanged);
}

QCoro::Task<void> EngineGateModel::check(QStringList candidates, bool useLoginShell, std::optional<QString> stateFolder,
                                         std::chrono::milliseconds checkTimeout)
{
    // A check already under way makes this call return at once, so only one probe runs at a time.
    if (m_running)
        co_return;
    setRunning(true);
    setPhase(Phase::checking());

    // Taken before the pass callback runs, because that callback may destroy this model.
    const QPointer<EngineGateModel> self(this);
    QCoro::Task<std::optional<EngineCheckResult>> probing = foundation::inBackground(
        foundation::commandPool(), this, [candidates, useLoginShell, stateFolder, checkTimeout] {
            return EngineProbe::probe(candidates, useLoginShell, stateFolder, checkTimeout);
        });
    const std::optional<EngineCheckResult> probed = co_await probing;
    // An empty result from the background task ends the check here.
    if (!probed)
        co_return;
    const EngineCheckResult &result = *probed;

    if (const auto *pass = std::get_if<EngineCheckResult::Pass>(&result.value)) {
        setPhase(Phase::pass(pass->version, pass->binaryPath));
        setCurrentBinaryPath(pass->binaryPath);
        if (const PassCallback onPass = m_onPass) {
            onPass();
            // The callback may have destroyed this model, so nothing further is touched once it is
            // gone.
            if (!self)
                co_return;
        }
    } else {
        const auto &fail = std::get<EngineCheckResult::Fail>(result.value);
        setPhase(Phase::fail(fail.firstProbePath, fail.stderrExcerpt));
    }
    setRunning(false);
}

} // namespace engine

/*
 * Runs one profile provisioning on the command thread pool and reports it through two notified
 * properties: whether a run is going, and the last failed outcome. A call made while a run is
 * going returns at once. The model may be destroyed while the work runs, so the steps after the
 * await check a guarded pointer first.
 */
#include "profiles/provisioningmodel.h"

#include "foundation/background.h"
#include "foundation/threadpools.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

namespace profiles {

ProvisioningModel::ProvisioningModel(QObject *parent) : QObject(parent) {}

QCoro::Task<void> ProvisioningModel::run(std::optional<QString> hermesBinary, std::optional<QString> profileRoot,
                                         std::optional<QString> payloadRoot, std::optional<QString> masterRoot)
{
    if (m_running)
        co_return;
    m_running = true;
    emit runningChanged();

    // Checked after both awaits, because the model may have been deleted meanwhile.
    const QPointer<ProvisioningModel> self(this);
    QCoro::Task<ProfileProvisioner::Outcome> provisioning =
        foundation::inBackground(foundation::commandPool(), [hermesBinary, profileRoot, payloadRoot, masterRoot] {
            return ProfileProvisioner::run(hermesBinary, profileRoot, payloadRoot, masterRoot);
        });
    const ProfileProvisioner::Outcome outcome = co_await provisioning;
    // A run never ends inside the call that started it, however fast its
    // work was: callers see it running until the event loop has turned.
    QCoro::Task<> turn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(turn);
    if (!self)
        co_return;

    const std::optional<ProfileProvisioner::Outcome> failure =
        outcome.isFailed() ? std::optional(outcome) : std::nullopt;
    // Notifies only on a change, so two equal failures in a row emit once, and a success after a
    // failure resets it to none.
    if (failure != m_lastFailure) {
        m_lastFailure = failure;
        emit lastFailureChanged();
    }
    m_running = false;
    emit runningChanged();
}

} // namespace profiles

/*
 * Builds the model's three parts, wires the engine host's callbacks to them and keeps the
 * readiness map of the Passes. Each callback holds a QPointer to the model and drops reports once
 * the model is gone. The destructor clears the callbacks before releasing the host. later queues
 * work on the model's event loop. refreshPassReadiness numbers each read so that only the newest
 * one is stored.
 */
#include "engine/mentorsessionmodel.h"

#include "foundation/notify.h"
#include "foundation/paths.h"

#include <QDir>
#include <QMetaObject>
#include <QPointer>

namespace engine {

using namespace Qt::StringLiterals;

// The key the pane rules compare session ids with, so the Pass transcript gets no session caption.
const QString MentorSessionModel::passKey = u"pass"_s;
const QString MentorSessionModel::brainstormKickoff =
    u"Let's brainstorm together. Ask me one question at a time to draw out ideas and angles for what I want to "
    u"write — keep replies short and generative, and don't draft prose unless I ask."_s;

// --- Construction ----------------------------------------------------------

MentorSessionModel::MentorSessionModel(std::unique_ptr<EngineHost> host, std::optional<QString> binaryPath,
                                       std::optional<QString> rosterDirectory, QObject *parent)
    : QObject(parent), m_roster(*this, std::move(rosterDirectory)),
      m_engine(*this, m_roster, m_turns, std::move(host), std::move(binaryPath)), m_turns(*this, m_roster, m_engine),
      m_portalAuthPath(foundation::paths::expandTilde(u"~/.hermes/auth.json"_s)),
      m_cwdProvider([] { return QDir::homePath(); })
{
    const QPointer<MentorSessionModel> self(this);
    EngineHost &engineHost = m_engine.host();
    // Notifications go to the turns, while crashes and stderr lines go to the engine.
    engineHost.onNotification = [self](const QString &method, const std::optional<JSONValue> &params) {
        if (self)
            self->m_turns.handleNotification(method, params);
    };
    engineHost.onCrash = [self] {
        if (self)
            self->m_engine.engineDidCrash();
    };
    engineHost.onStderrLine = [self](const QString &line) {
        if (self)
            self->m_engine.appendStderrLine(line);
    };
}

MentorSessionModel::~MentorSessionModel()
{
    // The host closes its engines as it goes; nothing it reports then is ours.
    EngineHost &engineHost = m_engine.host();
    engineHost.onNotification = nullptr;
    engineHost.onCrash = nullptr;
    engineHost.onStderrLine = nullptr;
    // Released in the destructor's body, while all three parts still exist; members are destroyed
    // only after the body ends, in reverse order of declaration.
    m_engine.releaseHost();
}

void MentorSessionModel::later(std::function<void(MentorSessionModel &)> fn)
{
    const QPointer<MentorSessionModel> self(this);
    // The queued call runs after the current call returns. If the model is destroyed before then,
    // self is null and fn is skipped.
    QMetaObject::invokeMethod(
        this,
        [self, fn = std::move(fn)] {
            if (self)
                fn(*self);
        },
        Qt::QueuedConnection);
}

// --- Settings and the readiness of the Passes --------------------------------

void MentorSessionModel::setPassReadinessWriter(std::shared_ptr<profiles::SettingsWriting> writer)
{
    m_passReadinessWriter = std::move(writer);
    // Emits even when the same writer is set again.
    emit passReadinessWriterChanged();
}

void MentorSessionModel::setPortalAuthPath(const QString &path)
{
    foundation::storeAndNotify(*this, m_portalAuthPath, path, &MentorSessionModel::portalAuthPathChanged);
}

void MentorSessionModel::setCwdProvider(CwdProvider provider)
{
    m_cwdProvider = std::move(provider);
    emit cwdProviderChanged();
}

PassReadiness MentorSessionModel::readiness(PassKind kind) const
{
    const auto it = m_passReadiness.find(kind);
    // A kind not yet evaluated reads as unknown.
    return it == m_passReadiness.end() ? PassReadiness::unknown() : it->second;
}

QCoro::Task<void> MentorSessionModel::refreshPassReadiness()
{
    std::shared_ptr<profiles::SettingsWriting> reader = m_passReadinessWriter;
    // An explicit writer wins. Otherwise a reader is built only when both an engine path and a
    // factory exist; without one, nothing refreshes and the old map stays.
    if (!reader && m_engine.binaryPath() && settingsReaderFactory)
        reader = settingsReaderFactory(*m_engine.binaryPath(), foundation::paths::expandTilde(u"~/.hermes/profiles"_s));
    if (!reader)
        co_return;
    const QPointer<MentorSessionModel> self(this);
    // Reads overlap (the start's and the one after provisioning): only the
    // newest is kept, so an older read ending late cannot undo it.
    const quint64 generation = ++m_readinessGeneration;
    PassReadinessMap evaluated = co_await PassReadiness::evaluate(std::move(reader), m_portalAuthPath);
    if (self && generation == m_readinessGeneration)
        foundation::storeAndNotify(*this, m_passReadiness, evaluated, &MentorSessionModel::passReadinessChanged);
}

} // namespace engine

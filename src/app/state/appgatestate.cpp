#include "app/state/appgatestate.h"

#include "app/state/mentorstart.h"
#include "engine/enginegatemodel.h"
#include "engine/enginehost.h"
#include "engine/engineprobe.h"
#include "engine/mentorsessionmodel.h"
#include "foundation/notify.h"
#include "foundation/paths.h"
#include "foundation/threadpools.h"
#include "library/homelocation.h"
#include "library/poststore.h"
#include "model/passrunner.h"
#include "model/postsmodel.h"
#include "profiles/backupmodel.h"
#include "profiles/hermessettingswriter.h"
#include "profiles/provisioningmodel.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QSettings>
#include <algorithm>

namespace app {

namespace HomeLocation = library::HomeLocation;

AppGateState::AppGateState(QObject *parent) : AppGateState(RunBehaviours::fromEnvironment(), parent) {}

AppGateState::AppGateState(RunBehaviours run, QObject *parent)
    : QObject(parent), m_run(std::move(run)), m_gateModel(std::make_unique<engine::EngineGateModel>()),
      m_provisioning(std::make_unique<profiles::ProvisioningModel>()),
      m_backup(std::make_unique<profiles::BackupModel>()),
      m_mentor(std::make_unique<engine::MentorSessionModel>(std::make_unique<engine::EngineHost>(), std::nullopt,
                                                            m_run.rosterFolder)),
      m_posts(std::make_unique<model::PostsModel>()),
      m_mentorStart(std::make_unique<MentorStart>(*m_mentor, *m_posts, !m_run.startsChatEngine, m_provisioning.get())),
      m_writingLock(std::make_unique<focus::WritingLockState>())
{
    // No Pass runs yet: one a crash left under way must not steer the tool
    // server's filing.
    model::PassRunner::forgetPassUnderWay(m_mentor->sessionRoster().pieces().directory());
    // Pass readiness reads the profiles through the engine found last.
    m_mentor->settingsReaderFactory = [](const QString &binaryPath, const QString &profileRoot) {
        return std::make_shared<profiles::HermesSettingsWriter>(binaryPath, profileRoot);
    };
    m_writingLock->setEntersKiosk(m_run.entersKiosk);
    m_quitGuard.posts = m_posts.get();
    m_quitGuard.writingLock = m_writingLock.get();
    m_mentorStart->setStartEngine([this] { return startChatEngine(); });
    m_mentorStart->setBinaryPath(m_gateModel->currentBinaryPath());
    connect(m_gateModel.get(), &engine::EngineGateModel::currentBinaryPathChanged, m_mentorStart.get(),
            [this] { m_mentorStart->setBinaryPath(m_gateModel->currentBinaryPath()); });
}

AppGateState::AppGateState(QSettings &settings, const DefaultHomeExists &defaultHomeExists,
                           const CloudDriveRoot &cloudDriveRoot, QObject *parent)
    : AppGateState(parent)
{
    settleHome(settings, defaultHomeExists, cloudDriveRoot);
}

AppGateState::~AppGateState() = default;

QStringList AppGateState::engineCandidatePaths()
{
    return engine::EngineProbe::defaultCandidates();
}

void AppGateState::setSpellChecking(bool on)
{
    foundation::storeAndNotify(*this, m_spellChecking, on, &AppGateState::spellCheckingChanged);
}

void AppGateState::setIsFocused(bool on)
{
    foundation::storeAndNotify(*this, m_isFocused, on, &AppGateState::isFocusedChanged);
}

void AppGateState::toggleFocus()
{
    m_isFocused = !m_isFocused;
    emit isFocusedChanged();
}

void AppGateState::setHome(const QString &home)
{
    foundation::storeAndNotify(*this, m_pennoraHome, home, &AppGateState::pennoraHomeChanged);
}

bool AppGateState::defaultHomeExists()
{
    return HomeLocation::existingDirectory(HomeLocation::defaultHome()).has_value();
}

std::optional<QString> AppGateState::cloudDriveRoot()
{
    return std::nullopt;
}

void AppGateState::settleHome(QSettings &settings, const DefaultHomeExists &defaultHomeExists,
                              const CloudDriveRoot &cloudDriveRoot)
{
    if (const std::optional<QString> stored = HomeLocation::storedHome(settings)) {
        setHome(*stored);
        return;
    }
    // A test run must not write a Home into the user's own settings.
    if (!m_run.storesDefaultHome && settings.fileName() == foundation::paths::settingsStore()->fileName()) {
        setHome(HomeLocation::defaultHome());
        return;
    }
    const QString home = HomeLocation::resolveDefaultHome(defaultHomeExists, cloudDriveRoot);
    setHome(home);
    settings.setValue(HomeLocation::kSettingsKey, HomeLocation::settingsText(home));
    // A first launch makes the library it chose, or the writer would meet a
    // "missing" Home; a stored Home is never made (its drive may be away).
    // The default may need its Documents folder too; in a cloud drive only
    // the Pennora folder is made, inside a root that is there.
    if (home == HomeLocation::defaultHome())
        QDir().mkpath(home);
    else
        QDir().mkdir(home);
}

void AppGateState::persistHome(const QString &home)
{
    setHome(QDir::cleanPath(home));
    foundation::paths::settingsStore()->setValue(HomeLocation::kSettingsKey, HomeLocation::settingsText(m_pennoraHome));
}

bool AppGateState::changeHome(const QString &home)
{
    const QString folder = QDir::cleanPath(home);
    if (!m_posts->piece().setHome(folder))
        return false;
    persistHome(folder);
    return true;
}

QCoro::Task<void> AppGateState::startGate()
{
    // A quit shut the engines down, or began, while the launch work waited
    // to start (it waits for a large library's first listing): nothing is
    // checked.
    if (!m_run.checksEngine || m_startupWork == StartupWork::ended || foundation::quitBegun())
        co_return;
    wireOnPass();
    if (m_gateModel->hasStarted())
        co_return;
    m_gateModel->setHasStarted(true);
    if (m_startupWork == StartupWork::notBegun)
        m_startupWork = StartupWork::running;
    const QPointer<AppGateState> self(this);
    // The backup's engine check goes first: every engine of ours (the chat
    // engine from any pane, a Restart, a Pass, the profiles' settings read
    // through the engine) needs the engine this check finds, so the day's
    // snapshot is skipped only for an engine this launch did not start.
    QCoro::Task<void> asking = m_backup->checkEnginesAhead();
    co_await std::move(asking);
    if (!self)
        co_return;
    QCoro::Task<void> checking = checkEngine();
    co_await std::move(checking);
    // A passing check handed the start-up work to its pass task; otherwise
    // there is nothing left to wait for, and the answer is for no backup.
    if (self && m_gateModel->phase().which() != engine::EngineGateModel::Phase::Case::pass && !m_passTaskStarted) {
        m_backup->dropEngineAnswer();
        endStartupWork();
    }
}

QCoro::Task<void> AppGateState::checkEngine()
{
    return m_gateModel->check(engineCandidatePaths(), true, std::nullopt, std::chrono::seconds(5));
}

void AppGateState::wireOnPass()
{
    m_gateModel->setOnPass([self = QPointer<AppGateState>(this)] {
        if (self)
            self->provisionThenBackUp();
    });
}

void AppGateState::provisionThenBackUp()
{
    // A check that passed as the application quits leaves the profiles to
    // the next launch.
    if (foundation::quitBegun()) {
        endStartupWork();
        return;
    }
    // The first pass task of the process carries the start-up work to its end.
    const bool first = !m_passTaskStarted && m_startupWork != StartupWork::ended;
    m_passTaskStarted = true;
    if (first)
        m_startupWork = StartupWork::running;
    QCoro::Task<void> detached = [](QPointer<AppGateState> self, bool first) -> QCoro::Task<void> {
        const std::optional<QString> binary = self->m_gateModel->currentBinaryPath();
        QCoro::Task<void> provisioning = self->m_provisioning->run(binary);
        co_await std::move(provisioning);
        if (!self)
            co_return;
        QCoro::Task<void> backingUp = self->m_backup->run();
        co_await std::move(backingUp);
        if (self && first)
            self->endStartupWork();
    }(QPointer<AppGateState>(this), first);
}

void AppGateState::endStartupWork()
{
    if (m_startupWork == StartupWork::ended)
        return;
    m_startupWork = StartupWork::ended;
    emit startupWorkEnded();
}

QCoro::Task<void> AppGateState::startChatEngine()
{
    const QPointer<AppGateState> self(this);
    if (m_startupWork == StartupWork::running && !m_chatStarted) {
        auto ended = qCoro(this, &AppGateState::startupWorkEnded);
        co_await std::move(ended);
        if (!self)
            co_return;
    }
    m_chatStarted = true;
    QCoro::Task<void> starting = m_mentor->chatEngine().start();
    co_await std::move(starting);
}

void AppGateState::shutdownEngines()
{
    m_mentor->chatEngine().shutdown();
    endStartupWork();
}

void AppGateState::armWritingLock(const focus::WritingGoal &goal)
{
    if (m_writingLock->isLocked())
        return;
    setIsFocused(true);
    m_writingLock->arm(goal, m_posts->piece().currentText().value_or(QString()), QDateTime::currentDateTime(), true);
}

bool AppGateState::acceptDroppedFiles(const QList<QUrl> &urls)
{
    if (m_writingLock->isLocked())
        return false;
    const bool allMarkdown = !urls.isEmpty() && std::all_of(urls.cbegin(), urls.cend(), [](const QUrl &url) {
        return library::PostStore::isImportable(url);
    });
    if (allMarkdown) {
        m_posts->piece().openExternalFile(urls.first());
        return true;
    }
    if (editor::ProseDropTarget *view = m_proseDrop.textView())
        return view->ingestDrop(urls);
    return false;
}

} // namespace app

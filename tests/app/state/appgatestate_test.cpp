/*
 * Tests for the application's root state: how a Home folder is settled at launch from stored
 * settings, an existing default folder or a cloud drive; which behaviours a test run turns off;
 * how a Home change is guarded by the open piece's save; and how flags notify only on a real
 * change. Further tests cover the start-up order, in which provisioning runs before backup and the
 * chat engine's first start waits for both. The rest cover dropped files, writing-lock arming and
 * the quit guard's handling of unsaved, held-open or orphaned text. Most tests build a fresh gate
 * on the stack and work through the parts it exposes.
 */
#include "app/state/appgatestate.h"
#include "engine/enginegatemodel.h"
#include "engine/enginehost.h"
#include "engine/mentorsessionmodel.h"
#include "focus/writinglockappdelegate.h"
#include "profiles/backupmodel.h"
#include "profiles/provisioningmodel.h"

#include "capturedlog.h"
#include "fakehermesscenario.h"
#include "foundation/paths.h"
#include "gatehome.h"
#include "library/homelocation.h"
#include "library/poststore.h"
#include "model/postsmodel.h"
#include "review/passunderway.h"
#include "testenv.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

using app::AppGateState;
using library::Post;
namespace HomeLocation = library::HomeLocation;
namespace PostStore = library::PostStore;

// The standard settings' Home text, none when nothing is there.
std::optional<QString> standardStoredText()
{
    // An invalid QVariant means the key is absent, so an absent Home (nullopt) stays distinct from
    // a stored empty text.
    const QVariant value = foundation::paths::settingsStore()->value("pennoraHome");
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Tests that change the Home write into the standard store, so each one that reads it starts by
// removing the key.
void clearStandardStore()
{
    foundation::paths::settingsStore()->remove("pennoraHome");
}

// Each case settles a fresh gate on its own ini file, with the two probes stubbed. For example, in
// "cloud drive" nothing is stored, the default is missing and the cloud root is "/cloud/drive".
// The Home becomes "/cloud/drive/Pennora" and is stored as a file URL with a trailing slash.
TEST(AppGateStateHome, SettlingTakesTheStoredHomeElseChoosesAndStoresOne)
{
    const QString cloud = "/cloud/drive";
    const QString defaultHome = HomeLocation::defaultHome();
    // stored is the text written before settling (none leaves the key absent). defaultExists and
    // cloudRoot are the probes' answers. The last two fields are the expected Home and the text
    // stored afterwards.
    struct Case {
        const char *name;
        std::optional<QString> stored;
        bool defaultExists;
        std::optional<QString> cloudRoot;
        QString home;
        QString storedAfter;
    };
    // The cases show the order of preference: a stored file URL, then an existing default, then a
    // Pennora folder inside the cloud drive, then the default. A bare path with no file scheme
    // counts as nothing stored.
    const std::vector<Case> cases{
        // Taken as it is, though the folder is gone, and not written back.
        {"stored", "file:///nowhere/Pennora", false, cloud, "/nowhere/Pennora", "file:///nowhere/Pennora"},
        {"default exists", std::nullopt, true, cloud, defaultHome, HomeLocation::settingsText(defaultHome)},
        {"cloud drive", std::nullopt, false, cloud, "/cloud/drive/Pennora", "file:///cloud/drive/Pennora/"},
        {"neither", std::nullopt, false, std::nullopt, defaultHome, HomeLocation::settingsText(defaultHome)},
        // Not a file URL: as if nothing were stored, and replaced.
        {"web address", "https://example.com/Pennora/", false, cloud, "/cloud/drive/Pennora",
         "file:///cloud/drive/Pennora/"},
        {"bare path", "/nowhere/Pennora", true, std::nullopt, defaultHome, HomeLocation::settingsText(defaultHome)},
    };
    // A fresh temporary directory and QSettings per case keep one case's stored text from reaching
    // the next.
    for (const Case &c : cases) {
        QTemporaryDir dir;
        QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
        if (c.stored)
            settings.setValue("pennoraHome", *c.stored);
        AppGateState gate;
        QSignalSpy changed(&gate, &AppGateState::pennoraHomeChanged);
        // The probes capture the case by reference, so each answers from the row being run.
        gate.settleHome(
            settings, [&] { return c.defaultExists; }, [&] { return c.cloudRoot; });
        EXPECT_EQ(gate.pennoraHome(), c.home) << c.name;
        EXPECT_EQ(settings.value("pennoraHome").toString(), c.storedAfter) << c.name;
        // Settling notifies exactly once, even when the stored Home is taken unchanged.
        EXPECT_EQ(changed.count(), 1) << c.name;
        // Only a first launch's default is made; the stored Home and a cloud
        // drive that is not there are left alone.
        EXPECT_EQ(QFileInfo(c.home).isDir(), c.home == defaultHome) << c.name;
        // The default folder is removed after each case, so the next case's isDir check sees only
        // what that case created.
        QDir(defaultHome).removeRecursively();
    }
    // Settling on a private QSettings leaves the standard store untouched.
    EXPECT_EQ(standardStoredText(), std::nullopt);
}

// Unlike the table's "/cloud/drive", this cloud root exists on disk, so the Pennora folder inside
// it is actually created.
TEST(AppGateStateHome, AFirstLaunchMakesTheLibraryInsideTheCloudDrive)
{
    QTemporaryDir cloud;
    QTemporaryDir dir;
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
    AppGateState gate;
    gate.settleHome(
        settings, [] { return false; }, [&] { return std::optional<QString>(cloud.path()); });
    EXPECT_EQ(gate.pennoraHome(), cloud.filePath("Pennora"));
    EXPECT_TRUE(QFileInfo(cloud.filePath("Pennora")).isDir());

    // The library model then finds a Home to watch, with nothing to report.
    gate.posts().library().startWatching(gate.pennoraHome());
    EXPECT_EQ(gate.posts().library().lastError(), std::nullopt);
    EXPECT_TRUE(QFileInfo(cloud.filePath("Pennora/projects")).isDir());
}

// In a test run on the standard store, the default is taken without calling either probe, and
// nothing is written. The probes counter staying at 0 proves that neither lambda ran.
TEST(AppGateStateHome, ATestRunOnTheStandardSettingsStoresNothing)
{
    clearStandardStore();
    const std::unique_ptr<QSettings> standard = foundation::paths::settingsStore();
    AppGateState gate;
    int probes = 0;
    gate.settleHome(
        *standard,
        [&] {
            ++probes;
            return false;
        },
        [&] {
            ++probes;
            return std::optional<QString>("/cloud/drive");
        });
    EXPECT_EQ(gate.pennoraHome(), HomeLocation::defaultHome());
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(standardStoredText(), std::nullopt);
}

TEST(AppGateStateRun, TheTestRunMarkerIsReadOnceAndItsBehavioursHandedToTheParts)
{
    // Outside a test run, every behaviour is on and there is no roster folder.
    const app::RunBehaviours plain = app::RunBehaviours::of(false);
    EXPECT_TRUE(plain.checksEngine);
    EXPECT_TRUE(plain.startsChatEngine);
    EXPECT_TRUE(plain.storesDefaultHome);
    EXPECT_TRUE(plain.entersKiosk);
    EXPECT_TRUE(plain.showsAlerts);
    EXPECT_EQ(plain.rosterFolder, std::nullopt);

    // The gate is built while the test-run marker is set, so its behaviours are those of a test
    // run.
    AppGateState gate;
    // Taken away after the gate was made, the marker changes nothing.
    const QByteArray marker = qgetenv(foundation::paths::kTestRunMarker);
    // The marker is unset around the runBehaviours() read and then restored. The read still
    // reports test-run values, which shows they were fixed at construction.
    qunsetenv(foundation::paths::kTestRunMarker);
    const app::RunBehaviours &run = gate.runBehaviours();
    qputenv(foundation::paths::kTestRunMarker, marker);
    EXPECT_FALSE(run.checksEngine);
    EXPECT_FALSE(run.startsChatEngine);
    EXPECT_FALSE(run.storesDefaultHome);
    EXPECT_FALSE(run.entersKiosk);
    EXPECT_FALSE(run.showsAlerts);
    // A fresh temporary roster for each run, not made until written, which
    // the mentor keeps.
    const std::optional<QString> other = app::RunBehaviours::of(true).rosterFolder;
    ASSERT_TRUE(run.rosterFolder && other);
    EXPECT_NE(*other, *run.rosterFolder);
    // The folder name is "pennora-roster-" followed by an uppercase, hyphen-grouped 8-4-4-4-12 hex
    // identifier.
    const QRegularExpression name("^pennora-roster-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    for (const QString &folder : {*run.rosterFolder, *other}) {
        const QFileInfo info(folder);
        EXPECT_TRUE(name.match(info.fileName()).hasMatch()) << folder.toStdString();
        EXPECT_EQ(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        EXPECT_FALSE(info.exists()) << folder.toStdString();
    }
    // The mentor's session roster points at the run's folder and starts with no entries.
    EXPECT_EQ(gate.mentor().sessionRoster().directory(), run.rosterFolder);
    EXPECT_TRUE(gate.mentor().sessionRoster().entries().isEmpty());
    // Because entersKiosk is off in a test run, arming locks without entering kiosk.
    gate.writingLock().arm({focus::WritingGoal::Kind::minutes, 5}, QString(), QDateTime::currentDateTime(), false);
    EXPECT_TRUE(gate.writingLock().isLocked());
    EXPECT_FALSE(gate.writingLock().isInKiosk());
    gate.writingLock().walkAway();
}

// No Pass runs at launch: a Pass under way that a crash left, or a damaged
// file in its place, is gone before the tool server could file by it.
TEST(AppGateStateRun, APassUnderWayLeftByACrashIsGoneAtLaunch)
{
    // A real Pass under way is started on a piece, and its encoding is used as the first file
    // content.
    QTemporaryDir dir;
    testsupport::writeFile(dir.filePath("Home/projects/Essays/walk/post.md"), "# Walk\n");
    const review::PassUnderWay left =
        review::PassUnderWay::startingOn(library::PieceFolder(dir.filePath("Home/projects/Essays/walk")));
    // The run starts as a test run, but its roster folder is moved into the temporary directory,
    // where the Pass file is expected.
    app::RunBehaviours run = app::RunBehaviours::of(true);
    run.rosterFolder = dir.filePath("roster");
    const QString file = *run.rosterFolder + "/" + review::PassUnderWay::fileName;
    // Both a valid encoded Pass and a truncated JSON text are removed when a gate is constructed
    // over them.
    for (const QByteArray &bytes : {review::PassUnderWay::encode(left), QByteArray("{\"path\":")}) {
        testsupport::writeFile(file, bytes);
        AppGateState gate(run);
        EXPECT_FALSE(QFileInfo::exists(file)) << bytes.constData();
    }
    // Twice over nothing: no trouble.
    AppGateState again(run);
    EXPECT_FALSE(QFileInfo::exists(file));
}

// The fixture creates a Home holding one piece "Walk" in Essays. It settles the gate on it through
// a settings file and watches it. It waits for the rescan to finish, then opens the piece, so
// every test starts with an open session.
class AppGateStateChange : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearStandardStore();
        QDir().mkpath(home);
        walk = PostStore::createPiece("# Walk\n\nWe walked.\n", "Essays", Post::ContentType::post, Post::Origin::writer,
                                      home);
        testsupport::settleHomeFromSettings(gate, dir.filePath("settings.ini"), home);
        gate.posts().library().startWatching(gate.pennoraHome());
        // waitFor blocks until the rescan completes, so openPiece can find walk's id.
        QCoro::waitFor(gate.posts().rescan());
        gate.posts().piece().openPiece(walk.id);
        ASSERT_TRUE(gate.posts().piece().isSessionOpen(walk.id));
    }
    // pieceFolder returns an optional. It is dereferenced here on the assumption that the
    // fixture's piece is found.
    QString postFile() const { return *PostStore::pieceFolder(walk, home) + "/post.md"; }

    // dir must be declared before home and other, because their initializers call dir.filePath and
    // members initialize in declaration order.
    QTemporaryDir dir;
    QString home = dir.filePath("Home");
    QString other = dir.filePath("Other");
    Post walk;
    // gate is declared last, so it is destroyed first, while the temporary directory still exists.
    AppGateState gate;
};

// A trailing slash names the same folder. changeHome succeeds and rewrites the store, but emits no
// change and keeps the open piece.
TEST_F(AppGateStateChange, TheSameFolderIsStoredAgainWithoutNotifying)
{
    QSignalSpy changed(&gate, &AppGateState::pennoraHomeChanged);
    EXPECT_TRUE(gate.changeHome(home + "/"));
    EXPECT_EQ(gate.pennoraHome(), home);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(standardStoredText(), HomeLocation::settingsText(home));
    // The model kept its open piece.
    EXPECT_TRUE(gate.posts().piece().isSessionOpen(walk.id));

    // So does a plain assignment of the same Home.
    clearStandardStore();
    // The same holds through Qt's property system: after the store is cleared, the assignment
    // writes it again without a signal.
    gate.setProperty("pennoraHome", home);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(standardStoredText(), HomeLocation::settingsText(home));
}

// Typed text is saved into post.md before the switch, and the session is closed: session() becomes
// null.
TEST_F(AppGateStateChange, AnotherFolderSwitchesTheModelNotifiesOnceAndIsStored)
{
    gate.posts().piece().session()->textDidChange("# Walk\n\nTyped.\n");
    QSignalSpy changed(&gate, &AppGateState::pennoraHomeChanged);
    EXPECT_TRUE(gate.changeHome(other));
    EXPECT_EQ(gate.pennoraHome(), other);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(standardStoredText(), HomeLocation::settingsText(other));
    EXPECT_EQ(gate.posts().piece().session(), nullptr);
    EXPECT_TRUE(testsupport::readText(postFile()).contains("Typed."));
}

// post.md is replaced by a directory so the save fails. The change then returns false, and the
// Home, the store, the session and its typed text all stay as they were. The library records an
// error.
TEST_F(AppGateStateChange, ARefusedChangeLeavesEverythingAsItWas)
{
    gate.posts().piece().session()->textDidChange("# Walk\n\nTyped.\n");
    // post.md can no longer be written: a folder stands in its place.
    ASSERT_TRUE(QFile::remove(postFile()));
    ASSERT_TRUE(QDir().mkpath(postFile()));
    // The store is seeded with the current Home, so the later check shows that the refused change
    // wrote nothing over it.
    foundation::paths::settingsStore()->setValue("pennoraHome", HomeLocation::settingsText(home));
    QSignalSpy changed(&gate, &AppGateState::pennoraHomeChanged);

    EXPECT_FALSE(gate.changeHome(other));
    EXPECT_EQ(gate.pennoraHome(), home);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(standardStoredText(), HomeLocation::settingsText(home));
    EXPECT_TRUE(gate.posts().piece().isSessionOpen(walk.id));
    EXPECT_EQ(gate.posts().piece().session()->text(), "# Walk\n\nTyped.\n");
    EXPECT_TRUE(gate.posts().library().lastError().has_value());
}

// Pointers to member functions let one loop run the same checks on both flags: false to false is
// silent, and two sets to true notify once.
TEST(AppGateStateFlags, AnEqualValueIsStoredWithoutNotifying)
{
    AppGateState gate;
    struct Flag {
        const char *name;
        void (AppGateState::*set)(bool);
        bool (AppGateState::*get)() const;
        void (AppGateState::*changed)();
    };
    for (const Flag &flag :
         {Flag{"spellChecking", &AppGateState::setSpellChecking, &AppGateState::spellChecking,
               &AppGateState::spellCheckingChanged},
          Flag{"isFocused", &AppGateState::setIsFocused, &AppGateState::isFocused, &AppGateState::isFocusedChanged}}) {
        QSignalSpy spy(&gate, flag.changed);
        EXPECT_FALSE((gate.*flag.get)()) << flag.name; // starts false
        (gate.*flag.set)(false);
        EXPECT_EQ(spy.count(), 0) << flag.name;
        (gate.*flag.set)(true);
        (gate.*flag.set)(true);
        EXPECT_TRUE((gate.*flag.get)()) << flag.name;
        EXPECT_EQ(spy.count(), 1) << flag.name;
    }
    // The menu's toggle always notifies.
    QSignalSpy focus(&gate, &AppGateState::isFocusedChanged);
    gate.toggleFocus();
    EXPECT_FALSE(gate.isFocused());
    EXPECT_EQ(focus.count(), 1);
}

// While a second gate is alive, the quit guard's pointers still name this gate's own library and
// lock.
TEST(AppGateStateModel, TheQuitGuardReadsThisStatesLibraryAndLock)
{
    AppGateState gate;
    const AppGateState other;
    EXPECT_EQ(gate.quitGuard().posts, &gate.posts());
    EXPECT_EQ(gate.quitGuard().writingLock, &gate.writingLock());
}

} // namespace

namespace start {

using app::AppGateState;

// A test run's gate awaits startGate, yet the gate model never starts or runs, and no start-up
// work is left running.
TEST(AppGateStateStart, StartGateIsInertInATestRun)
{
    AppGateState gate;
    QCoro::waitFor(gate.startGate());
    EXPECT_FALSE(gate.gateModel().onPass());
    EXPECT_FALSE(gate.gateModel().hasStarted());
    EXPECT_FALSE(gate.gateModel().running());
    EXPECT_FALSE(gate.startupWorkRunning());
}

// A quit that came while the launch work waited (for a large library's
// first listing) leaves nothing for it to start.
TEST(AppGateStateStart, AGateStartedAfterAQuitShutItsEnginesChecksNothing)
{
    // This gate has plain behaviours, so it would check the engine. Because shutdownEngines came
    // first, startGate starts nothing.
    AppGateState gate(app::RunBehaviours::of(false));
    gate.shutdownEngines();
    QCoro::waitFor(gate.startGate());
    EXPECT_FALSE(gate.gateModel().hasStarted());
    EXPECT_FALSE(gate.gateModel().running());
    EXPECT_FALSE(gate.startupWorkRunning());
}

// Each run of a model, as the sequence of its running flag's changes.
struct RunLog {
    QStringList events;
    template<typename Model>
    void watch(Model *model, const char *name)
    {
        // The model is the connection's context, so the connection ends when the model goes.
        QObject::connect(model, &Model::runningChanged, model, [this, name, model] {
            events << QString::fromLatin1(name) + (model->running() ? " on" : " off");
        });
    }
};

// The first pass must log provisioning on and off before backup on and off. Two passes in a row
// must provision only once.
TEST(AppGateStateStart, APassProvisionsThenBacksUpAndASecondPassDuringProvisioningProvisionsNoMore)
{
    AppGateState gate;
    RunLog log;
    log.watch(&gate.provisioning(), "provisioning");
    log.watch(&gate.backup(), "backup");

    gate.provisionThenBackUp();
    ASSERT_TRUE(testsupport::spinUntil([&] { return !gate.startupWorkRunning(); }));
    EXPECT_EQ(log.events, (QStringList{"provisioning on", "provisioning off", "backup on", "backup off"}));

    // A re-check passing while provisioning still works: its provisioning
    // returns at once and its backup starts without waiting.
    log.events.clear();
    gate.provisionThenBackUp();
    gate.provisionThenBackUp();
    ASSERT_TRUE(testsupport::spinUntil([&] { return !gate.provisioning().running() && !gate.backup().running(); },
                                       testsupport::kSlowWorkLimitMs));
    testsupport::drainPosted();
    // Only the first of the two passes turned provisioning on.
    EXPECT_EQ(log.events.count("provisioning on"), 1) << log.events.join(", ").toStdString();
    // Each pass backs up after its provisioning; whether the two backups meet
    // depends on how fast the first ends, but they never overlap.
    const QStringList backups = log.events.filter("backup");
    ASSERT_FALSE(backups.isEmpty());
    // Even positions must be "on" and odd ones "off". With an even total, no backup started while
    // another was running.
    for (qsizetype i = 0; i < backups.size(); ++i)
        EXPECT_EQ(backups.at(i), i % 2 == 0 ? "backup on" : "backup off") << log.events.join(", ").toStdString();
    EXPECT_EQ(backups.size() % 2, 0);
}

// The first phase change of the chat engine records the start-up flags at that moment. All zeros
// show that it left idle only after provisioning, backup and start-up work had all ended.
TEST(AppGateStateStart, TheChatEnginesFirstStartWaitsForTheFirstBackupLaterStartsDoNot)
{
    AppGateState gate;
    QStringList seen; // what ran when the mentor first left idle
    QObject::connect(&gate.mentor().chatEngine(), &engine::MentorEngine::phaseChanged, &gate, [&] {
        if (seen.isEmpty())
            seen << QString("provisioning %1, backup %2, start-up %3")
                        .arg(gate.provisioning().running())
                        .arg(gate.backup().running())
                        .arg(gate.startupWorkRunning());
    });
    gate.provisionThenBackUp();
    QCoro::Task<void> chat = gate.startChatEngine();
    // Right after the call, the engine is still idle, because the start waits for start-up work.
    EXPECT_EQ(gate.mentor().chatEngine().phase(), engine::MentorSessionModel::Phase::idle());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QStringList{"provisioning 0, backup 0, start-up 0"});
    QCoro::waitFor(std::move(chat));

    // Later: a pass task runs, yet a start goes at once.
    gate.provisionThenBackUp();
    ASSERT_TRUE(gate.provisioning().running());
    QCoro::Task<void> again = gate.startChatEngine();
    EXPECT_TRUE(again.isReady()) << "a later start waits for nothing";
    QCoro::waitFor(std::move(again));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !gate.provisioning().running() && !gate.backup().running(); },
                                       testsupport::kSlowWorkLimitMs));
}

// No pass was started, so the phase leaves idle synchronously within startChatEngine.
TEST(AppGateStateStart, WithoutStartUpWorkTheChatEngineStartsAtOnce)
{
    AppGateState gate;
    QCoro::Task<void> chat = gate.startChatEngine();
    EXPECT_NE(gate.mentor().chatEngine().phase(), engine::MentorSessionModel::Phase::idle());
    QCoro::waitFor(std::move(chat));
}

TEST(AppGateStateStart, AtQuitAChatStartWaitingForTheStartUpWorkEndsAndStartsNothing)
{
    AppGateState gate;
    int engines = 0;
    // The transport factory counts its calls and makes nothing, so any attempt to start an engine
    // would show in engines.
    gate.mentor().chatEngine().host().makeTransport = [&](const QString &) -> std::shared_ptr<engine::EngineTransport> {
        ++engines;
        return nullptr;
    };
    // A binary path is set, so a start that went ahead would need a transport.
    gate.mentor().chatEngine().setBinaryPath(QString("hermes"));
    gate.provisionThenBackUp();
    QCoro::Task<void> chat = gate.startChatEngine();
    ASSERT_FALSE(chat.isReady());
    // The quit comes while the chat start is still waiting for the start-up work.
    gate.shutdownEngines();
    // One delivery of the queued events, long before the start-up work ends.
    QCoreApplication::sendPostedEvents();
    // A single delivery of posted events finishes the waiting start: no transport is made, and the
    // phase stays idle.
    EXPECT_TRUE(chat.isReady());
    EXPECT_EQ(engines, 0);
    EXPECT_EQ(gate.mentor().chatEngine().phase(), engine::MentorSessionModel::Phase::idle());
    // The test waits for the start-up work to finish before the gate is destroyed.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !gate.provisioning().running() && !gate.backup().running(); },
                                       testsupport::kSlowWorkLimitMs));
}

TEST(AppGateStateStart, PassReadinessReadsTheProfilesThroughTheEngineFound)
{
    // Pass 1 on z.ai without its key, Pass 2 on Anthropic with one.
    const QString profiles = testsupport::tempHome() + "/.hermes/profiles";
    // Any earlier .hermes folder is removed first, so only the three profiles written here are
    // read.
    QDir(testsupport::tempHome() + "/.hermes").removeRecursively();
    // Only the default profile's env file holds a key, and it suits the second pass's provider but
    // not the first's.
    testsupport::writeFile(profiles + "/pennora/.env", "ANTHROPIC_API_KEY=sk-test\n");
    testsupport::writeFile(profiles + "/pennora-pass1/config.json", R"({"model.provider":"zai"})");
    testsupport::writeFile(profiles + "/pennora-pass2/config.json", R"({"model.provider":"anthropic"})");
    const testsupport::FakeHermesScenario fake{{}};

    AppGateState gate;
    engine::MentorSessionModel &mentor = gate.mentor();
    mentor.chatEngine().setBinaryPath(testsupport::fakeHermesBinary());
    // Readiness is refreshed through the fake binary; the first pass reports its provider's key
    // missing, and the second is ready.
    QCoro::waitFor(mentor.refreshPassReadiness());
    EXPECT_EQ(mentor.readiness(library::PassKind::pass1), engine::PassReadiness::missingKey("z.ai"));
    EXPECT_EQ(mentor.readiness(library::PassKind::pass2), engine::PassReadiness::ready());
    QDir(testsupport::tempHome() + "/.hermes").removeRecursively();
}

// A stand-in for the prose text view.
class FakeProseView : public QObject, public editor::ProseDropTarget {
public:
    bool answer = true;
    QList<QList<QUrl>> drops;
    bool ingestDrop(const QList<QUrl> &urls) override
    {
        drops << urls;
        return answer;
    }
};

// Markdown is matched by extension in any letter case (.MD, .markdown). When every URL is
// Markdown, only the first opens as the outside file. A mixed, non-file or empty drop goes to the
// prose view, and with no view it is refused.
TEST(AppGateStateDrops, MarkdownOpensTheFirstFileAnythingElseGoesToTheProseView)
{
    QTemporaryDir dir;
    const QUrl upper = QUrl::fromLocalFile(testsupport::writeFile(dir.filePath("Notes.MD"), "# Notes\n"));
    const QUrl markdown = QUrl::fromLocalFile(testsupport::writeFile(dir.filePath("b.markdown"), "# B\n"));
    const QUrl picture = QUrl::fromLocalFile(testsupport::writeFile(dir.filePath("a.png"), "png"));
    const QUrl web("https://example.com/a.md");
    struct Case {
        const char *name;
        QList<QUrl> urls;
        bool withView;
        bool accepted;
        bool opensOutside; // the first URL became the outside file
        bool viewGotThem;
    };
    const std::vector<Case> cases{
        {"markdown in any case", {upper, markdown}, true, true, true, false},
        {"mixed drop", {markdown, picture}, true, true, false, true},
        {"mixed drop, no text view", {markdown, picture}, false, false, false, false},
        {"web address", {web}, true, true, false, true},
        {"empty drop", {}, true, true, false, true},
        {"empty drop, no text view", {}, false, false, false, false},
    };
    for (const Case &c : cases) {
        AppGateState gate;
        // The view is created even in cases without a text view, so the drops check can confirm it
        // received nothing.
        auto view = std::make_unique<FakeProseView>();
        if (c.withView)
            gate.proseDrop().setTextView(view.get());
        EXPECT_EQ(gate.acceptDroppedFiles(c.urls), c.accepted) << c.name;
        EXPECT_EQ(gate.posts().piece().externalSession() != nullptr, c.opensOutside) << c.name;
        if (c.opensOutside) {
            EXPECT_EQ(gate.posts().piece().currentText(), "# Notes\n") << c.name;
        }
        EXPECT_EQ(view->drops, c.viewGotThem ? QList<QList<QUrl>>{c.urls} : QList<QList<QUrl>>{}) << c.name;
    }

    // A refusing view answers for the drop; a view that went away is none.
    AppGateState gate;
    auto view = std::make_unique<FakeProseView>();
    view->answer = false;
    gate.proseDrop().setTextView(view.get());
    // The view's false answer becomes the drop's result.
    EXPECT_FALSE(gate.acceptDroppedFiles({picture}));
    // Deleting the view clears the gate's reference to it, and a drop afterwards is refused.
    view.reset();
    EXPECT_EQ(gate.proseDrop().textView(), nullptr);
    EXPECT_FALSE(gate.acceptDroppedFiles({picture}));
}

// Arming with a word goal turns focus on, locks, hides the arm bar and starts ticking. The
// baseline is 0 because no text is open.
TEST(AppGateStateLock, ArmingStartsABlockOnTheOpenTextAndNothingWhileLocked)
{
    AppGateState gate;
    const focus::WritingGoal words{focus::WritingGoal::Kind::words, 500};
    gate.writingLock().setShowsArmBar(true);
    gate.armWritingLock(words);
    EXPECT_TRUE(gate.isFocused());
    EXPECT_TRUE(gate.writingLock().isLocked());
    EXPECT_FALSE(gate.writingLock().showsArmBar());
    EXPECT_TRUE(gate.writingLock().isTicking());
    ASSERT_TRUE(gate.writingLock().run().has_value());
    EXPECT_EQ(gate.writingLock().run()->goal, words);
    EXPECT_EQ(gate.writingLock().run()->baselineWords, 0); // nothing open

    // While locked: no second run, focus left alone, drops refused.
    gate.setIsFocused(false);
    QSignalSpy runs(&gate.writingLock(), &focus::WritingLockState::runChanged);
    // While locked, a second arm starts no run, leaves focus off and keeps the first goal.
    gate.armWritingLock({focus::WritingGoal::Kind::minutes, 10});
    EXPECT_FALSE(gate.isFocused());
    EXPECT_EQ(runs.count(), 0);
    EXPECT_EQ(gate.writingLock().run()->goal, words);
    QTemporaryDir dir;
    // A Markdown drop is also refused while locked, and no outside session opens.
    EXPECT_FALSE(gate.acceptDroppedFiles({QUrl::fromLocalFile(testsupport::writeFile(dir.filePath("a.md"), "a"))}));
    EXPECT_EQ(gate.posts().piece().externalSession(), nullptr);
}

TEST(AppGateStateLock, TheQuitGuardRefusesWhileATextCannotBeSavedOrABlockRuns)
{
    QTemporaryDir dir;
    const QString file = testsupport::writeFile(dir.filePath("outside.md"), "# Outside\n");
    AppGateState gate;
    const focus::WritingLockAppDelegate &guard = gate.quitGuard();
    // With nothing unsaved and no block running, quitting is allowed.
    EXPECT_TRUE(guard.applicationShouldTerminate());

    gate.posts().piece().openExternalFile(QUrl::fromLocalFile(file));
    ASSERT_NE(gate.posts().piece().externalSession(), nullptr);
    gate.posts().piece().externalSession()->textDidChange("# Outside\n\nTyped.\n");
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file)); // can no longer be written
    // The edited outside file cannot be saved while a directory stands at its path, so the quit is
    // refused. Once the directory is gone, the save succeeds and the quit goes ahead.
    EXPECT_FALSE(guard.applicationShouldTerminate());
    ASSERT_TRUE(QDir(file).removeRecursively());
    EXPECT_TRUE(guard.applicationShouldTerminate());
    EXPECT_EQ(testsupport::readText(file), "# Outside\n\nTyped.\n");

    // A running block asks, in a test run too.
    gate.armWritingLock({focus::WritingGoal::Kind::words, 10});
    EXPECT_FALSE(guard.applicationShouldTerminate()); // nobody to ask: the block goes on
    // A copy of the guard gets the confirm callback, so the gate's own guard keeps none.
    focus::WritingLockAppDelegate asking = gate.quitGuard();
    int asked = 0;
    bool walkAway = false;
    // The comma expression counts the question, then returns walkAway as the answer.
    asking.confirmEndingBlock = [&] { return ++asked, walkAway; };
    EXPECT_FALSE(asking.applicationShouldTerminate());
    EXPECT_TRUE(gate.writingLock().isLocked()); // Keep Writing leaves the lock as it is
    walkAway = true;
    EXPECT_TRUE(asking.applicationShouldTerminate());
    // The confirm callback ran once for each of the two quit attempts.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(gate.writingLock().isLocked()); // walking away completes nothing
}

// Quitting while another program holds the open file open for writing: the
// file is left as it is (that program may write into it yet), the editor's
// text goes beside it as a conflict copy, the log says where, and the quit
// goes on.
TEST(AppGateStateLock, AQuitWhileTheFileIsHeldOpenKeepsTheWordsBesideIt)
{
    QTemporaryDir dir;
    const QString file = testsupport::writeFile(dir.filePath("outside.md"), "# Outside\n");
    AppGateState gate;
    const focus::WritingLockAppDelegate &guard = gate.quitGuard();
    gate.posts().piece().openExternalFile(QUrl::fromLocalFile(file));
    model::EditorSession *session = gate.posts().piece().externalSession();
    ASSERT_NE(session, nullptr);
    // Holding a write descriptor on the file makes the quit leave the file alone.
    const int held = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    session->textDidChange("# Outside\n\nTyped.\n");
    bool told = false;
    {
        // The captured log lives only in this scope, and its lines are scanned before it ends.
        const testsupport::CapturedLog log;
        EXPECT_TRUE(guard.applicationShouldTerminate());
        for (const testsupport::CapturedLog::Line &line : log.lines)
            told = told || line.text.contains(QStringLiteral("open for writing"));
    }
    EXPECT_TRUE(told);
    ::close(held);
    EXPECT_EQ(testsupport::readText(file), "# Outside\n");
    // Exactly one conflict copy named after the file stands beside it, holding the typed text.
    const QStringList kept = QDir(dir.path()).entryList({"outside.conflict-*.md"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(testsupport::readText(dir.filePath(kept.first())), "# Outside\n\nTyped.\n");
}

// A quit by signal while the open piece's folder has just been deleted from
// outside, before anything has turned its words into a draft: they are kept
// in the data folder, never written into whatever stands at its path.
TEST(AppGateStateLock, AQuitBySignalKeepsTheWordsOfAPieceWhoseFolderLeft)
{
    QTemporaryDir dir;
    const QString home = dir.filePath("Home");
    QDir().mkpath(home);
    const Post walk =
        PostStore::createPiece("# Walk\n\nWe walked.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    AppGateState gate;
    gate.posts().library().startWatching(home);
    QCoro::waitFor(gate.posts().rescan());
    gate.posts().piece().selectPiece(walk);
    model::EditorSession *session = gate.posts().piece().session();
    ASSERT_NE(session, nullptr);
    // The library stops watching before the edit and the deletion, so the deleted folder goes
    // unnoticed before the quit.
    gate.posts().library().stop();
    session->textDidChange("# Walk\n\nWe walked.\nAnd typed on.\n");
    ASSERT_TRUE(QDir(session->folderPath()).removeRecursively());

    focus::WritingLockAppDelegate guard = gate.quitGuard();
    // The guard's data folder is pointed into the temporary directory, so the recovered file lands
    // under data/Recovered there.
    guard.dataDir = dir.filePath("data");
    guard.prepareQuitBySignal(SIGTERM);
    const QStringList kept = QDir(dir.filePath("data/Recovered")).entryList({"*.md"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(testsupport::readText(dir.filePath("data/Recovered/") + kept.first()),
              "# Walk\n\nWe walked.\nAnd typed on.\n");
    // The piece's folder was not recreated in the Home by the quit.
    EXPECT_EQ(testsupport::pieceFolders(home), QStringList());
}

} // namespace start

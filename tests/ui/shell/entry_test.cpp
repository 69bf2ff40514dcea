#include "app/state/appgatestate.h"
#include "focus/writinglockstate.h"
#include "foundation/paths.h"
#include "library/poststore.h"
#include "model/postsmodel.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pennoraapp.h"
#include "ui/shell/singleinstance.h"

#include "capturedlog.h"
#include "testenv.h"
#include "testutil.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace {

// An environment for a real start-up: its own HOME, no test-run marker (the
// test main sets it in this process, and children inherit it).
QProcessEnvironment startupEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QString::fromLatin1(foundation::paths::kTestRunMarker));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + "/.local/share");
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + "/.config");
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

} // namespace

TEST(Entry, StartShowsTheMainWindowOnceAndASecondStartDefers)
{
    QTemporaryDir data;
    ui::shell::PennoraApp first(data.path());
    ASSERT_TRUE(first.start());
    ASSERT_NE(first.mainWindow(), nullptr);
    EXPECT_TRUE(first.mainWindow()->isVisible());
    EXPECT_EQ(first.mainWindow()->windowTitle(), QStringLiteral("Pennora"));

    bool seen = false;
    for (QWidget *w : QApplication::topLevelWidgets())
        seen = seen || (w->isVisible() && w->windowTitle() == QStringLiteral("Pennora"));
    EXPECT_TRUE(seen);

    ui::shell::PennoraApp second(data.path());
    EXPECT_FALSE(second.start());
    EXPECT_EQ(second.mainWindow(), nullptr);
}

// A kill during a write of the record (or of any file the application keeps
// in its data folder) leaves the write's temp file: a start removes those
// past the age a save can take, and nothing else.
TEST(Entry, AStartRemovesOldLeftoversOfItsOwnWritesInTheDataFolder)
{
    QTemporaryDir data;
    const time_t old = ::time(nullptr) - 2 * 60 * 60;
    const auto file = [&](const QString &name, std::optional<time_t> when) {
        testsupport::writeFile(data.filePath(name), "{\"pieces\": []}");
        if (when) {
            const struct timespec times[2] = {{*when, 0}, {*when, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(data.filePath(name)).constData(), times, 0), 0);
        }
    };
    const QStringList removed{".session-pieces.json.tmp-0123456789abcdef", ".sessions.json.tmp-00000000000000ff"};
    for (const QString &name : removed)
        file(name, old);
    // A write under way, a record set aside as unreadable, a near miss of
    // the name, a folder of the name and a leftover further down stay.
    file(".session-pieces.json.tmp-fedcba9876543210", std::nullopt);
    file("session-pieces-unreadable-20250101-000000.json", old);
    file(".sessions.json.aside-0123456789abcdef", old);
    file(".session-pieces.json.tmp-0123456789ABCDEF", old);
    file("Recovered/.untold.tmp-0123456789abcdef", old);
    ASSERT_TRUE(QDir().mkpath(data.filePath(".folder.json.tmp-0123456789abcdef")));
    QStringList kept = testsupport::entries(data.path());
    for (const QString &name : removed)
        kept.removeAll(name);

    ui::shell::PennoraApp pennora(data.path());
    ASSERT_TRUE(pennora.start());
    // Besides what the start itself makes (the instance lock, its socket).
    const QStringList now = testsupport::entries(data.path());
    for (const QString &name : removed)
        EXPECT_FALSE(now.contains(name)) << name.toStdString();
    for (const QString &name : kept)
        EXPECT_TRUE(now.contains(name)) << name.toStdString();
    EXPECT_EQ(testsupport::entries(data.filePath("Recovered")), QStringList{".untold.tmp-0123456789abcdef"});
}

TEST(Entry, TheInstanceLockIsHeldForTheProcessLifeAndALockLeftByACrashIsTakenOver)
{
    QTemporaryDir data;
    const QString lock = data.filePath("pennora.lock");
    // A lock left by a process of this machine that no longer runs (a pid
    // above the kernel's largest).
    QFile pidMax("/proc/sys/kernel/pid_max");
    ASSERT_TRUE(pidMax.open(QIODevice::ReadOnly));
    const qint64 gone = pidMax.readAll().trimmed().toLongLong() + 1;
    QFile stale(lock);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray::number(gone) + "\nPennora\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();

    auto first = std::make_unique<ui::shell::SingleInstance>(data.path());
    ASSERT_TRUE(first->acquire());
    ui::shell::SingleInstance second(data.path());
    EXPECT_FALSE(second.acquire());

    first.reset();
    EXPECT_FALSE(QFileInfo::exists(lock));
    ui::shell::SingleInstance third(data.path());
    EXPECT_TRUE(third.acquire());
    EXPECT_TRUE(QFileInfo::exists(lock));
}

TEST(Entry, ProcessRunsSingleInstanceAndQuitsCleanlyOnSigterm)
{
    QTemporaryDir home;
    const QProcessEnvironment env = startupEnvironment(home.path());
    const QString lock = home.path() + "/.local/share/Pennora/pennora.lock";

    // Each wait is on the event itself (the lock made, a process's exit):
    // a start under the sanitizers on a busy machine takes what it takes,
    // and the limit only catches a hang.
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(testsupport::pennoraBinary(), {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(testsupport::spinUntil([&] { return QFileInfo::exists(lock) || first.state() != QProcess::Running; },
                                       testsupport::kSlowWorkLimitMs));
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().constData();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(testsupport::pennoraBinary(), {});
    ASSERT_TRUE(second.waitForFinished(testsupport::kSlowWorkLimitMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    if (const QByteArray errors = second.readAllStandardError(); !testsupport::leakCheckerCrashed(errors)) {
        EXPECT_EQ(second.exitCode(), 0) << errors.constData();
    }
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(testsupport::kSlowWorkLimitMs));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    if (const QByteArray errors = first.readAllStandardError(); !testsupport::leakCheckerCrashed(errors)) {
        EXPECT_EQ(first.exitCode(), 0) << errors.constData();
    }
    EXPECT_FALSE(QFileInfo::exists(lock));
}

// At logout a SIGHUP and a SIGTERM come with a SIGKILL close behind: a disk
// conflict standing then must not hold the quit up with a question. The file
// stays as the other program saved it, the editor's text goes beside it once,
// the log says so, and the application quits; the Quit command still waits
// for an answer.
TEST(Entry, ASignalDuringADiskConflictKeepsBothTextsAndQuits)
{
    QTemporaryDir data;
    const QString home = data.filePath("Home");
    ASSERT_TRUE(QDir().mkpath(home));
    const library::Post walk = library::PostStore::createPiece(
        "# Walk\n\nMine.\n", "Essays", library::Post::ContentType::post, library::Post::Origin::writer, home);
    const QString folder = *library::PostStore::folderPath(walk.id, home);
    const QString post = folder + "/post.md";

    ui::shell::PennoraApp pennora(data.path());
    ASSERT_TRUE(pennora.start());
    model::PostsModel &posts = pennora.gate()->posts();
    ASSERT_TRUE(pennora.gate()->changeHome(home));
    posts.library().startWatching(home);
    posts.piece().openPiece(walk.id);
    ASSERT_NE(posts.piece().session(), nullptr);
    posts.piece().session()->textDidChange("# Walk\n\nMine, and typed on.\n");
    const QByteArray theirs = testsupport::readFile(post).replace("Mine.", "Theirs.");
    testsupport::writeFile(post, theirs);
    ASSERT_TRUE(posts.piece().session()->diskChangedUnderneath());

    EXPECT_FALSE(pennora.requestQuit());
    EXPECT_EQ(QDir(folder).entryList({"*.conflict-*"}), QStringList());

    const testsupport::CapturedLog log;
    QTimer::singleShot(0, [] {
        ::raise(SIGHUP);
        ::raise(SIGTERM);
    });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(1); }); // never quit
    EXPECT_EQ(QCoreApplication::exec(), 0);

    EXPECT_EQ(testsupport::readFile(post), theirs);
    const QStringList copies = QDir(folder).entryList({"*.conflict-*"});
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(QRegularExpression("^post\\.conflict-\\d{8}-\\d{6}\\.md$").match(copies[0]).hasMatch())
        << copies[0].toStdString();
    EXPECT_EQ(testsupport::readFile(folder + "/" + copies[0]), "# Walk\n\nMine, and typed on.\n");
    const bool logged = std::any_of(log.lines.begin(), log.lines.end(), [&](const auto &line) {
        return line.type == QtWarningMsg && line.text.contains(folder + "/" + copies[0]);
    });
    EXPECT_TRUE(logged);
}

// A signal cannot wait for an answer: with a block running, SIGTERM, SIGINT
// and SIGHUP save what was typed and quit without the question.
TEST(Entry, ASignalDuringAWritingBlockSavesAndQuitsWithoutAsking)
{
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        QTemporaryDir data;
        const QString file = testsupport::writeFile(data.filePath("outside.md"), "# Outside\n");
        ui::shell::PennoraApp pennora(data.path());
        ASSERT_TRUE(pennora.start());
        model::PostsModel &posts = pennora.gate()->posts();
        posts.piece().openExternalFile(QUrl::fromLocalFile(file));
        ASSERT_NE(posts.piece().externalSession(), nullptr);
        posts.piece().externalSession()->textDidChange("# Outside\n\nTyped.\n");
        pennora.gate()->armWritingLock({focus::WritingGoal::Kind::minutes, 5});
        bool asked = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] { asked = asked || QApplication::activeModalWidget(); });
        watch.start(5);
        QTimer::singleShot(0, [number] { ::raise(number); });
        QTimer::singleShot(20000, [] { QCoreApplication::exit(1); }); // never quit
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_FALSE(asked);
        EXPECT_EQ(testsupport::readText(file), "# Outside\n\nTyped.\n");
    }
}

namespace {

// Whether the process ignores SIGPIPE, which its entry does in its first
// lines: its own code has begun.
bool enteredMain(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGPIPE - 1));
    }
    return false;
}

} // namespace

// A SIGTERM at any moment of a launch's first two seconds quits with status
// 0: before the module is loaded, while the Home is read, the window built,
// the engine checked. No program can take a signal over before its own code
// runs, so a moment before the entry's first lines waits for them. Four
// launches at a time, each in a Home of its own.
TEST(Entry, ASigtermAtAnyMomentOfTheFirstTwoSecondsQuitsWithStatusZero)
{
    constexpr int kLaunches = 20;
    constexpr int kAtOnce = 4;
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(QStringLiteral("seed %1").arg(seed).toStdString());
    QRandomGenerator random(seed);
    struct Launch {
        QTemporaryDir home;
        QProcess process;
        QElapsedTimer clock;
        qint64 moment = 0;       // ms after the start
        qint64 signalledAt = -1; // ms after the start; -2: ended unasked
    };
    for (int first = 0; first < kLaunches; first += kAtOnce) {
        std::vector<std::unique_ptr<Launch>> launches;
        for (int i = 0; i < kAtOnce; ++i) {
            auto launch = std::make_unique<Launch>();
            launch->process.setProcessEnvironment(startupEnvironment(launch->home.path()));
            // The test's own dispositions stay here: SIGPIPE starts at its
            // default, as from a desktop.
            launch->process.setChildProcessModifier([] { ::signal(SIGPIPE, SIG_DFL); });
            launch->moment = random.bounded(2000);
            launch->clock.start();
            launch->process.start(testsupport::pennoraBinary(), {});
            ASSERT_TRUE(launch->process.waitForStarted());
            launches.push_back(std::move(launch));
        }
        ASSERT_TRUE(testsupport::spinUntil(
            [&] {
                bool all = true;
                for (const auto &launch : launches) {
                    if (launch->signalledAt != -1)
                        continue;
                    if (launch->process.state() == QProcess::NotRunning) {
                        launch->signalledAt = -2;
                        continue;
                    }
                    all = false;
                    const qint64 pid = launch->process.processId();
                    if (launch->clock.elapsed() >= launch->moment && enteredMain(pid)) {
                        launch->signalledAt = launch->clock.elapsed();
                        ::kill(pid_t(pid), SIGTERM);
                    }
                }
                return all;
            },
            testsupport::kSlowWorkLimitMs));
        for (const auto &launch : launches) {
            SCOPED_TRACE(QStringLiteral("SIGTERM %1 ms after the start").arg(launch->signalledAt).toStdString());
            ASSERT_TRUE(launch->process.state() == QProcess::NotRunning
                        || launch->process.waitForFinished(testsupport::kSlowWorkLimitMs));
            const QByteArray errors = launch->process.readAllStandardError();
            if (testsupport::leakCheckerCrashed(errors))
                continue;
            EXPECT_EQ(launch->process.exitStatus(), QProcess::NormalExit) << errors.constData();
            EXPECT_EQ(launch->process.exitCode(), 0) << errors.constData();
        }
    }
}

TEST(Entry, ServeMcpModeNeverStartsTheApplication)
{
    QTemporaryDir home;
    QProcess server;
    QProcessEnvironment env = startupEnvironment(home.path());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":none"));
    server.setProcessEnvironment(env);
    server.start(testsupport::pennoraBinary(), {QStringLiteral("--serve-mcp")});
    ASSERT_TRUE(server.waitForStarted());
    server.closeWriteChannel();
    ASSERT_TRUE(server.waitForFinished(20000));
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/.local/share/Pennora"));
}

// The process ends with the status the application module answers, and fails
// when it finds no module. A copy of the executable beside a stand-in module
// shows it, as the executable looks for the module in its own folder.
TEST(Entry, ProcessExitsWithTheApplicationStatus)
{
    QTemporaryDir dir;
    const QString binary = dir.filePath(QStringLiteral("pennora"));
    ASSERT_TRUE(QFile::copy(testsupport::pennoraBinary(), binary));
    ASSERT_TRUE(QFile::setPermissions(binary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment env = startupEnvironment(dir.filePath(QStringLiteral("home")));
    const auto runToTheEnd = [&](QProcess &process) {
        process.setProcessEnvironment(env);
        process.start(binary, {});
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit;
    };

    QProcess alone;
    ASSERT_TRUE(runToTheEnd(alone));
    EXPECT_EQ(alone.exitCode(), 1);
    EXPECT_TRUE(alone.readAllStandardError().startsWith("pennora: cannot load the application module"));

    ASSERT_TRUE(QFile::copy(testsupport::binaryDir() + QStringLiteral("/tests/ui/shell/stub-module/libpennora-gui.so"),
                            dir.filePath(QStringLiteral("libpennora-gui.so"))));
    for (const int status : {0, 3, 42}) {
        SCOPED_TRACE(status);
        env.insert(QStringLiteral("PENNORA_STUB_STATUS"), QString::number(status));
        QProcess process;
        ASSERT_TRUE(runToTheEnd(process));
        EXPECT_EQ(process.exitCode(), status);
    }
}

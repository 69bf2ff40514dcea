// The outside-save races again, on a file system that refuses to exchange two
// names (the shim preloaded by CTest makes every RENAME_EXCHANGE fail with
// EINVAL): the save falls back and still never replaces a save by rename.

#include "outsidesaverace.h"

#include "capturedlog.h"
#include "foundation/fs.h"
#include "library/piececontents.h"
#include "library/poststore.h"
#include "model/postsmodel.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QtGlobal>

#include <limits>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
using namespace outsidesaverace;

// About three seconds of races; the cap only stops a very busy machine.
constexpr int kRounds = 60;
constexpr auto kTimeCap = 30s;

// Without the shim the races below would prove nothing about the fallback.
TEST(EditorSessionRaceNoExchange, TheExchangeIsRefused)
{
    QTemporaryDir dir;
    const QByteArray a = QFile::encodeName(dir.path() + u"/a"_s);
    const QByteArray b = QFile::encodeName(dir.path() + u"/b"_s);
    testsupport::writeFile(QFile::decodeName(a), "a");
    testsupport::writeFile(QFile::decodeName(b), "b");
    errno = 0;
    EXPECT_EQ(::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE), -1)
        << "run with LD_PRELOAD=" PENNORA_NOEXCHANGE_PRELOAD;
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(testsupport::readFile(QFile::decodeName(a)), "a");
    // What the fallback does use still works.
    EXPECT_EQ(::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE), -1);
    EXPECT_EQ(errno, EEXIST);
}

// Each rename and link a round trip long, as on a file server: a save that
// checks and then renames leaves that long a window for another save.
struct SlowNames {
    explicit SlowNames(const QByteArray &microseconds) { qputenv("PENNORA_SLOW_NAMES_US", microseconds); }
    ~SlowNames() { qunsetenv("PENNORA_SLOW_NAMES_US"); }
};

TEST(EditorSessionRaceNoExchange, AnOutsideSaveByRenameIsNeverReplacedUnseen)
{
    const SlowNames slow("300");
    const RaceCount count = race(Writer::byRename, kRounds, kTimeCap);
    EXPECT_EQ(count.lost, 0) << count.lost << " of " << count.races << " outside saves were replaced";
    EXPECT_EQ(count.races, kRounds) << "the time cap ran out";
    RecordProperty("races", count.races);
}

// The piece folder copied, modification times kept, at the moment a save
// has moved post.md aside and not yet linked its new text in: what a kill
// then leaves.
QString g_folder;
QString g_between;
std::atomic<bool> g_taken{false};

void copyFolderKeepingTimes(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QString &name : QDir(from).entryList(QDir::Files | QDir::Hidden)) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(from + u'/' + name).constData(), &st), 0);
        testsupport::writeFile(to + u'/' + name, testsupport::readFile(from + u'/' + name));
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(to + u'/' + name).constData(), times, 0), 0);
    }
}

void takeTheFolderBetweenTheSteps(foundation::fs::detail::Step step, const QString &path)
{
    if (step == foundation::fs::detail::Step::rename && QFileInfo(path).fileName().startsWith(u".post.md.aside-"_s)
        && !g_taken.exchange(true))
        copyFolderKeepingTimes(g_folder, g_between);
}

// Every file of folder made seconds older, their order kept.
void age(const QString &folder, int seconds)
{
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        const QByteArray path = QFile::encodeName(folder + u'/' + name);
        struct stat st {};
        ASSERT_EQ(::stat(path.constData(), &st), 0);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        times[1].tv_sec -= seconds;
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    }
}

// Killed between moving post.md aside and linking the new text in, a save
// leaves no post.md, only the new text under its temp name and the old one
// under a name of its own. The library's scan hands the folder over, the new
// text is put back as post.md, the piece is listed again, and the old one
// stays for the sweep; the log says so. Told apart by their names, not their
// times: also when the old post.md carried a time a day ahead (a sync tool
// keeping another machine's times).
TEST(EditorSessionRaceNoExchange, ASaveCutOffBetweenItsTwoStepsGetsItsNewTextBack)
{
    for (const bool datedAhead : {false, true}) {
        SCOPED_TRACE(datedAhead ? "post.md dated a day ahead" : "post.md dated before the save");
        QTemporaryDir dir;
        const QString home = dir.path() + u"/Home"_s;
        ASSERT_TRUE(QDir().mkpath(home));
        const library::Post walk =
            library::PostStore::createPiece("# Walk\n\nWe walked.\n", u"Essays"_s, library::Post::ContentType::post,
                                            library::Post::Origin::writer, home);
        const QString folder = *library::PostStore::folderPath(walk.id, home);
        const QByteArray old = testsupport::readFile(folder + u"/post.md"_s);
        if (datedAhead) {
            const struct timespec ahead[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 24 * 60 * 60, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder + u"/post.md"_s).constData(), ahead, 0), 0);
        }
        g_folder = folder;
        g_between = dir.path() + u"/between"_s;
        g_taken = false;
        {
            model::EditorSession session(model::SessionTarget::post(walk.id, home), std::chrono::hours(1));
            session.textDidChange(u"# Walk\n\nWe walked on, and typed on.\n"_s);
            foundation::fs::detail::setStepObserver(takeTheFolderBetweenTheSteps);
            ASSERT_TRUE(session.flush());
            foundation::fs::detail::setStepObserver(nullptr);
        }
        ASSERT_TRUE(g_taken) << "the save never moved post.md aside";
        const QByteArray typed = testsupport::readFile(folder + u"/post.md"_s);
        ASSERT_TRUE(typed.endsWith("\n---\n# Walk\n\nWe walked on, and typed on.\n")) << typed.constData();

        // The folder as the kill left it, found again a minute later.
        const QStringList temps = QDir(g_between).entryList({u".post.md.tmp-*"_s}, QDir::Files | QDir::Hidden);
        const QStringList asides = QDir(g_between).entryList({u".post.md.aside-*"_s}, QDir::Files | QDir::Hidden);
        ASSERT_EQ(temps.size(), 1);
        ASSERT_EQ(asides.size(), 1);
        ASSERT_FALSE(QFileInfo::exists(g_between + u"/post.md"_s));
        ASSERT_TRUE(QDir(folder).removeRecursively());
        copyFolderKeepingTimes(g_between, folder);
        age(folder, 60);
        const QString aside = asides.first();
        ASSERT_EQ(testsupport::readFile(folder + u'/' + aside), old);

        const testsupport::CapturedLog log;
        model::PostsModel model;
        model.library().startWatching(home);
        QCoro::waitFor(model.rescan());
        const auto listed = [&] {
            return std::any_of(model.library().posts().cbegin(), model.library().posts().cend(),
                               [&](const library::Post &post) { return post.id == walk.id; });
        };
        ASSERT_TRUE(testsupport::spinUntil(listed));
        model.library().settleBackgroundWork();
        EXPECT_EQ(testsupport::readFile(folder + u"/post.md"_s), typed);
        EXPECT_EQ(QDir(folder).entryList({u".post.md.*"_s}, QDir::Files | QDir::Hidden), QStringList{aside});
        EXPECT_EQ(testsupport::readFile(folder + u'/' + aside), old);
        const bool logged = std::any_of(log.lines.cbegin(), log.lines.cend(), [&](const auto &line) {
            return line.text.contains(folder) && line.text.contains(u"put back as post.md"_s)
                   && line.text.contains(aside);
        });
        EXPECT_TRUE(logged);
    }
}

// Not while the newest leftover is young enough to be a save under way, nor
// while a save of this process writes in the folder; never over a post.md.
TEST(EditorSessionRaceNoExchange, ALeftoverIsPutBackOnlyWhenNoSaveCanBeUnderWay)
{
    using library::PostStore::LeftoverSweep;
    QTemporaryDir dir;
    const QString folder = dir.path() + u"/piece"_s;
    const QString newest = folder + u"/.post.md.tmp-00000000000000bb"_s;
    testsupport::writeFile(folder + u"/.post.md.tmp-00000000000000aa"_s, "old");
    age(folder, 60);
    testsupport::writeFile(newest, "new");
    EXPECT_EQ(library::PostStore::removeSaveLeftovers(folder), LeftoverSweep::restoreLater);
    EXPECT_FALSE(QFileInfo::exists(folder + u"/post.md"_s));

    age(folder, 30);
    static QString g_piece;
    static LeftoverSweep g_during;
    g_piece = folder;
    foundation::fs::detail::setTempCreatedHook(
        [](const QString &) { g_during = library::PostStore::removeSaveLeftovers(g_piece); });
    foundation::fs::atomicWrite(folder + u"/.pennora-state.json"_s, "{}");
    foundation::fs::detail::setTempCreatedHook(nullptr);
    EXPECT_EQ(g_during, LeftoverSweep::restoreLater);
    EXPECT_FALSE(QFileInfo::exists(folder + u"/post.md"_s));

    EXPECT_EQ(library::PostStore::removeSaveLeftovers(folder), LeftoverSweep::restored);
    EXPECT_EQ(testsupport::readFile(folder + u"/post.md"_s), "new");
    EXPECT_TRUE(QFileInfo::exists(folder + u"/.post.md.tmp-00000000000000aa"_s));
    // With post.md there, the rest is the sweep's.
    EXPECT_EQ(library::PostStore::removeSaveLeftovers(folder), LeftoverSweep::settled);
    EXPECT_EQ(testsupport::readFile(folder + u"/post.md"_s), "new");
}

// Measuring runs, by name with --gtest_also_run_disabled_tests (and
// PENNORA_RACE_SECONDS for a longer one).
TEST(EditorSessionRaceNoExchange, DISABLED_MeasureOutsideSavesInPlace)
{
    const RaceCount count = race(Writer::inPlace, std::numeric_limits<int>::max(), measuringTime());
    print("in place, no exchange", count);
    RecordProperty("lost", count.lost);
    RecordProperty("races", count.races);
}

TEST(EditorSessionRaceNoExchange, DISABLED_MeasureOutsideSavesByRename)
{
    const RaceCount count = race(Writer::byRename, std::numeric_limits<int>::max(), measuringTime());
    print("by rename, no exchange", count);
    RecordProperty("lost", count.lost);
    RecordProperty("races", count.races);
}

} // namespace

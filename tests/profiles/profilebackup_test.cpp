// The daily profile backup: its gates in order, freshness by the newest
// snapshot's name, pruning, what a snapshot leaves out and how far it follows
// links, the restore note, private modes, and the model's one run at a time.
#include "profiles/backupmodel.h"
#include "profiles/profilebackup.h"

#include "capturedlog.h"
#include "standinprofiles.h"

#include "foundation/fs.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using profiles::BackupModel;
using testsupport::entries;
using testsupport::modeOf;
using testsupport::readFile;
using testsupport::writeFile;
namespace Backup = profiles::ProfileBackup;
using Outcome = Backup::Outcome;

namespace profiles::ProfileBackup {
// Google Test calls this overload to print an Outcome when an expectation fails, writing the case
// as its integer value followed by the stamp.
void PrintTo(const Outcome &outcome, std::ostream *os)
{
    *os << "outcome " << int(outcome.which()) << " " << outcome.stamp().toStdString();
}
} // namespace profiles::ProfileBackup

namespace {

// One fixed clock passed to every snapshot, so each snapshotted outcome can name the same stamp,
// formatStamp(kNow), and offsets from it give exact ages.
const QDateTime kNow(QDate(2026, 3, 14), QTime(15, 9, 26));

// The parent folder is made first because symlink() returns an error when it is missing; a failed
// link records a non-fatal failure, and the path is returned so a call can be used inline.
QString link(const QString &target, const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
    return path;
}

// The id of a process that has ended and been reaped.
pid_t deadPid()
{
    // The child exits at once and waitpid reaps it, so the returned id names no running process
    // unless the system hands it out again.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Access and modification times are both set to whole seconds of when; AT_SYMLINK_NOFOLLOW makes a
// link's own times change instead of its target's.
void setModified(const QString &path, const QDateTime &when)
{
    const struct timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Keeps only the text of lines logged under the backup category, so comparisons ignore message
// types and lines from other categories.
QStringList backupLines(const testsupport::CapturedLog &log)
{
    QStringList lines;
    for (const auto &line : log.linesOf("com.quendalstudio.Pennora.backup"))
        lines << line.text;
    return lines;
}

// Each test gets a fresh temporary folder holding the profiles root, the backups folder and the
// master skills folder, so no run touches real folders.
class ProfileBackupTest : public ::testing::Test {
protected:
    // The engine flag is captured by value into the liveness callback; the callback counts its
    // calls in checks so a test can tell whether the gate asked and how often.
    Outcome snapshot(const QDateTime &now = kNow, bool engine = false)
    {
        return Backup::snapshot(
            profiles, backups, now,
            [&, engine] {
                ++checks;
                return engine;
            },
            master);
    }
    // A profile is made as a folder holding an empty JSON config file.
    void profile(const QString &name) { writeFile(profiles + u'/' + name + "/config.json", "{}"); }
    // An empty folder named by the stamp is enough here, because freshness and pruning are judged
    // from folder names.
    void snapshotAt(const QDateTime &date) { QDir().mkpath(backups + u'/' + Backup::formatStamp(date)); }

    QTemporaryDir dir;
    QString profiles = dir.path() + "/profiles";
    QString backups = dir.path() + "/data/Backups";
    QString master = dir.path() + "/data/skills";
    // Counts calls to the engine callback; it is reset only when a new fixture is made.
    int checks = 0;
};

// The gates run in this order: profile presence, then the engine callback and the pid files, then
// freshness.
TEST_F(ProfileBackupTest, GatesRunInOrder)
{
    const testsupport::CapturedLog log;
    // With no profile the run stops before asking about engines (checks stays 0) and before
    // creating the backups folder.
    EXPECT_EQ(snapshot(kNow, true), Outcome::skippedProfileMissing());
    EXPECT_EQ(checks, 0);
    EXPECT_FALSE(QFileInfo::exists(backups));

    profile("pennora");
    profile("pennora-pass2");
    // With profiles present the callback is asked exactly once and its true answer skips the run.
    EXPECT_EQ(snapshot(kNow, true), Outcome::skippedEngineRunning());
    EXPECT_EQ(checks, 1);

    // A live gateway on the second profile found.
    writeFile(profiles + "/pennora-pass2/gateway.pid", QByteArray("{\"pid\": ") + QByteArray::number(::getpid()) + "}");
    // The pid file holds this test's own pid, which is live, so the run skips even though the
    // callback now answers false.
    EXPECT_EQ(snapshot(), Outcome::skippedEngineRunning());
    // An id that was reaped no longer blocks; the run then reaches the freshness gate, where a
    // snapshot one hour old counts as fresh.
    writeFile(profiles + "/pennora-pass2/gateway.pid", QByteArray("{\"pid\": ") + QByteArray::number(deadPid()) + "}");
    snapshotAt(kNow.addSecs(-3600));
    EXPECT_EQ(snapshot(), Outcome::skippedFresh());
    // Three lines for four runs: the fresh skip is expected to log nothing under the backup
    // category.
    EXPECT_EQ(backupLines(log), (QStringList{"skipped — no profile found", "skipped — engine running (liveness gate)",
                                             "skipped — engine running (liveness gate)"}));
}

// A pid counts only if the JSON object's "pid" is a whole number from 1 to 2147483647; other keys
// are ignored.
TEST(ProfileBackupPid, OnlyWholeNumbersInRangeArePids)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/gateway.pid";
    // Rejected rows cover zero and negatives, a fraction, exponent form, values just past the
    // qint32 range or at the unsigned maximum, a quoted number, an array, a bare number and text
    // that is not JSON.
    const struct {
        QByteArray text;
        std::optional<qint32> pid;
    } rows[] = {
        {R"({"pid": 4242, "port": 1})", 4242},
        {R"({"pid": 2147483647})", 2147483647},
        {R"({"pid": 0})", std::nullopt},
        {R"({"pid": -5})", std::nullopt},
        {R"({"pid": -1})", std::nullopt},
        {R"({"pid": 12.5})", std::nullopt},
        {R"({"pid": 1e12})", std::nullopt},
        {R"({"pid": 4294967295})", std::nullopt},
        {R"({"pid": 2147483648})", std::nullopt},
        {R"({"pid": "4242"})", std::nullopt},
        {R"([4242])", std::nullopt},
        {"4242", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto &row : rows) {
        writeFile(path, row.text);
        // The row's text is streamed with the failure so a failing row can be identified.
        EXPECT_EQ(Backup::readGatewayPid(path), row.pid) << row.text.toStdString();
    }
    // A missing file gives no pid rather than an error.
    EXPECT_EQ(Backup::readGatewayPid(dir.path() + "/missing.pid"), std::nullopt);
}

// Only the newest name decides freshness: under 24 hours old is fresh and 25 hours is stale; dated
// up to exactly 86400 s ahead is still fresh, but 30 days ahead is ignored with a log line and the
// backup runs.
TEST_F(ProfileBackupTest, FreshnessComesFromTheNewestNameAndAWrongClockDoesNotStopBackups)
{
    profile("pennora");
    const struct {
        const char *what;
        qint64 newestOffset; // seconds from now
        bool fresh;
    } rows[] = {
        {"23 h ago", -23 * 3600, true},       {"25 h ago", -25 * 3600, false},      {"tomorrow", 20 * 3600, true},
        {"exactly a day ahead", 86400, true}, {"30 days ahead", 30 * 86400, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Cleared on each row so only this row's two snapshots exist.
        QDir(backups).removeRecursively();
        // An older snapshot three days back sits behind each row's newest, so once the future one
        // is ignored the next newest is stale and a new snapshot is taken.
        snapshotAt(kNow.addDays(-3));
        snapshotAt(kNow.addSecs(row.newestOffset));
        const testsupport::CapturedLog log;
        // A stale or ignored newest produces a snapshot named by kNow's stamp.
        EXPECT_EQ(snapshot(), row.fresh ? Outcome::skippedFresh() : Outcome::snapshotted("20260314-150926"));
        // Only offsets beyond one day are logged as ignored, and that line comes first in the
        // run's log.
        if (row.newestOffset > 86400) {
            EXPECT_EQ(backupLines(log).first(),
                      "ignored snapshot dated in the future: " + Backup::formatStamp(kNow.addSecs(row.newestOffset)));
        }
    }
}

// Seven snapshots aged 2 to 8 days get modification times in the reverse order; adding today's
// makes eight, and the one dropped is the 8-day-old name even though its modification time is the
// newest.
TEST_F(ProfileBackupTest, PruningKeepsTheSevenNewestByNameAndOnlySnapshots)
{
    profile("pennora");
    QStringList names;
    for (int day = 2; day <= 8; ++day) {
        const QString name = Backup::formatStamp(kNow.addDays(-day));
        QDir().mkpath(backups + u'/' + name);
        // Modification times the other way round: the oldest name is newest.
        setModified(backups + u'/' + name, kNow.addDays(-10 + day));
        names << name;
    }
    // Temporary folders are named dot, stamp, dash and an uppercase UUID; they are never counted
    // as snapshots.
    const QString recentTemp = ".20260314-140000-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString oldTemp = ".20260313-140000-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Names that do not match the stamp pattern exactly are left alone, whether short, prefixed,
    // dotted or split in the wrong place.
    for (const QString &other : {QString("20260101"), QString("x20260101-000000"), QString(".20260101-000000"),
                                 QString("2026010-1000000"), recentTemp, oldTemp})
        QDir().mkpath(backups + u'/' + other);
    // The old temporary folder was last changed 3601 s ago, over an hour, and is removed; the
    // recent one was changed 1800 s ago and is kept.
    setModified(backups + u'/' + oldTemp, kNow.addSecs(-3601));
    setModified(backups + u'/' + recentTemp, kNow.addSecs(-1800));

    // Only the seven stamp-named folders count as snapshots before the run.
    EXPECT_EQ(Backup::listSnapshots(backups).size(), 7);
    EXPECT_EQ(snapshot(), Outcome::snapshotted("20260314-150926"));
    QStringList left = entries(backups);
    left.sort();
    QStringList expected{"20260101", "x20260101-000000", ".20260101-000000", "2026010-1000000",
                         recentTemp, "RESTORE.md",       "20260314-150926"};
    // names holds days 2 to 8 in that order, so the first six are the kept ones and day 8 is the
    // name pruned.
    expected += names.mid(0, 6);
    expected.sort();
    // RESTORE.md appears because the run writes the restore note beside the snapshots.
    EXPECT_EQ(left, expected);
}

// Seven snapshots dated 366 to 372 days ahead lie beyond the one-day limit, so the run still
// snapshots; pruning then removes the earliest future name, not the new snapshot, even though the
// new one sorts first by name.
TEST_F(ProfileBackupTest, SnapshotsFromAWrongClockArePrunedFirstNeverTheNewOne)
{
    profile("pennora");
    QStringList ahead;
    for (int day = 1; day <= 7; ++day) {
        ahead << Backup::formatStamp(kNow.addDays(365 + day));
        snapshotAt(kNow.addDays(365 + day));
    }
    // The stale-looking future names do not block the run.
    EXPECT_EQ(snapshot(), Outcome::snapshotted("20260314-150926"));
    EXPECT_TRUE(QFileInfo(backups + "/20260314-150926/pennora").isDir());
    // Seven kept: the new one and six of the wrong clock's, the oldest of
    // those by name gone first.
    QStringList kept;
    // Names are gathered after pruning so the count reflects what was kept.
    for (const Backup::Snapshot &snapshot : Backup::listSnapshots(backups))
        kept << snapshot.name;
    EXPECT_EQ(kept.size(), 7);
    EXPECT_TRUE(kept.contains("20260314-150926"));
    // ahead.first() is the snapshot 366 days ahead, the lowest future name.
    EXPECT_FALSE(kept.contains(ahead.first()));
}

// A profile with a private key file, cache and lock names both at its top and nested two levels
// down, and links of every kind; only pennora-pass2 exists, so the log reports one profile.
TEST_F(ProfileBackupTest, ASnapshotLeavesOutCachesAndFollowsOnlyItsOwnLinks)
{
    const QString pass2 = profiles + "/pennora-pass2";
    // The copy is expected to keep this 0600 mode.
    writeFile(pass2 + "/.env", "ANTHROPIC_API_KEY=k\n");
    ::chmod(QFile::encodeName(pass2 + "/.env").constData(), 0600);
    writeFile(pass2 + "/config.yaml", "model: x\n");
    for (const QString &at : {pass2, pass2 + "/sessions/deep"}) {
        for (const char *name :
             {"logs/a.log", "cache/a", "audio_cache/a", "image_cache/a", "gateway.pid", "x.lock", "x.sock", ".DS_Store",
              "provider_models_cache.json", "models_dev_cache.json", "models_dev_cache.json.etag",
              "ollama_cloud_models_cache.json", "context_length_cache.yaml"})
            writeFile(at + u'/' + name, "excluded");
        // kept.md is written beside each set of excluded names, so both folders survive with
        // exactly one entry.
        writeFile(at + "/kept.md", "kept");
    }
    // Names count whatever the entry's kind.
    writeFile(pass2 + "/notes/cache", "a file named like a cache folder");
    writeFile(pass2 + "/notes/x.pid/inside", "a folder named like a pid file");
    writeFile(pass2 + "/notes/kept.md", "kept");

    writeFile(master + "/deslop/SKILL.md", "skill");
    // A link into the master skills folder is followed and copied as a real folder.
    link(master + "/deslop", pass2 + "/skills/deslop");
    // A dangling link into the master folder is dropped from the copy.
    link(master + "/gone", pass2 + "/skills/broken");
    // A link back to an ancestor folder would recurse; it is left out, so sessions/deep holds only
    // kept.md.
    link(pass2 + "/sessions", pass2 + "/sessions/deep/loop");
    // Links to the file-system root, the home folder and the temporary folder above the profiles
    // are not followed and do not appear in the copy.
    link("/", pass2 + "/root");
    link(QDir::homePath(), pass2 + "/home");
    link(dir.path(), pass2 + "/above");

    const testsupport::CapturedLog log;
    ASSERT_EQ(snapshot(), Outcome::snapshotted("20260314-150926"));
    const QString copy = backups + "/20260314-150926/pennora-pass2";
    QStringList top = entries(copy);
    top.sort();
    // Only real entries and the followed skill link remain at the top of the copy.
    EXPECT_EQ(top, (QStringList{".env", "config.yaml", "kept.md", "notes", "sessions", "skills"}));
    EXPECT_EQ(entries(copy + "/notes"), QStringList{"kept.md"});
    EXPECT_EQ(entries(copy + "/sessions/deep"), QStringList{"kept.md"});
    EXPECT_EQ(entries(copy + "/skills"), QStringList{"deslop"});
    EXPECT_FALSE(QFileInfo(copy + "/skills/deslop").isSymLink());
    EXPECT_EQ(readFile(copy + "/skills/deslop/SKILL.md"), "skill");
    EXPECT_EQ(readFile(copy + "/.env"), "ANTHROPIC_API_KEY=k\n");

    // The backups folder, the snapshot folder and each profile copy are all expected to be private
    // to the owner.
    EXPECT_EQ(modeOf(backups), 0700u);
    EXPECT_EQ(modeOf(backups + "/20260314-150926"), 0700u);
    EXPECT_EQ(modeOf(copy), 0700u);
    EXPECT_EQ(modeOf(copy + "/.env"), 0600u);
    // The completion line counts profiles copied, here one.
    EXPECT_EQ(backupLines(log).last(), "snapshot complete: 20260314-150926 (1 profiles)");
    // The restore note is written beside the snapshots, not inside them.
    EXPECT_EQ(readFile(backups + "/RESTORE.md"), Backup::restoreNote());
}

// The durable steps of the file layer, in the order they happened.
std::vector<std::pair<foundation::fs::detail::Step, QString>> g_steps;

// Appends in call order, so an index into g_steps acts as a timestamp; the vector is global
// because the observer receives only the step and its path.
void recordStep(foundation::fs::detail::Step step, const QString &path)
{
    g_steps.emplace_back(step, path);
}

// A power cut must never leave a snapshot that looks complete with files cut
// short or missing: every copied file and every folder of the copy reaches the
// disk before the copy is renamed into place.
TEST_F(ProfileBackupTest, ASnapshotIsOnDiskBeforeItIsRenamedIntoPlace)
{
    using Step = foundation::fs::detail::Step;
    // Two profiles, a nested folder, a link into the master folder that is copied as a folder, and
    // a relative link that stays a link inside the copy.
    writeFile(profiles + "/pennora/config.yaml", "model: x\n");
    writeFile(profiles + "/pennora/sessions/deep/s.json", "{}");
    writeFile(profiles + "/pennora-pass1/.env", "KEY=k\n");
    writeFile(master + "/deslop/SKILL.md", "skill");
    link(master + "/deslop", profiles + "/pennora/skills/deslop");
    link("config.yaml", profiles + "/pennora/config-link.yaml");

    // The observer is installed only around the one snapshot and then cleared, so other tests
    // record nothing.
    g_steps.clear();
    foundation::fs::detail::setStepObserver(recordStep);
    const Outcome outcome = snapshot();
    foundation::fs::detail::setStepObserver(nullptr);
    ASSERT_EQ(outcome, Outcome::snapshotted("20260314-150926"));

    const QString final = backups + "/20260314-150926";
    // The rename of the finished copy to its final stamp name marks the point every flush must
    // come before.
    const auto renamed = std::find(g_steps.begin(), g_steps.end(), std::pair{Step::rename, final});
    ASSERT_NE(renamed, g_steps.end());
    // The temporary copy's own folder is the sync of a folder directly under backups whose name
    // starts with a dot and the stamp; the check for no further slash rules out its subfolders.
    const auto temporary = std::find_if(g_steps.begin(), renamed, [&](const auto &step) {
        return step.first == Step::syncFolder && step.second.startsWith(backups + "/.20260314-150926-")
               && !step.second.mid(backups.size() + 1).contains(u'/');
    });
    ASSERT_NE(temporary, renamed) << "the temporary snapshot's own folder is flushed";
    const QString temp = temporary->second;
    // When no matching step comes before the rename, find returns renamed, so the index equals
    // renameAt and each EXPECT_LT below fails.
    auto flushedAt = [&](Step step, const QString &relative) {
        const QString path = relative.isEmpty() ? temp : temp + u'/' + relative;
        return std::find(g_steps.begin(), renamed, std::pair{step, path}) - g_steps.begin();
    };
    const qsizetype renameAt = renamed - g_steps.begin();

    QStringList files;
    // The empty relative path stands for the temporary copy's root folder, which must also be
    // flushed.
    QStringList folders{""};
    QDirIterator it(final, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = info.filePath().mid(final.size() + 1);
        if (info.isSymLink())
            continue; // a link is an entry of its folder
        (info.isDir() ? folders : files) << relative;
    }
    // The four files are config.yaml, sessions/deep/s.json, .env and skills/deslop/SKILL.md copied
    // from the master; config-link.yaml is skipped as a link.
    EXPECT_EQ(files.size(), 4) << files.join(", ").toStdString(); // RESTORE.md lies outside
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const qsizetype at = flushedAt(Step::syncFile, file);
        EXPECT_LT(at, renameAt) << "the file is flushed before the rename";
        // section(u'/', 0, -2) drops the last part, so "sessions/deep/s.json" gives
        // "sessions/deep" and a top-level file gives the empty root.
        const QString folder = file.contains(u'/') ? file.section(u'/', 0, -2) : QString();
        // A file must be flushed before its folder, so the folder's sync covers the file's name.
        EXPECT_LT(at, flushedAt(Step::syncFolder, folder)) << "and before its folder";
    }
    for (const QString &folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_LT(flushedAt(Step::syncFolder, folder), renameAt);
    }
}

// The note must match these lines exactly, joined by newlines without a trailing one; it is
// written when missing and never overwritten.
TEST_F(ProfileBackupTest, TheRestoreNoteIsWrittenOnceAndReadsAsWritten)
{
    const QStringList lines{
        "# Restoring the writing profiles",
        "",
        "Each folder here is a full snapshot of Pennora's writing profiles (`~/.hermes/profiles/pennora`, "
        "`pennora-pass1`, and `pennora-pass2`), taken once a day when Pennora launches. The 7 most recent are kept.",
        "",
        "## Restore (manual, v1)",
        "",
        "1. Quit Pennora (and any running Hermes engine).",
        "2. Pick the newest healthy snapshot folder.",
        "3. Copy the profile folders inside it back to `~/.hermes/profiles/`, replacing the damaged ones (rename the "
        "old ones aside first if you want them kept).",
        "4. Relaunch Pennora.",
        "",
        "Note: logs, caches, and lock files are excluded from snapshots by design; credentials are included. A "
        "snapshot is not a substitute for backing up your writing itself — posts live in your Pennora Home, not "
        "here.",
        "",
        "[Pennora — generated]",
    };
    EXPECT_EQ(Backup::restoreNote(), lines.join(u'\n').toUtf8());

    profile("pennora");
    // Taken two days earlier so the second run at kNow is not stopped by freshness.
    ASSERT_EQ(snapshot(kNow.addDays(-2)), Outcome::snapshotted("20260312-150926"));
    EXPECT_EQ(readFile(backups + "/RESTORE.md"), Backup::restoreNote());
    // A user's edit to the note survives later snapshots.
    writeFile(backups + "/RESTORE.md", "my own notes");
    ASSERT_EQ(snapshot(), Outcome::snapshotted("20260314-150926"));
    EXPECT_EQ(readFile(backups + "/RESTORE.md"), "my own notes");
}

// makeSnapshot is called directly, past every gate, with the final folder already present.
TEST_F(ProfileBackupTest, AFinalFolderThatExistsFailsTheRunAndTheCopyGoes)
{
    profile("pennora");
    profile("pennora-pass1");
    // Made by another process after the freshness gate.
    QDir().mkpath(backups + "/20260314-150926");
    const testsupport::CapturedLog log;
    // A clash with an existing final folder fails the run rather than overwriting or merging into
    // it.
    EXPECT_EQ(
        Backup::makeSnapshot(QStringList{profiles + "/pennora", profiles + "/pennora-pass1"}, backups, kNow, master),
        Outcome::failed());
    const auto lines = log.linesOf("com.quendalstudio.Pennora.backup");
    // Exactly one line is logged, at critical level, and it names the clashing stamp.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.back().type, QtCriticalMsg);
    EXPECT_TRUE(lines.back().text.contains("20260314-150926")) << lines.back().text.toStdString();
    QStringList left = entries(backups);
    left.sort();
    // The temporary copy is removed, the pre-existing folder is kept, and the restore note is
    // still written.
    EXPECT_EQ(left, (QStringList{"20260314-150926", "RESTORE.md"}));
}

// Two runs started back to back: the second starts while the first is running and must not take a
// second snapshot.
TEST_F(ProfileBackupTest, TheModelRunsOnceAtATime)
{
    profile("pennora");
    BackupModel model;
    QCoro::Task<void> first = model.run(profiles, backups, master);
    QCoro::Task<void> second = model.run(profiles, backups, master);
    EXPECT_TRUE(model.running());
    // spinUntil is asserted because a run that never finishes would otherwise leave the test
    // waiting.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !model.running(); }));
    ASSERT_TRUE(model.lastOutcome());
    // The real process list may show another test's engine; either way one run.
    const QList<Backup::Snapshot> made = Backup::listSnapshots(backups);
    // This test uses the real liveness check, so a skip for a running engine is also accepted;
    // either way at most one snapshot appears.
    if (model.lastOutcome()->which() == Outcome::Case::snapshotted)
        EXPECT_EQ(made.size(), 1);
    else
        EXPECT_EQ(*model.lastOutcome(), Outcome::skippedEngineRunning());
}

// The launch asks before its own engines start; the run after it takes that
// answer, whatever runs by then, and the one after that asks afresh.
TEST_F(ProfileBackupTest, AnEngineAnswerTakenAheadDecidesTheNextRunOnly)
{
    profile("pennora");
    std::atomic<bool> engineUp = false;
    std::atomic<int> asked = 0;
    BackupModel model;
    // asked counts each call so the test can see when the model reuses a held answer.
    model.setEngineCheck([&] {
        ++asked;
        return engineUp.load();
    });
    QCoro::waitFor(model.checkEnginesAhead());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(model.holdsEngineAnswer());

    engineUp = true; // the application's own engine, started after the answer
    QCoro::waitFor(model.run(profiles, backups, master));
    ASSERT_TRUE(model.lastOutcome());
    EXPECT_EQ(model.lastOutcome()->which(), Outcome::Case::snapshotted);
    // Still one call: the run used the held answer, a false one, although an engine is up by now.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(model.holdsEngineAnswer());

    QCoro::waitFor(model.run(profiles, backups, master));
    // With nothing held, the run asks afresh and sees the engine.
    EXPECT_EQ(*model.lastOutcome(), Outcome::skippedEngineRunning());
    EXPECT_EQ(asked, 2);

    // An engine that ran before the launch asked skips the launch's run.
    QCoro::waitFor(model.checkEnginesAhead());
    engineUp = false;
    QCoro::waitFor(model.run(profiles, backups, master));
    EXPECT_EQ(*model.lastOutcome(), Outcome::skippedEngineRunning());
    EXPECT_EQ(asked, 3);
}

} // namespace

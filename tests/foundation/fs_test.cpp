/*
 * Tests foundation::fs, the POSIX file layer. Whole-file writes go through a hidden temp that
 * takes its final mode, is flushed and renamed into place, and then the folder is flushed. The
 * layer also covers create-only publishing and moves, with renameat2 and with a forced fallback,
 * unique names, and a guarded replacement that keeps any save landing after the caller's read. It
 * also covers folders held open by descriptor, capped reads and listings. Hooks in fs::detail let
 * a test see or act at set points: temp creation, the check, each durable step, and folder
 * flushes. The guard structs and the tests that set hooks directly clear them again afterwards.
 */
#include "foundation/fs.h"
#include "testenv.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace foundation::fs;

using testsupport::entries;
using testsupport::inChild;
using testsupport::modeOf;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Converts a path to the bytes the system calls take, using Qt's file-name encoding.
QByteArray local(const QString &path)
{
    return QFile::encodeName(path);
}

void makeSymLink(const QString &pointsTo, const QString &link)
{
    // A fatal assertion in a void helper returns only from the helper, so the calling test goes on
    // after a failed symlink.
    ASSERT_EQ(::symlink(local(pointsTo).constData(), local(link).constData()), 0);
}

// The errno of the FileError thrown by f, or 0 when it succeeds.
int errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const FileError &e) {
        return e.code();
    }
    return 0;
}

class Umask {
public:
    // Sets the process-wide umask and keeps the old one, which the destructor puts back, so a case
    // cannot change the mask for the cases after it.
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

mode_t currentUmask()
{
    // umask can only be read by setting it, so it is set to 0 and put straight back to the value
    // it answered.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// What the temp looked like right after creation, recorded by the hook.
struct TempSeen {
    QString path;
    // Only the permission bits, 07777, are kept, so the file-type bits do not spoil comparisons
    // with values such as 0600.
    mode_t mode = 0;
    // -1 until the hook runs. If the stat fails, the zeroed struct is recorded, so size reads 0
    // and mode reads 0.
    qint64 size = -1;
};
// The state lives in a global because recordTemp is handed over as a free function that carries no
// state of its own.
TempSeen g_tempSeen;

void recordTemp(const QString &tempPath)
{
    struct stat st {};
    ::stat(local(tempPath).constData(), &st);
    g_tempSeen = {tempPath, st.st_mode & 07777, st.st_size};
}

// The path is recorded before the throw, so the test can show that a temp existed and was then
// removed.
void throwFromHook(const QString &tempPath)
{
    g_tempSeen.path = tempPath;
    throw std::runtime_error("injected");
}

struct HookGuard {
    explicit HookGuard(detail::TempCreatedHook hook)
    {
        // Clears what an earlier case recorded, so an empty path afterwards means the hook never
        // ran.
        g_tempSeen = {};
        detail::setTempCreatedHook(hook);
    }
    ~HookGuard() { detail::setTempCreatedHook(nullptr); }
};

// Runs hook once replaceIfUnchanged has checked the file, right before the
// exchange or the move aside.
struct CheckedHookGuard {
    explicit CheckedHookGuard(detail::CheckedHook hook) { detail::setCheckedHook(hook); }
    ~CheckedHookGuard() { detail::setCheckedHook(nullptr); }
};

struct FolderSyncFailure {
    // While this object lives, each folder flush fails with the given code; setting 0 in the
    // destructor turns the failure off again.
    explicit FolderSyncFailure(int code) { detail::setFolderSyncFailure(code); }
    ~FolderSyncFailure() { detail::setFolderSyncFailure(0); }
};

// The warnings logged while it lives.
class WarningCapture {
public:
    // s_seen is static because a Qt message handler gets no object; two captures alive at once
    // would share it, and the constructor clears it.
    WarningCapture() : m_previous(qInstallMessageHandler(record)) { s_seen.clear(); }
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    const QStringList &seen() const { return s_seen; }

private:
    static void record(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        // Only warnings are kept. Other messages are dropped here and are not passed on to the
        // previous handler.
        if (type == QtWarningMsg)
            s_seen.append(message);
    }
    static inline QStringList s_seen;
    QtMessageHandler m_previous;
};

// The steps a durable write took, as "step path" lines.
QStringList g_steps;

void recordStep(detail::Step step, const QString &path)
{
    // names must follow the order of detail::Step's enumerators, since the cast indexes them
    // directly; a new step needs a name added here.
    static const char *const names[] = {"write", "syncFile", "rename", "syncFolder"};
    g_steps.append(QString::fromLatin1(names[static_cast<int>(step)]) + " " + path);
}

struct StepRecorder {
    StepRecorder()
    {
        // Cleared before observing, so g_steps holds only the calls made while the recorder lives.
        g_steps.clear();
        detail::setStepObserver(recordStep);
    }
    ~StepRecorder() { detail::setStepObserver(nullptr); }
};

// The first temp is tried under ".planted", later ones at random.
QString plantedFirst(int attempt)
{
    return attempt == 0 ? QStringLiteral(".planted") : QString();
}

struct TempNameGuard {
    explicit TempNameGuard(detail::TempNameHook hook) { detail::setTempNameHook(hook); }
    ~TempNameGuard() { detail::setTempNameHook(nullptr); }
};

} // namespace

TEST(FsError, MessageNamesOperationReasonAndPath)
{
    const FileError e(ENOENT, QStringLiteral("/no/such/file"), QStringLiteral("open"));
    EXPECT_EQ(e.code(), ENOENT);
    EXPECT_EQ(e.path(), QStringLiteral("/no/such/file"));
    // The message gives the operation, then the strerror text for the code, then the path; what()
    // gives the same text.
    EXPECT_EQ(e.message(), QStringLiteral("open failed: No such file or directory: /no/such/file"));
    EXPECT_STREQ(e.what(), "open failed: No such file or directory: /no/such/file");
}

// ---- atomicWrite ----

TEST(FsAtomicWrite, CreatesThenReplacesWholeContent)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/note.md";
    // The first version is longer than the next one, so a rewrite that only overwrote in place
    // would leave the old tail behind.
    atomicWrite(file, "a longer first version\n");
    EXPECT_EQ(readFile(file), "a longer first version\n");
    atomicWrite(file, "short\n");
    EXPECT_EQ(readFile(file), "short\n");
    // An empty array still replaces the file, leaving it empty rather than untouched.
    atomicWrite(file, QByteArray());
    EXPECT_EQ(readFile(file), QByteArray());
    // Only the target remains, so no temp was left in the folder.
    EXPECT_EQ(entries(dir.path()), QStringList{"note.md"});
}

TEST(FsAtomicWrite, NewFileGetsDefaultModeUnderUmask)
{
    for (const mode_t mask : {022, 077, 002, 027}) {
        QTemporaryDir dir;
        const QString file = dir.path() + "/new.md";
        {
            const Umask umask(mask);
            atomicWrite(file, "x");
        }
        // A new file gets 0666 less the umask: 022 gives 0644, 077 gives 0600, 002 gives 0664 and
        // 027 gives 0640.
        EXPECT_EQ(modeOf(file), 0666 & ~mask) << "umask " << std::oct << mask;
    }
}

TEST(FsAtomicWrite, RewriteKeepsTheOldMode)
{
    for (const mode_t mode : {0644, 0640, 0600, 0444, 0755}) {
        QTemporaryDir dir;
        const QString file = dir.path() + "/doc.md";
        writeFile(file, "old");
        ASSERT_EQ(::chmod(local(file).constData(), mode), 0);
        {
            const Umask umask(077); // would change the mode if it applied
            atomicWrite(file, "new");
        }
        // Even 0444 comes through, because the content arrives in a temp that takes the old file's
        // mode.
        EXPECT_EQ(modeOf(file), mode) << "mode " << std::oct << mode;
        EXPECT_EQ(readFile(file), "new");
    }
}

TEST(FsAtomicWrite, TempHasItsFinalModeBeforeTheFirstByte)
{
    struct Case {
        const char *what;
        int oldMode; // -1: no old file
        Privacy privacy;
        mode_t mask;
        mode_t expected;
    };
    // Private always gives 0600. Otherwise a rewrite copies the old mode whatever the umask, and a
    // new file gets 0666 less the umask, so 027 gives 0640.
    const Case cases[] = {
        {"private new file, umask 0", -1, Privacy::Private, 0, 0600},
        {"private rewrite of a 0644 file", 0644, Privacy::Private, 0, 0600},
        {"rewrite of a 0640 file, umask 0", 0640, Privacy::Default, 0, 0640},
        {"rewrite of a 0644 file, umask 077", 0644, Privacy::Default, 077, 0644},
        {"new file, umask 027", -1, Privacy::Default, 027, 0640},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString file = dir.path() + "/doc.md";
        if (c.oldMode >= 0) {
            writeFile(file, "old");
            ASSERT_EQ(::chmod(local(file).constData(), static_cast<mode_t>(c.oldMode)), 0);
        }
        {
            const HookGuard hook(recordTemp);
            const Umask umask(c.mask);
            atomicWrite(file, "secret", c.privacy);
        }
        // The hook saw the temp right after creation, still empty and already in the expected
        // mode, so the content never sits in a file with wider permissions.
        EXPECT_EQ(g_tempSeen.mode, c.expected);
        EXPECT_EQ(g_tempSeen.size, 0);
        // Temps are hidden names in the target's own folder: a dot, the target's name, .tmp-, then
        // a suffix.
        EXPECT_TRUE(g_tempSeen.path.startsWith(dir.path() + "/.doc.md.tmp-")) << g_tempSeen.path.toStdString();
        // The temp was renamed onto the target, so nothing is left at its path.
        EXPECT_FALSE(existsNoFollow(g_tempSeen.path));
        EXPECT_EQ(modeOf(file), c.expected);
        EXPECT_EQ(readFile(file), "secret");
    }
}

TEST(FsAtomicWrite, ReplacesASymbolicLinkAndLeavesItsReferent)
{
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "live link");
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir("elsewhere"));
        const QString referent = dir.path() + "/elsewhere/real.md";
        const QString link = dir.path() + "/doc.md";
        if (!dangling) {
            writeFile(referent, "referent");
            ASSERT_EQ(::chmod(local(referent).constData(), 0600), 0);
        }
        makeSymLink(referent, link);

        // The write goes to the link's own name, not through it.
        atomicWrite(link, "replacement");

        EXPECT_TRUE(isRegularFileNoFollow(link));
        EXPECT_EQ(readFile(link), "replacement");
        EXPECT_EQ(modeOf(link), 0666 & ~currentUmask()); // a new file, not the referent's mode
        if (dangling) {
            // A dangling link's target is not created by the write.
            EXPECT_FALSE(existsNoFollow(referent));
        } else {
            EXPECT_EQ(readFile(referent), "referent");
            EXPECT_EQ(modeOf(referent), 0600u);
        }
    }
}

TEST(FsAtomicWrite, AFullLengthNameStillWrites)
{
    QTemporaryDir dir;
    // A temp named with a dot, the target's name, .tmp- and a suffix would pass the 255-byte limit
    // on one name, yet the write must still succeed and leave just one entry.
    const QString file = dir.path() + "/" + QString(251, QLatin1Char('n')) + ".md"; // 255 bytes
    atomicWrite(file, "long");
    EXPECT_EQ(readFile(file), "long");
    EXPECT_EQ(entries(dir.path()).size(), 1);
}

TEST(FsAtomicWrite, FailureKeepsTheOldContentAndLeavesNoTemp)
{
    struct Case {
        const char *what;
        QString target; // relative to the temp dir
        int code;
    };
    const Case cases[] = {
        {"folder missing", "missing/doc.md", ENOENT},
        {"folder is a file", "plain.txt/doc.md", ENOTDIR},
        {"target is a folder with content", "full", EISDIR},
    };
    // Each case checks the exact errno and compares the listing before and after, so no temp
    // survives, whichever step failed.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        writeFile(dir.path() + "/plain.txt", "plain");
        ASSERT_TRUE(QDir(dir.path()).mkdir("full"));
        writeFile(dir.path() + "/full/inside.md", "inside");
        const QStringList before = entries(dir.path());

        EXPECT_EQ(errorOf([&] { atomicWrite(dir.path() + "/" + c.target, "new"); }), c.code);

        EXPECT_EQ(entries(dir.path()), before);
        EXPECT_EQ(entries(dir.path() + "/full"), QStringList{"inside.md"});
        EXPECT_EQ(readFile(dir.path() + "/plain.txt"), "plain");
        EXPECT_EQ(readFile(dir.path() + "/full/inside.md"), "inside");
    }
}

TEST(FsAtomicWrite, ExceptionAfterTempCreationRemovesTheTemp)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/doc.md";
    writeFile(file, "old");
    {
        const HookGuard hook(throwFromHook);
        // The hook throws after the temp exists; the exception reaches the caller as itself, not
        // turned into a FileError.
        EXPECT_THROW(atomicWrite(file, "new"), std::runtime_error);
    }
    // A recorded path shows that the hook ran, so a temp existed and the listing below proves it
    // was removed.
    EXPECT_FALSE(g_tempSeen.path.isEmpty());
    EXPECT_EQ(readFile(file), "old");
    EXPECT_EQ(entries(dir.path()), QStringList{"doc.md"});
}

// The temp is created exclusively: whatever already has its name (a file, a
// link, a dangling link) is neither opened nor followed, and the write goes
// to a fresh name.
TEST(FsAtomicWrite, TheTempNeverOpensWhatIsAlreadyAtItsName)
{
    struct Plant {
        const char *what;
        std::function<void(const QString &dir, const QString &at)> make;
    };
    const Plant plants[] = {
        {"regular file", [](const QString &, const QString &at) { writeFile(at, "planted"); }},
        {"link to a file",
         [](const QString &dir, const QString &at) {
             writeFile(dir + "/referent", "referent");
             makeSymLink(dir + "/referent", at);
         }},
        {"dangling link", [](const QString &dir, const QString &at) { makeSymLink(dir + "/nowhere", at); }},
    };
    struct Write {
        const char *what;
        std::function<QString(const QString &dir)> run; // answers the name written
    };
    // Both writers name their temp through the temp-name hook, so each must step past what is
    // planted at the first name it tries.
    const Write writes[] = {
        {"atomicWrite",
         [](const QString &dir) {
             atomicWrite(dir + "/doc.md", "written");
             return QStringLiteral("doc.md");
         }},
        {"writeUnique", [](const QString &dir) { return writeUnique(dir, "doc", "md", "written"); }},
    };
    for (const Write &w : writes) {
        for (const Plant &p : plants) {
            SCOPED_TRACE(std::string(w.what) + " over a " + p.what);
            QTemporaryDir dir;
            // Planted under the name the first attempt will try.
            const QString planted = dir.path() + "/.planted";
            p.make(dir.path(), planted);
            // What is there, links not followed: kind, link target, content.
            const auto state = [&] {
                QStringList seen;
                for (const QString &name : entries(dir.path())) {
                    const QString path = dir.path() + "/" + name;
                    // A link is shown with its target and a file with its content, so a write
                    // through the planted link would show up in the referent's line.
                    seen << name + (isSymLink(path) ? " -> " + QFile::symLinkTarget(path) : " = " + readFile(path));
                }
                return seen;
            };
            const QStringList before = state();
            QString name;
            {
                const HookGuard created(recordTemp);
                const TempNameGuard first(plantedFirst);
                name = w.run(dir.path());
            }
            // The temp actually created has another name than the planted one.
            EXPECT_NE(g_tempSeen.path, planted);
            EXPECT_TRUE(g_tempSeen.path.startsWith(dir.path() + "/.doc.md.tmp-")) << g_tempSeen.path.toStdString();
            // What was there before stays unchanged, plus the one written file.
            QStringList expected = before;
            expected << name + " = written";
            expected.sort();
            EXPECT_EQ(state().join('\n').toStdString(), expected.join('\n').toStdString());
        }
    }
}

TEST(FsAtomicWrite, ReadOnlyFolderFailsAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    // The temp folder is opened up so that the unprivileged child can reach the folder inside it.
    ASSERT_EQ(::chmod(local(dir.path()).constData(), 0755), 0);
    const QString folder = dir.path() + "/ro";
    ASSERT_TRUE(QDir(dir.path()).mkdir("ro"));
    const QString file = folder + "/doc.md";
    writeFile(file, "old");
    ASSERT_EQ(::chmod(local(file).constData(), 0644), 0);
    // Read and search only: files inside can be read, but no entry can be created.
    ASSERT_EQ(::chmod(local(folder).constData(), 0555), 0);

    // Root ignores folder permissions, so the writer runs in a child that
    // drops to an unprivileged user first.
    const int status = inChild([&] {
        // Codes from 200 upward mark the child's own failures and stay apart from the errno values
        // it returns.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 200;
        if (::access(local(file).constData(), R_OK) != 0)
            return 201; // the folder must be reachable, only not writable
        try {
            atomicWrite(file, "new");
        } catch (const FileError &e) {
            return e.code();
        } catch (...) {
            return 202;
        }
        return 0;
    });
    ::chmod(local(folder).constData(), 0755);

    // The folder refuses the write with EACCES, and both the old file and the listing stay as they
    // were.
    EXPECT_EQ(status, EACCES);
    EXPECT_EQ(readFile(file), "old");
    EXPECT_EQ(entries(folder), QStringList{"doc.md"});
}

TEST(FsAtomicWrite, AFolderThatCannotBeListedStillTakesTheWrite)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(local(dir.path()).constData(), 0755), 0);
    const QString folder = dir.path() + "/drop";
    ASSERT_TRUE(QDir(dir.path()).mkdir("drop"));
    writeFile(folder + "/doc.md", "old");
    ASSERT_EQ(::chmod(local(folder + "/doc.md").constData(), 0666), 0);
    ASSERT_EQ(::chmod(local(folder).constData(), 0333), 0); // write and search, no read

    // Both a rewrite and writeUnique must work in a folder they cannot list, so writeUnique has to
    // find note.md free without reading the folder.
    const int status = inChild([&] {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 200;
        try {
            atomicWrite(folder + "/doc.md", "new");
            if (writeUnique(folder, "note", "md", "n") != "note.md")
                return 201;
        } catch (const FileError &e) {
            return e.code();
        }
        return 0;
    });
    ::chmod(local(folder).constData(), 0755);

    // Written means reported as written: the folder's flush is all that could not run.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(folder + "/doc.md"), "new");
    EXPECT_EQ(entries(folder), (QStringList{"doc.md", "note.md"}));
}

// ---- create-only publishing and moves, with renameat2 and with its fallback ----

class FsNoReplace : public ::testing::TestWithParam<bool> {
protected:
    // The parameter forces the fallback in place of renameat2 for every test in the suite;
    // TearDown restores the default so other suites see renameat2 again.
    void SetUp() override { detail::setForceRenameFallback(GetParam()); }
    void TearDown() override { detail::setForceRenameFallback(false); }
    // Each test gets a fresh folder, as gtest builds a new fixture for each test.
    QTemporaryDir dir;
    QString at(const QString &name) const { return dir.path() + "/" + name; }
};

// Runs every test in this suite on both roads and names the instances by road.
INSTANTIATE_TEST_SUITE_P(Both, FsNoReplace, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Fallback" : "Renameat2"; });

TEST_P(FsNoReplace, PublishMovesToAFreeName)
{
    writeFile(at("src"), "data");
    publishNoReplace(at("src"), at("dst"));
    EXPECT_FALSE(existsNoFollow(at("src")));
    EXPECT_EQ(readFile(at("dst")), "data");
}

TEST_P(FsNoReplace, PublishRefusesATakenName)
{
    writeFile(at("src"), "new");
    writeFile(at("taken"), "old");
    makeSymLink(at("nowhere"), at("link"));
    for (const char *target : {"taken", "link"}) {
        SCOPED_TRACE(target);
        // A dangling link counts as taken as well: the name is in use even though nothing lies
        // behind it.
        EXPECT_EQ(errorOf([&] { publishNoReplace(at("src"), at(target)); }), EEXIST);
    }
    // Refused attempts leave the source and the targets as they were.
    EXPECT_EQ(readFile(at("src")), "new");
    EXPECT_EQ(readFile(at("taken")), "old");
    EXPECT_TRUE(isSymLink(at("link")));
}

TEST_P(FsNoReplace, MoveRefusesAnythingAtTheTarget)
{
    // An empty folder is refused too, although a plain rename of a folder would replace it.
    const char *targets[] = {"emptyFolder", "file", "fullFolder", "link"};
    for (const char *sourceKind : {"file", "folder"}) {
        for (const char *target : targets) {
            SCOPED_TRACE(std::string(sourceKind) + " onto " + target);
            QTemporaryDir d;
            const auto p = [&](const QString &name) { return d.path() + "/" + name; };
            QDir(d.path()).mkpath("emptyFolder");
            QDir(d.path()).mkpath("fullFolder");
            writeFile(p("fullFolder/kept.md"), "kept");
            writeFile(p("file"), "file");
            makeSymLink(p("nowhere"), p("link"));
            QString source;
            if (QByteArray(sourceKind) == "file") {
                source = p("source.md");
                writeFile(source, "source");
            } else {
                source = p("source");
                QDir(d.path()).mkpath("source/sub");
                writeFile(p("source/sub/a.md"), "a");
            }
            const QStringList before = entries(d.path());

            EXPECT_EQ(errorOf([&] { moveNoReplace(source, p(target)); }), EEXIST);

            EXPECT_EQ(entries(d.path()), before);
            EXPECT_TRUE(entries(p("emptyFolder")).isEmpty());
            EXPECT_EQ(entries(p("fullFolder")), QStringList{"kept.md"});
            EXPECT_EQ(readFile(p("file")), "file");
            EXPECT_TRUE(isSymLink(p("link")));
            if (QByteArray(sourceKind) == "file")
                EXPECT_EQ(readFile(source), "source");
            else
                EXPECT_EQ(readFile(p("source/sub/a.md")), "a");
        }
    }
}

TEST_P(FsNoReplace, MoveTakesAFolderWithItsContentOrAFile)
{
    QDir(dir.path()).mkpath("project/pieces");
    writeFile(at("project/pieces/one.md"), "one");
    writeFile(at("project/notes.md"), "notes");
    QDir(dir.path()).mkpath("archive");
    // A folder moves with everything below it.
    moveNoReplace(at("project"), at("archive/project"));
    EXPECT_FALSE(existsNoFollow(at("project")));
    EXPECT_EQ(readFile(at("archive/project/pieces/one.md")), "one");
    EXPECT_EQ(readFile(at("archive/project/notes.md")), "notes");

    // A single file moves out of a folder as well.
    moveNoReplace(at("archive/project/notes.md"), at("notes.md"));
    EXPECT_FALSE(existsNoFollow(at("archive/project/notes.md")));
    EXPECT_EQ(readFile(at("notes.md")), "notes");
}

TEST_P(FsNoReplace, MoveOfAMissingSourceFails)
{
    EXPECT_EQ(errorOf([&] { moveNoReplace(at("none"), at("other")); }), ENOENT);
}

TEST_P(FsNoReplace, WriteUniqueCountsUpFromTheBaseName)
{
    struct Case {
        const char *ext;
        QStringList names;
    };
    // With no extension no dot is added, and the count starts at -2 after the bare name.
    const Case cases[] = {
        {"md", {"card.md", "card-2.md", "card-3.md"}},
        {"", {"card", "card-2", "card-3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ext);
        QTemporaryDir d;
        for (int i = 0; i < c.names.size(); ++i) {
            const QByteArray data = "version " + QByteArray::number(i);
            // firstFreeName answers the same name the writeUnique call after it takes, since
            // nothing changes in between.
            EXPECT_EQ(firstFreeName(d.path(), "card", c.ext), c.names[i]);
            EXPECT_EQ(writeUnique(d.path(), "card", c.ext, data), c.names[i]);
        }
        for (int i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(readFile(d.path() + "/" + c.names[i]), "version " + QByteArray::number(i));
        EXPECT_EQ(entries(d.path()).size(), c.names.size()); // no temp left behind
    }
}

TEST_P(FsNoReplace, WriteUniqueSkipsNamesTakenByAnyKind)
{
    // A folder and a dangling link hold the first two names, so the third name is the first free
    // one.
    QDir(dir.path()).mkpath("note.md");
    makeSymLink(at("nowhere"), at("note-2.md"));
    EXPECT_EQ(firstFreeName(dir.path(), "note", "md"), "note-3.md");
    {
        // Private gives 0600 even under a zero umask.
        const Umask umask(0);
        EXPECT_EQ(writeUnique(dir.path(), "note", "md", "private", Privacy::Private), "note-3.md");
    }
    EXPECT_EQ(modeOf(at("note-3.md")), 0600u);
    EXPECT_EQ(readFile(at("note-3.md")), "private");
    EXPECT_TRUE(isSymLink(at("note-2.md")));
}

TEST_P(FsNoReplace, WriteUniqueIntoAMissingFolderFails)
{
    EXPECT_EQ(errorOf([&] { writeUnique(at("missing"), "a", "md", "x"); }), ENOENT);
}

// Once the rename is done the file is in place: a failed flush of the folder
// afterwards is logged, not reported as a failed write (a caller would undo
// a write that happened).
TEST_P(FsNoReplace, AFailedFolderFlushAfterTheRenameIsNoFailedWrite)
{
    struct Case {
        const char *what;
        std::function<void()> run;
        QString name; // what must be in place afterwards
        QByteArray data;
    };
    writeFile(at("moved-src"), "moved");
    writeFile(at("published-src"), "published");
    writeFile(at("rewritten.md"), "old");
    // Each case ends with a rename. After it, the forced EIO on the folder flush must give one
    // warning naming the folder, and no error.
    const Case cases[] = {
        {"atomicWrite, new file", [&] { atomicWrite(at("new.md"), "new"); }, "new.md", "new"},
        {"atomicWrite, rewrite", [&] { atomicWrite(at("rewritten.md"), "rewrite"); }, "rewritten.md", "rewrite"},
        {"writeUnique", [&] { EXPECT_EQ(writeUnique(dir.path(), "card", "md", "card"), "card.md"); }, "card.md",
         "card"},
        {"publishNoReplace", [&] { publishNoReplace(at("published-src"), at("published")); }, "published", "published"},
        {"moveNoReplace", [&] { moveNoReplace(at("moved-src"), at("moved")); }, "moved", "moved"},
        {"replaceIfUnchanged",
         [&] {
             // The stamp is read when the case runs, not when it is built, so it is the stamp of
             // the guarded.md written below.
             EXPECT_EQ(replaceIfUnchanged(at("guarded.md"), "guarded", entryStamp(at("guarded.md")), std::nullopt),
                       Replace::done);
         },
         "guarded.md", "guarded"},
    };
    // Written after the cases are built but before they run.
    writeFile(at("guarded.md"), "old");
    const FolderSyncFailure failure(EIO);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const WarningCapture warnings;
        EXPECT_EQ(errorOf(c.run), 0);
        EXPECT_EQ(readFile(at(c.name)), c.data);
        // One warning per call, while the write itself counts as done.
        EXPECT_EQ(warnings.seen().size(), 1);
        EXPECT_TRUE(warnings.seen().value(0).contains(dir.path())) << warnings.seen().join(" | ").toStdString();
    }
    EXPECT_EQ(entries(dir.path()),
              (QStringList{"card.md", "guarded.md", "moved", "new.md", "published", "rewritten.md"}));
}

// The data is on disk before its name is, and the name before the call
// returns: write, flush of the temp, rename, flush of the folder, exactly.
TEST_P(FsNoReplace, DurableWritesFlushTheFileBeforeAndTheFolderAfterTheRename)
{
    struct Case {
        const char *what;
        std::function<void()> run;
        QString target;
        QString tempPrefix;   // empty: no temp is written
        bool guarded = false; // replaces a file another program may save
    };
    writeFile(at("rewritten.md"), "old");
    writeFile(at("source"), "published");
    const Case cases[] = {
        {"atomicWrite, new file", [&] { atomicWrite(at("new.md"), "new"); }, "new.md", ".new.md.tmp-"},
        {"atomicWrite, rewrite", [&] { atomicWrite(at("rewritten.md"), "rewrite"); }, "rewritten.md",
         ".rewritten.md.tmp-"},
        {"atomicWrite, empty", [&] { atomicWrite(at("empty.md"), QByteArray()); }, "empty.md", ".empty.md.tmp-"},
        {"writeUnique", [&] { writeUnique(dir.path(), "card", "md", "card"); }, "card.md", ".card.md.tmp-"},
        {"writeUnique, next name", [&] { writeUnique(dir.path(), "card", "md", "two"); }, "card-2.md", ".card.md.tmp-"},
        {"copyUnique", [&] { copyUnique(at("source"), dir.path(), "image", "png"); }, "image.png", ".image.png.tmp-"},
        {"publishNoReplace", [&] { publishNoReplace(at("source"), at("published")); }, "published", ""},
        {"replaceIfUnchanged",
         [&] { replaceIfUnchanged(at("guarded.md"), "new", entryStamp(at("guarded.md")), std::nullopt); }, "guarded.md",
         ".guarded.md.tmp-", true},
        {"replaceIfUnchanged, new file", [&] { replaceIfUnchanged(at("fresh.md"), "new", std::nullopt, std::nullopt); },
         "fresh.md", ".fresh.md.tmp-"},
    };
    writeFile(at("guarded.md"), "old");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList steps;
        {
            const StepRecorder recorder;
            c.run();
            steps = g_steps;
        }
        QStringList expected;
        if (!c.tempPrefix.isEmpty()) {
            // The temp's name varies, so it is taken from the first recorded step and only its
            // prefix is checked.
            const QString temp = steps.value(0).section(' ', 1);
            EXPECT_TRUE(temp.startsWith(at(c.tempPrefix))) << temp.toStdString();
            expected << "write " + temp << "syncFile " + temp;
            // Without the exchange, the file read is moved aside first,
            // under a name no temp of new text has.
            if (c.guarded && GetParam()) {
                // On the fallback the move aside is the third step, after the temp's write and
                // flush.
                const QString aside = steps.value(2).section(' ', 1);
                EXPECT_TRUE(aside.startsWith(at("." + c.target + ".aside-"))) << aside.toStdString();
                EXPECT_TRUE(isMovedAsideName(QFileInfo(aside).fileName())) << aside.toStdString();
                EXPECT_FALSE(isAtomicWriteTempName(QFileInfo(aside).fileName())) << aside.toStdString();
                expected << "rename " + aside;
            }
        }
        // Every case ends with the rename to the target and one flush of its folder, and nothing
        // more.
        expected << "rename " + at(c.target) << "syncFolder " + dir.path();
        EXPECT_EQ(steps.join('\n').toStdString(), expected.join('\n').toStdString());
    }
}

TEST_P(FsNoReplace, CopyUniqueCopiesEveryByteUnderAFreeName)
{
    // Several chunks and an odd tail, every byte position telling.
    QByteArray data(5 * 1024 * 1024 / 2 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 131 + i / 4099) & 0xff);
    writeFile(at("source.png"), data);
    writeFile(at("empty.png"), QByteArray());
    ASSERT_TRUE(QDir(dir.path()).mkdir("assets"));
    writeFile(at("assets/img.png"), "theirs");

    // img.png is taken, so the copy goes to img-2.png, and the empty source then takes img-3.png.
    EXPECT_EQ(copyUnique(at("source.png"), at("assets"), "img", "png"), "img-2.png");
    EXPECT_EQ(copyUnique(at("empty.png"), at("assets"), "img", "png"), "img-3.png");
    // EXPECT_TRUE on == keeps a failure from printing megabytes of data.
    EXPECT_TRUE(readFile(at("assets/img-2.png")) == data);
    EXPECT_EQ(readFile(at("assets/img-3.png")), QByteArray());
    EXPECT_EQ(readFile(at("assets/img.png")), "theirs");
    EXPECT_TRUE(readFile(at("source.png")) == data);
    EXPECT_EQ(entries(at("assets")), (QStringList{"img-2.png", "img-3.png", "img.png"}));
}

// ---- replaceIfUnchanged: another program's save between the read and the swap ----

// Another program saving the file: a temp renamed over it, as sync tools and
// most editors do.
void saveByRename(const QString &path, const QByteArray &data)
{
    // The new bytes go to a sibling first and are renamed over the path, so a new file takes the
    // name.
    writeFile(path + ".theirs", data);
    ASSERT_EQ(::rename(local(path + ".theirs").constData(), local(path).constData()), 0);
}

// Run once by the temp hook: after the caller read the file, before the swap.
std::function<void()> g_meanwhile;

void runMeanwhile(const QString &)
{
    // std::exchange empties g_meanwhile before the call, so the action runs only once even if the
    // hook fires again.
    if (g_meanwhile)
        std::exchange(g_meanwhile, {})();
}

TEST_P(FsNoReplace, ReplaceIfUnchangedNeverReplacesWhatLandedSinceTheRead)
{
    struct Case {
        const char *what;
        std::function<void(const QString &file)> before; // what the caller read
        std::function<void(const QString &file)> meanwhile;
        int code;         // 0: no error
        Replace outcome;  // when no error
        QByteArray after; // the file afterwards
        QStringList left; // everything in its folder afterwards: no temp
    };
    const QStringList doc{"doc.md"};
    // The file read gets mode 0640 so that a done replacement can be seen keeping it.
    const auto old = [](const QString &file) {
        writeFile(file, "read\n");
        ASSERT_EQ(::chmod(local(file).constData(), 0640), 0);
    };
    const auto none = [](const QString &) {};
    const Case cases[] = {
        {"nothing meanwhile", old, none, 0, Replace::done, "ours\n", doc},
        {"saved by rename", old, [](const QString &f) { saveByRename(f, "theirs\n"); }, 0, Replace::changedMeanwhile,
         "theirs\n", doc},
        {"saved in place", old, [](const QString &f) { writeFile(f, "theirs, longer\n"); }, 0,
         Replace::changedMeanwhile, "theirs, longer\n", doc},
        {"saved in place, same size and stamp", old,
         [](const QString &f) { ASSERT_TRUE(testsupport::saveInPlaceKeepingStamp(f, "ther\n")); }, 0,
         Replace::changedMeanwhile, "ther\n", doc},
        {"removed",
         old,
         [](const QString &f) { ASSERT_TRUE(QFile::remove(f)); },
         0,
         Replace::changedMeanwhile,
         "<unreadable>",
         {}},
        {"no file, none made", none, none, 0, Replace::done, "ours\n", doc},
        {"no file, then one saved", none, [](const QString &f) { saveByRename(f, "theirs\n"); }, 0,
         Replace::changedMeanwhile, "theirs\n", doc},
        {"a folder in its place", [](const QString &f) { ASSERT_TRUE(QDir().mkdir(f)); }, none, EISDIR, Replace::done,
         "<unreadable>", doc},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir place;
        const QString file = place.path() + "/doc.md";
        c.before(file);
        const std::optional<FileStamp> read = entryStamp(file);
        // The bytes the caller read; they are unknown when the entry is not a regular file.
        const std::optional<QByteArray> bytes =
            isRegularFileNoFollow(file) ? std::optional<QByteArray>(readFile(file)) : std::nullopt;
        // Captures by reference, which holds because it runs during replaceIfUnchanged in this
        // same iteration.
        g_meanwhile = [&] { c.meanwhile(file); };
        const HookGuard hook(runMeanwhile);
        Replace outcome = Replace::done;
        EXPECT_EQ(errorOf([&] { outcome = replaceIfUnchanged(file, "ours\n", read, bytes); }), c.code);
        if (c.code == 0) {
            EXPECT_EQ(outcome, c.outcome);
        }
        EXPECT_EQ(readFile(file), c.after);
        EXPECT_EQ(entries(place.path()), c.left);
        // Only a done replacement of a file that existed is expected to keep its mode.
        if (read && c.outcome == Replace::done && c.code == 0) {
            EXPECT_EQ(modeOf(file), 0640u);
        }
    }
}

TEST_P(FsNoReplace, ReplaceIfUnchangedReplacesALinkNeverWhatItPointsTo)
{
    writeFile(at("real.md"), "referent");
    makeSymLink(at("real.md"), at("doc.md"));
    // The stamp is that of the link itself; the unchanged link is replaced by a regular file and
    // its referent stays as it was.
    EXPECT_EQ(replaceIfUnchanged(at("doc.md"), "ours", entryStamp(at("doc.md")), std::nullopt), Replace::done);
    EXPECT_TRUE(isRegularFileNoFollow(at("doc.md")));
    EXPECT_EQ(readFile(at("doc.md")), "ours");
    EXPECT_EQ(readFile(at("real.md")), "referent");
    EXPECT_EQ(entries(dir.path()), (QStringList{"doc.md", "real.md"}));
}

// Saves that land on the file while the swap is being undone: each is newer
// than the one being put back, so the newest ends in place.
QList<QByteArray> g_savesAtSwaps;
QString g_swapped;

void saveAtSwap(detail::Step step, const QString &path)
{
    // Each rename onto the file's path lands one more outside save right after it, newer than the
    // text just put back.
    if (step == detail::Step::rename && path == g_swapped && !g_savesAtSwaps.isEmpty())
        saveByRename(path, g_savesAtSwaps.takeFirst());
}

TEST(FsReplaceIfUnchanged, SavesLandingWhileAnotherIsPutBackLeaveTheNewestInPlace)
{
    // later is the number of saves that land during put-backs; with k of them the file ends as
    // "theirs k".
    for (const int later : {1, 2, 3}) {
        SCOPED_TRACE(later);
        QTemporaryDir dir;
        const QString file = dir.path() + "/doc.md";
        writeFile(file, "read\n");
        const std::optional<FileStamp> read = entryStamp(file);
        // The first outside save lands after the check, so the swap meets a change and starts
        // putting things back.
        g_meanwhile = [&] { saveByRename(file, "theirs 0\n"); };
        g_swapped = file;
        g_savesAtSwaps.clear();
        for (int k = 1; k <= later; ++k)
            g_savesAtSwaps << "theirs " + QByteArray::number(k) + "\n";
        const CheckedHookGuard hook(runMeanwhile);
        // Set directly instead of through StepRecorder and cleared right after the call, since
        // saveAtSwap is not recordStep.
        detail::setStepObserver(saveAtSwap);
        const Replace outcome = replaceIfUnchanged(file, "ours\n", read, std::nullopt);
        detail::setStepObserver(nullptr);
        EXPECT_EQ(outcome, Replace::changedMeanwhile);
        // Every queued save was used, so each put-back met one more save.
        EXPECT_TRUE(g_savesAtSwaps.isEmpty());
        EXPECT_EQ(readFile(file), "theirs " + QByteArray::number(later) + "\n");
        EXPECT_EQ(entries(dir.path()), QStringList{"doc.md"});
    }
}

// Where the file system refuses the exchange, the file read is moved aside
// and the name is free until ours takes it: a save landing in that moment
// (by rename, or by a program that creates the file) keeps its place, and so
// does the newest of several.
void saveWhileAside(detail::Step step, const QString &path)
{
    // A rename to any path but the file's own is the move aside; the save lands while the name is
    // free.
    if (step == detail::Step::rename && path != g_swapped && !g_savesAtSwaps.isEmpty())
        saveByRename(g_swapped, g_savesAtSwaps.takeFirst());
}

void createWhileAside(detail::Step step, const QString &path)
{
    // Unlike saveWhileAside, the text is written straight to the name, as a program that creates
    // the file would do.
    if (step == detail::Step::rename && path != g_swapped && !g_savesAtSwaps.isEmpty())
        writeFile(g_swapped, g_savesAtSwaps.takeFirst());
}

TEST(FsReplaceIfUnchanged, WithoutTheExchangeASaveWhileTheFileIsAsideKeepsItsPlace)
{
    struct Case {
        const char *what;
        bool savedBefore; // another save landed before the move aside
        detail::StepObserver whileAside;
        QByteArray after;
    };
    // Every case ends with the one save that landed while the file was aside, as it is the newest.
    const Case cases[] = {
        {"saved by rename", false, saveWhileAside, "theirs 1\n"},
        {"created anew", false, createWhileAside, "theirs 1\n"},
        {"saved before and while aside", true, saveWhileAside, "theirs 1\n"},
        {"created while one is put back", true, createWhileAside, "theirs 1\n"},
    };
    // Set for the whole loop and reset after it.
    detail::setForceRenameFallback(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString file = dir.path() + "/doc.md";
        writeFile(file, "read\n");
        const std::optional<FileStamp> read = entryStamp(file);
        // nullptr leaves nothing to happen meanwhile in the cases with no earlier save.
        g_meanwhile = c.savedBefore ? std::function<void()>([&] { saveByRename(file, "theirs 0\n"); }) : nullptr;
        g_swapped = file;
        g_savesAtSwaps = {"theirs 1\n"};
        const CheckedHookGuard hook(runMeanwhile);
        detail::setStepObserver(c.whileAside);
        const Replace outcome = replaceIfUnchanged(file, "ours\n", read, std::nullopt);
        detail::setStepObserver(nullptr);
        EXPECT_EQ(outcome, Replace::changedMeanwhile);
        EXPECT_TRUE(g_savesAtSwaps.isEmpty());
        EXPECT_EQ(readFile(file), c.after);
        EXPECT_EQ(entries(dir.path()), QStringList{"doc.md"});
    }
    detail::setForceRenameFallback(false);
}

// Without the exchange, another save takes the name while the file read is
// aside, and a program that opened the file read after it was checked
// writes into it once it was compared: the save by name stays, and the file
// read is kept beside it where the writer sees it, never removed.
int g_openedBefore = -1;

void openTheFileRead(const QString &)
{
    // Opened once, by path, after the check, so it is the very file that was read.
    if (g_openedBefore < 0)
        g_openedBefore = ::open(local(g_swapped).constData(), O_WRONLY | O_CLOEXEC);
}

void saveWhileAsideThenWriteIntoIt(detail::Step step, const QString &path)
{
    saveWhileAside(step, path);
    if (step == detail::Step::syncFolder && g_openedBefore >= 0) {
        EXPECT_EQ(::ftruncate(g_openedBefore, 0), 0);
        EXPECT_TRUE(writeAll(g_openedBefore, "written in\n"));
        ::close(std::exchange(g_openedBefore, -1));
    }
}

TEST(FsReplaceIfUnchanged, WithoutTheExchangeAFileReadWrittenIntoBesideANewerSaveIsKept)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/doc.md";
    writeFile(file, "read\n");
    const std::optional<FileStamp> read = entryStamp(file);
    g_swapped = file;
    g_savesAtSwaps = {"theirs 1\n"};
    detail::setForceRenameFallback(true);
    Replace outcome = Replace::done;
    QString keptAs;
    detail::setCheckedHook(openTheFileRead);
    detail::setStepObserver(saveWhileAsideThenWriteIntoIt);
    outcome = replaceIfUnchanged(file, "ours\n", read, QByteArray("read\n"), &keptAs);
    detail::setStepObserver(nullptr);
    detail::setCheckedHook(nullptr);
    detail::setForceRenameFallback(false);
    // -1 shows that the write ran and the descriptor was closed.
    EXPECT_EQ(g_openedBefore, -1);
    EXPECT_EQ(outcome, Replace::changedMeanwhile);
    EXPECT_EQ(readFile(file), "theirs 1\n");
    const QStringList left = entries(dir.path());
    ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
    // The file read is kept under a conflict name: doc.conflict-, eight digits, a dash, six
    // digits, .md.
    ASSERT_EQ(left.filter(QRegularExpression("^doc\\.conflict-\\d{8}-\\d{6}\\.md$")).size(), 1)
        << left.join(' ').toStdString();
    // keptAs hands that same path back to the caller.
    EXPECT_EQ(keptAs, dir.path() + "/" + left.filter("doc.conflict-").first());
    EXPECT_EQ(readFile(keptAs), "written in\n");
}

// doc.md holding "read\n" in a folder of its own, and its stamp as read.
struct ReadDoc {
    QTemporaryDir dir;
    // writeFile answers the path it wrote; members start in declaration order, so dir exists
    // before file and read are set.
    const QString file = writeFile(dir.path() + "/doc.md", "read\n");
    const std::optional<FileStamp> read = entryStamp(file);
};

// Runs body (with its trace) on both roads of a replacement: the exchange,
// and the move aside of a file system that refuses it.
void onBothRoads(const std::function<void(bool movedAside)> &body)
{
    for (const bool fallback : {false, true}) {
        // The switch is global. A failed fatal assertion in body returns only from that call, so
        // the loop goes on and the switch is still reset.
        detail::setForceRenameFallback(fallback);
        SCOPED_TRACE(fallback ? "moved aside" : "exchanged");
        body(fallback);
    }
    detail::setForceRenameFallback(false);
}

// Another program opened the file before the exchange (or the move aside)
// and saves in place after the file that came out was compared: its text is
// put back, never removed with that file. Opened and closed with nothing
// written, it lets ours in.
TEST(FsReplaceIfUnchanged, ASaveIntoTheFileThatCameOutIsPutBack)
{
    using Then = testsupport::SaveIntoTheFileThatCameOut::Then;
    struct Case {
        const char *what;
        Then then;
        QByteArray theirs;
        bool bytesKnown;
        Replace outcome;
        QByteArray after;
    };
    // Only a program that opened the file and wrote nothing lets ours in; any write is put back,
    // even one of the same size or one made when the bytes read are unknown.
    const Case cases[] = {
        {"written and closed", Then::close, "theirs, longer\n", true, Replace::changedMeanwhile, "theirs, longer\n"},
        {"written, same size", Then::close, "ther\n", true, Replace::changedMeanwhile, "ther\n"},
        {"written, bytes read unknown", Then::close, "theirs, longer\n", false, Replace::changedMeanwhile,
         "theirs, longer\n"},
        {"written and held open", Then::holdOpen, "ther\n", true, Replace::changedMeanwhile, "ther\n"},
        {"opened, nothing written", Then::writeNothing, "", true, Replace::done, "ours\n"},
    };
    onBothRoads([&](bool) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            const ReadDoc doc;
            const std::optional<QByteArray> bytes = c.bytesKnown ? std::optional<QByteArray>("read\n") : std::nullopt;
            Replace outcome = Replace::done;
            {
                const testsupport::SaveIntoTheFileThatCameOut outside(doc.file, c.theirs, c.then);
                outcome = replaceIfUnchanged(doc.file, "ours\n", doc.read, bytes);
                // opened and done confirm that the outside program got to act during the call.
                EXPECT_TRUE(outside.opened());
                EXPECT_TRUE(outside.done());
            }
            EXPECT_EQ(outcome, c.outcome);
            EXPECT_EQ(readFile(doc.file), c.after);
            // Whichever road was taken, no second file is left.
            EXPECT_EQ(entries(doc.dir.path()), QStringList{"doc.md"});
        }
    });
}

// A file another program holds open for writing is not touched: whatever
// that program writes later goes into the file it holds. Held for reading
// only, or let go, it is replaced; written while held, it is a change.
TEST(FsReplaceIfUnchanged, AFileHeldOpenForWritingIsLeftAlone)
{
    struct Case {
        const char *what;
        int flags;         // how the other program holds it; -1: not at all
        QByteArray writes; // what it writes before the replacement, if anything
        Replace outcome;
        QByteArray after;
    };
    // Held for writing, the file is answered heldOpen and left as read. Written while held, it
    // counts as a change. A holder that only reads does not stop the replacement.
    const Case cases[] = {
        {"held for writing", O_WRONLY, {}, Replace::heldOpen, "read\n"},
        {"held for reading and writing", O_RDWR, {}, Replace::heldOpen, "read\n"},
        {"held and written", O_WRONLY, "theirs\n", Replace::changedMeanwhile, "theirs\n"},
        {"held for reading", O_RDONLY, {}, Replace::done, "ours\n"},
        {"not held", -1, {}, Replace::done, "ours\n"},
    };
    onBothRoads([&](bool) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            const ReadDoc doc;
            const QString &file = doc.file;
            const std::optional<FileStamp> &read = doc.read;
            // O_CLOEXEC keeps the descriptor out of any child process started while it is open.
            const int held = c.flags < 0 ? -1 : ::open(local(file).constData(), c.flags | O_CLOEXEC);
            if (!c.writes.isEmpty()) {
                // Truncating and then writing through the held descriptor changes the content in
                // place, with no new file.
                ASSERT_EQ(::ftruncate(held, 0), 0);
                ASSERT_TRUE(writeAll(held, c.writes));
            }
            EXPECT_EQ(replaceIfUnchanged(file, "ours\n", read, QByteArray("read\n")), c.outcome);
            EXPECT_EQ(readFile(file), c.after);
            EXPECT_EQ(entries(doc.dir.path()), QStringList{"doc.md"});
            if (held >= 0)
                ::close(held);
            if (c.outcome == Replace::heldOpen) {
                // Let go, it is replaced at the next try.
                EXPECT_EQ(replaceIfUnchanged(file, "ours\n", read, QByteArray("read\n")), Replace::done);
                EXPECT_EQ(readFile(file), "ours\n");
            }
        }
    });
}

// Our file had the name for a moment and is put back out of it (another save
// landed first); a program that opened it by that name writes into it at the
// put-back's flush, or after the replacement returned: it is kept beside the
// file under a conflict name the writer sees, never removed. Opened and let
// go with nothing written, it goes.
TEST(FsReplaceIfUnchanged, OurFileWrittenIntoWhileItHadTheNameIsKeptInSight)
{
    using Then = testsupport::SaveIntoOurFileWhileItHadTheName::Then;
    const std::pair<Then, const char *> thens[] = {{Then::close, "written and closed"},
                                                   {Then::holdOpen, "written and held"},
                                                   {Then::writeLater, "written after the save"},
                                                   {Then::writeNothing, "nothing written"},
                                                   {Then::writeAtOnce, "written before the put-back"}};
    onBothRoads([&](bool movedAside) {
        for (const auto &[then, what] : thens) {
            SCOPED_TRACE(what);
            const ReadDoc doc;
            const QString &file = doc.file;
            const QString dir = doc.dir.path();
            const std::optional<FileStamp> &read = doc.read;
            QString keptAs;
            Replace outcome = Replace::done;
            {
                // FIRST lands at the name, and SECOND is written into our file by the program that
                // opened it while it had the name.
                testsupport::SaveIntoOurFileWhileItHadTheName outside(file, "FIRST\n", "SECOND\n", then, movedAside);
                const WarningCapture warnings;
                outcome = replaceIfUnchanged(file, "ours\n", read, QByteArray("read\n"), &keptAs);
                EXPECT_TRUE(outside.opened());
                EXPECT_TRUE(outside.done());
                if (then == Then::writeLater) {
                    // With writeLater the program writes only when asked, after replaceIfUnchanged
                    // has returned.
                    EXPECT_TRUE(outside.writeNow());
                }
                if (then != Then::writeNothing) {
                    // Each kept file is announced by one warning ending with its path.
                    ASSERT_EQ(warnings.seen().size(), 1) << warnings.seen().join('\n').toStdString();
                    EXPECT_TRUE(warnings.seen().first().endsWith("kept as " + keptAs));
                }
            }
            EXPECT_EQ(outcome, Replace::changedMeanwhile);
            EXPECT_EQ(readFile(file), "FIRST\n");
            const QStringList left = entries(dir);
            if (then == Then::writeNothing) {
                // With nothing written our file is dropped and keptAs stays empty.
                EXPECT_TRUE(keptAs.isEmpty());
                EXPECT_EQ(left, QStringList{"doc.md"});
                continue;
            }
            ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
            EXPECT_EQ(left.filter(QRegularExpression("^doc\\.conflict-\\d{8}-\\d{6}\\.md$")).size(), 1)
                << left.join(' ').toStdString();
            EXPECT_EQ(keptAs, dir + "/" + left.filter("doc.conflict-").value(0));
            EXPECT_EQ(readFile(keptAs), "SECOND\n");
        }
    });
}

// A source that cannot be read, from its opening or in the middle of the
// copy, fails the copy and leaves nothing in the folder.
// A folder inside one held open is reached by its one name, never through a
// link; the copy into it stays in it even when its path names another
// folder meanwhile.
TEST(FsOpenFolder, AFolderInsideIsReachedByNameWithoutLinks)
{
    QTemporaryDir dir;
    const auto at = [&](const QString &name) { return dir.path() + "/" + name; };
    ASSERT_TRUE(QDir(dir.path()).mkpath("piece/plain"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("elsewhere"));
    makeSymLink(at("elsewhere"), at("piece/linked"));
    writeFile(at("piece/file"), "x");
    // Held open by path; the folders below are opened relative to it.
    const OpenFolder piece(at("piece"));
    ASSERT_TRUE(piece.isOpen());
    struct Case {
        QString name;
        OpenFolder::Missing missing;
        int error; // 0: opens
    };
    // Only a plain folder that exists, or one made because Missing::create allows it, opens. A
    // link or a file is ENOTDIR, and any name using .. is EINVAL.
    const Case cases[] = {
        {"plain", OpenFolder::Missing::fail, 0},        {"made", OpenFolder::Missing::create, 0},
        {"absent", OpenFolder::Missing::fail, ENOENT},  {"linked", OpenFolder::Missing::create, ENOTDIR},
        {"file", OpenFolder::Missing::create, ENOTDIR}, {"plain/..", OpenFolder::Missing::fail, EINVAL},
        {"..", OpenFolder::Missing::fail, EINVAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const OpenFolder inside(piece, c.name, c.missing);
        EXPECT_EQ(inside.isOpen(), c.error == 0);
        EXPECT_EQ(inside.openError(), c.error);
        // holds is true only when the held folder is still the one at that name.
        EXPECT_EQ(piece.holds(c.name, inside), c.error == 0);
    }
    // Nothing was made through the link.
    EXPECT_EQ(entries(at("elsewhere")), QStringList());
    EXPECT_TRUE(isDirectoryNoFollow(at("piece/made")));

    // plain is opened before its path is changed.
    const OpenFolder plain(piece, "plain");
    writeFile(at("source.png"), "image");
    // From here on, the name plain leads through a link elsewhere, while the held folder goes on
    // as plain-moved.
    ASSERT_TRUE(QDir(dir.path()).rename("piece/plain", "piece/plain-moved"));
    makeSymLink(at("elsewhere"), at("piece/plain"));
    EXPECT_FALSE(piece.holds("plain", plain));
    // The copy goes into the held folder itself, now plain-moved, not through the link.
    EXPECT_EQ(copyUnique(at("source.png"), plain, "img", "png"), "img.png");
    EXPECT_EQ(entries(at("piece/plain-moved")), QStringList{"img.png"});
    EXPECT_EQ(entries(at("elsewhere")), QStringList());
    EXPECT_TRUE(plain.removeFile("img.png"));
    EXPECT_EQ(entries(at("piece/plain-moved")), QStringList());
}

// A folder opened with the identity it is expected to have is that folder or
// nothing: another folder at its path (made there after the look), a link or
// nothing there leaves it closed. The switch between the check and the
// write runs only for the folder that passed. Without birth times (the test
// switch stands for such a file system) the device and inode decide.
TEST(FsOpenFolder, AFolderOpenedWithItsIdentityIsThatFolderOrNone)
{
    QTemporaryDir dir;
    const auto at = [&](const QString &name) { return dir.path() + "/" + name; };
    ASSERT_TRUE(QDir(dir.path()).mkpath("piece"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("other"));
    const std::optional<FolderIdentity> piece = folderIdentity(at("piece"));
    const std::optional<FolderIdentity> other = folderIdentity(at("other"));
    ASSERT_TRUE(piece && other);
    EXPECT_FALSE(sameFolder(*piece, *other));
    // Only a real folder, reached without following a link, has an identity.
    EXPECT_EQ(folderIdentity(at("missing")), std::nullopt);
    writeFile(at("file"), "x");
    EXPECT_EQ(folderIdentity(at("file")), std::nullopt);
    makeSymLink(at("piece"), at("linked"));
    EXPECT_EQ(folderIdentity(at("linked")), std::nullopt);

    // static, so the lambda can reach it without a capture.
    static QStringList held;
    held.clear();
    detail::setFolderHeldHook([](const QString &folder) { held << folder; });
    struct Case {
        QString path;
        std::optional<FolderIdentity> expected;
        int error; // 0: open
    };
    // Asked for piece's identity, other opens but is another folder, giving ESTALE. With no
    // expected identity, whatever folder is there opens.
    const Case cases[] = {
        {at("piece"), piece, 0},        {at("other"), piece, ESTALE},   {at("linked"), piece, ENOTDIR},
        {at("missing"), piece, ENOENT}, {at("other"), std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        held.clear();
        const OpenFolder folder(c.path, c.expected);
        EXPECT_EQ(folder.openError(), c.error);
        EXPECT_EQ(folder.isOpen(), c.error == 0);
        // The held hook runs exactly once, and only for a folder that opened.
        EXPECT_EQ(held, c.error == 0 ? QStringList{c.path} : QStringList());
        if (c.error == 0) {
            EXPECT_EQ(folder.identity(), folderIdentity(c.path));
        }
    }
    detail::setFolderHeldHook(nullptr);

    // Without birth times, and a known identity with one against a folder
    // that reports none: the device and inode decide.
    {
        const testsupport::BirthTimesHidden hidden;
        const std::optional<FolderIdentity> unborn = folderIdentity(at("piece"));
        ASSERT_TRUE(unborn);
        EXPECT_EQ(unborn->birthNs, std::nullopt);
        EXPECT_EQ(OpenFolder(at("piece"), *unborn).identity(), unborn);
        // A known identity with a birth time still matches one without it, by device and inode.
        EXPECT_TRUE(OpenFolder(at("piece"), piece).isOpen());
        EXPECT_FALSE(OpenFolder(at("other"), unborn).isOpen());
    }
    // Only where birth times are reported: a birth time 1 ns off alone marks another folder.
    if (piece->birthNs) {
        FolderIdentity reborn = *piece;
        *reborn.birthNs += 1;
        EXPECT_FALSE(sameFolder(reborn, *piece));
        EXPECT_EQ(OpenFolder(at("piece"), reborn).openError(), ESTALE);
    }
}

// A folder several names below one held open is reached without a link on
// the way, by the kernel's confined lookup and, without it, name by name.
TEST(FsOpenFolder, AFolderSeveralNamesDownIsReachedWithoutLinks)
{
    for (const bool perName : {false, true}) {
        SCOPED_TRACE(perName ? "name by name" : "confined lookup");
        // Forces name-by-name opening in place of the kernel's confined lookup; reset after the
        // loop.
        detail::setPerNameOpening(perName);
        QTemporaryDir dir;
        const auto at = [&](const QString &name) { return dir.path() + "/" + name; };
        ASSERT_TRUE(QDir(dir.path()).mkpath("home/projects/p/piece"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("elsewhere/piece"));
        makeSymLink(at("elsewhere"), at("home/projects/linked"));
        const OpenFolder root(at("home/projects"));
        struct Case {
            QString relative;
            OpenFolder::Missing missing;
            bool opens;
        };
        // Links, .. and empty parts between slashes are refused on both roads. Missing::create
        // makes only the last name, so missing/piece fails and missing is not made.
        const Case cases[] = {
            {"p/piece", OpenFolder::Missing::fail, true},          {"p/made", OpenFolder::Missing::create, true},
            {"linked/piece", OpenFolder::Missing::fail, false},    {"linked/new", OpenFolder::Missing::create, false},
            {"p/../p/piece", OpenFolder::Missing::fail, false},    {"p//piece", OpenFolder::Missing::fail, false},
            {"missing/piece", OpenFolder::Missing::create, false},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.relative.toStdString());
            const OpenFolder folder(root, c.relative, c.missing);
            EXPECT_EQ(folder.isOpen(), c.opens);
            EXPECT_EQ(folder.openError() == 0, c.opens);
        }
        // The folder reached by the relative path has the same identity as the one found by its
        // full path.
        EXPECT_EQ(OpenFolder(root, "p/piece").identity(), folderIdentity(at("home/projects/p/piece")));
        EXPECT_TRUE(isDirectoryNoFollow(at("home/projects/p/made")));
        EXPECT_EQ(entries(at("elsewhere")), QStringList{"piece"});
        EXPECT_FALSE(existsNoFollow(at("home/projects/missing")));
    }
    detail::setPerNameOpening(false);
}

// Writes into a folder held open land in that very folder after its path has
// been given to another folder or to a link: a whole file, a guarded
// replacement (with and without the exchange) and a create-only name.
TEST(FsOpenFolder, WritesIntoAFolderHeldOpenStayInIt)
{
    for (const bool fallback : {false, true}) {
        SCOPED_TRACE(fallback ? "without the exchange" : "with the exchange");
        detail::setForceRenameFallback(fallback);
        for (const bool link : {false, true}) {
            SCOPED_TRACE(link ? "a link put at its path" : "another folder put at its path");
            QTemporaryDir dir;
            const auto at = [&](const QString &name) { return dir.path() + "/" + name; };
            // writeFile here also makes the folder the file goes in.
            writeFile(at("piece/post.md"), "mine");
            writeFile(at("other/post.md"), "theirs");
            const OpenFolder piece(at("piece"), folderIdentity(at("piece")));
            ASSERT_TRUE(piece.isOpen());
            // The stamp is read through the held folder.
            const std::optional<FileStamp> read = piece.entryStamp("post.md");
            ASSERT_TRUE(read);
            // From here on, the path piece leads to another folder or a link.
            ASSERT_TRUE(QDir(dir.path()).rename("piece", "moved"));
            if (link)
                makeSymLink(at("other"), at("piece"));
            else
                ASSERT_TRUE(QDir(dir.path()).rename("other", "piece"));

            EXPECT_EQ(replaceIfUnchanged(piece, "post.md", "mine, saved", read, std::nullopt), Replace::done);
            atomicWrite(piece, ".pennora-state.json", "{}");
            EXPECT_EQ(writeUnique(piece, "note", "md", "kept"), "note.md");
            // Names given relative to a held folder are single names, so a slash gives EINVAL.
            EXPECT_EQ(errorOf([&] { atomicWrite(piece, "sub/file", "x"); }), EINVAL);
            EXPECT_EQ(readFile(at("moved/post.md")), "mine, saved");
            EXPECT_EQ(entries(at("moved")), (QStringList{".pennora-state.json", "note.md", "post.md"}));
            // What now lies at the old path is untouched.
            EXPECT_EQ(readFile(at(link ? "other/post.md" : "piece/post.md")), "theirs");
            EXPECT_EQ(entries(at(link ? "other" : "piece")), QStringList{"post.md"});
        }
    }
    detail::setForceRenameFallback(false);
}

TEST(FsCopyUnique, AFailedReadLeavesNoTemp)
{
    QTemporaryDir dir;
    const auto at = [&](const QString &name) { return dir.path() + "/" + name; };
    ASSERT_TRUE(QDir(dir.path()).mkdir("assets"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));
    ASSERT_EQ(::mkfifo(local(at("pipe.png")).constData(), 0600), 0);
    writeFile(at("real.png"), "real");
    makeSymLink(at("real.png"), at("link.png"));
    struct Case {
        QString source;
        int code;
        bool tempMade; // the failure comes after the temp exists
    };
    // Only a regular file not reached through a link is read. Folders and pipes give EINVAL, a
    // link gives ELOOP, a missing source gives ENOENT, and all of these fail before any temp
    // exists.
    const Case cases[] = {
        {at("folder.png"), EINVAL, false},
        {at("pipe.png"), EINVAL, false},
        {at("link.png"), ELOOP, false},
        {at("missing.png"), ENOENT, false},
        // Opens as a regular file; its first read fails (EIO at address 0).
        {QStringLiteral("/proc/self/mem"), EIO, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        const HookGuard hook(recordTemp);
        EXPECT_EQ(errorOf([&] { copyUnique(c.source, at("assets"), "img", "png"); }), c.code);
        // A temp is made only where the read fails during the copy, and the empty listing shows it
        // was removed.
        EXPECT_EQ(!g_tempSeen.path.isEmpty(), c.tempMade);
        EXPECT_EQ(entries(at("assets")), QStringList());
    }
}

// Processes racing for the same name all keep their data under distinct names.
TEST_P(FsNoReplace, RacingProcessesNeverOverwriteEachOther)
{
    constexpr int kRounds = 50;
    constexpr int kWriters = 4;
    for (int round = 0; round < kRounds; ++round) {
        const QString folder = at("round" + QString::number(round));
        ASSERT_TRUE(QDir().mkpath(folder));
        // A shared start pipe: every child blocks reading it until the last write end closes and
        // the read sees end of file.
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        pid_t pids[kWriters];
        int results[kWriters];
        for (int w = 0; w < kWriters; ++w) {
            int result[2];
            ASSERT_EQ(::pipe(result), 0);
            pids[w] = ::fork();
            ASSERT_GE(pids[w], 0);
            if (pids[w] == 0) {
                ::close(go[1]);
                ::close(result[0]);
                char c;
                // Retries only on EINTR; end of file lets the writer go.
                while (::read(go[0], &c, 1) < 0 && errno == EINTR) {}
                int code = 0;
                try {
                    const QByteArray name =
                        writeUnique(folder, "card", "md", "writer " + QByteArray::number(w)).toUtf8();
                    // The chosen name goes back through the result pipe. Exit code 1 means a short
                    // write and 2 means an exception.
                    code = ::write(result[1], name.constData(), name.size()) == name.size() ? 0 : 1;
                } catch (...) {
                    code = 2;
                }
                ::_exit(code);
            }
            ::close(result[1]);
            results[w] = result[0];
        }
        // Closing the pipe releases every writer at once.
        ::close(go[0]);
        ::close(go[1]);

        QSet<QString> names;
        for (int w = 0; w < kWriters; ++w) {
            QByteArray name;
            char buf[256];
            ssize_t n;
            // Reads until end of file, which comes once the child has exited and its write end is
            // closed.
            while ((n = ::read(results[w], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
                if (n > 0)
                    name.append(buf, n);
            ::close(results[w]);
            int status = 0;
            ASSERT_EQ(::waitpid(pids[w], &status, 0), pids[w]);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << w;
            EXPECT_EQ(readFile(folder + "/" + QString::fromUtf8(name)), "writer " + QByteArray::number(w))
                << "round " << round;
            names.insert(QString::fromUtf8(name));
        }
        // Four writers racing for one base name end up with exactly the first four names, each
        // holding its own data.
        const QSet<QString> expected{"card.md", "card-2.md", "card-3.md", "card-4.md"};
        ASSERT_EQ(names, expected) << "round " << round;
        ASSERT_EQ(entries(folder).size(), kWriters) << "round " << round;
    }
}

// ---- reads of side files ----

TEST(FsReadRegularFile, ReadsUpToTheCap)
{
    QTemporaryDir dir;
    writeFile(dir.path() + "/ten", "0123456789");
    writeFile(dir.path() + "/empty", "");
    EXPECT_EQ(readRegularFile(dir.path() + "/ten"), "0123456789");
    // A cap equal to the size is allowed.
    EXPECT_EQ(readRegularFile(dir.path() + "/ten", 10), "0123456789");
    EXPECT_EQ(readRegularFile(dir.path() + "/empty", 0), QByteArray());
    // The largest cap means no cap.
    EXPECT_EQ(readRegularFile(dir.path() + "/ten", std::numeric_limits<qint64>::max()), "0123456789");
}

// A reader of many files leaves one whose bytes are on disk (asking for them
// to be read in) and reads it later; one in memory reads as ever.
TEST(FsReadRegularFile, WithoutWaitingForTheDiskAFileOnDiskIsReadInAhead)
{
    QTemporaryDir dir(testsupport::tempHome() + "/ahead-XXXXXX");
    const QByteArray text = QByteArray("line of prose\n").repeated(20000);
    writeFile(dir.path() + "/in memory", "0123456789");
    writeFile(dir.path() + "/on disk", text);
    const OpenFolder folder(dir.path());
    QByteArray into;
    FileStamp stamp;
    // A small file just written is in memory, so it reads at once, along with the stamp of the
    // file read.
    ASSERT_TRUE(folder.readRegularFileIfCached("in memory", into, kDefaultReadCap, &stamp));
    EXPECT_EQ(into, "0123456789");
    EXPECT_EQ(stamp, folder.regularFileStamp("in memory"));

    // If the bytes cannot be dropped from memory, the test is skipped.
    if (!testsupport::dropFromMemory(dir.path() + "/on disk"))
        GTEST_SKIP() << "this file system keeps its files in memory";
    // Once dropped from memory, the first try answers false instead of waiting.
    EXPECT_FALSE(folder.readRegularFileIfCached("on disk", into));
    // Asked for, the bytes come in without a reader waiting; then they read
    // whole, as a waiting read gives them.
    QElapsedTimer waited;
    waited.start();
    // Polls every millisecond for up to 20 s, until the read-in lets a read that does not wait
    // succeed.
    while (!folder.readRegularFileIfCached("on disk", into, kDefaultReadCap, &stamp) && waited.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(into, text);
    EXPECT_EQ(stamp, folder.regularFileStamp("on disk"));
    EXPECT_EQ(folder.readRegularFile("on disk"), text);
    // What fails to open fails as a waiting read does.
    EXPECT_EQ(errorOf([&] { folder.readRegularFileIfCached("missing", into); }), ENOENT);
}

// A file system that cannot tell what is in memory (tmpfs answers such a
// read EOPNOTSUPP) has its files read at once.
TEST(FsReadRegularFile, WithoutWaitingWhereNothingCanTellTheFileIsReadAtOnce)
{
    if (!QFileInfo(QStringLiteral("/dev/shm")).isDir())
        GTEST_SKIP() << "no /dev/shm here";
    QTemporaryDir dir(QStringLiteral("/dev/shm/pennora-ahead-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.path() + "/text", "in memory only");
    QByteArray into;
    // The folder is held only for this one call.
    EXPECT_TRUE(OpenFolder(dir.path()).readRegularFileIfCached("text", into));
    EXPECT_EQ(into, "in memory only");
}

TEST(FsReadRegularFile, RefusesEverythingButASmallRegularFile)
{
    QTemporaryDir dir;
    writeFile(dir.path() + "/ten", "0123456789");
    makeSymLink(dir.path() + "/ten", dir.path() + "/link");
    ASSERT_EQ(::mkfifo(local(dir.path() + "/fifo").constData(), 0600), 0);
    QDir(dir.path()).mkdir("folder");
    struct Case {
        QString path;
        qint64 cap;
        int code;
    };
    // A cap one below the size gives EFBIG. Pipes, devices and folders give EINVAL, a link gives
    // ELOOP, and a missing file gives ENOENT.
    const Case cases[] = {
        {dir.path() + "/ten", 9, EFBIG},
        {dir.path() + "/link", kDefaultReadCap, ELOOP},
        {dir.path() + "/fifo", kDefaultReadCap, EINVAL}, // must not wait for a writer
        {QStringLiteral("/dev/null"), kDefaultReadCap, EINVAL},
        {dir.path() + "/folder", kDefaultReadCap, EINVAL},
        {dir.path() + "/missing", kDefaultReadCap, ENOENT},
        // Reports size 0 yet has content: the cap holds while reading too.
        {QStringLiteral("/proc/self/status"), 16, EFBIG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(errorOf([&] { readRegularFile(c.path, c.cap); }), c.code);
    }
    // Under the default cap the same file reads.
    EXPECT_TRUE(readRegularFile(QStringLiteral("/proc/self/status")).startsWith("Name:"));
}

// ---- lstat-based tests ----

TEST(FsNoFollow, KindsOfPath)
{
    QTemporaryDir dir;
    const auto p = [&](const char *name) { return dir.path() + "/" + name; };
    writeFile(p("file"), "x");
    QDir(dir.path()).mkdir("folder");
    makeSymLink(p("file"), p("linkToFile"));
    makeSymLink(p("folder"), p("linkToFolder"));
    makeSymLink(p("missing"), p("dangling"));
    struct Case {
        const char *name;
        bool link, exists, folder, regular;
    };
    // Links count as existing even when dangling, and are never a folder or a regular file, since
    // nothing is followed.
    const Case cases[] = {
        {"file", false, true, false, true},       {"folder", false, true, true, false},
        {"linkToFile", true, true, false, false}, {"linkToFolder", true, true, false, false},
        {"dangling", true, true, false, false},   {"missing", false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSymLink(p(c.name)), c.link);
        EXPECT_EQ(existsNoFollow(p(c.name)), c.exists);
        EXPECT_EQ(isDirectoryNoFollow(p(c.name)), c.folder);
        EXPECT_EQ(isRegularFileNoFollow(p(c.name)), c.regular);
    }
}

TEST(FsRemoveTree, RemovesLinksButNeverWhatTheyPointTo)
{
    QTemporaryDir dir;
    const auto p = [&](const QString &name) { return dir.path() + "/" + name; };
    QDir(dir.path()).mkpath("outside/kept");
    writeFile(p("outside/kept/file"), "x");
    struct Case {
        const char *removed; // as handed to removeTree
        const char *gone;    // what must be gone afterwards
    };
    const Case cases[] = {
        {"tree", "tree"},  // a folder holding a link to the outside
        {"link", "link"},  // a link to a folder
        {"link/", "link"}, // the same, named with a trailing slash
        {"tree/", "tree"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.removed);
        QDir(dir.path()).mkpath("tree/inner");
        makeSymLink(p("outside"), p("tree/inner/out"));
        // A case that removed only the tree leaves the link, so the link is made only when it is
        // missing.
        if (!isSymLink(p("link")))
            makeSymLink(p("outside"), p("link"));
        EXPECT_TRUE(removeTree(p(c.removed)));
        EXPECT_FALSE(existsNoFollow(p(c.gone)));
        // What the links point at survives every case.
        EXPECT_EQ(readFile(p("outside/kept/file")), "x");
        // The tree is removed each time, so the next case builds it fresh.
        QDir(p("tree")).removeRecursively();
    }
}

TEST(FsListFolder, TheQuietListingAnswersNoneWithTheReason)
{
    QTemporaryDir dir;
    // Opening write-only creates an empty hidden file.
    QFile(dir.filePath(".hidden")).open(QIODevice::WriteOnly);
    QDir(dir.path()).mkdir("sub");
    // value_or puts in a marker that fails the comparison if the listing failed.
    QStringList names = tryListFolder(dir.path()).value_or(QStringList{"unlisted"});
    names.sort();
    EXPECT_EQ(names, QStringList({".hidden", "sub"}));

    int code = 0;
    // The reason comes back as an errno through the out parameter.
    EXPECT_EQ(tryListFolder(dir.filePath("missing"), &code), std::nullopt);
    EXPECT_EQ(code, ENOENT);
    EXPECT_EQ(tryListFolder(dir.filePath(".hidden"), &code), std::nullopt);
    EXPECT_EQ(code, ENOTDIR);
    // listFolder throws where tryListFolder answers none.
    EXPECT_THROW(listFolder(dir.filePath("missing")), FileError);
}

TEST(FsListFolder, EntriesAndTheirKindsByPathAndFromTheFolderHeld)
{
    // More entries than one read of the folder hands over.
    QTemporaryDir dir;
    const QString root = dir.path();
    makePath(root + "/sub");
    atomicWrite(root + "/file", "x");
    makeSymLink(root + "/sub", root + "/link");
    QStringList expected = {"file", "link", "sub"};
    // 700 names of about 48 bytes each make the listing span several reads.
    for (int i = 0; i < 700; ++i) {
        const QString name = QString("a-rather-long-piece-name-to-fill-the-listing-%1").arg(i);
        makePath(root + "/" + name);
        expected.append(name);
    }
    expected.sort();
    const auto kinds = [](const std::optional<QList<FolderEntry>> &entries) {
        QMap<QString, FolderEntry::Kind> byName;
        for (const FolderEntry &entry : entries.value_or(QList<FolderEntry>{}))
            byName.insert(entry.name, entry.kind);
        return byName;
    };
    const OpenFolder held(root);
    for (const auto &listed : {kinds(tryListFolderEntries(root)), kinds(held.listEntries())}) {
        EXPECT_EQ(listed.keys(), expected);
        EXPECT_EQ(listed.value("sub"), FolderEntry::Kind::directory);
        // A regular file lists as other: kinds only tell folders and links apart from everything
        // else.
        EXPECT_EQ(listed.value("file"), FolderEntry::Kind::other);
        EXPECT_EQ(listed.value("link"), FolderEntry::Kind::symLink);
    }
    // The folder held lists from its start each time.
    EXPECT_EQ(kinds(held.listEntries()).keys(), expected);
    EXPECT_EQ(tryListFolderEntries(root + "/missing"), std::nullopt);
    // Opening a missing folder does not throw; its listing answers none.
    EXPECT_EQ(OpenFolder(root + "/missing").listEntries(), std::nullopt);
}

TEST(FsWriteAll, FillsAPipeInShortWritesAndReportsAClosedReader)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // More than a pipe holds: the writer must loop while a reader drains.
    const QByteArray data(256 * 1024, 'x');
    QByteArray read;
    // The reader drains the pipe until end of file, which comes when the write end is closed
    // below.
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            read.append(buffer, n);
    });
    EXPECT_TRUE(writeAll(fds[1], data));
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(read, data);

    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    ::signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(writeAll(fds[1], "lost"));
    // errno is left as the failed write set it.
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

TEST(FsMakePath, CreatesMissingParentsAndReportsWhatStandsInTheWay)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    makePath(root + "/a/b/c");
    EXPECT_TRUE(isDirectoryNoFollow(root + "/a/b/c"));
    makePath(root + "/a/b/c"); // already there
    // makeFolder accepts a folder that is already there as well.
    makeFolder(root + "/a/b/c");
    makeFolder(root + "/a/d");
    EXPECT_TRUE(isDirectoryNoFollow(root + "/a/d"));

    atomicWrite(root + "/file", "x");
    // single picks makeFolder, which makes no parents, so missing/below gives ENOENT; makePath
    // meets the file on its way and gives ENOTDIR.
    const struct {
        QString path;
        int code;
        bool single;
    } cases[] = {
        {root + "/file", ENOTDIR, true},
        {root + "/file", ENOTDIR, false},
        {root + "/file/below", ENOTDIR, false},
        {root + "/missing/below", ENOENT, true},
    };
    for (const auto &c : cases) {
        try {
            c.single ? makeFolder(c.path) : makePath(c.path);
            // Reached only when no error was thrown.
            ADD_FAILURE() << c.path.toStdString();
        } catch (const FileError &e) {
            EXPECT_EQ(e.code(), c.code) << c.path.toStdString();
        }
    }
    // The failed single call left no parent behind.
    EXPECT_FALSE(existsNoFollow(root + "/missing"));
}

TEST(FsListFolder, NamesEveryEntryButDotsAndFailsLoudly)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    makePath(root + "/sub");
    atomicWrite(root + "/.hidden", "x");
    atomicWrite(root + "/file", "x");
    QStringList names = listFolder(root);
    names.sort();
    EXPECT_EQ(names, QStringList({".hidden", "file", "sub"}));
    // An empty folder lists as empty, with no dot entries.
    EXPECT_TRUE(listFolder(root + "/sub").isEmpty());
    for (const QString &bad : {root + "/missing", root + "/file"}) {
        try {
            listFolder(bad);
            ADD_FAILURE() << bad.toStdString();
        } catch (const FileError &e) {
            // Either code is accepted for either bad path.
            EXPECT_TRUE(e.code() == ENOENT || e.code() == ENOTDIR) << e.code();
        }
    }
}

#pragma once
// Shared by every test: readable failure output for Qt strings, and the small
// file helpers the tests use on top of their temporary folders.

#include <QByteArray>
#include <QEvent>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QObject;

#include <functional>
#include <iosfwd>
#include <optional>
#include <sys/types.h>

// GoogleTest prints values through an unqualified PrintTo, found by
// argument-dependent lookup in the namespace of QString and QByteArray (the
// global one); without these a failing EXPECT_EQ shows raw bytes. Every test
// includes this header (directly or through its fixture header), so that no
// two tests print a type differently.
void PrintTo(const QString &text, std::ostream *os);
void PrintTo(const QByteArray &bytes, std::ostream *os);

namespace testsupport {

// Writes bytes to path, creating its folder first, and answers the path.
// Throws std::runtime_error naming the path when that fails, which fails the
// running test.
QString writeFile(const QString &path, const QByteArray &bytes);

// Dates the file (or each regular file under a folder) a second of its own
// in the past, none used twice in a run: a scan that counts what its cache
// answers can then tell every later write, also on a file system that keeps
// whole seconds (where a file written and read in one second is read again).
void settle(const QString &path);

// The file's bytes, or "<unreadable>" so that a missing file never compares
// equal to an empty one.
QByteArray readFile(const QString &path);
QString readText(const QString &path);

// Writes the file's bytes to disk and drops them from memory, as the system
// does under memory pressure or long after the last read. False when they
// are still in memory after all (a file system held in memory) or the file
// is empty.
bool dropFromMemory(const QString &path);

// Every entry of a folder by name, hidden ones (temporary files) included.
QStringList entries(const QString &folder);

// Every folder below home holding a post.md, relative to home, sorted.
QStringList pieceFolders(const QString &home);

// The permission bits of path itself (a link is not followed), 0 when it is
// missing.
mode_t modeOf(const QString &path);

// Runs the event loop until condition holds or limitMs passes; answers
// whether it held.
bool spinUntil(const std::function<bool()> &condition, int limitMs = 20000);

// The limit for work that takes tens of seconds under the sanitizers on a
// loaded machine, past spinUntil's 20 s: a whole provisioning (the engine's
// command-line tool started a dozen times), the layout of a long piece in
// steps. Only a hang fails.
constexpr int kSlowWorkLimitMs = 180000;

// Runs the event loop until done() holds, looking again each time object
// has received an event of type (a hide, a close): a wait on the event
// itself, however long a busy machine takes to send it. limitMs only guards
// against a hang. False when it passed, or object went, first.
bool waitForEvent(QObject &object, QEvent::Type type, const std::function<bool()> &done,
                  int limitMs = kSlowWorkLimitMs);

// Runs the event loop until everything posted to this thread before the call
// has run (what that posts in turn may still wait).
void drainPosted();

// The inotify watches the kernel holds for this process, over all its
// inotify descriptors (read from /proc/self/fdinfo).
int inotifyWatches();

// Whether no process of this id exists any more (a zombie still counts as
// existing: it has not been reaped).
bool processGone(qint64 pid);

// Whether a process's standard error says LeakSanitizer's own tracer crashed
// while it stopped the threads at exit (now and then it does: a fault of the
// sanitizer runtime, no leak), which changes the exit status: then only the
// leak check is missing.
bool leakCheckerCrashed(const QByteArray &standardError);

// Runs this test binary again for the one test named ("Suite.Name") in a
// process namespace of its own, where /proc shows only its processes (for
// tests that look at every process of the user, which the stand-ins of other
// programs would otherwise join), and answers its exit status. Nothing when
// this process is that run already, or where namespaces are not permitted:
// the caller then runs the test itself.
std::optional<int> runInOwnPidNamespace(const QString &testName);

// While it lives, folder identities carry no birth time, as on a file system
// that reports none (sshfs, NFS, many FUSE mounts, ext4 with small inodes).
class BirthTimesHidden {
public:
    explicit BirthTimesHidden(bool hidden = true);
    ~BirthTimesHidden();
    BirthTimesHidden(const BirthTimesHidden &) = delete;
    BirthTimesHidden &operator=(const BirthTimesHidden &) = delete;
};

// Whether folders made in this process's temporary folder report a birth
// time (false where the file system has none, or while BirthTimesHidden
// lives).
bool birthTimesReported();

// Another program moves the folder at path to movedTo and puts in its place
// the folder at taker (moved there) or, with link, a symbolic link to taker.
// False when a step failed.
bool replaceFolder(const QString &path, const QString &movedTo, const QString &taker, bool link);

// Another program makes the folder at path again (a restore from a backup,
// a sync that deletes it and makes it again): everything in it is copied
// out, the folder moved to aside and the copy moved to path (another
// folder, so another identity), then aside removed. aside lies outside the
// Home. False when a step failed.
bool makeFolderAgain(const QString &path, const QString &aside);

// Another program exchanges the folders at a and b in one step
// (renameat2 RENAME_EXCHANGE), as a sync client renaming back and forth
// may. False when that failed.
bool exchangeFolders(const QString &a, const QString &b);

// Another program rewrites the file at path in place (truncate, write) with
// data of the same size, and sets its modification time back: the whole
// stamp (device, inode, time, size) a save within one second leaves where
// times are whole seconds. False when a step failed or the size differs.
bool saveInPlaceKeepingStamp(const QString &path, const QByteArray &data);

// While it lives, another program saves the file at path in place with data
// around the next replacement of it (fs::replaceIfUnchanged): it opens the
// file for writing once the replacement has checked it (found it unchanged
// and held open for writing by no one), before the file is exchanged or
// moved aside, and truncates and writes once the replacement
// has flushed its folder, after it compared the file that came out. Then it
// closes the file, keeps it open until the end, or (writeNothing) closes it
// having written nothing. One file at a time: the switches are plain
// functions, run on whichever thread writes.
class SaveIntoTheFileThatCameOut {
public:
    enum class Then { close, holdOpen, writeNothing };
    SaveIntoTheFileThatCameOut(const QString &path, const QByteArray &data, Then then = Then::close);
    ~SaveIntoTheFileThatCameOut();
    SaveIntoTheFileThatCameOut(const SaveIntoTheFileThatCameOut &) = delete;
    SaveIntoTheFileThatCameOut &operator=(const SaveIntoTheFileThatCameOut &) = delete;
    // Whether it opened the file, and whether its turn to write came.
    bool opened() const;
    bool done() const;
};

// While it lives, two other programs save the file at path around the next
// replacement of it (fs::replaceIfUnchanged), so that the replacement's own
// file, once it has had the name, is put back out of it while a third
// program holds it open: first saves first in place (opened after the
// check: on the exchange path right away, so that the file that comes out
// is not the one read; where the file system cannot exchange, once the
// replacement has published, into the file moved aside), and the second
// opens the file at path right after the replacement's file took the name.
// It then writes second into it when the put-back has flushed the folder,
// closing or holding it, or writes nothing and closes (writeNothing), or
// writes only when writeNow is called (afterwards, holding it till then),
// or writes and closes at once, before the put-back (writeAtOnce).
class SaveIntoOurFileWhileItHadTheName {
public:
    enum class Then { close, holdOpen, writeNothing, writeLater, writeAtOnce };
    SaveIntoOurFileWhileItHadTheName(const QString &path, const QByteArray &first, const QByteArray &second, Then then,
                                     bool movedAside);
    ~SaveIntoOurFileWhileItHadTheName();
    SaveIntoOurFileWhileItHadTheName(const SaveIntoOurFileWhileItHadTheName &) = delete;
    SaveIntoOurFileWhileItHadTheName &operator=(const SaveIntoOurFileWhileItHadTheName &) = delete;
    // Whether the second program opened the file, and whether its turn to
    // write (or close) came.
    bool opened() const;
    bool done() const;
    // writeLater: writes second now into the file it holds, and closes it.
    bool writeNow();
};

// While it lives, the folder at path has mode 000 and the calling thread
// cannot open it, as a folder of another user: also as root, whose
// overriding of permissions this thread sets aside meanwhile (other threads
// keep theirs). The mode and the thread's rights are given back at the end.
class FolderClosed {
public:
    explicit FolderClosed(const QString &path);
    ~FolderClosed();
    FolderClosed(const FolderClosed &) = delete;
    FolderClosed &operator=(const FolderClosed &) = delete;
    // Whether the folder is closed to this thread now.
    bool closed() const;

private:
    QString m_path;
    mode_t m_mode = 0;
    bool m_rightsSetAside = false;
};

// Runs action once, from the first folder that passes its identity check on
// being held open for a read or write (foundation::fs's switch between the
// check and the write), with that folder's path.
class WhenFolderHeld {
public:
    explicit WhenFolderHeld(std::function<void(const QString &folder)> action);
    ~WhenFolderHeld();
    WhenFolderHeld(const WhenFolderHeld &) = delete;
    WhenFolderHeld &operator=(const WhenFolderHeld &) = delete;
    // Whether it has run.
    bool ran() const;
};

} // namespace testsupport

// The guarded replace: a file another program may save at any moment is
// replaced only while it is still the file read (the exchange, or the move
// aside where the file system cannot exchange), a save that landed
// meanwhile is put back, and the file that came out gets a last look before
// it is removed.

#include "fs.h"

#include "dates.h"
#include "fsinternal.h"

#include <QDateTime>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace foundation::fs {
using namespace internal;
namespace {

// Returns 0 or the errno of renameat2(RENAME_EXCHANGE); ENOSYS when forced off.
int exchangeNames(int dirFd, const QByteArray &a, const QByteArray &b)
{
    if (renameFallbackForced())
        return ENOSYS;
    if (::renameat2(dirFd, a.constData(), dirFd, b.constData(), RENAME_EXCHANGE) == 0)
        return 0;
    return errno;
}

constexpr int kPutBackRounds = 16;

// Whether the regular file open at fd holds exactly bytes, read from its
// start. False when it cannot be read.
bool fileHoldsBytes(int fd, QByteArrayView bytes)
{
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    qint64 at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, chunk.data(), size_t(chunk.size()), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return at == bytes.size();
        if (at + n > bytes.size() || std::memcmp(chunk.constData(), bytes.data() + at, size_t(n)) != 0)
            return false;
        at += n;
    }
}

// Whether the regular file name (relative to dirFd) holds exactly bytes:
// where times are whole seconds, a rewrite in place of the same size keeps
// the file's whole stamp, and only its bytes tell it from the file read.
// False when it cannot be read.
bool holdsBytes(int dirFd, const QByteArray &name, QByteArrayView bytes)
{
    Fd fd;
    struct stat st {};
    try {
        const QByteArray none;
        openRegularAt(fd, AtName{dirFd, none, name}, st);
    } catch (const FileError &) {
        return false;
    }
    return qint64(st.st_size) == bytes.size() && fileHoldsBytes(fd.get(), bytes);
}

// Whether the file name (relative to dirFd) is still the version read: its
// stamp, and where the bytes read are known, those bytes.
bool isFileRead(int dirFd, const QByteArray &name, const std::optional<FileStamp> &stamp, const FileStamp &expected,
                const std::optional<QByteArray> &readBytes)
{
    return stamp == expected && (!readBytes || holdsBytes(dirFd, name, *readBytes));
}

// A read lease on a file, taken through a descriptor opened read-only (the
// lease does not own it): the kernel refuses it while any program holds the
// file open for writing, and any open for writing while it is held breaks
// it (the opener waits until it is let go, at the latest when the
// descriptor closes). A refused or broken lease is a writer, on every file
// system. One that cannot be had at all (no support for leases) tells
// nothing: then stamps and bytes are all there is.
class ReadLease {
public:
    enum class Taken { granted, refused, unavailable };
    Taken take(int fd)
    {
        // A break signals the lease's holder, with SIGIO unless told
        // otherwise, and SIGIO ends a process; SIGURG is ignored unless
        // handled.
        if (::fcntl(fd, F_SETSIG, SIGURG) == 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            m_fd = fd;
            return Taken::granted;
        }
        return errno == EAGAIN ? Taken::refused : Taken::unavailable;
    }
    // Whether an open for writing broke it since it was granted.
    bool broken() const { return m_fd >= 0 && ::fcntl(m_fd, F_GETLEASE) != F_RDLCK; }
    // Whether an open for writing breaks it within kRemovalGrace. A program
    // that looked the file up by its old name before it was moved may open
    // it only now, a scheduler's slice or two late on a busy machine; its
    // open waits on the lease, so one seen here writes into a file that is
    // kept. False at once where no lease was granted.
    bool brokenWithinGrace() const
    {
        if (m_fd < 0)
            return false;
        const auto until = std::chrono::steady_clock::now() + kRemovalGrace;
        while (!broken()) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        return true;
    }
    static constexpr std::chrono::milliseconds kRemovalGrace{10};

private:
    int m_fd = -1;
};

std::atomic<detail::CheckedHook> g_checkedHook{nullptr};

enum class Check { unchanged, changed, gone, heldOpen };

// The look at the file read before anything is moved: gone, changed since it
// was read, or held open for writing by another program (its read lease
// refused), which a replacement must leave alone: what that program writes
// later goes into the file it holds, wherever that file is by then. A link
// or a file this process cannot open is known by its entry's stamp alone.
Check checkBeforeTouching(const Place &place, const FileStamp &expected, const std::optional<QByteArray> &readBytes)
{
    const QByteArray target = place.target();
    const Fd fd(::openat(place.dirFd, target.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        const std::optional<FileStamp> stamp = entryStampAt(place.dirFd, target);
        if (!stamp)
            return Check::gone;
        return *stamp == expected ? Check::unchanged : Check::changed;
    }
    ReadLease lease;
    const bool regular = S_ISREG(st.st_mode);
    const bool refused = regular && lease.take(fd.get()) == ReadLease::Taken::refused;
    const auto same = [&] {
        struct stat now {};
        return ::fstat(fd.get(), &now) == 0 && stampOf(now) == expected;
    };
    const bool unchanged =
        same()
        && (!readBytes || (regular && qint64(st.st_size) == readBytes->size() && fileHoldsBytes(fd.get(), *readBytes)))
        && same();
    if (!unchanged)
        return Check::changed;
    return refused || lease.broken() ? Check::heldOpen : Check::unchanged;
}

// Keeps file, a temp of this replacement, beside the target under a name
// the writer sees: "<stem>.conflict-<yyyyMMdd-HHmmss>.<ext>" of the time it
// was last written (-2, -3 ... when taken), as the sweep of a piece folder
// names a leftover that differs. Never replacing anything and never through
// a link, so that a program holding it open goes on writing into the file
// kept. Answers its path; where no such name can be had, the file stays
// under its own, which is answered then.
QString keepBeside(Temp &file, const Place &place)
{
    struct stat st {};
    ::fstatat(file.dirFd, file.path.constData(), &st, AT_SYMLINK_NOFOLLOW);
    const QString name = QFile::decodeName(place.name);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot + 1) : QString();
    const QString stamp =
        dates::localStamp(QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec), QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = fitFileBase(stem + QStringLiteral(".conflict-") + stamp, ext);
    const QByteArray shown = file.shown();
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        const QByteArray kept = place.at(QFile::encodeName(numberedName(base, ext, n)));
        int code = renameNoReplace(file.path, kept, file.dirFd);
        if (renameNoReplaceUnsupported(code)) {
            if (entryStampAt(file.dirFd, kept))
                code = EEXIST;
            else
                code = ::renameat(file.dirFd, file.path.constData(), file.dirFd, kept.constData()) == 0 ? 0 : errno;
        }
        if (code == EEXIST)
            continue;
        if (code != 0)
            break;
        file.published();
        observe(detail::Step::rename, file.shownAt(kept));
        return QFile::decodeName(file.shownAt(kept));
    }
    file.published();
    return QFile::decodeName(shown);
}

// Our file went to target and another save came out under the temp name:
// exchanges them back. Should yet another save have landed on target in the
// meantime (by a rename: another file), it is newer than the one put back
// and takes its place in turn; only our own file (written into meanwhile or
// not: its last look tells), or one a newer save has replaced, is left
// under the temp name.
void putBack(Temp &temp, const QByteArray &target, FileHold &held, const FileStamp &ours,
             const std::optional<FileStamp> &outside)
{
    QList<FileStamp> superseded{ours};
    std::optional<FileStamp> returning = outside;
    for (int round = 0; round < kPutBackRounds; ++round) {
        if (const int code = exchangeNames(temp.dirFd, temp.path, target)) {
            temp.published(); // keeps whatever the temp name holds
            fail(code, temp.shownAt(target), "rename");
        }
        observe(detail::Step::rename, temp.shownAt(target));
        const std::optional<FileStamp> out = held.holdAndStamp(temp.dirFd, temp.path);
        if (!out) {
            temp.published();
            return;
        }
        if (superseded.contains(*out) || (out->device == ours.device && out->inode == ours.inode))
            return;
        if (returning)
            superseded.append(*returning);
        returning = out;
    }
    temp.published();
    qWarning("%s", qUtf8Printable(QStringLiteral("%1 kept beside %2: other saves kept landing while it was put back")
                                      .arg(QFile::decodeName(temp.shown()), QFile::decodeName(temp.shownAt(target)))));
}

// The file read as it was when it came out of the replacement: what its
// last look before it is dropped compares.
struct CameOut {
    struct stat st {};
    bool regular() const { return S_ISREG(st.st_mode); }
};

std::optional<CameOut> cameOut(int dirFd, const QByteArray &name)
{
    CameOut out;
    if (::fstatat(dirFd, name.constData(), &out.st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return out;
}

// The same version of a file: any write, even of the same size within one
// clock tick of the modification time, moves its change time on.
bool sameVersion(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
           && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
           && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The last look at the file read, under the name of temp since it came out,
// right before it is removed: a program that opened it before it came out
// may still write into it, and what it wrote would go with it. A read lease,
// where the file system grants one, tells of writers: it is refused while
// the file is open for writing, and any open for writing breaks it (and
// waits for it to end). Without one, its stamp (change time included) and
// its bytes are compared once more. True when it was removed (or was gone);
// false when it changed or is open for writing, and is kept.
bool dropUnlessWritten(Temp &temp, const CameOut &seen, const std::optional<QByteArray> &readBytes, const Place &place)
{
    // Nobody writes into a link through its own entry.
    if (!seen.regular())
        return true;
    const Fd fd(::openat(temp.dirFd, temp.path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno != ENOENT)
            return false;
        temp.published(); // nothing left there to remove
        return true;
    }
    ReadLease lease;
    if (lease.take(fd.get()) == ReadLease::Taken::refused)
        return false; // open for writing
    const auto unchanged = [&] {
        struct stat st {};
        return ::fstat(fd.get(), &st) == 0 && sameVersion(st, seen.st);
    };
    if (!unchanged() || (readBytes && !fileHoldsBytes(fd.get(), *readBytes)) || !unchanged()
        || lease.brokenWithinGrace())
        return false;
    const QByteArray shown = temp.shown();
    ::unlinkat(temp.dirFd, temp.path.constData(), 0);
    temp.published();
    if (lease.broken()) {
        qWarning("%s", qUtf8Printable(QStringLiteral("%1, the file %2 held until it was replaced, was opened for "
                                                     "writing as it was removed: what is written into it is lost")
                                          .arg(QFile::decodeName(shown), QFile::decodeName(place.shown()))));
    }
    return true;
}

// The last look at our own file, put back out of the target's name, right
// before it is removed: while it had that name another program may have
// opened it, as it opens the target, and written into it, or may write yet.
// Compared with what was written into it (the stamp it was written with
// and the bytes: its change time moved with each exchange) and leased.
// One written into, or open for writing, is kept beside the target where
// the writer sees it (keepBeside), and keptAs answers where. What stands
// under the temp name and is not ours (a save a newer one superseded while
// ours was put back) is left to the temp as before.
void lastLookAtOurs(Temp &temp, const FileStamp &ours, QByteArrayView data, const Place &place, QString *keptAs)
{
    if (temp.path.isEmpty())
        return;
    const Fd fd(::openat(temp.dirFd, temp.path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 && errno == ENOENT) {
        temp.published();
        return;
    }
    bool written = fd.get() < 0 || ::fstat(fd.get(), &st) != 0;
    if (!written && (quint64(st.st_dev) != ours.device || quint64(st.st_ino) != ours.inode))
        return;
    ReadLease lease;
    if (!written) {
        const auto unchanged = [&] {
            struct stat now {};
            return ::fstat(fd.get(), &now) == 0 && stampOf(now) == ours;
        };
        written = lease.take(fd.get()) == ReadLease::Taken::refused || !unchanged() || !fileHoldsBytes(fd.get(), data)
                  || !unchanged() || lease.brokenWithinGrace();
    }
    if (!written) {
        const QByteArray shown = temp.shown();
        ::unlinkat(temp.dirFd, temp.path.constData(), 0);
        temp.published();
        if (lease.broken()) {
            qWarning("%s", qUtf8Printable(QStringLiteral("%1, this save's file that %2 named for a moment, was "
                                                         "opened for writing as it was removed: what is written "
                                                         "into it is lost")
                                              .arg(QFile::decodeName(shown), QFile::decodeName(place.shown()))));
        }
        return;
    }
    const QString kept = keepBeside(temp, place);
    if (keptAs)
        *keptAs = kept;
    qWarning("%s", qUtf8Printable(QStringLiteral("%1 named this save's own file for a moment, and another program "
                                                 "wrote into that file or holds it open for writing: kept as %2")
                                      .arg(QFile::decodeName(place.shown()), kept)));
}

// Moves what target holds to the fresh name aside (both relative to dirFd):
// 0, or the errno.
int moveAside(int dirFd, const QByteArray &target, const QByteArray &aside)
{
    const int code = renameNoReplace(target, aside, dirFd);
    if (!renameNoReplaceUnsupported(code))
        return code;
    // A random name just made up: there is nothing there to replace.
    return ::renameat(dirFd, target.constData(), dirFd, aside.constData()) == 0 ? 0 : errno;
}

// Gives what was moved aside its name back, create-only: a save that took
// the name meanwhile is newer and stays, and the one aside is dropped with
// the temp. It goes back by a rename, never a link, so that it keeps its
// node: a program holding it open writes into post.md, not into a file
// that only had that name (a file system that gives each name a node of
// its own makes a link another file). Where the create-only rename is
// refused, the name is checked free and then renamed to. When nothing
// works, it is kept under the temp name. False when another save had the
// name.
bool putAsideBack(Temp &aside, const QByteArray &target)
{
    const int fd = aside.dirFd;
    int code = renameNoReplace(aside.path, target, fd);
    if (renameNoReplaceUnsupported(code)) {
        if (entryStampAt(fd, target))
            code = EEXIST;
        else
            code = ::renameat(fd, aside.path.constData(), fd, target.constData()) == 0 ? 0 : errno;
    }
    if (code == 0) {
        aside.published();
        observe(detail::Step::rename, aside.shownAt(target));
    } else if (code != EEXIST) {
        aside.published();
        fail(code, aside.shownAt(target), "rename");
    }
    return code == 0;
}

constexpr char kAsideMarker[] = ".aside-";

// The file read, moved aside, was written into since: it is kept where the
// writer sees it, its path in keptAs.
void keepAside(Temp &aside, const Place &place, QString *keptAs)
{
    const QString kept = keepBeside(aside, place);
    if (keptAs)
        *keptAs = kept;
    qWarning("%s", qUtf8Printable(QStringLiteral("%1 was written into while it was set aside, and another save took "
                                                 "its place: kept as %2")
                                      .arg(QFile::decodeName(place.shown()), kept)));
}

// Ours is in place and the file read, aside, was written since: ours is
// moved out again and the one aside put back, create-only; then ours gets
// its last look. Should a save have taken the name from ours meanwhile,
// that newer save goes back instead, and the one aside is kept beside it.
void putAsideOverOurs(Temp &aside, const Place &place, const FileStamp &ours, QByteArrayView data, QString *keptAs)
{
    const QByteArray target = place.target();
    Temp out; // ours, or the newer save, once out of the name
    out.dirFd = place.dirFd;
    out.folder = place.folder;
    const QByteArray outName = place.at(tempName(place.name));
    FileStamp oursThere = ours;
    if (const int code = moveAside(place.dirFd, target, outName)) {
        if (code != ENOENT) {
            aside.published(); // kept beside it, never lost
            fail(code, place.shown(), "rename");
        }
    } else {
        out.path = outName;
        observe(detail::Step::rename, out.shown());
        // Ours is the file written, or one holding its bytes where it went
        // in by a link that the file system made another file of.
        const std::optional<FileStamp> now = entryStampAt(out.dirFd, out.path);
        const bool sameFile = now && now->device == ours.device && now->inode == ours.inode;
        if (!sameFile && !(now && holdsBytes(out.dirFd, out.path, data))) {
            putAsideBack(out, target);
            keepAside(aside, place, keptAs);
            return;
        }
        if (!sameFile)
            oursThere = *now;
    }
    if (!putAsideBack(aside, target))
        keepAside(aside, place, keptAs);
    syncPlaceFolder(place);
    lastLookAtOurs(out, oursThere, data, place, keptAs);
}

// Where the file system cannot exchange two names: the file read is moved
// aside, under a name of its own that no temp with new text has, so no other
// save can land on it unseen, and compared with what was read; ours then
// takes the name create-only, which fails when another save took it
// meanwhile. Either way the other save ends in place. Until ours is in, no
// file has the name: a program opening it without creating sees none, and a
// kill in that moment leaves the text read under the name aside and ours
// under its temp name.
Replace replaceMovingAside(Temp &temp, const Place &place, const FileStamp &expected, const FileStamp &ours,
                           const QByteArray &data, const std::optional<QByteArray> &readBytes, QString *keptAs)
{
    Temp aside; // drops the file read once ours is in place
    aside.dirFd = place.dirFd;
    aside.folder = place.folder;
    const QByteArray target = place.target();
    const QByteArray asideName = place.at(tempName(place.name, kAsideMarker));
    if (const int code = moveAside(place.dirFd, target, asideName)) {
        if (code == ENOENT)
            return Replace::changedMeanwhile; // removed since it was read
        fail(code, place.shown(), "rename");
    }
    aside.path = asideName;
    observe(detail::Step::rename, aside.shown());
    const std::optional<CameOut> seen = cameOut(aside.dirFd, aside.path);
    if (!seen || !isFileRead(aside.dirFd, aside.path, stampOf(seen->st), expected, readBytes)) {
        putAsideBack(aside, target);
        syncPlaceFolder(place);
        return Replace::changedMeanwhile;
    }
    int code = 0;
    try {
        code = publishOnce(temp, target, "rename");
    } catch (...) {
        putAsideBack(aside, target);
        throw;
    }
    syncPlaceFolder(place);
    if (code == EEXIST) {
        // Another save took the name and stays; the file read, written into
        // since, is kept beside it too.
        if (!dropUnlessWritten(aside, *seen, readBytes, place))
            keepAside(aside, place, keptAs);
        return Replace::changedMeanwhile;
    }
    if (dropUnlessWritten(aside, *seen, readBytes, place))
        return Replace::done;
    putAsideOverOurs(aside, place, ours, data, keptAs);
    syncPlaceFolder(place);
    return Replace::changedMeanwhile;
}

Replace replaceIfUnchangedAt(const Place &place, const QByteArray &data, const std::optional<FileStamp> &expected,
                             const std::optional<QByteArray> &readBytes, QString *keptAs)
{
    const Replacement r = replacementOf(place, Privacy::Default);
    const QByteArray target = place.target();
    // An exchange would move a folder aside where a rename refuses.
    if (r.folderThere)
        fail(EISDIR, place.shown(), "write");

    Temp temp;
    createTempFor(temp, r);
    fillTemp(temp, data);

    if (!expected) {
        // Nothing was there: a file that appeared since is someone's save.
        if (publishOnce(temp, target, "rename") == EEXIST)
            return Replace::changedMeanwhile;
        syncPlaceFolder(place);
        return Replace::done;
    }

    // Nothing is moved while the file is not the one read, or while another
    // program holds it open for writing.
    switch (checkBeforeTouching(place, *expected, readBytes)) {
    case Check::gone:
    case Check::changed: return Replace::changedMeanwhile;
    case Check::heldOpen: return Replace::heldOpen;
    case Check::unchanged: break;
    }
    if (const auto hook = g_checkedHook.load())
        hook(QFile::decodeName(place.shown()));

    // The files compared are held while the replacement runs.
    FileHold held;
    const std::optional<FileStamp> ours = held.holdAndStamp(temp.dirFd, temp.path);
    if (!ours)
        fail(errno, temp.shown(), "stat");
    const int code = exchangeNames(place.dirFd, temp.path, target);
    if (code == 0) {
        // The temp name now holds what target held: the file read, unless
        // another save came first. An exchange moves a link, never follows it.
        observe(detail::Step::rename, place.shown());
        const std::optional<FileStamp> out = held.holdAndStamp(temp.dirFd, temp.path);
        const std::optional<CameOut> seen = out ? cameOut(temp.dirFd, temp.path) : std::nullopt;
        const bool read =
            seen && stampOf(seen->st) == *out && isFileRead(temp.dirFd, temp.path, out, *expected, readBytes);
        if (!read) {
            putBack(temp, target, held, *ours, out);
            syncPlaceFolder(place);
            lastLookAtOurs(temp, *ours, data, place, keptAs);
            return Replace::changedMeanwhile;
        }
        syncPlaceFolder(place);
        // Kept until the folder is flushed, and looked at once more.
        if (dropUnlessWritten(temp, *seen, readBytes, place))
            return Replace::done;
        putBack(temp, target, held, *ours, held.holdAndStamp(temp.dirFd, temp.path));
        syncPlaceFolder(place);
        lastLookAtOurs(temp, *ours, data, place, keptAs);
        return Replace::changedMeanwhile;
    }
    if (code == ENOENT && !entryStampAt(place.dirFd, target))
        return Replace::changedMeanwhile; // removed since it was read
    if (!renameNoReplaceUnsupported(code))
        fail(code, place.shown(), "rename");
    return replaceMovingAside(temp, place, *expected, *ours, data, readBytes, keptAs);
}

} // namespace

Replace replaceIfUnchanged(const QString &path, const QByteArray &data, const std::optional<FileStamp> &expected,
                           const std::optional<QByteArray> &readBytes, QString *keptAs)
{
    return replaceIfUnchangedAt(placeOfPath(path), data, expected, readBytes, keptAs);
}

Replace replaceIfUnchanged(const OpenFolder &folder, const QString &name, const QByteArray &data,
                           const std::optional<FileStamp> &expected, const std::optional<QByteArray> &readBytes,
                           QString *keptAs)
{
    return replaceIfUnchangedAt(placeInFolder(folder.m_fd, folder.m_openError, folder.m_name, name), data, expected,
                                readBytes, keptAs);
}

namespace detail {

void setCheckedHook(CheckedHook hook)
{
    g_checkedHook.store(hook);
}

} // namespace detail

} // namespace foundation::fs

// The guarded replace: a file another program may save at any moment is
// replaced only while it is still the file read (the exchange, or the move
// aside where the file system cannot exchange), a save that landed
// meanwhile is put back, and the file that came out gets a last look before
// it is removed.

#include "fs.h"
#include "fsinternal.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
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

// Our file went to target and another save came out under the temp name:
// exchanges them back. Should yet another save have landed on target in the
// meantime, it is newer than the one put back and takes its place in turn;
// only our own file, or one a newer save has replaced, is left under the
// temp name for its destructor to remove.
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
        if (superseded.contains(*out))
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
bool dropUnlessWritten(Temp &temp, const CameOut &seen, const std::optional<QByteArray> &readBytes)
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
    // A break signals the lease's holder, with SIGIO unless told otherwise,
    // and SIGIO ends a process; SIGURG is ignored unless handled.
    const bool leased = ::fcntl(fd.get(), F_SETSIG, SIGURG) == 0 && ::fcntl(fd.get(), F_SETLEASE, F_RDLCK) == 0;
    if (!leased && errno == EAGAIN)
        return false; // open for writing
    const auto unchanged = [&] {
        struct stat st {};
        return ::fstat(fd.get(), &st) == 0 && sameVersion(st, seen.st);
    };
    if (!unchanged() || (readBytes && !fileHoldsBytes(fd.get(), *readBytes)) || !unchanged())
        return false;
    const auto stillLeased = [&] { return ::fcntl(fd.get(), F_GETLEASE) == F_RDLCK; };
    if (leased && !stillLeased())
        return false;
    ::unlinkat(temp.dirFd, temp.path.constData(), 0);
    temp.published();
    if (leased && !stillLeased()) {
        qWarning("%s", qUtf8Printable(QStringLiteral("%1 was opened for writing as it was removed: what is written "
                                                     "into it is lost")
                                          .arg(QFile::decodeName(temp.shown()))));
    }
    return true;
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
// the temp. When nothing works, it is kept under the temp name. False when
// another save had the name.
bool putAsideBack(Temp &aside, const QByteArray &target)
{
    const int fd = aside.dirFd;
    int code = renameNoReplace(aside.path, target, fd);
    if (code == 0)
        aside.published();
    if (renameNoReplaceUnsupported(code)) {
        code = ::linkat(fd, aside.path.constData(), fd, target.constData(), 0) == 0 ? 0 : errno;
        // No hard links here either (a folder, FAT): a plain rename, while
        // the name is still free.
        if (code != 0 && code != EEXIST) {
            if (entryStampAt(fd, target)) {
                code = EEXIST;
            } else if (::renameat(fd, aside.path.constData(), fd, target.constData()) == 0) {
                code = 0;
                aside.published();
            } else {
                code = errno;
            }
        }
    }
    if (code == 0)
        observe(detail::Step::rename, aside.shownAt(target));
    else if (code != EEXIST) {
        aside.published();
        fail(code, aside.shownAt(target), "rename");
    }
    return code == 0;
}

constexpr char kAsideMarker[] = ".aside-";

// Ours is in place and the file read, aside, was written since: ours is
// moved out again and the one aside put back, create-only. Should a save
// have taken the name from ours meanwhile, that newer save goes back
// instead, and the one aside stays beside it under its own name.
void putAsideOverOurs(Temp &aside, const Place &place, const FileStamp &ours)
{
    const QByteArray target = place.target();
    Temp out; // ours, or the newer save, once out of the name
    out.dirFd = place.dirFd;
    out.folder = place.folder;
    const QByteArray outName = place.at(tempName(place.name));
    if (const int code = moveAside(place.dirFd, target, outName)) {
        if (code != ENOENT) {
            aside.published(); // kept beside it, never lost
            fail(code, place.shown(), "rename");
        }
    } else {
        out.path = outName;
        observe(detail::Step::rename, out.shown());
        if (entryStampAt(out.dirFd, out.path) != ours) {
            putAsideBack(out, target);
            aside.published(); // written into: kept beside it, never lost
            return;
        }
    }
    if (!putAsideBack(aside, target))
        aside.published();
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
                           const std::optional<QByteArray> &readBytes)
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
        // since, is kept beside it too (a leftover that differs is kept).
        if (!dropUnlessWritten(aside, *seen, readBytes))
            aside.published();
        return Replace::changedMeanwhile;
    }
    if (dropUnlessWritten(aside, *seen, readBytes))
        return Replace::done;
    putAsideOverOurs(aside, place, ours);
    syncPlaceFolder(place);
    return Replace::changedMeanwhile;
}

Replace replaceIfUnchangedAt(const Place &place, const QByteArray &data, const std::optional<FileStamp> &expected,
                             const std::optional<QByteArray> &readBytes)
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
            return Replace::changedMeanwhile;
        }
        syncPlaceFolder(place);
        // Kept until the folder is flushed, and looked at once more.
        if (dropUnlessWritten(temp, *seen, readBytes))
            return Replace::done;
        putBack(temp, target, held, *ours, held.holdAndStamp(temp.dirFd, temp.path));
        syncPlaceFolder(place);
        return Replace::changedMeanwhile;
    }
    if (code == ENOENT && !entryStampAt(place.dirFd, target))
        return Replace::changedMeanwhile; // removed since it was read
    if (!renameNoReplaceUnsupported(code))
        fail(code, place.shown(), "rename");
    return replaceMovingAside(temp, place, *expected, *ours, readBytes);
}

} // namespace

Replace replaceIfUnchanged(const QString &path, const QByteArray &data, const std::optional<FileStamp> &expected,
                           const std::optional<QByteArray> &readBytes)
{
    return replaceIfUnchangedAt(placeOfPath(path), data, expected, readBytes);
}

Replace replaceIfUnchanged(const OpenFolder &folder, const QString &name, const QByteArray &data,
                           const std::optional<FileStamp> &expected, const std::optional<QByteArray> &readBytes)
{
    return replaceIfUnchangedAt(placeInFolder(folder.m_fd, folder.m_openError, folder.m_name, name), data, expected,
                                readBytes);
}

} // namespace foundation::fs

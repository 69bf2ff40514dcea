#include "fs.h"
#include "fsinternal.h"

#include "dates.h"
#include "text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <limits>
#include <linux/openat2.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace foundation::fs {
using namespace internal;
namespace {

std::atomic<detail::TempCreatedHook> g_tempCreatedHook{nullptr};
std::atomic<detail::TempNameHook> g_tempNameHook{nullptr};
std::atomic<bool> g_forceRenameFallback{false};
std::atomic<int> g_folderSyncFailure{0};
std::atomic<detail::StepObserver> g_stepObserver{nullptr};
std::atomic<detail::FolderHeldHook> g_folderHeldHook{nullptr};
std::atomic<bool> g_birthTimesHidden{false};
std::atomic<bool> g_perNameOpening{false};

// strerror_r comes in a GNU (returns char *) and an XSI (returns int) flavour.
[[maybe_unused]] const char *pickError(const char *gnu, const char *)
{
    return gnu;
}
[[maybe_unused]] const char *pickError(int, const char *buf)
{
    return buf;
}

QByteArray encode(const QString &path)
{
    return QFile::encodeName(path);
}

struct Split {
    QByteArray folder;
    QByteArray name;
};

Split splitPath(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {QByteArrayLiteral("."), path};
    return {slash == 0 ? QByteArrayLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

// "a/b/" names the folder b in a, not something inside b.
QByteArray withoutTrailingSlash(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// Creates the temp with its final mode from the start. exactMode, when set, is
// applied with fchmod so the umask cannot change it.
void createTemp(Temp &temp, const QByteArray &folder, const QByteArray &name, mode_t createMode, int exactMode)
{
    // Counted before the temp exists: a sweep that then finds it no longer
    // takes it for a leftover of an interrupted write.
    struct stat folderStat {};
    if ((temp.dirFd == AT_FDCWD ? ::stat(folder.constData(), &folderStat) : ::fstat(temp.dirFd, &folderStat)) == 0)
        temp.underway.hold(folderStat);
    for (int attempt = 0;; ++attempt) {
        const auto hook = g_tempNameHook.load();
        const QString fixed = hook ? hook(attempt) : QString();
        const QByteArray chosen = fixed.isEmpty() ? tempName(name) : encode(fixed);
        const QByteArray candidate = temp.dirFd == AT_FDCWD ? joinPath(folder, chosen) : chosen;
        const int fd = ::openat(temp.dirFd, candidate.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, createMode);
        if (fd >= 0) {
            temp.fd.reset(fd);
            temp.path = candidate;
            break;
        }
        if (errno != EEXIST || attempt >= 100)
            fail(errno, temp.shownAt(candidate), "create");
    }
    if (exactMode >= 0 && ::fchmod(temp.fd.get(), static_cast<mode_t>(exactMode)) != 0)
        fail(errno, temp.shown(), "chmod");
    if (const auto hook = g_tempCreatedHook.load())
        hook(QFile::decodeName(temp.shown()));
}

void writeAllOrThrow(int fd, const QByteArray &data, const QByteArray &path)
{
    if (!writeAll(fd, data))
        fail(errno, path, "write");
    observe(detail::Step::write, path);
}

// Flushes and closes the written temp; it stays in place for the caller to publish.
void finishTemp(Temp &temp)
{
    if (::fsync(temp.fd.get()) != 0)
        fail(errno, temp.shown(), "fsync");
    observe(detail::Step::syncFile, temp.shown());
    if (temp.fd.close() != 0)
        fail(errno, temp.shown(), "close");
}

void openRegular(Fd &fd, const QByteArray &name, struct stat &st)
{
    const QByteArray none;
    openRegularAt(fd, AtName{AT_FDCWD, none, name}, st);
}

std::optional<FileStamp> regularStamp(const struct stat &st)
{
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    return FileStamp{quint64(st.st_dev), quint64(st.st_ino),
                     qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec), qint64(st.st_size)};
}

// Flushes a folder after a rename into it. The rename has happened, and with
// it the write or move: a failed flush leaves only its durability in doubt,
// so it is logged, never thrown for a caller to undo work that was done.
void syncOpenFolder(int fd, const QByteArray &folder, int openError = 0)
{
    int code = 0;
    if (fd < 0)
        code = openError;
    else if (const int injected = g_folderSyncFailure.load())
        code = injected;
    // EINVAL: this filesystem cannot flush a folder; nothing more to do.
    else if (::fsync(fd) != 0 && errno != EINVAL)
        code = errno;
    if (code == 0)
        observe(detail::Step::syncFolder, folder);
    else
        qWarning("%s",
                 qUtf8Printable(FileError(code, QFile::decodeName(folder), QStringLiteral("fsync folder")).message()));
}

void syncFolder(const QByteArray &folder)
{
    const Fd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder we may write but not list cannot be opened to flush it; the
    // file is already in place, so that is no failure of the write.
    if (fd.get() < 0 && errno == EACCES)
        return;
    syncOpenFolder(fd.get(), folder, errno);
}

// link() never replaces, so link + unlink is a create-only rename for files:
// source relative to the folder open at fromFd, target to the one at toFd
// (AT_FDCWD: paths), each shown in errors as its shown name.
void linkThenUnlink(int fromFd, const QByteArray &source, int toFd, const QByteArray &target,
                    const QByteArray &shownSource, const QByteArray &shownTarget)
{
    if (::linkat(fromFd, source.constData(), toFd, target.constData(), 0) != 0)
        fail(errno, shownTarget, "link");
    if (::unlinkat(fromFd, source.constData(), 0) != 0) {
        const int code = errno;
        ::unlinkat(toFd, target.constData(), 0); // undo: the name is ours, nobody can have replaced it
        fail(code, shownSource, "unlink");
    }
}

void publishBytes(const QByteArray &source, const QByteArray &target)
{
    const int code = renameNoReplace(source, target);
    if (code != 0) {
        if (!renameNoReplaceUnsupported(code))
            fail(code, target, "publish");
        linkThenUnlink(AT_FDCWD, source, AT_FDCWD, target, source, target);
    }
    observe(detail::Step::rename, target);
    syncFolder(splitPath(target).folder);
}

bool lstatPath(const QString &path, struct stat &st)
{
    return ::lstat(encode(path).constData(), &st) == 0;
}

} // namespace

QString errorText(int code)
{
    char buf[256] = {};
    return QString::fromLocal8Bit(pickError(strerror_r(code, buf, sizeof buf), buf));
}

FileError::FileError(int code, const QString &path, const QString &operation)
    : Error(QStringLiteral("%1 failed: %2: %3").arg(operation, errorText(code), path)), m_code(code), m_path(path)
{}

namespace {

void atomicWriteAt(const Place &place, const QByteArray &data, Privacy privacy)
{
    const Replacement r = replacementOf(place, privacy);
    Temp temp;
    createTempFor(temp, r);
    fillTemp(temp, data);
    // rename() replaces a symbolic link itself, never what it points to.
    if (::renameat(temp.dirFd, temp.path.constData(), place.dirFd, place.target().constData()) != 0)
        fail(errno, place.shown(), "rename");
    temp.published();
    observe(detail::Step::rename, place.shown());
    syncPlaceFolder(place);
}

} // namespace

void atomicWrite(const QString &path, const QByteArray &data, Privacy privacy)
{
    atomicWriteAt(placeOfPath(path), data, privacy);
}

void atomicWrite(const OpenFolder &folder, const QString &name, const QByteArray &data, Privacy privacy)
{
    atomicWriteAt(placeInFolder(folder.m_fd, folder.m_openError, folder.m_name, name), data, privacy);
}

FileHold::~FileHold()
{
    for (const int fd : m_fds)
        ::close(fd);
}

std::optional<FileStamp> FileHold::holdAndStamp(int dirFd, const QByteArray &name)
{
    const int fd = ::openat(dirFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    m_fds.push_back(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

void FileHold::adopt(int fd)
{
    if (fd >= 0)
        m_fds.push_back(fd);
}

std::optional<FileStamp> entryStamp(const QString &path)
{
    return entryStampAt(AT_FDCWD, encode(path));
}

void publishNoReplace(const QString &source, const QString &target)
{
    publishBytes(encode(source), encode(target));
}

namespace {

// Publishes a finished temp under the first free name among base.ext,
// base-2.ext ... in folder (the temp's own, when that is held open).
QString publishUnique(Temp &temp, const QByteArray &folderBytes, const QString &base, const QString &ext)
{
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        const QString name = numberedName(base, ext, n);
        const QByteArray target = temp.dirFd == AT_FDCWD ? joinPath(folderBytes, encode(name)) : encode(name);
        if (publishOnce(temp, target, "publish") == EEXIST)
            continue;
        if (temp.dirFd == AT_FDCWD)
            syncFolder(folderBytes);
        else
            syncOpenFolder(temp.dirFd, folderBytes);
        return name;
    }
    fail(EEXIST, joinPath(folderBytes, encode(numberedName(base, ext, 1))), "publish");
}

// writeUnique into folder, relative to dirFd where that is held open.
QString writeUniqueIn(int dirFd, const QByteArray &folder, const QString &base, const QString &ext,
                      const QByteArray &data, Privacy privacy)
{
    Temp temp;
    temp.dirFd = dirFd;
    temp.folder = folder;
    createTemp(temp, folder, encode(numberedName(base, ext, 1)), privacy == Privacy::Private ? 0600 : 0666,
               privacy == Privacy::Private ? 0600 : -1);
    fillTemp(temp, data);
    return publishUnique(temp, folder, base, ext);
}

} // namespace

QString writeUnique(const QString &folder, const QString &base, const QString &ext, const QByteArray &data,
                    Privacy privacy)
{
    return writeUniqueIn(AT_FDCWD, encode(folder), base, ext, data, privacy);
}

QString writeUnique(const OpenFolder &folder, const QString &base, const QString &ext, const QByteArray &data,
                    Privacy privacy)
{
    if (!folder.isOpen())
        fail(folder.m_openError != 0 ? folder.m_openError : EBADF, folder.m_name, "open");
    return writeUniqueIn(folder.m_fd, folder.m_name, base, ext, data, privacy);
}

namespace {

// Copies everything readable from in to out in chunks.
void copyBytes(int in, const QByteArray &inPath, int out, const QByteArray &outPath)
{
    constexpr qsizetype kChunk = 1024 * 1024;
    const std::unique_ptr<char[]> chunk(new char[kChunk]);
    for (;;) {
        const ssize_t n = ::read(in, chunk.get(), kChunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, inPath, "read");
        }
        if (n == 0)
            break;
        writeAllOrThrow(out, QByteArray::fromRawData(chunk.get(), n), outPath);
    }
}

} // namespace

QString copyUnique(const QString &source, const QString &folder, const QString &base, const QString &ext)
{
    return copyUnique(source, OpenFolder(folder), base, ext);
}

QString copyUnique(const QString &source, const OpenFolder &folder, const QString &base, const QString &ext)
{
    const QByteArray sourceBytes = encode(source);
    Fd in;
    struct stat st {};
    openRegular(in, sourceBytes, st);

    if (!folder.isOpen())
        fail(folder.openError(), folder.m_name, "open");
    Temp temp;
    temp.dirFd = folder.m_fd;
    temp.folder = folder.m_name;
    createTemp(temp, folder.m_name, encode(numberedName(base, ext, 1)), 0666, -1);
    copyBytes(in.get(), sourceBytes, temp.fd.get(), temp.shown());
    finishTemp(temp);
    return publishUnique(temp, folder.m_name, base, ext);
}

void copyFileKeepingMode(const QString &source, const QString &target)
{
    const QByteArray sourceBytes = encode(source);
    const QByteArray targetBytes = encode(target);
    Fd in;
    struct stat st {};
    openRegular(in, sourceBytes, st);
    const mode_t mode = st.st_mode & 07777;
    Fd out(::open(targetBytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0700));
    if (out.get() < 0)
        fail(errno, targetBytes, "open");
    try {
        copyBytes(in.get(), sourceBytes, out.get(), targetBytes);
        // Owner-only until the content is in, then the source's own bits.
        if (::fchmod(out.get(), mode) != 0)
            fail(errno, targetBytes, "chmod");
        if (out.close() != 0)
            fail(errno, targetBytes, "close");
    } catch (...) {
        ::unlink(targetBytes.constData());
        throw;
    }
}

bool removeTree(const QString &path)
{
    // lstat of "link/" resolves the link: without the slash it names the link.
    const QByteArray target = withoutTrailingSlash(encode(path));
    struct stat st {};
    if (::lstat(target.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return ::unlink(target.constData()) == 0;
    return QDir(QFile::decodeName(target)).removeRecursively();
}

QString firstFreeName(const QString &folder, const QString &base, const QString &ext)
{
    for (int n = 1;; ++n) {
        const QString name = numberedName(base, ext, n);
        if (n >= kMaxNumberedNames || !existsNoFollow(folder + QLatin1Char('/') + name))
            return name;
    }
}

QString setAsideUnreadable(const QString &path, const QString &stem)
{
    const QString folder = QFileInfo(path).path();
    const QString stamp = dates::localStamp(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd-HHmmss"));
    const QString aside = firstFreeName(folder, stem + QStringLiteral("-unreadable-") + stamp, QStringLiteral("json"));
    moveNoReplace(path, folder + QLatin1Char('/') + aside);
    return aside;
}

void readOwnFile(const QString &path, const QString &stem, const std::function<bool(const QByteArray &)> &decodes,
                 const QString &refusal, const std::function<void(const QString &)> &complain)
{
    QByteArray bytes;
    try {
        bytes = readRegularFile(path);
    } catch (const FileError &error) {
        if (error.code() == ENOENT)
            return;
        complain(QStringLiteral("cannot be read: ") + error.message());
    }
    if (!bytes.isNull()) {
        if (decodes(bytes))
            return;
        complain(refusal);
    }
    // Kept aside: the next save would otherwise overwrite it.
    try {
        complain(QStringLiteral("kept aside as ") + setAsideUnreadable(path, stem));
    } catch (const Error &error) {
        complain(QStringLiteral("could not be kept aside: ") + error.message());
    }
}

namespace {

// The move of moveNoReplace, of from relative to the folder open at fromFd
// to to relative to the one at toFd (AT_FDCWD: paths); shownFrom and shownTo
// name them in errors.
void moveNoReplaceAt(int fromFd, const QByteArray &from, int toFd, const QByteArray &to, const QByteArray &shownFrom,
                     const QByteArray &shownTo)
{
    if (!g_forceRenameFallback.load()
        && ::renameat2(fromFd, from.constData(), toFd, to.constData(), RENAME_NOREPLACE) == 0)
        return;
    const int code = g_forceRenameFallback.load() ? ENOSYS : errno;
    if (!renameNoReplaceUnsupported(code))
        fail(code, shownTo, "move");
    struct stat st {};
    if (::fstatat(fromFd, from.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        fail(errno, shownFrom, "move");
    if (S_ISDIR(st.st_mode)) {
        // No create-only rename for folders here: claim the name with an
        // exclusive mkdir, then rename over our own empty folder. Should
        // anything land in the claim meanwhile, rename fails (ENOTEMPTY)
        // and nothing is replaced.
        if (::mkdirat(toFd, to.constData(), 0700) != 0)
            fail(errno, shownTo, "move");
        if (::renameat(fromFd, from.constData(), toFd, to.constData()) != 0) {
            const int error = errno;
            ::unlinkat(toFd, to.constData(), AT_REMOVEDIR);
            fail(error, shownTo, "move");
        }
        return;
    }
    linkThenUnlink(fromFd, from, toFd, to, shownFrom, shownTo);
}

// One name in a folder: not empty, no "/", not "." or "..".
bool isOneName(const QByteArray &name)
{
    return !name.isEmpty() && !name.contains('/') && name != "." && name != "..";
}

} // namespace

void moveNoReplace(const QString &source, const QString &target)
{
    const QByteArray from = encode(source);
    const QByteArray to = encode(target);
    moveNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to, from, to);
    observe(detail::Step::rename, to);
    const QByteArray fromFolder = splitPath(withoutTrailingSlash(from)).folder;
    const QByteArray toFolder = splitPath(withoutTrailingSlash(to)).folder;
    syncFolder(toFolder);
    if (fromFolder != toFolder)
        syncFolder(fromFolder);
}

namespace {

// How reading goes when the file's bytes are not all in memory.
enum class DiskWait {
    wait,
    // The read is left and the file read in ahead, so that the disk works on
    // it while the caller reads others.
    readAhead,
};

// One read at the file's offset; with DiskWait::readAhead it takes only what
// is in the page cache (EAGAIN when that is nothing). A file system that
// cannot tell is read as usual.
ssize_t readSome(int fd, char *into, size_t size, DiskWait disk)
{
    if (disk == DiskWait::readAhead) {
        iovec part{into, size};
        const ssize_t n = ::preadv2(fd, &part, 1, -1, RWF_NOWAIT);
        if (n >= 0 || (errno != EOPNOTSUPP && errno != EINVAL && errno != ENOSYS))
            return n;
    }
    return ::read(fd, into, size);
}

// Reads into out, whose buffer is reused when it has room. False (out left
// as it is) when disk is DiskWait::readAhead and the rest of the file is on
// disk: it is then being read in.
bool readRegularFileAt(const AtName &at, qint64 maxBytes, FileStamp *stamp, QByteArray &out,
                       DiskWait disk = DiskWait::wait, FileHold *hold = nullptr)
{
    maxBytes = qMax<qint64>(maxBytes, 0);
    Fd fd;
    struct stat st {};
    openRegularAt(fd, at, st);
    if (stamp)
        *stamp = *regularStamp(st);
    if (st.st_size > maxBytes)
        fail(EFBIG, at.shown(), "read");

    // One byte beyond the cap tells a file that grew while we read it.
    const qint64 limit = maxBytes < std::numeric_limits<qint64>::max() ? maxBytes + 1 : maxBytes;
    out.resize(qMin<qint64>(static_cast<qint64>(st.st_size) + 1, limit));
    qint64 total = 0;
    for (;;) {
        if (total == out.size()) {
            if (total >= limit)
                break;
            out.resize(qMin<qint64>(qMax<qint64>(total * 2, 4096), limit));
        }
        const ssize_t n = readSome(fd.get(), out.data() + total, static_cast<size_t>(out.size() - total), disk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN && disk == DiskWait::readAhead) {
                ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_WILLNEED);
                return false;
            }
            fail(errno, at.shown(), "read");
        }
        if (n == 0)
            break;
        total += n;
        // A regular file gives less than asked only at its end: when that
        // end is where the stat put it, no further read is needed to see it.
        if (total == qint64(st.st_size) && total < out.size())
            break;
    }
    if (total > maxBytes)
        fail(EFBIG, at.shown(), "read");
    out.truncate(total);
    if (hold) {
        hold->adopt(fd.get());
        fd.published();
    }
    return true;
}

QByteArray readRegularFileAt(const AtName &at, qint64 maxBytes, FileStamp *stamp, FileHold *hold = nullptr)
{
    QByteArray out;
    readRegularFileAt(at, maxBytes, stamp, out, DiskWait::wait, hold);
    return out;
}

} // namespace

QByteArray readRegularFile(const QString &path, qint64 maxBytes, FileStamp *stamp, FileHold *hold)
{
    const QByteArray name = encode(path);
    const QByteArray none;
    return readRegularFileAt(AtName{AT_FDCWD, none, name}, maxBytes, stamp, hold);
}

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The identity statx reports, with its birth time only where the file
// system gives one (and the test switch does not hide it).
FolderIdentity identityOf(const struct statx &st)
{
    FolderIdentity identity{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, std::nullopt};
    if ((st.stx_mask & STATX_BTIME) && !g_birthTimesHidden.load())
        identity.birthNs = qint64(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec;
    return identity;
}

std::optional<FolderIdentity> folderIdentityAt(int dirFd, const char *path, int flags)
{
    struct statx st {};
    if (::statx(dirFd, path, flags, STATX_TYPE | STATX_INO | STATX_BTIME, &st) != 0 || !S_ISDIR(st.stx_mode))
        return std::nullopt;
    return identityOf(st);
}

// The folder at relative (names joined by "/") below the folder held at
// dirFd, never through a link nor out of it: openat2 confined beneath it
// where the kernel has the call, else name by name without following. A
// descriptor, or -1 with errno set.
int openBeneath(int dirFd, const QByteArray &relative)
{
    if (!g_perNameOpening.load()) {
        open_how how{};
        how.flags = kFolderFlags;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        for (int attempt = 0; attempt < 8; ++attempt) {
            const long fd = ::syscall(SYS_openat2, dirFd, relative.constData(), &how, sizeof how);
            if (fd >= 0)
                return int(fd);
            // EAGAIN: a rename elsewhere raced the confined lookup.
            if (errno != EAGAIN)
                break;
        }
        // ENOSYS: an older kernel; EPERM: a filter that refuses the call.
        if (errno != ENOSYS && errno != EPERM)
            return -1;
    }
    Fd at(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    for (const QByteArray &name : relative.split('/')) {
        if (at.get() < 0)
            return -1;
        at.reset(::openat(at.get(), name.constData(), kFolderFlags));
    }
    const int fd = at.get();
    if (fd >= 0)
        at.published();
    return fd;
}

} // namespace

std::optional<FolderIdentity> folderIdentity(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    return folderIdentityAt(AT_FDCWD, encode(path).constData(), AT_SYMLINK_NOFOLLOW);
}

bool sameFolder(const FolderIdentity &a, const FolderIdentity &b)
{
    return a.device == b.device && a.inode == b.inode && (!a.birthNs || !b.birthNs || *a.birthNs == *b.birthNs);
}

OpenFolder::OpenFolder(const QString &folder) : m_name(encode(folder)), m_fd(::open(m_name.constData(), kFolderFlags))
{
    m_openError = m_fd < 0 ? errno : 0;
}

OpenFolder::OpenFolder(const QString &folder, const std::optional<FolderIdentity> &expected) : OpenFolder(folder)
{
    if (m_fd < 0)
        return;
    if (expected) {
        const std::optional<FolderIdentity> held = identity();
        if (!held || !sameFolder(*held, *expected)) {
            ::close(m_fd);
            m_fd = -1;
            m_openError = ESTALE;
            return;
        }
    }
    if (const auto hook = g_folderHeldHook.load())
        hook(folder);
}

OpenFolder::OpenFolder(const OpenFolder &parent, const QString &relative, Missing missing)
    : m_name(joinPath(parent.m_name, encode(relative)))
{
    const QByteArray bytes = encode(relative);
    const QList<QByteArray> names = bytes.split('/');
    const bool confined = std::none_of(names.cbegin(), names.cend(), [](const QByteArray &name) {
        return name.isEmpty() || name == "." || name == "..";
    });
    if (!parent.isOpen() || !confined) {
        m_openError = parent.isOpen() ? EINVAL : parent.m_openError;
        return;
    }
    // The folders on the way, then the last, which may be made.
    Fd way;
    int at = parent.m_fd;
    if (names.size() > 1) {
        way.reset(openBeneath(parent.m_fd, bytes.left(bytes.lastIndexOf('/'))));
        if (way.get() < 0) {
            m_openError = errno;
            return;
        }
        at = way.get();
    }
    const QByteArray &last = names.last();
    if (missing == Missing::create && ::mkdirat(at, last.constData(), 0777) != 0 && errno != EEXIST) {
        m_openError = errno;
        return;
    }
    m_fd = ::openat(at, last.constData(), kFolderFlags);
    m_openError = m_fd < 0 ? errno : 0;
}

std::optional<FolderIdentity> OpenFolder::identity() const
{
    if (m_fd < 0)
        return std::nullopt;
    return folderIdentityAt(m_fd, "", AT_EMPTY_PATH);
}

namespace {

// The names of a move of the folder name, checked to be the folder expected
// in the folder held from; the switch between the check and the move runs
// here. Throws FileError (ESTALE: another folder there).
struct CheckedMove {
    QByteArray source;
    QByteArray shownFrom;
};
CheckedMove checkedMove(int fromFd, int fromError, const QByteArray &fromName, const QString &name,
                        const FolderIdentity &expected)
{
    CheckedMove move{encode(name), {}};
    move.shownFrom = joinPath(fromName, move.source);
    if (fromFd < 0)
        fail(fromError, move.shownFrom, "move");
    if (!isOneName(move.source))
        fail(EINVAL, move.shownFrom, "move");
    const std::optional<FolderIdentity> there = folderIdentityAt(fromFd, move.source.constData(), AT_SYMLINK_NOFOLLOW);
    if (!there)
        fail(ENOENT, move.shownFrom, "move");
    if (!sameFolder(*there, expected))
        fail(ESTALE, move.shownFrom, "move");
    if (const auto hook = g_folderHeldHook.load())
        hook(QFile::decodeName(move.shownFrom));
    return move;
}

// Whether two descriptors are of one folder.
bool sameOpenFolder(int a, int b)
{
    struct stat x {};
    struct stat y {};
    return ::fstat(a, &x) == 0 && ::fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

} // namespace

void moveNoReplace(const OpenFolder &from, const QString &name, const FolderIdentity &expected, const OpenFolder &to,
                   const QString &newName)
{
    const QByteArray target = encode(newName);
    const QByteArray shownTo = joinPath(to.m_name, target);
    if (!to.isOpen())
        fail(to.m_openError, shownTo, "move");
    if (!isOneName(target))
        fail(EINVAL, shownTo, "move");
    const CheckedMove move = checkedMove(from.m_fd, from.m_openError, from.m_name, name, expected);
    moveNoReplaceAt(from.m_fd, move.source, to.m_fd, target, move.shownFrom, shownTo);
    observe(detail::Step::rename, shownTo);
    // A rename goes by name: what it moved may have come to the name after
    // the check. Anything but the folder checked goes back where it was.
    const std::optional<FolderIdentity> moved = folderIdentityAt(to.m_fd, target.constData(), AT_SYMLINK_NOFOLLOW);
    if (!moved || !sameFolder(*moved, expected)) {
        moveNoReplaceAt(to.m_fd, target, from.m_fd, move.source, shownTo, move.shownFrom);
        syncOpenFolder(from.m_fd, from.m_name);
        fail(ESTALE, move.shownFrom, "move");
    }
    syncOpenFolder(to.m_fd, to.m_name);
    if (!sameOpenFolder(to.m_fd, from.m_fd))
        syncOpenFolder(from.m_fd, from.m_name);
}

void moveToTrash(const OpenFolder &parent, const QString &name, const FolderIdentity &expected)
{
    const CheckedMove move = checkedMove(parent.m_fd, parent.m_openError, parent.m_name, name, expected);
    const QString path = QFile::decodeName(move.shownFrom);
    QString inTrash;
    errno = 0;
    if (!QFile::moveToTrash(path, &inTrash)) {
        const int code = errno != 0 ? errno : EIO;
        fail(code, move.shownFrom, "move to Trash");
    }
    if (const std::optional<FolderIdentity> trashed = folderIdentity(inTrash);
        trashed && sameFolder(*trashed, expected))
        return;
    // Another folder took the name after the check: it goes back, and so
    // does the note of where it came from.
    const QByteArray trashedName = encode(inTrash);
    moveNoReplaceAt(AT_FDCWD, trashedName, parent.m_fd, move.source, trashedName, move.shownFrom);
    const QFileInfo trashed(inTrash);
    QFile::remove(
        trashed.dir().absoluteFilePath(QStringLiteral("../info/") + trashed.fileName() + QStringLiteral(".trashinfo")));
    syncOpenFolder(parent.m_fd, parent.m_name);
    fail(ESTALE, move.shownFrom, "move to Trash");
}

std::optional<FolderIdentity> OpenFolder::folderIdentity(QByteArrayView name) const
{
    // Made into a C string here: a scan asks this of thousands of names.
    char named[NAME_MAX + 1];
    if (m_fd < 0 || name.isEmpty() || name.size() > NAME_MAX)
        return std::nullopt;
    std::memcpy(named, name.data(), size_t(name.size()));
    named[name.size()] = '\0';
    return folderIdentityAt(m_fd, named, AT_SYMLINK_NOFOLLOW);
}

std::optional<FileStamp> OpenFolder::entryStamp(const QString &name) const
{
    if (m_fd < 0)
        return std::nullopt;
    return entryStampAt(m_fd, encode(name));
}

QString OpenFolder::path() const
{
    return QFile::decodeName(m_name);
}

bool OpenFolder::holds(const QString &name, const OpenFolder &folder) const
{
    struct stat there {};
    struct stat held {};
    return m_fd >= 0 && folder.m_fd >= 0 && ::fstatat(m_fd, encode(name).constData(), &there, AT_SYMLINK_NOFOLLOW) == 0
           && ::fstat(folder.m_fd, &held) == 0 && S_ISDIR(there.st_mode) && there.st_dev == held.st_dev
           && there.st_ino == held.st_ino;
}

bool OpenFolder::removeFile(const QString &name) const
{
    return m_fd >= 0 && ::unlinkat(m_fd, encode(name).constData(), 0) == 0;
}

OpenFolder::OpenFolder(OpenFolder &&other) noexcept
    : m_name(std::move(other.m_name)), m_fd(std::exchange(other.m_fd, -1)),
      m_openError(std::exchange(other.m_openError, EBADF))
{}

OpenFolder::~OpenFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<FileStamp> OpenFolder::regularFileStamp(const QByteArray &relative) const
{
    struct stat st {};
    if (m_fd < 0 || ::fstatat(m_fd, relative.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return regularStamp(st);
}

std::optional<FileStamp> OpenFolder::stamp() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

QByteArray OpenFolder::readRegularFile(const QByteArray &relative, qint64 maxBytes, FileStamp *stamp,
                                       FileHold *hold) const
{
    if (m_fd < 0)
        fail(EBADF, joinPath(m_name, relative), "open");
    return readRegularFileAt(AtName{m_fd, m_name, relative}, maxBytes, stamp, hold);
}

void OpenFolder::readRegularFile(const QByteArray &relative, QByteArray &into, qint64 maxBytes, FileStamp *stamp) const
{
    if (m_fd < 0)
        fail(EBADF, joinPath(m_name, relative), "open");
    readRegularFileAt(AtName{m_fd, m_name, relative}, maxBytes, stamp, into);
}

bool OpenFolder::readRegularFileIfCached(const QByteArray &relative, QByteArray &into, qint64 maxBytes,
                                         FileStamp *stamp) const
{
    if (m_fd < 0)
        fail(EBADF, joinPath(m_name, relative), "open");
    return readRegularFileAt(AtName{m_fd, m_name, relative}, maxBytes, stamp, into, DiskWait::readAhead);
}

bool isSymLink(const QString &path)
{
    struct stat st {};
    return lstatPath(path, st) && S_ISLNK(st.st_mode);
}

bool existsNoFollow(const QString &path)
{
    struct stat st {};
    return lstatPath(path, st);
}

bool isDirectoryNoFollow(const QString &path)
{
    struct stat st {};
    return lstatPath(path, st) && S_ISDIR(st.st_mode);
}

bool isRegularFileNoFollow(const QString &path)
{
    struct stat st {};
    return lstatPath(path, st) && S_ISREG(st.st_mode);
}

namespace detail {

void setTempCreatedHook(TempCreatedHook hook)
{
    g_tempCreatedHook.store(hook);
}

void setTempNameHook(TempNameHook hook)
{
    g_tempNameHook.store(hook);
}

void setForceRenameFallback(bool force)
{
    g_forceRenameFallback.store(force);
}

void setFolderSyncFailure(int code)
{
    g_folderSyncFailure.store(code);
}

void setStepObserver(StepObserver observer)
{
    g_stepObserver.store(observer);
}

void setFolderHeldHook(FolderHeldHook hook)
{
    g_folderHeldHook.store(hook);
}

void setBirthTimesHidden(bool hidden)
{
    g_birthTimesHidden.store(hidden);
}

void setPerNameOpening(bool perName)
{
    g_perNameOpening.store(perName);
}

} // namespace detail

namespace {

int makeOne(const QByteArray &path, mode_t mode = 0777)
{
    if (::mkdir(path.constData(), mode) == 0)
        return 0;
    int code = errno;
    if (code == EEXIST) {
        struct stat st {};
        if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return 0;
        code = ENOTDIR;
    }
    return code;
}

int makeAll(const QByteArray &path, mode_t mode)
{
    int code = makeOne(path, mode);
    if (code == ENOENT) {
        const qsizetype slash = path.lastIndexOf('/');
        if (slash > 0) {
            if (const int parent = makeAll(path.left(slash), mode))
                return parent;
            code = makeOne(path, mode);
        }
    }
    return code;
}

} // namespace

void makeFolder(const QString &folder)
{
    if (const int code = makeOne(QFile::encodeName(folder)))
        throw FileError(code, folder, QStringLiteral("create folder"));
}

void makePath(const QString &folder, Privacy privacy)
{
    const QByteArray path = QFile::encodeName(folder);
    if (const int code = makeAll(path, privacy == Privacy::Private ? 0700 : 0777))
        throw FileError(code, folder, QStringLiteral("create folder"));
}

namespace {

QString decodedOrThrow(const QByteArray &bytes, const QString &path)
{
    auto text = text::decodeUtf8(bytes);
    if (!text)
        throw FileError(EILSEQ, path, QStringLiteral("read"));
    return *std::move(text);
}

} // namespace

QString readUtf8File(const QString &path, qint64 maxBytes, FileStamp *stamp, FileHold *hold, QByteArray *bytes)
{
    const QByteArray read = readRegularFile(path, maxBytes, stamp, hold);
    if (bytes)
        *bytes = read;
    return decodedOrThrow(read, path);
}

QString readUtf8File(const OpenFolder &folder, const QString &name, qint64 maxBytes, FileStamp *stamp, FileHold *hold,
                     QByteArray *bytes)
{
    const QByteArray read = folder.readRegularFile(encode(name), maxBytes, stamp, hold);
    if (bytes)
        *bytes = read;
    return decodedOrThrow(read, folder.path() + u'/' + name);
}

QString fitFileBase(const QString &base, const QString &ext)
{
    // Room for "-" and the longest number writeUnique tries, then ".ext".
    const qsizetype room = NAME_MAX - 1 - 7 - (ext.isEmpty() ? 0 : 1 + ext.toUtf8().size());
    if (base.toUtf8().size() <= room)
        return base;
    QString cut;
    qsizetype bytes = 0;
    for (const QString &cluster : text::graphemes(base)) {
        bytes += cluster.toUtf8().size();
        if (bytes > room)
            break;
        cut += cluster;
    }
    while (cut.endsWith(u'-'))
        cut.chop(1);
    return cut;
}

namespace {

// Calls onEntry(name, d_type, d_ino) for every entry but "." and ".." of the folder
// open at fd, from its start. The entries are read into a buffer on the
// stack, not one allocated for each listing: a scan lists many folders.
// Answers 0 or the errno of the failed read.
template<typename OnEntry>
int readOpenFolder(int fd, OnEntry onEntry)
{
    alignas(dirent64) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        for (ssize_t at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + at);
            at += entry->d_reclen;
            const char *n = entry->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            onEntry(n, entry->d_type, quint64(entry->d_ino));
        }
    }
}

// The same for the folder at a path (a link to a folder is followed, as
// opendir does). Answers 0 or the errno of the failed open or read.
template<typename OnEntry>
int readFolder(const QByteArray &folder, OnEntry onEntry)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = readOpenFolder(fd, onEntry);
    ::close(fd);
    return error;
}

// The entries of the folder open at fd (its own opening, so that its read
// position is this reader's alone), each kind from the listing or else from
// fstatat without following a link.
std::optional<QList<FolderEntry>> listEntriesAt(int fd)
{
    using Kind = FolderEntry::Kind;
    if (fd < 0)
        return std::nullopt;
    QList<FolderEntry> entries;
    const int error = readOpenFolder(fd, [&](const char *n, unsigned char type, quint64 inode) {
        Kind kind = Kind::other;
        if (type == DT_DIR) {
            kind = Kind::directory;
        } else if (type == DT_LNK) {
            kind = Kind::symLink;
        } else if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0)
                kind = Kind::unreadable;
            else
                kind = S_ISDIR(st.st_mode) ? Kind::directory : S_ISLNK(st.st_mode) ? Kind::symLink : Kind::other;
        }
        // QFile::decodeName, which is UTF-8 on this platform, but without
        // its copy of each name first: a scan lists thousands.
        entries.append(FolderEntry{QString::fromUtf8(n), kind, inode});
    });
    ::close(fd);
    if (error != 0)
        return std::nullopt;
    return entries;
}

} // namespace

QStringList listFolder(const QString &folder)
{
    const QByteArray name = encode(folder);
    QStringList names;
    if (const int error =
            readFolder(name, [&names](const char *n, unsigned char, quint64) { names.append(QFile::decodeName(n)); }))
        fail(error, name, "list");
    return names;
}

std::optional<QList<FolderEntry>> tryListFolderEntries(const QString &folder)
{
    return listEntriesAt(::open(encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
}

std::optional<QList<FolderEntry>> OpenFolder::listEntries() const
{
    if (m_fd < 0)
        return std::nullopt;
    return listEntriesAt(::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
}

std::optional<FileStamp> regularFileStamp(const QString &path)
{
    struct stat st {};
    if (!lstatPath(path, st))
        return std::nullopt;
    return regularStamp(st);
}

bool waitUntilReady(int fd, short events)
{
    pollfd p{fd, events, 0};
    for (;;) {
        if (::poll(&p, 1, -1) >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool writeAll(int fd, QByteArrayView data)
{
    const char *p = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilReady(fd, POLLOUT)))
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

std::optional<QStringList> tryListFolder(const QString &folder, int *errorCode)
{
    try {
        return listFolder(folder);
    } catch (const FileError &error) {
        if (errorCode)
            *errorCode = error.code();
        return std::nullopt;
    }
}

namespace internal {

bool renameFallbackForced()
{
    return g_forceRenameFallback.load();
}

QString numberedName(const QString &base, const QString &ext, int n)
{
    QString name = base;
    if (n > 1)
        name += QLatin1Char('-') + QString::number(n);
    if (!ext.isEmpty())
        name += QLatin1Char('.') + ext;
    return name;
}

[[noreturn]] void fail(int code, const QByteArray &path, const char *operation)
{
    throw FileError(code, QFile::decodeName(path), QString::fromLatin1(operation));
}

QByteArray joinPath(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

void observe(detail::Step step, const QByteArray &path)
{
    if (const auto observer = g_stepObserver.load())
        observer(step, QFile::decodeName(path));
}

// ".<name><marker><random>" (the marker ".tmp-" unless another is given),
// kept within NAME_MAX so any valid target name works.
QByteArray tempName(const QByteArray &name, const char *marker)
{
    const qsizetype suffix = qsizetype(std::strlen(marker)) + 16; // the marker and 16 hex digits
    qsizetype keep = qMin<qsizetype>(name.size(), NAME_MAX - 1 - suffix);
    // Do not leave half a UTF-8 sequence at the cut.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    const quint64 random = QRandomGenerator::system()->generate64();
    return '.' + name.left(keep) + marker + QByteArray::number(random, 16).rightJustified(16, '0');
}

void fillTemp(Temp &temp, const QByteArray &data)
{
    writeAllOrThrow(temp.fd.get(), data, temp.shown());
    finishTemp(temp);
}

void openRegularAt(Fd &fd, const AtName &at, struct stat &st)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    fd.reset(::openat(at.dirFd, at.name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        fail(errno, at.shown(), "open");
    if (::fstat(fd.get(), &st) != 0)
        fail(errno, at.shown(), "stat");
    if (!S_ISREG(st.st_mode))
        fail(EINVAL, at.shown(), "read");
}

bool renameNoReplaceUnsupported(int code)
{
    return code == EINVAL || code == ENOSYS;
}

// Returns 0 or the errno of renameat2(RENAME_NOREPLACE); ENOSYS when forced
// off. Both names are relative to dirFd.
int renameNoReplace(const QByteArray &source, const QByteArray &target, int dirFd)
{
    if (g_forceRenameFallback.load())
        return ENOSYS;
    if (::renameat2(dirFd, source.constData(), dirFd, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    return errno;
}

Place placeOfPath(const QString &path)
{
    const Split split = splitPath(encode(path));
    return Place{AT_FDCWD, split.folder, split.name};
}

// name in the folder held at fd, which must be one name.
Place placeInFolder(int fd, int openError, const QByteArray &folder, const QString &name)
{
    const QByteArray bytes = encode(name);
    if (fd < 0)
        fail(openError != 0 ? openError : EBADF, folder, "open");
    if (bytes.contains('/'))
        fail(EINVAL, joinPath(folder, bytes), "write");
    return Place{fd, folder, bytes};
}

// Flushes the folder of place after a rename into it.
void syncPlaceFolder(const Place &place)
{
    if (place.dirFd == AT_FDCWD)
        syncFolder(place.folder);
    else
        syncOpenFolder(place.dirFd, place.folder);
}

Replacement replacementOf(const Place &place, Privacy privacy)
{
    Replacement r{place};
    if (place.name.isEmpty() || place.name == "." || place.name == "..")
        fail(EISDIR, place.shown(), "write");
    struct stat st {};
    const bool there = ::fstatat(place.dirFd, place.target().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    r.folderThere = there && S_ISDIR(st.st_mode);
    if (privacy == Privacy::Private) {
        r.createMode = 0600;
        r.exactMode = 0600;
    } else if (there && S_ISREG(st.st_mode)) {
        r.createMode = st.st_mode & 0777;
        r.exactMode = static_cast<int>(st.st_mode & 07777);
    }
    return r;
}

// The temp of a replacement, beside its target.
void createTempFor(Temp &temp, const Replacement &r)
{
    temp.dirFd = r.place.dirFd;
    temp.folder = r.place.folder;
    createTemp(temp, r.place.folder, r.place.name, r.createMode, r.exactMode);
}

// Gives temp the name target (beside it) unless something is there already:
// 0, or EEXIST.
int publishOnce(Temp &temp, const QByteArray &target, const char *operation)
{
    const int code = renameNoReplace(temp.path, target, temp.dirFd);
    if (code == EEXIST)
        return EEXIST;
    if (code == 0) {
        temp.published();
    } else if (!renameNoReplaceUnsupported(code)) {
        fail(code, temp.shownAt(target), operation);
    } else if (::linkat(temp.dirFd, temp.path.constData(), temp.dirFd, target.constData(), 0) != 0) {
        if (errno == EEXIST)
            return EEXIST;
        fail(errno, temp.shownAt(target), "link");
    }
    // After a link the temp name is dropped by Temp's destructor; the data
    // lives on under target.
    observe(detail::Step::rename, temp.shownAt(target));
    return 0;
}

// Any kind of entry: a link or a folder has a stamp too.
FileStamp stampOf(const struct stat &st)
{
    return FileStamp{quint64(st.st_dev), quint64(st.st_ino),
                     qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec), qint64(st.st_size)};
}

// The stamp of the entry name relative to dirFd (AT_FDCWD: a path).
std::optional<FileStamp> entryStampAt(int dirFd, const QByteArray &name)
{
    struct stat st {};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return stampOf(st);
}

} // namespace internal

} // namespace foundation::fs

namespace foundation::fs {

void flushFile(const QString &path)
{
    const QByteArray bytes = encode(path);
    Fd fd;
    struct stat st {};
    openRegular(fd, bytes, st);
    if (::fsync(fd.get()) != 0)
        fail(errno, bytes, "fsync");
    observe(detail::Step::syncFile, bytes);
}

void flushFolder(const QString &folder)
{
    syncFolder(encode(folder));
}

} // namespace foundation::fs

namespace foundation::fs {

bool writeUnderwayIn(const QString &folder)
{
    struct stat st {};
    if (::stat(encode(folder).constData(), &st) != 0)
        return false;
    return WritesUnderway::instance().holds({quint64(st.st_dev), quint64(st.st_ino)});
}

namespace {

// ".<name>" then marker and 16 lower-case hex digits.
bool hasSaveTempShape(const QString &fileName, QStringView marker)
{
    static constexpr qsizetype kDigits = 16;
    // At least one character of the target's name between the dot and the marker.
    const qsizetype at = fileName.size() - kDigits - marker.size();
    if (at < 2 || !fileName.startsWith(u'.') || QStringView(fileName).sliced(at, marker.size()) != marker)
        return false;
    for (qsizetype i = at + marker.size(); i < fileName.size(); ++i) {
        const QChar c = fileName[i];
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

} // namespace

bool isAtomicWriteTempName(const QString &fileName)
{
    return hasSaveTempShape(fileName, u".tmp-");
}

bool isMovedAsideName(const QString &fileName)
{
    return hasSaveTempShape(fileName, u".aside-");
}

} // namespace foundation::fs

namespace foundation::fs {

QString moveUnique(const QString &source, const QString &folder, const QString &base, const QString &ext)
{
    const QByteArray from = encode(source);
    const QByteArray folderBytes = encode(folder);
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        const QString name = numberedName(base, ext, n);
        const QByteArray target = joinPath(folderBytes, encode(name));
        int code = renameNoReplace(from, target);
        bool linked = false;
        if (renameNoReplaceUnsupported(code)) {
            code = ::link(from.constData(), target.constData()) == 0 ? 0 : errno;
            linked = code == 0;
        }
        if (code == EEXIST)
            continue;
        if (code != 0)
            fail(code, target, "move");
        if (linked && ::unlink(from.constData()) != 0) {
            const int error = errno;
            ::unlink(target.constData()); // undo: the name is ours
            fail(error, from, "unlink");
        }
        observe(detail::Step::rename, target);
        syncFolder(folderBytes);
        return name;
    }
    fail(EEXIST, joinPath(folderBytes, encode(numberedName(base, ext, 1))), "move");
}

KeptAside replaceKeepingAside(const OpenFolder &folder, const QString &name,
                              const std::function<std::optional<QByteArray>(const QByteArray &bytes)> &replacement,
                              const QString &base, const QString &ext)
{
    FileStamp stamp;
    // Held until the replacement has compared it: freed meanwhile, its inode
    // number could go to another save.
    FileHold hold;
    const QByteArray bytes = folder.readRegularFile(encode(name), kNoReadCap, &stamp, &hold);
    const std::optional<QByteArray> data = replacement(bytes);
    if (!data)
        return {KeptAside::Kind::unneeded, {}};
    // The bytes are on disk under their own name before anything replaces
    // them: a crash in between leaves both.
    const QString kept = writeUnique(folder, base, ext, bytes);
    if (replaceIfUnchanged(folder, name, *data, stamp, bytes) == Replace::done)
        return {KeptAside::Kind::replaced, kept};
    // The newer save stands in place of the bytes kept, which it replaced.
    folder.removeFile(kept);
    return {KeptAside::Kind::changedMeanwhile, {}};
}

} // namespace foundation::fs

#pragma once
// File-system helpers: the one atomic write, create-only publishing, moves that
// never replace, and safe reads of side files.

#include "foundation/error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace foundation::fs {

// A failed file operation. code is the errno value (0 when not from errno);
// the message is "<operation> failed: <strerror>: <path>".
class FileError : public Error {
public:
    FileError(int code, const QString &path, const QString &operation);
    int code() const { return m_code; }
    const QString &path() const { return m_path; }

private:
    int m_code;
    QString m_path;
};

// The system's description of an errno value (strerror, thread-safe).
QString errorText(int code);

enum class Privacy { Default, Private };

// Writes data to path through a temp file in the same folder (O_CREAT|O_EXCL
// with the final mode), fsync, rename, fsync of the folder. New files get
// 0666 & ~umask (0600 when Private); a rewrite keeps the old file's mode. A
// symbolic link at path is replaced, never written through. On failure the
// old file is whole and no temp remains. Throws FileError. Here and in every
// publish or move below, a failed flush of the folder after the rename is
// logged, not thrown: the file is already in place.
void atomicWrite(const QString &path, const QByteArray &data, Privacy privacy = Privacy::Default);

// Moves the file at source to target only when target does not exist
// (renameat2 RENAME_NOREPLACE, else link + unlink). Throws FileError (EEXIST
// when the name is taken).
void publishNoReplace(const QString &source, const QString &target);

// Writes data under the first free name among base.ext, base-2.ext, base-3.ext
// ... in folder, never overwriting, even under concurrency. ext may be empty.
// Returns the file name used. Throws FileError.
QString writeUnique(const QString &folder, const QString &base, const QString &ext, const QByteArray &data,
                    Privacy privacy = Privacy::Default);

// Copies the regular file at source (no symbolic link, FIFO or device) into
// folder as writeUnique writes data: same names, same guarantees. It is read
// and written in chunks, so a file of any size takes little memory. folder
// itself is not followed when it is a link. Returns the file name used.
// Throws FileError; a failed copy leaves no temp behind.
QString copyUnique(const QString &source, const QString &folder, const QString &base, const QString &ext);
// Moves the file at source into folder under the first free name among
// base.ext, base-2.ext ... (as writeUnique names), never replacing anything.
// Returns the file name used. Throws FileError.
QString moveUnique(const QString &source, const QString &folder, const QString &base, const QString &ext);

class OpenFolder;
struct FolderEntry;
// The same into a folder held open: the temp, the copy and the removal of a
// failed copy's temp all happen in that very folder, whatever its path names
// meanwhile.
QString copyUnique(const QString &source, const OpenFolder &folder, const QString &base, const QString &ext);
// writeUnique and atomicWrite into a folder held open: name is one name in
// it (EINVAL for a path), and the temp, the rename and the flush happen in
// that very folder, whatever its path names meanwhile.
QString writeUnique(const OpenFolder &folder, const QString &base, const QString &ext, const QByteArray &data,
                    Privacy privacy = Privacy::Default);
void atomicWrite(const OpenFolder &folder, const QString &name, const QByteArray &data,
                 Privacy privacy = Privacy::Default);

// What replaceKeepingAside did: replaced (the file's bytes kept under
// keptName first), unneeded (replacement answered none: nothing written),
// changedMeanwhile (another save landed after the read, and stays).
struct KeptAside {
    enum class Kind { replaced, unneeded, changedMeanwhile };
    Kind kind = Kind::unneeded;
    QString keptName;
};
// For the file name in folder when another program saved it with bytes
// that cannot stand as they are (text that is not UTF-8): reads it (held
// open, as readRegularFile) and hands its bytes to replacement, which
// answers what to write in its place, or none. Those bytes are then kept
// beside it, byte for byte, under the first free name among base.ext,
// base-2.ext ... (create-only, as writeUnique), and only then the new data
// replaces name while it is still the file read (replaceIfUnchanged); when
// another save landed in between, the copy goes again. Throws FileError; a
// copy made stays.
KeptAside replaceKeepingAside(const OpenFolder &folder, const QString &name,
                              const std::function<std::optional<QByteArray>(const QByteArray &bytes)> &replacement,
                              const QString &base, const QString &ext);

// Copies the regular file at source (no link, FIFO or device) to target,
// which must not exist yet, with the source's permission bits. Throws
// FileError (ENOENT when the source has gone); a failed copy leaves no target.
void copyFileKeepingMode(const QString &source, const QString &target);

// Removes a file, a link (never what it points to) or a folder with all it
// holds, without following links inside. False when something stayed.
bool removeTree(const QString &path);

// base cut by whole grapheme clusters (and of trailing "-") so that
// base-N.ext stays within the file-name limit of 255 bytes for any N
// writeUnique may try; base itself when it fits. May answer the empty text.
QString fitFileBase(const QString &base, const QString &ext);

// The first name among base.ext, base-2.ext ... not present in folder (a
// snapshot answer; use writeUnique to create).
QString firstFreeName(const QString &folder, const QString &base, const QString &ext);

// Moves a file or folder; refuses (EEXIST) when anything exists at target,
// including an empty folder. Throws FileError.
void moveNoReplace(const QString &source, const QString &target);

// Renames the file at path, which could not be read, aside in its folder as
// "<stem>-unreadable-<local yyyyMMdd-HHmmss>.json" (the first free name), so
// that the next save never overwrites it. Answers the name. Throws FileError.
QString setAsideUnreadable(const QString &path, const QString &stem);
// Reads a file of the application's own at path (a regular file, as
// readRegularFile) and hands its bytes to decodes; false when they do not
// decode. One that cannot be read or decoded is set aside
// (setAsideUnreadable with stem) and counts as missing; complain is told
// each step in words ("cannot be read: …", what decodes says, "kept aside
// as …"). A missing file is no complaint.
void readOwnFile(const QString &path, const QString &stem, const std::function<bool(const QByteArray &)> &decodes,
                 const QString &refusal, const std::function<void(const QString &)> &complain);

// What tells one version of a file from another. A rewrite through
// atomicWrite makes a new inode, so even a same-size rewrite within one
// clock tick gets a new stamp.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modifiedNs = 0; // since the epoch
    qint64 size = 0;
    bool operator==(const FileStamp &) const = default;
};

// Files held open while their stamps are compared: a file another program
// replaces is freed, and the next file made may be given its inode number
// at once (where times are whole seconds, its whole stamp). No file held
// loses its number. Each is closed when the hold ends.
class FileHold {
public:
    FileHold() = default;
    ~FileHold();
    FileHold(const FileHold &) = delete;
    FileHold &operator=(const FileHold &) = delete;
    // Holds the entry name relative to the folder open at dirFd (AT_FDCWD:
    // a path), without following a link, and answers its stamp; none when
    // nothing is there.
    std::optional<FileStamp> holdAndStamp(int dirFd, const QByteArray &name);
    // Takes over the descriptor fd.
    void adopt(int fd);

private:
    std::vector<int> m_fds;
};
// The stamp of the regular file at path (lstat: a link is not followed);
// none when it is missing, unreadable or not a regular file.
std::optional<FileStamp> regularFileStamp(const QString &path);
// The stamp of whatever is at path, of any kind (lstat: a link is its own
// entry); none when nothing is there.
std::optional<FileStamp> entryStamp(const QString &path);

// What replaceIfUnchanged did.
enum class Replace { done, changedMeanwhile, heldOpen };
// atomicWrite for a file another program may save at any moment: data
// replaces path only while path is still the file the caller read, whose
// stamp (entryStamp) is expected; none when there was no file. readBytes:
// the bytes read from it, when they were (a rewrite in place of the same
// size may keep the whole stamp where times are whole seconds).
//
// Before anything is moved, the file at path is opened read-only, leased
// (F_SETLEASE) and compared: changed since the read, changedMeanwhile; held
// open for writing by another program (the read lease refused), heldOpen,
// and nothing is touched: what that program writes later goes into the file
// it holds. Then the finished temp is exchanged with path atomically
// (renameat2 RENAME_EXCHANGE) and the file that came out compared with
// expected and with those bytes: when another save landed in between, that
// save is put back in place (the newest, should more land meanwhile) and
// changedMeanwhile answered. Where the file system refuses the exchange, the
// file is moved aside to a temp name and compared there, and data published
// create-only: another save landing meanwhile keeps its place (the name is
// free for that moment). The file that came out is kept until the folder is
// flushed and looked at once more before it is removed: one written since,
// or open for writing (its read lease refused or broken), is put back as an
// outside save would be, by a rename that keeps its node. Our own file, once
// it had the name and is put back out of it, gets the same last look against
// the bytes written: one written into or open for writing is kept beside path
// as "<stem>.conflict-<yyyyMMdd-HHmmss>.<ext>" (-2, -3 ... when taken), and
// keptAs, when given, receives its path; so is a file read that was written
// into while a newer save took its place. With no file expected, data is
// published create-only. Same temp, mode, flush and link rules as
// atomicWrite; throws FileError.
Replace replaceIfUnchanged(const QString &path, const QByteArray &data, const std::optional<FileStamp> &expected,
                           const std::optional<QByteArray> &readBytes, QString *keptAs = nullptr);
// The same for the file name in a folder held open (expected as
// OpenFolder::entryStamp gives it). The file read, when the fallback moves it
// aside, gets a name of its own beside it (isMovedAsideName), never one of a
// temp with new text: a save cut off there is put back by names.
Replace replaceIfUnchanged(const OpenFolder &folder, const QString &name, const QByteArray &data,
                           const std::optional<FileStamp> &expected, const std::optional<QByteArray> &readBytes,
                           QString *keptAs = nullptr);

// Reads a regular file: no symbolic link, FIFO or device, at most maxBytes.
// Throws FileError (ELOOP for a link, EINVAL for other kinds, EFBIG when too big).
// stamp, when given, receives the stamp of the file opened; hold, when
// given, keeps the file read open (its stamp stays its own until a
// replaceIfUnchanged that expects it has compared).
inline constexpr qint64 kDefaultReadCap = 16 * 1024 * 1024;
QByteArray readRegularFile(const QString &path, qint64 maxBytes = kDefaultReadCap, FileStamp *stamp = nullptr,
                           FileHold *hold = nullptr);

// Which folder a folder is, whatever it is called now: its device and inode,
// which a rename or move inside its file system keeps, and its birth time
// where the file system reports one (an inode number freed by a deleted
// folder is soon given to a new one; sshfs, NFS and many FUSE file systems
// report no birth time).
struct FolderIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    // Nanoseconds since the epoch; none where not reported.
    std::optional<qint64> birthNs;
    bool operator==(const FolderIdentity &) const = default;
};
// The identity of the folder at path; none for anything else (a symbolic
// link included) or when it cannot be read.
std::optional<FolderIdentity> folderIdentity(const QString &path);
// Whether two identities are of one folder: the same device and inode, and
// the same birth time where both report one.
bool sameFolder(const FolderIdentity &a, const FolderIdentity &b);

// A folder held open, so that many files below it are reached without
// resolving the whole path each time (the library scan stats thousands),
// and so that what is read and written below it stays in that very folder
// whatever its path names meanwhile. Opening does not follow a symbolic
// link.
class OpenFolder {
public:
    explicit OpenFolder(const QString &folder);
    // The folder at path only while it is the folder expected: opened
    // without following a link, then its identity taken from the descriptor
    // itself and compared (the birth time only where both report one).
    // Another folder there (or none) leaves it closed, openError ESTALE for
    // another one. With no identity expected, whatever folder is there.
    OpenFolder(const QString &folder, const std::optional<FolderIdentity> &expected);
    // The folder at relative inside parent (one name, or names joined by
    // "/"), reached from the parent held open and never through a link (the
    // kernel's openat2 confined beneath the parent where it has one, else
    // name by name); "." and ".." are refused (EINVAL). With Missing::create
    // a missing last folder is made first (0777 & ~umask).
    enum class Missing { fail, create };
    OpenFolder(const OpenFolder &parent, const QString &relative, Missing missing = Missing::fail);
    ~OpenFolder();
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;
    // Takes the folder over; other is left closed.
    OpenFolder(OpenFolder &&other) noexcept;
    bool isOpen() const { return m_fd >= 0; }
    // The errno of a failed opening (0 when open).
    int openError() const { return m_openError; }
    // True while the entry name in this folder is the folder held by folder
    // (same device and inode; a link there is not).
    bool holds(const QString &name, const OpenFolder &folder) const;
    // Removes the file name from this folder; false when that failed.
    bool removeFile(const QString &name) const;
    // As regularFileStamp and readRegularFile for a path relative to the
    // folder (in the file system's encoding).
    std::optional<FileStamp> regularFileStamp(const QByteArray &relative) const;
    // The stamp of the folder held (none when not open).
    std::optional<FileStamp> stamp() const;
    // The identity of the folder held, from the descriptor (none when not
    // open).
    std::optional<FolderIdentity> identity() const;
    // As entryStamp for one name in the folder.
    std::optional<FileStamp> entryStamp(const QString &name) const;
    // As folderIdentity for one name in the folder (in the file system's
    // encoding): a link there is none.
    std::optional<FolderIdentity> folderIdentity(QByteArrayView name) const;
    // The folder's path when it was opened, for messages.
    QString path() const;
    // As tryListFolderEntries, for the folder held.
    std::optional<QList<FolderEntry>> listEntries() const;
    QByteArray readRegularFile(const QByteArray &relative, qint64 maxBytes = kDefaultReadCap,
                               FileStamp *stamp = nullptr, FileHold *hold = nullptr) const;
    // The same into into, whose buffer is reused when it has room: for a
    // reader of many files.
    void readRegularFile(const QByteArray &relative, QByteArray &into, qint64 maxBytes = kDefaultReadCap,
                         FileStamp *stamp = nullptr) const;
    // The same without waiting for the disk: false when part of the file is
    // not in memory, which is then read in ahead while the caller goes on
    // (into and the stamp are then left undefined). A reader of many files
    // reads those later, by when the disk has worked on all of them at once.
    // Where the file system cannot tell, the file is read at once.
    bool readRegularFileIfCached(const QByteArray &relative, QByteArray &into, qint64 maxBytes = kDefaultReadCap,
                                 FileStamp *stamp = nullptr) const;

private:
    friend QString copyUnique(const QString &, const OpenFolder &, const QString &, const QString &);
    friend QString writeUnique(const OpenFolder &, const QString &, const QString &, const QByteArray &, Privacy);
    friend void atomicWrite(const OpenFolder &, const QString &, const QByteArray &, Privacy);
    friend Replace replaceIfUnchanged(const OpenFolder &, const QString &, const QByteArray &,
                                      const std::optional<FileStamp> &, const std::optional<QByteArray> &, QString *);
    friend void moveNoReplace(const OpenFolder &, const QString &, const FolderIdentity &, const OpenFolder &,
                              const QString &);
    friend void moveToTrash(const OpenFolder &, const QString &, const FolderIdentity &);
    QByteArray m_name;
    int m_fd = -1;
    int m_openError = 0;
};

// moveNoReplace of the folder name in the folder held from to newName in
// the folder held to (one name each, never through a link), only while it
// is the folder expected: its identity is checked before the move, and
// again under its new name after it; a folder put at its name in between is
// moved back. Another folder there (or one that took its name meanwhile) is
// refused with FileError ESTALE, nothing there with ENOENT.
void moveNoReplace(const OpenFolder &from, const QString &name, const FolderIdentity &expected, const OpenFolder &to,
                   const QString &newName);
// Moves the folder name in the folder held parent to the Trash
// (QFile::moveToTrash, the freedesktop Trash), only while it is the folder
// expected: checked before, and in the Trash after; anything else that went
// is put back and its Trash entry removed. Refusals and failures as
// moveNoReplace's (FileError).
void moveToTrash(const OpenFolder &parent, const QString &name, const FolderIdentity &expected);

// Creates folder (one level); an existing folder is fine, anything else in
// its place fails with ENOTDIR. Throws FileError.
void makeFolder(const QString &folder);
// Creates folder and any missing parents (mkdir -p), with the failing call's
// errno in the error. Folders it creates get 0777 & ~umask (0700 when
// Private); existing ones keep their mode. Throws FileError.
void makePath(const QString &folder, Privacy privacy = Privacy::Default);

// No cap on a read: the writer's own texts may be of any size.
inline constexpr qint64 kNoReadCap = std::numeric_limits<qint64>::max();

// Reads a regular file (as readRegularFile) as strict UTF-8: a file with
// other bytes throws FileError EILSEQ rather than being mangled by a later
// rewrite. A leading byte-order mark is dropped. bytes, when given,
// receives the bytes read, as they were.
QString readUtf8File(const QString &path, qint64 maxBytes = kNoReadCap, FileStamp *stamp = nullptr,
                     FileHold *hold = nullptr, QByteArray *bytes = nullptr);
// The same for the file name in a folder held open.
QString readUtf8File(const OpenFolder &folder, const QString &name, qint64 maxBytes = kNoReadCap,
                     FileStamp *stamp = nullptr, FileHold *hold = nullptr, QByteArray *bytes = nullptr);

// The names in folder in the order the platform lists them, without "." and
// "..". Throws FileError when the folder cannot be opened or read.
QStringList listFolder(const QString &folder);
// The same, answering none (and the errno in errorCode) instead of throwing:
// for readers that treat an unreadable folder as an empty one.
std::optional<QStringList> tryListFolder(const QString &folder, int *errorCode = nullptr);

// One entry of a folder with what the listing tells of it, without following
// a symbolic link.
struct FolderEntry {
    enum class Kind { directory, symLink, other, unreadable };
    QString name;
    Kind kind = Kind::unreadable;
    // The inode number the listing gives (as stat gives it, but for a
    // mount point, which lists the inode beneath it).
    quint64 inode = 0;
};
// The entries of folder in the order the platform lists them, without "."
// and "..". The kind comes from the listing itself where the file system
// gives it, else from lstat (unreadable when that fails). None when the
// folder cannot be opened or read.
std::optional<QList<FolderEntry>> tryListFolderEntries(const QString &folder);

// Writes all of data to fd, retrying short writes and interruptions, and
// waiting while a non-blocking fd is full. False (errno set) when a write
// fails.
bool writeAll(int fd, QByteArrayView data);
// Waits until fd is ready for events (POLLIN, POLLOUT); false when the wait
// itself fails.
bool waitUntilReady(int fd, short events);

// lstat-based tests: never follow a link.
bool isSymLink(const QString &path);
bool existsNoFollow(const QString &path);
bool isDirectoryNoFollow(const QString &path);
bool isRegularFileNoFollow(const QString &path);

// Test seams; production code never calls these.
namespace detail {
// Called with a folder's path once it is held open and has passed its
// identity check (OpenFolder's opening by path with an identity, or none, to
// expect), before anything is read or written through it; and once a folder
// to be moved by its identity (moveNoReplace, moveToTrash) has passed its
// check, before the move. nullptr clears it.
using FolderHeldHook = void (*)(const QString &folder);
void setFolderHeldHook(FolderHeldHook hook);
// Makes folderIdentity and OpenFolder::identity report no birth time, as
// file systems without one do.
void setBirthTimesHidden(bool hidden);
// Makes OpenFolder reach a folder several names down name by name, as on a
// kernel without openat2.
void setPerNameOpening(bool perName);
// Called with the temp file's path right after it is created and given its
// final mode, before its first byte is written. nullptr clears it.
using TempCreatedHook = void (*)(const QString &tempPath);
void setTempCreatedHook(TempCreatedHook hook);
// Answers the name to try for a temp file (in the target's folder) on the
// given attempt, from 0; an empty answer keeps the random name. nullptr
// clears it.
using TempNameHook = QString (*)(int attempt);
void setTempNameHook(TempNameHook hook);
// Makes the RENAME_NOREPLACE and RENAME_EXCHANGE paths take their
// fallbacks, as on a filesystem without renameat2 support.
void setForceRenameFallback(bool force);
// Makes every flush of a folder fail with code, as a failing disk would (0
// clears).
void setFolderSyncFailure(int code);
// The steps of a durable write, each reported once it has succeeded with the
// path it acted on: the temp (write, syncFile), the target (rename, which a
// create-only publish or a move is too) and its folder (syncFolder).
enum class Step { write, syncFile, rename, syncFolder };
using StepObserver = void (*)(Step step, const QString &path);
// nullptr clears it.
void setStepObserver(StepObserver observer);
// Called with the target's path once replaceIfUnchanged has found the file
// there still the one read and no program holding it open for writing,
// right before it is exchanged or moved aside. nullptr clears it.
using CheckedHook = void (*)(const QString &path);
void setCheckedHook(CheckedHook hook);
} // namespace detail

} // namespace foundation::fs

namespace foundation::fs {

// Flushes to disk (fsync) what was written to the regular file at path by a
// way other than the writes above (no link, FIFO or device; a copy that a
// later rename publishes). Reported to the step observer as syncFile. Throws
// FileError.
void flushFile(const QString &path);
// Flushes a folder's entries, as every publish above does after its rename: a
// failure is logged, not thrown. Reported to the step observer as syncFolder.
void flushFolder(const QString &folder);

} // namespace foundation::fs

namespace foundation::fs {

// True for a name atomicWrite gives its temp files: ".<name>.tmp-" and 16
// lower-case hex digits. A file of such a name that stays is what a write cut
// off (the process killed) left behind.
bool isAtomicWriteTempName(const QString &fileName);
// True for a name replaceIfUnchanged gives the file it moves aside:
// ".<name>.aside-" and 16 lower-case hex digits. Such a file that stays holds
// the text a save cut off was replacing.
bool isMovedAsideName(const QString &fileName);
// Whether a write of this process has a temp file in folder (or is about to
// make one) now: such a name there may be a write under way, not a
// leftover.
bool writeUnderwayIn(const QString &folder);

} // namespace foundation::fs

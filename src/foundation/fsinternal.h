#pragma once
// What fs.cpp shares with guardedreplace.cpp: the temp files, the places
// written and the steps every durable write takes. Not for use outside
// foundation::fs.

#include "fs.h"

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace foundation::fs::internal {

[[noreturn]] void fail(int code, const QByteArray &path, const char *operation);
QByteArray joinPath(const QByteArray &folder, const QByteArray &name);
// Tells the step observer, if any.
void observe(detail::Step step, const QByteArray &path);
// Whether the tests made the RENAME_NOREPLACE and RENAME_EXCHANGE paths
// take their fallbacks.
bool renameFallbackForced();

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Gives the descriptor up to the caller, who closes it.
    void published() { m_fd = -1; }
    // Closes and reports the result: on some filesystems close() is where a
    // write error finally shows up.
    int close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd);
    }

private:
    int m_fd;
};

// The folders (device, inode) that writes of this process have temps in,
// each with how many: a leftover in one of them may be a write under way.
class WritesUnderway {
public:
    using Key = std::pair<quint64, quint64>;
    static WritesUnderway &instance()
    {
        static WritesUnderway *const writes = new WritesUnderway; // never destroyed: a write may end late
        return *writes;
    }
    void add(const Key &folder)
    {
        const std::lock_guard lock(m_mutex);
        ++m_folders[folder];
    }
    void remove(const Key &folder)
    {
        const std::lock_guard lock(m_mutex);
        if (const auto it = m_folders.find(folder); it != m_folders.end() && --it->second == 0)
            m_folders.erase(it);
    }
    bool holds(const Key &folder) const
    {
        const std::lock_guard lock(m_mutex);
        return m_folders.count(folder) > 0;
    }

private:
    mutable std::mutex m_mutex;
    std::map<Key, int> m_folders;
};

// Counts a folder among those with a write under way while it lives.
class WriteUnderway {
public:
    WriteUnderway() = default;
    WriteUnderway(const WriteUnderway &) = delete;
    WriteUnderway &operator=(const WriteUnderway &) = delete;
    ~WriteUnderway()
    {
        if (m_key)
            WritesUnderway::instance().remove(*m_key);
    }
    void hold(const struct stat &folder)
    {
        m_key = WritesUnderway::Key{quint64(folder.st_dev), quint64(folder.st_ino)};
        WritesUnderway::instance().add(*m_key);
    }

private:
    std::optional<WritesUnderway::Key> m_key;
};

// A temp file that removes itself unless it has been published. Its path is
// relative to dirFd, a folder held open, when one is given (folder then
// names it in messages). Its folder counts as written in until it is gone.
class Temp {
public:
    ~Temp()
    {
        fd.reset();
        if (!path.isEmpty())
            ::unlinkat(dirFd, path.constData(), 0);
    }
    void published() { path.clear(); }
    QByteArray shown() const { return shownAt(path); }
    // A name beside the temp, as messages show it.
    QByteArray shownAt(const QByteArray &name) const { return dirFd == AT_FDCWD ? name : joinPath(folder, name); }

    WriteUnderway underway; // destroyed last, once the temp is gone
    Fd fd;
    QByteArray path;
    int dirFd = AT_FDCWD;
    QByteArray folder;
};

// Opens a regular file for reading: no symbolic link, FIFO or device.
// A file name relative to a folder (AT_FDCWD: the working folder), with
// the path errors name made only when one is thrown.
struct AtName {
    int dirFd;
    const QByteArray &folder; // empty for AT_FDCWD
    const QByteArray &name;
    QByteArray shown() const { return folder.isEmpty() ? name : joinPath(folder, name); }
};

// A file name in a folder: relative to dirFd where the folder is held open,
// else (AT_FDCWD) the whole path. folder names the folder in messages.
struct Place {
    int dirFd = AT_FDCWD;
    QByteArray folder;
    QByteArray name;
    // What the *at calls take for a name beside it.
    QByteArray at(const QByteArray &other) const { return dirFd == AT_FDCWD ? joinPath(folder, other) : other; }
    QByteArray target() const { return at(name); }
    // A name as at gives it, as messages show it.
    QByteArray shownAt(const QByteArray &relative) const
    {
        return dirFd == AT_FDCWD ? relative : joinPath(folder, relative);
    }
    QByteArray shown() const { return shownAt(target()); }
};

// Where a file is about to be replaced, and the mode its replacement gets: a
// rewrite keeps the old mode, a new file (a link at the target counts as one)
// 0666 less the umask, a private file 0600.
struct Replacement {
    Place place;
    mode_t createMode = 0666;
    int exactMode = -1;
    bool folderThere = false;
};

QByteArray tempName(const QByteArray &name, const char *marker = ".tmp-");
void fillTemp(Temp &temp, const QByteArray &data);
void openRegularAt(Fd &fd, const AtName &at, struct stat &st);
bool renameNoReplaceUnsupported(int code);
int renameNoReplace(const QByteArray &source, const QByteArray &target, int dirFd = AT_FDCWD);
Place placeOfPath(const QString &path);
Place placeInFolder(int fd, int openError, const QByteArray &folder, const QString &name);
void syncPlaceFolder(const Place &place);
Replacement replacementOf(const Place &place, Privacy privacy);
void createTempFor(Temp &temp, const Replacement &r);
int publishOnce(Temp &temp, const QByteArray &target, const char *operation);
FileStamp stampOf(const struct stat &st);
std::optional<FileStamp> entryStampAt(int dirFd, const QByteArray &name);
// base.ext for n 1, else base-n.ext; ext may be empty.
QString numberedName(const QString &base, const QString &ext, int n);
inline constexpr int kMaxNumberedNames = 100000;

} // namespace foundation::fs::internal

/*
 * Implements the shared test helpers: readable GoogleTest output for Qt strings and bytes, file
 * and folder helpers, event-loop waits, probes of the kernel and other processes, and scoped
 * objects that act as another program touching the Home. The scoped race objects work by
 * installing plain-function switches in foundation::fs (a checked hook, a step observer, a
 * folder-held hook) that read file-level global state, so their constructors fill that state
 * before installing the switches and their destructors remove the switches before closing any
 * descriptor still held. Both save-race classes set the same two switches, so only one of them can
 * be in effect at a time.
 */
#include "testutil.h"

#include "foundation/fs.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <linux/capability.h>
#include <ostream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Characters that print invisibly, or look like others, are escaped: two
// strings that differ must look different in a failure message.
bool needsEscape(char32_t c)
{
    // A plain space prints as itself; without this the Separator_Space case below would escape it,
    // while a no-break space still is escaped.
    if (c == U' ')
        return false;
    // Combining marks are escaped because they would otherwise merge visually with the character
    // before them.
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing: return true;
    default: return false;
    }
}

void appendEscaped(QString &out, char32_t c)
{
    switch (c) {
    case U'"': out += u"\\\""; return;
    case U'\\': out += u"\\\\"; return;
    case U'\n': out += u"\\n"; return;
    case U'\r': out += u"\\r"; return;
    case U'\t': out += u"\\t"; return;
    }
    if (!needsEscape(c)) {
        out += QString::fromUcs4(&c, 1);
        return;
    }
    // Code points past U+FFFF take the eight-digit \U form, so the width tells which plane the
    // escape came from.
    const bool wide = c > 0xFFFF;
    out += wide ? u"\\U" : u"\\u";
    out += QString::number(c, 16).toUpper().rightJustified(wide ? 8 : 4, u'0');
}

} // namespace

// Walks the UTF-16 units, joining a valid surrogate pair into one code point so that a character
// outside the Basic Multilingual Plane is printed or escaped as a whole; the quoted result goes
// out as UTF-8.
void PrintTo(const QString &text, std::ostream *os)
{
    QString out;
    // Most characters add one unit, and the two quotes add two more.
    out.reserve(text.size() + 2);
    out += u'"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        appendEscaped(out, c); // a lone surrogate stays one escaped unit
    }
    out += u'"';
    *os << out.toStdString();
}

// Valid UTF-8 goes through the QString printer; anything else is printed byte by byte, so that a
// stray 0xFF shows as \xFF instead of a replacement character.
void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    // A byte order mark stays visible instead of being eaten by the decoder.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    // Decoding is stateless, so a truncated sequence at the end also counts as an error and takes
    // the byte-wise path.
    if (!decoder.hasError()) {
        PrintTo(text, os);
        return;
    }
    std::string out = "\"";
    static const char hex[] = "0123456789ABCDEF";
    // Quote and backslash are escaped; printable ASCII is kept, and every other byte, including
    // each byte of 0x80 or above, becomes \xHH.
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '"' || b == '\\')
            out += {'\\', ch};
        else if (b >= 0x20 && b < 0x7F)
            out += ch;
        else
            out += {'\\', 'x', hex[b >> 4], hex[b & 0xF]};
    }
    *os << out << '"';
}

namespace testsupport {

// The parent folder is made before opening; a failure at any step, including a short write or a
// failed flush, throws.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    return path;
}

// Each date uses its own second from a counter shared by every call and thread, set on the first
// call to 100000 seconds before then; example: the first file gets now-100000 and the next
// now-100001.
void settle(const QString &path)
{
    // Counted down from well before the run began.
    static std::atomic<qint64> next{::time(nullptr) - 100000};
    const auto date = [](const QString &file) {
        const timespec when{next.fetch_sub(1), 0};
        const timespec times[2] = {when, when};
        // Access and modification times are set alike, and a symbolic link is dated itself, not
        // its target.
        if (::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            throw std::runtime_error("cannot date " + file.toStdString());
    };
    if (!QFileInfo(path).isDir()) {
        date(path);
        return;
    }
    // Only files are dated: links are skipped and the folders themselves keep their times.
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        date(it.next());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker stands in for a file that cannot be opened, so that it is told apart from an
    // empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<unreadable>");
}

QString readText(const QString &path)
{
    return QString::fromUtf8(readFile(path));
}

// False right away when the file cannot be opened; an empty file, or one whose size cannot be
// read, is never mapped, so the loop does not run and the answer is false.
bool dropFromMemory(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const size_t size = ::fstat(fd, &st) == 0 ? size_t(st.st_size) : 0;
    // Looked at through a mapping, which reads nothing in (a read that must
    // not wait would start reading the file in).
    void *mapped = size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    const long page = ::sysconf(_SC_PAGESIZE);
    // One byte per page, rounded up: a 10000-byte file with 4096-byte pages needs 3 entries.
    std::vector<unsigned char> pages((size + size_t(page) - 1) / size_t(page));
    // A failing mincore counts as still in memory, so a failed check is never reported as dropped.
    const auto inMemory = [&] {
        return ::mincore(mapped, size, pages.data()) != 0
               || std::any_of(pages.cbegin(), pages.cend(), [](unsigned char p) { return p & 1; });
    };
    bool dropped = false;
    // A page just read may still be held by another processor's batch for a
    // moment, and is then not dropped: it is asked again.
    for (int attempt = 0; mapped != MAP_FAILED && attempt < 100 && !dropped && ::fdatasync(fd) == 0; ++attempt)
        dropped = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0 && !inMemory();
    if (mapped != MAP_FAILED)
        ::munmap(mapped, size);
    ::close(fd);
    return dropped;
}

QStringList entries(const QString &folder)
{
    // System includes entries such as broken links; sorting by name makes the list independent of
    // the order on disk.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

QStringList pieceFolders(const QString &home)
{
    QStringList found;
    // Hidden is needed so that a piece below a dot folder is still found.
    QDirIterator it(home, {"post.md"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(home).relativeFilePath(QFileInfo(it.next()).path());
    found.sort();
    return found;
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool spinUntil(const std::function<bool()> &condition, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the clock, so a condition that already holds answers true
    // even with a limit of 0.
    while (!condition()) {
        if (clock.elapsed() > limitMs)
            return false;
        // Each round runs a nested loop for about 5 ms, so posted events and timers are delivered
        // while waiting.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

namespace {

// Ends a loop once the object it watches has received an event of a type;
// the loop returns when that event has been handled.
class EventSeen : public QObject {
public:
    // Holds the loop by reference, so it must not outlive the loop it ends.
    EventSeen(QEvent::Type type, QEventLoop &loop) : m_type(type), m_loop(loop) {}

protected:
    // Returns false so that the watched object still receives the event; exec returns only after
    // control is back in the loop, once that event has been handled.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            m_loop.quit();
        return false;
    }

private:
    QEvent::Type m_type;
    QEventLoop &m_loop;
};

} // namespace

// Each round is woken by the watched event, by the object's destruction or by the guard timer, and
// then checks done() again, so an event that does not complete the work just leads to another
// wait.
bool waitForEvent(QObject &object, QEvent::Type type, const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    EventSeen seen(type, loop);
    const QPointer<QObject> watched(&object);
    object.installEventFilter(&seen);
    QObject::connect(&object, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    for (;;) {
        // The QPointer turns null when the object is destroyed, so a destroyed object reports
        // false before done() is called again.
        if (!watched)
            return false;
        if (done())
            break;
        // Example: with a limit of 180000 ms and 179990 ms used, the guard fires after 10 ms.
        const qint64 left = limitMs - clock.elapsed();
        if (left <= 0)
            return false;
        guard.start(int(left));
        loop.exec();
    }
    object.removeEventFilter(&seen);
    return true;
}

void drainPosted()
{
    // Posted events run in order: once this one has, so have those before it.
    const auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
    spinUntil([reached] { return *reached; });
}

int inotifyWatches()
{
    int watches = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // An anonymous inode's link text is not a path: read it raw.
        char target[64] = {};
        const QByteArray link = QFile::encodeName(fds.filePath(fd));
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n <= 0 || QByteArray(target, int(n)) != "anon_inode:inotify")
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        // The fdinfo of an inotify descriptor lists one "inotify wd:" line per watch, so the count
        // is summed over every inotify descriptor.
        for (const QByteArray &line : info.readAll().split('\n'))
            watches += line.startsWith("inotify wd:") ? 1 : 0;
    }
    return watches;
}

bool processGone(qint64 pid)
{
    // Signal 0 checks only whether the process exists; EPERM (it exists but belongs to another
    // user) counts as not gone.
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

bool leakCheckerCrashed(const QByteArray &standardError)
{
    // All three conditions are required: a report of real leaks means the check ran, so it is not
    // treated as a tracer crash.
    return standardError.contains("Tracer caught signal")
           && standardError.contains("LeakSanitizer has encountered a fatal error")
           && !standardError.contains("detected memory leaks");
}

std::optional<int> runInOwnPidNamespace(const QString &testName)
{
    static const char kInside[] = "PENNORA_TEST_OWN_PID_NAMESPACE";
    // The child run carries this variable, so it runs the test itself instead of starting another
    // run.
    if (qEnvironmentVariableIsSet(kInside))
        return std::nullopt;
    const QStringList unshare{"--pid", "--fork", "--mount-proc", "--kill-child"};
    // Probed once per process with a trivial command, within 60 s; the result is kept for every
    // later call.
    static const bool permitted = [&] {
        QProcess probe;
        probe.start(QStringLiteral("unshare"), unshare + QStringList{"true"});
        return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }();
    if (!permitted) {
        std::fputs("no process namespace permitted: the test runs beside every other process\n", stderr);
        return std::nullopt;
    }
    // bash as the first process of the namespace reaps what the test's
    // children leave behind, as init would: a zombie would count as alive.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInside), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // bash runs the test in the background and waits for it, so bash stays the first process of
    // the namespace and reaps orphans, and wait $! passes on the test's exit status; --kill-child
    // ends the namespace if unshare ends.
    child.start(QStringLiteral("unshare"),
                unshare
                    + QStringList{"bash", "-c", "\"$@\" & wait $!", "bash", QCoreApplication::applicationFilePath(),
                                  "--gtest_filter=" + testName});
    // A run that could not start or ended on a signal answers -1, which no normal exit status
    // equals.
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit)
        return -1;
    return child.exitCode();
}

BirthTimesHidden::BirthTimesHidden(bool hidden)
{
    foundation::fs::detail::setBirthTimesHidden(hidden);
}

// Always resets to false, whatever the setting was before this object was made.
BirthTimesHidden::~BirthTimesHidden()
{
    foundation::fs::detail::setBirthTimesHidden(false);
}

bool birthTimesReported()
{
    // The temporary folder exists only for this check and is removed when it goes out of scope.
    const QTemporaryDir dir;
    const std::optional<foundation::fs::FolderIdentity> identity = foundation::fs::folderIdentity(dir.path());
    return identity && identity->birthNs;
}

bool replaceFolder(const QString &path, const QString &movedTo, const QString &taker, bool link)
{
    // Steps run in order and stop at the first failure, so if the second step fails, path is left
    // missing.
    return QDir().rename(path, movedTo) && (link ? QFile::link(taker, path) : QDir().rename(taker, path));
}

bool makeFolderAgain(const QString &path, const QString &aside)
{
    // The copy is made beside aside first, so the folder is away from its
    // place only between two renames.
    const QString copy = aside + QStringLiteral(".copy");
    // Fails at once if the copy folder already exists.
    if (!QDir().mkdir(copy))
        return false;
    bool copied = true;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo from(it.next());
        // The part after path is kept: path /h/p and entry /h/p/a/post.md give copy/a/post.md.
        const QString to = copy + from.filePath().mid(path.size());
        if (from.isDir() && !from.isSymLink())
            copied = QDir().mkpath(to) && copied;
        else
            copied = QDir().mkpath(QFileInfo(to).path()) && QFile::copy(from.filePath(), to) && copied;
    }
    // Any failed copy stops everything before the renames, so the original folder stays in place.
    return copied && QDir().rename(path, aside) && QDir().rename(copy, path) && QDir(aside).removeRecursively();
}

bool exchangeFolders(const QString &a, const QString &b)
{
    // Both names are swapped in one step, so neither of them is ever missing.
    return ::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                       RENAME_EXCHANGE)
           == 0;
}

bool saveInPlaceKeepingStamp(const QString &path, const QByteArray &data)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    // The size is checked first, so a mismatch changes nothing.
    if (::stat(name.constData(), &before) != 0 || qint64(before.st_size) != data.size())
        return false;
    // No O_CREAT, so a file that has gone fails here instead of being made again.
    const int fd = ::open(name.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = foundation::fs::writeAll(fd, data);
    ::close(fd);
    // Access and modification times from before the write are put back; the change time is not set
    // by utimensat.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    return written && ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0;
}

namespace {

// Read by the fs switches, possibly on a writer thread: the descriptor and flags are atomic, while
// path, data and then are set only by the constructor before the switches are installed.
struct OutsideSave {
    QByteArray path;
    QByteArray data;
    SaveIntoTheFileThatCameOut::Then then{};
    std::atomic<int> fd{-1};
    std::atomic<bool> opened{false};
    std::atomic<bool> done{false};
};
OutsideSave g_outsideSave;

// Opens only once and only for the path set; without O_TRUNC, the contents stay as they are until
// the write later.
void openBeforeTheSwap(const QString &target)
{
    if (g_outsideSave.opened || QFile::encodeName(target) != g_outsideSave.path)
        return;
    g_outsideSave.fd = ::open(g_outsideSave.path.constData(), O_WRONLY | O_CLOEXEC);
    g_outsideSave.opened = g_outsideSave.fd >= 0;
}

// Acts only at the folder-sync step after the file was opened; the exchange on done makes that
// happen once even if several syncs follow.
void saveOnceFlushed(foundation::fs::detail::Step step, const QString &)
{
    using Then = SaveIntoTheFileThatCameOut::Then;
    const int fd = g_outsideSave.fd;
    if (step != foundation::fs::detail::Step::syncFolder || fd < 0 || g_outsideSave.done.exchange(true))
        return;
    if (g_outsideSave.then != Then::writeNothing) {
        if (::ftruncate(fd, 0) == 0)
            foundation::fs::writeAll(fd, g_outsideSave.data);
    }
    if (g_outsideSave.then != Then::holdOpen)
        ::close(g_outsideSave.fd.exchange(-1));
}

} // namespace

// The descriptor is not reset here; the previous destructor already exchanged it to -1.
SaveIntoTheFileThatCameOut::SaveIntoTheFileThatCameOut(const QString &path, const QByteArray &data, Then then)
{
    g_outsideSave.path = QFile::encodeName(path);
    g_outsideSave.data = data;
    g_outsideSave.then = then;
    g_outsideSave.opened = false;
    g_outsideSave.done = false;
    foundation::fs::detail::setCheckedHook(openBeforeTheSwap);
    foundation::fs::detail::setStepObserver(saveOnceFlushed);
}

// The switches are removed first, so no callback can open a new descriptor after the close below.
SaveIntoTheFileThatCameOut::~SaveIntoTheFileThatCameOut()
{
    foundation::fs::detail::setCheckedHook(nullptr);
    foundation::fs::detail::setStepObserver(nullptr);
    if (const int fd = g_outsideSave.fd.exchange(-1); fd >= 0)
        ::close(fd);
}

bool SaveIntoTheFileThatCameOut::opened() const
{
    return g_outsideSave.opened;
}

bool SaveIntoTheFileThatCameOut::done() const
{
    return g_outsideSave.done;
}

namespace {

// syncs counts folder syncs so that each program acts at its own one; tried limits the second
// program to one open.
struct OurFileRace {
    QByteArray path;
    QByteArray first;
    QByteArray second;
    SaveIntoOurFileWhileItHadTheName::Then then{};
    bool movedAside = false;
    std::atomic<int> firstFd{-1};
    std::atomic<int> secondFd{-1};
    std::atomic<int> syncs{0};
    std::atomic<bool> tried{false};
    std::atomic<bool> opened{false};
    std::atomic<bool> done{false};
};
OurFileRace g_ourFileRace;

bool truncateAndWrite(int fd, const QByteArray &data)
{
    return ::ftruncate(fd, 0) == 0 && foundation::fs::writeAll(fd, data);
}

// Runs for every checked call on the path; on the aside path it only keeps the descriptor for the
// first folder sync, otherwise it writes first straight away and closes.
void firstAtTheCheck(const QString &target)
{
    OurFileRace &race = g_ourFileRace;
    if (QFile::encodeName(target) != race.path)
        return;
    const int fd = ::open(race.path.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (race.movedAside) {
        race.firstFd = fd; // writes into the file read once it is aside
        return;
    }
    truncateAndWrite(fd, race.first);
    ::close(fd);
}

// At the first rename that targets the path, the second program opens the file that now has the
// name; writeAtOnce then writes and closes it there and then.
void secondAroundThePutBack(foundation::fs::detail::Step step, const QString &path)
{
    using Step = foundation::fs::detail::Step;
    using Then = SaveIntoOurFileWhileItHadTheName::Then;
    OurFileRace &race = g_ourFileRace;
    if (step == Step::rename && QFile::encodeName(path) == race.path && !race.tried.exchange(true)) {
        race.secondFd = ::open(race.path.constData(), O_WRONLY | O_CLOEXEC);
        race.opened = race.secondFd >= 0;
        if (race.then == Then::writeAtOnce && race.opened && !race.done.exchange(true)) {
            truncateAndWrite(race.secondFd, race.second);
            ::close(race.secondFd.exchange(-1));
        }
        return;
    }
    if (step != Step::syncFolder)
        return;
    const int sync = ++race.syncs;
    // On the aside path, the first sync is the first program's turn, writing into the file it
    // opened at the check.
    if (sync == 1 && race.movedAside) {
        if (const int fd = race.firstFd.exchange(-1); fd >= 0) {
            truncateAndWrite(fd, race.first);
            ::close(fd);
        }
        return;
    }
    const int fd = race.secondFd;
    // The second program's turn is sync 2 on the aside path and sync 1 otherwise, e.g. movedAside:
    // sync 1 is first, sync 2 is second, and later syncs do nothing; writeLater marks done here
    // but keeps its descriptor for writeNow.
    if (sync != (race.movedAside ? 2 : 1) || fd < 0 || race.done.exchange(true))
        return;
    if (race.then == Then::close || race.then == Then::holdOpen)
        truncateAndWrite(fd, race.second);
    if (race.then == Then::close || race.then == Then::writeNothing)
        ::close(race.secondFd.exchange(-1));
}

} // namespace

// Every counter and flag is reset before the switches go in, so the switches never see state left
// by an earlier race.
SaveIntoOurFileWhileItHadTheName::SaveIntoOurFileWhileItHadTheName(const QString &path, const QByteArray &first,
                                                                   const QByteArray &second, Then then, bool movedAside)
{
    OurFileRace &race = g_ourFileRace;
    race.path = QFile::encodeName(path);
    race.first = first;
    race.second = second;
    race.then = then;
    race.movedAside = movedAside;
    race.syncs = 0;
    race.tried = false;
    race.opened = false;
    race.done = false;
    foundation::fs::detail::setCheckedHook(firstAtTheCheck);
    foundation::fs::detail::setStepObserver(secondAroundThePutBack);
}

SaveIntoOurFileWhileItHadTheName::~SaveIntoOurFileWhileItHadTheName()
{
    foundation::fs::detail::setCheckedHook(nullptr);
    foundation::fs::detail::setStepObserver(nullptr);
    // Both programs' descriptors may still be open, e.g. with holdOpen or an unused writeLater.
    for (std::atomic<int> *fd : {&g_ourFileRace.firstFd, &g_ourFileRace.secondFd}) {
        if (const int open = fd->exchange(-1); open >= 0)
            ::close(open);
    }
}

bool SaveIntoOurFileWhileItHadTheName::opened() const
{
    return g_ourFileRace.opened;
}

bool SaveIntoOurFileWhileItHadTheName::done() const
{
    return g_ourFileRace.done;
}

bool SaveIntoOurFileWhileItHadTheName::writeNow()
{
    // The exchange makes a second call, or a call when nothing was opened, answer false.
    const int fd = g_ourFileRace.secondFd.exchange(-1);
    if (fd < 0)
        return false;
    const bool written = truncateAndWrite(fd, g_ourFileRace.second);
    ::close(fd);
    return written;
}

namespace {

// One action at a time: the switch in foundation::fs is a plain function.
// It may run on a writer thread.
std::function<void(const QString &)> g_whenHeld;
// Atomic because the switch may run on a writer thread; its exchange lets the action run only
// once.
std::atomic<bool> g_heldRan{false};

void runWhenHeld(const QString &folder)
{
    if (!g_whenHeld || g_heldRan.exchange(true))
        return;
    g_whenHeld(folder);
}

} // namespace

namespace {

// The calling thread's rights to read, search and write past a file's
// permission bits, set aside (on) or taken up again; false when the kernel
// refused.
bool setPermissionOverrideAside(bool aside)
{
    // Version 3 with pid 0 asks about the calling thread only; both rights have bit numbers below
    // 32, so data[0] alone holds them.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    constexpr __u32 rights = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    // Taking them up again adds only what the permitted set still holds, so no right is gained
    // that the thread did not have.
    data[0].effective = aside ? (data[0].effective & ~rights) : (data[0].effective | (data[0].permitted & rights));
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

// The mode is read before chmod, so the destructor can restore it; only root needs its override
// rights set aside to be shut out.
FolderClosed::FolderClosed(const QString &path) : m_path(path), m_mode(modeOf(path))
{
    ::chmod(QFile::encodeName(path).constData(), 0);
    if (::geteuid() == 0)
        m_rightsSetAside = setPermissionOverrideAside(true);
}

// The thread's rights are taken back first, then the saved mode is put back.
FolderClosed::~FolderClosed()
{
    if (m_rightsSetAside)
        setPermissionOverrideAside(false);
    ::chmod(QFile::encodeName(m_path).constData(), m_mode);
}

// Only EACCES counts: a folder that is missing or fails for another reason is reported as not
// closed.
bool FolderClosed::closed() const
{
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    return fd < 0 && errno == EACCES;
}

// The action and flag are set before the switch is installed, so the switch never runs with an old
// action.
WhenFolderHeld::WhenFolderHeld(std::function<void(const QString &folder)> action)
{
    g_whenHeld = std::move(action);
    g_heldRan = false;
    foundation::fs::detail::setFolderHeldHook(runWhenHeld);
}

// The switch is removed before the action is cleared, so it cannot call an empty function.
WhenFolderHeld::~WhenFolderHeld()
{
    foundation::fs::detail::setFolderHeldHook(nullptr);
    g_whenHeld = nullptr;
}

bool WhenFolderHeld::ran() const
{
    return g_heldRan;
}

} // namespace testsupport

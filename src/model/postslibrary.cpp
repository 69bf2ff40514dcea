#include "model/postslibrary.h"

#include "foundation/background.h"
#include "foundation/error.h"
#include "foundation/fs.h"
#include "foundation/notify.h"
#include "foundation/text.h"
#include "foundation/threadpools.h"
#include "library/piececontents.h"
#include "library/poststore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>

namespace model {

using namespace Qt::StringLiterals;
using library::Post;
namespace PostStore = library::PostStore;

const QString PostsLibrary::noLibraryMessage = u"No library is open yet — nothing was changed."_s;

QThreadPool *PostsLibrary::pool()
{
    static QThreadPool *const pool = foundation::namedPool("library", {.maxThreads = 2});
    return pool;
}

namespace {

QList<library::Post> scanWithCache(const QString &home, const std::shared_ptr<library::PostScanCache> &cache)
{
    return library::PostScan::scanLibrary(home, cache.get());
}

} // namespace

PostsLibrary::PostsLibrary(QObject *parent)
    : QObject(parent), scanLibrary(scanWithCache), m_scanCache(std::make_shared<library::PostScanCache>())
{
    m_homeReturnPoll.setInterval(homeReturnPollInterval);
    connect(&m_homeReturnPoll, &QTimer::timeout, this, [this] {
        if (!m_watchedHome || !QFileInfo(*m_watchedHome).isDir())
            return;
        m_homeReturnPoll.stop();
        // Watches that outlived the Home's absence are on folders that moved
        // away with it (a renamed Home), not on the ones now at its path.
        m_watcher.stop();
        startWatching(*m_watchedHome);
        rescanLater();
    });
}

void PostsLibrary::setLastError(const std::optional<QString> &message)
{
    foundation::storeAndNotify(*this, m_lastError, message, &PostsLibrary::lastErrorChanged);
}

bool PostsLibrary::attempt(const std::function<void()> &op)
{
    try {
        op();
    } catch (const library::PostStore::FolderChangedError &error) {
        // The list is out of date: the refusal asks for the rescan it needs.
        setLastError(error.message());
        rescanLater();
        return false;
    } catch (const std::exception &error) {
        setLastError(foundation::describe(error));
        return false;
    }
    return true;
}

void PostsLibrary::stop()
{
    m_homeReturnPoll.stop();
    m_watcher.stop();
    m_listBeforeWatching.reset();
    m_watchesPending.reset();
    m_afterFirstListing.clear();
    m_afterListingPosted = false;
}

void PostsLibrary::setPosts(const QList<Post> &posts)
{
    foundation::storeAndNotify(*this, m_posts, posts, &PostsLibrary::postsChanged);
}

void PostsLibrary::bumpContentRevision()
{
    ++m_contentRevision;
    emit contentRevisionChanged();
}

std::optional<Post> PostsLibrary::postWithID(const QString &id) const
{
    for (const Post &post : m_posts) {
        if (post.id == id)
            return post;
    }
    return std::nullopt;
}

std::optional<Post> PostsLibrary::postAt(const QString &folder) const
{
    if (!m_watchedHome)
        return std::nullopt;
    const std::optional<Post> place = PostStore::placeOf(folder, *m_watchedHome);
    if (!place)
        return std::nullopt;
    for (const Post &post : m_posts) {
        if (post.id == place->id && post.project == place->project && post.isArchived == place->isArchived)
            return post;
    }
    return std::nullopt;
}

QString PostsLibrary::displayTitle(const QString &id) const
{
    const std::optional<Post> post = postWithID(id);
    return post ? post->title : id;
}

QString PostsLibrary::missingHomeMessage(const QString &home)
{
    return u"The library folder %1 is missing — connect its drive or choose another Home."_s.arg(home);
}

QString PostsLibrary::hiddenDuplicatesMessage(const QList<std::pair<QString, QString>> &pairs)
{
    // A copied project can hide thousands: the first few are named, the
    // rest counted, so the notice stays a notice.
    constexpr qsizetype mostNamed = 5;
    QStringList named;
    for (const auto &[hidden, listed] : pairs.first(std::min(pairs.size(), mostNamed)))
        named.append(u"%1 (beside %2)"_s.arg(hidden, listed));
    if (pairs.size() > mostNamed)
        named.append(u"and %1 more"_s.arg(QLocale().toString(pairs.size() - mostNamed)));
    const QString rename =
        pairs.size() == 1 ? u"Rename one of the two to list both."_s : u"Rename one of each pair to list them all."_s;
    return u"Not listed, because another piece has the same folder name: %1. %2"_s.arg(named.join(u"; "_s), rename);
}

void PostsLibrary::reportHiddenDuplicates(const QStringList &hidden)
{
    if (hidden == m_hiddenDuplicates)
        return;
    m_hiddenDuplicates = hidden;
    if (hidden.isEmpty() || !m_watchedHome) {
        // Only the report itself is withdrawn, never another error.
        if (m_hiddenReport && m_lastError == m_hiddenReport)
            setLastError(std::nullopt);
        m_hiddenReport.reset();
        return;
    }
    const QString root = QDir::cleanPath(*m_watchedHome) + u'/';
    const auto relative = [&root](const QString &path) { return path.startsWith(root) ? path.mid(root.size()) : path; };
    QList<std::pair<QString, QString>> pairs;
    for (const QString &folder : hidden) {
        const QString id = QFileInfo(folder).fileName();
        const std::optional<Post> listed = postWithID(id);
        const std::optional<QString> listedFolder =
            listed ? PostStore::pieceFolder(*listed, *m_watchedHome) : std::nullopt;
        pairs.append({relative(folder), listedFolder ? relative(*listedFolder) : id});
    }
    m_hiddenReport = hiddenDuplicatesMessage(pairs);
    setLastError(m_hiddenReport);
}

void PostsLibrary::reportMissingHome(const std::optional<QString> &home)
{
    if (home) {
        m_missingHomeReport = missingHomeMessage(*home);
        setLastError(m_missingHomeReport);
        m_homeReturnPoll.start();
        return;
    }
    m_homeReturnPoll.stop();
    // Only the report itself is withdrawn, never another error.
    if (m_missingHomeReport && m_lastError == m_missingHomeReport)
        setLastError(std::nullopt);
    m_missingHomeReport.reset();
}

void PostsLibrary::startWatching(const QString &home)
{
    // A Home whose watches went (its drive left, a root folder was deleted)
    // is started again.
    if (m_watchedHome == home && m_watcher.watchesEveryRoot())
        return;
    foundation::storeAndNotify(*this, m_watchedHome, std::optional<QString>(home), &PostsLibrary::watchedHomeChanged);
    // Another Home than the one warmed up: its listing is no longer awaited.
    if (m_listBeforeWatching && m_listBeforeWatching != home)
        endFirstListingWait();
    // Creating the Home itself would fill the empty mount point of an
    // unplugged drive with a new, empty library.
    if (!QFileInfo(home).isDir()) {
        m_watcher.stop();
        reportMissingHome(home);
        return;
    }
    reportMissingHome(std::nullopt);
    QStringList folders;
    for (const PostStore::Root root : {PostStore::Root::projects, PostStore::Root::archive}) {
        folders.append(PostStore::rootPath(home, root));
        QDir().mkpath(folders.last());
    }
    const QPointer<PostsLibrary> self(this);
    m_watcher.onEvent = [self] {
        if (self)
            self->rescanLater();
    };
    // At launch a large library's ten thousand watches would compete with
    // its first listing: they wait for it.
    if (m_listBeforeWatching == home) {
        m_watcher.stop();
        m_watchesPending = folders;
        return;
    }
    m_watchesPending.reset();
    // A large library's walk takes long enough to hold up the first window.
    m_watcher.startInBackground(folders);
}

namespace {

const QEvent::Type kFirstListingPainted = QEvent::Type(QEvent::registerEventType());

} // namespace

void PostsLibrary::endFirstListingWait()
{
    m_listBeforeWatching.reset();
    // Behind the paint, which is posted at low priority.
    if (!std::exchange(m_afterListingPosted, true))
        QCoreApplication::postEvent(this, new QEvent(kFirstListingPainted), Qt::LowEventPriority - 1);
}

bool PostsLibrary::event(QEvent *event)
{
    if (event->type() != kFirstListingPainted)
        return QObject::event(event);
    // Dropped by a stop meanwhile.
    if (!std::exchange(m_afterListingPosted, false))
        return true;
    if (m_watchesPending)
        m_watcher.startInBackground(*std::exchange(m_watchesPending, std::nullopt));
    sweepLeftovers();
    for (const auto &[context, action] : std::exchange(m_afterFirstListing, {})) {
        if (context)
            action();
    }
    return true;
}

void PostsLibrary::afterFirstListing(QObject *context, std::function<void()> action)
{
    if (awaitsFirstListing())
        m_afterFirstListing.append({context, std::move(action)});
    else
        action();
}

PostsLibrary::EarlyScan PostsLibrary::beginEarlyScan(const QString &home)
{
    if (!QFileInfo(home).isDir())
        return {};
    auto cache = std::make_shared<library::PostScanCache>();
    return {home, cache, QtConcurrent::run(pool(), [cache, home] { return scanWithCache(home, cache); })};
}

void PostsLibrary::warmUp(const QString &home, EarlyScan early)
{
    // Taken over only before anything read the Home here, and only for the
    // Home it read: the cache it fills becomes this library's.
    if (!early.posts.isValid() || early.home != home || m_warmUp.isValid() || m_scanCache->missCount() > 0)
        return warmUp(home);
    m_listBeforeWatching = home;
    m_scanCache = std::move(early.cache);
    m_warmUp = std::move(early.posts);
}

void PostsLibrary::warmUp(const QString &home)
{
    if (m_warmUp.isRunning() || !QFileInfo(home).isDir())
        return;
    m_listBeforeWatching = home;
    m_warmUp = QtConcurrent::run(pool(), [scan = scanLibrary, cache = m_scanCache, home] { return scan(home, cache); });
}

void PostsLibrary::rescanLater()
{
    QMetaObject::invokeMethod(this, &PostsLibrary::rescanRequested, Qt::QueuedConnection);
}

namespace {

// The settling of leftovers of interrupted saves in the pieces a scan read
// anew, after its list is shown: a few system calls a piece that neither the
// list nor the writer waits for.
QThreadPool *sweepPool()
{
    static QThreadPool *const pool =
        foundation::namedPool("leftover sweep", {.maxThreads = 1, .priority = QThread::LowestPriority});
    return pool;
}

} // namespace

void PostsLibrary::sweepLeftovers()
{
    const QPointer<PostsLibrary> self(this);
    // The folders are taken there too: a first listing hands over thousands.
    sweepPool()->start([self, cache = m_scanCache] {
        const QStringList folders = cache->takeFoldersToSweep();
        bool restored = false;
        bool later = false;
        for (const QString &folder : folders) {
            // A quit does not wait for the rest: the next launch's scan reads
            // every folder anew and hands it over again.
            if (foundation::quitBegun())
                return;
            const PostStore::LeftoverSweep swept = PostStore::removeSaveLeftovers(folder);
            restored = restored || swept == PostStore::LeftoverSweep::restored;
            later = later || swept == PostStore::LeftoverSweep::restoreLater;
        }
        if (!restored && !later)
            return;
        // A post.md put back is listed by a scan now; one not put back yet
        // is looked at by a scan once it may be (every scan hands over the
        // folders it could not read).
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, restored, later] {
                if (!self)
                    return;
                if (restored)
                    self->rescanLater();
                if (later)
                    QTimer::singleShot(PostStore::kInterruptedSaveAge + std::chrono::seconds(1), self,
                                       &PostsLibrary::rescanLater);
            },
            Qt::QueuedConnection);
    });
}

void PostsLibrary::settleBackgroundWork()
{
    // A finished scan hands its result over through the event loop, and
    // applying it may start another: repeat until the pools stay idle.
    do {
        pool()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        sweepPool()->waitForDone();
    } while (pool()->activeThreadCount() > 0);
}

QCoro::Task<std::optional<PostsLibrary::Scan>> PostsLibrary::scan(std::optional<FolderTrail> trail)
{
    if (!m_watchedHome)
        co_return std::nullopt;
    const QString home = *m_watchedHome;
    const quint64 serial = ++m_rescansStarted;
    const qint64 missesBefore = m_scanCache->missCount();
    // At launch the listing the warm-up read is shown as it is: the watches
    // wait for it, and the rescan after them takes in whatever changed since
    // the warm-up read the folders.
    const bool takeWarmUp = m_listBeforeWatching == home;
    QCoro::Task<std::optional<Scan>> scanning =
        foundation::inBackground(pool(), this,
                                 [scan = scanLibrary, cache = m_scanCache, warmUp = m_warmUp, takeWarmUp, home,
                                  trail = std::move(trail)]() mutable {
                                     warmUp.waitForFinished();
                                     Scan result;
                                     result.homeExists = QFileInfo(home).isDir();
                                     if (!result.homeExists)
                                         return result;
                                     if (takeWarmUp && warmUp.isValid() && warmUp.resultCount() > 0)
                                         result.posts = warmUp.result();
                                     else
                                         result.posts = scan(home, cache);
                                     result.hiddenDuplicates = cache->hiddenDuplicates();
                                     if (trail) {
                                         if (const std::optional<library::PieceFolder> folder = trail->follow()) {
                                             try {
                                                 result.diskText = PostStore::readPieceIn(*folder).body;
                                             } catch (const foundation::fs::FileError &error) {
                                                 result.diskNotUtf8 = error.code() == EILSEQ;
                                             } catch (const std::exception &) {}
                                         }
                                     }
                                     return result;
                                 });
    std::optional<Scan> scanned = co_await scanning;
    // Dropped when the listing is gone, the Home changed, or a newer scan has
    // already published.
    if (!scanned || m_watchedHome != home || serial <= m_rescanApplied)
        co_return std::nullopt;
    Scan &result = *scanned;
    m_rescanApplied = serial;
    result.missesBefore = missesBefore;
    co_return result;
}

bool PostsLibrary::publish(const Scan &scan)
{
    if (scan.posts != m_posts) {
        setPosts(scan.posts);
        bumpContentRevision();
    } else if (m_scanCache->missCount() > scan.missesBefore) {
        bumpContentRevision();
    }
    // The launch's first listing: the watches, whose walk ends in a rescan,
    // the sweep and whatever else waited run once it is painted.
    if (m_listBeforeWatching && m_listBeforeWatching == m_watchedHome)
        endFirstListingWait();
    else
        sweepLeftovers();
    // A Home that is gone as a whole (its drive unplugged) lists nothing, but
    // its open piece was not deleted: the session and its text stay.
    if (!scan.homeExists) {
        reportMissingHome(m_watchedHome);
        return false;
    }
    reportMissingHome(std::nullopt);
    reportHiddenDuplicates(scan.hiddenDuplicates);
    // projects/ or archive/ deleted under a Home that stays: watch them anew,
    // and scan once more for what came before the new watches.
    if (m_watcher.isRunning() && !m_watcher.watchesEveryRoot()) {
        startWatching(*m_watchedHome);
        if (m_watcher.watchesEveryRoot())
            rescanLater();
    }
    return true;
}

QStringList PostsLibrary::projectNames() const
{
    if (!m_watchedHome)
        return {u"posts"_s};
    QStringList names;
    const std::optional<QStringList> entries =
        foundation::fs::tryListFolder(PostStore::rootPath(*m_watchedHome, PostStore::Root::projects));
    for (const QString &name : entries.value_or(QStringList())) {
        if (!name.startsWith(u'.') && !names.contains(name))
            names.append(name);
    }
    if (!names.contains(u"posts"_s))
        names.append(u"posts"_s);
    // Natural order in every locale, the C locale included.
    foundation::text::DisplayCollator().sort(names);
    return names;
}

} // namespace model

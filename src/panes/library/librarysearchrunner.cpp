#include "librarysearchrunner.h"

#include "foundation/fs.h"
#include "foundation/threadpools.h"
#include "library/frontmatter.h"
#include "library/piececontents.h"
#include "library/poststore.h"
#include "model/postslibrary.h"
#include "panes/library/librarygroups.h"

#include <QFutureWatcher>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace panes {

using library::Post;

namespace {

using LibrarySearch::Hit;
namespace PostStore = library::PostStore;
namespace fs = foundation::fs;

// Searches, one at a time: an overtaken search answers none for every body
// and ends quickly, and the next one waits for it rather than sharing the
// disk. A cached search hands its bodies to the body pool from here.
QThreadPool *searchPool()
{
    static QThreadPool *const pool = foundation::namedPool("library search", {.maxThreads = 1});
    return pool;
}

// The reading and testing of bodies: a cold search is bound by opening,
// reading and folding thousands of small files, which overlap well.
QThreadPool *bodyPool()
{
    static QThreadPool *const pool =
        foundation::namedPool("library search bodies", {.maxThreads = qBound(2, QThread::idealThreadCount(), 4)});
    return pool;
}

// The post.md of a piece in the folder the scan found it in; empty for names
// that could leave their folder.
QString scannedPostPath(const Post &post, const QString &home)
{
    const std::optional<QString> folder = PostStore::pieceFolder(post, home);
    return folder ? *folder + u'/' + PostStore::kPostFileName : QString();
}

// From this many results a replaced snapshot is freed off the main thread.
constexpr qsizetype kFreedOffThreadFrom = 1000;

} // namespace

std::shared_ptr<const LibraryBodyCache::Body> LibraryBodyCache::body(const Post &post, const QString &home)
{
    // A row is its folder: two listed pieces of one name are two entries.
    const QString scanned = scannedPostPath(post, home);
    if (scanned.isEmpty())
        return nullptr;
    const QString &key = scanned;
    {
        std::unique_lock lock(m_mutex);
        const auto it = m_entries.constFind(key);
        if (it != m_entries.cend()) {
            const Entry known = *it;
            lock.unlock();
            // Kept while the file is the one read.
            if (fs::regularFileStamp(known.path) == known.stamp) {
                lock.lock();
                const auto again = m_entries.find(key);
                if (again != m_entries.end() && again->body == known.body)
                    again->lastSearch = m_search;
                return known.body;
            }
        }
    }
    // Moved since the scan: the next scan lists it where it went, and never
    // another piece's text in its place.
    fs::FileStamp stamp;
    std::shared_ptr<const Body> found = read(scanned, &stamp);
    if (!found)
        return nullptr;
    keep(key, Entry{scanned, stamp, found});
    return found;
}

std::shared_ptr<const LibraryBodyCache::Body> LibraryBodyCache::read(const QString &path, fs::FileStamp *stamp)
{
    try {
        // The stamp is of the file opened, so it always belongs to the text.
        QString text = fs::readUtf8File(path, fs::kDefaultReadCap, stamp);
        ++m_reads;
        return std::make_shared<const Body>(library::PostFrontmatter::splitFrontmatter(std::move(text)).body);
    } catch (const fs::FileError &) {
        return nullptr;
    }
}

void LibraryBodyCache::keep(const QString &key, Entry entry)
{
    const std::lock_guard lock(m_mutex);
    entry.lastSearch = m_search;
    const qsizetype size = entry.body->bytes();
    const auto old = m_entries.find(key);
    if (old != m_entries.end()) {
        m_bytes -= old->body->bytes();
        m_entries.erase(old);
    }
    if (m_bytes + size > m_maxBytes)
        dropStale();
    if (m_bytes + size > m_maxBytes)
        return;
    m_bytes += size;
    m_entries.insert(key, std::move(entry));
}

void LibraryBodyCache::dropStale()
{
    // Within one search no entry becomes stale, so one pass per search does.
    if (m_droppedAt == m_search)
        return;
    m_droppedAt = m_search;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->lastSearch + 1 < m_search) {
            m_bytes -= it->body->bytes();
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

void LibraryBodyCache::beginSearch()
{
    const std::lock_guard lock(m_mutex);
    ++m_search;
}

qsizetype LibraryBodyCache::cachedBytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_bytes;
}

qsizetype LibraryBodyCache::cachedBodies() const
{
    const std::lock_guard lock(m_mutex);
    return m_entries.size();
}

void LibraryBodyCache::clear()
{
    const std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_bytes = 0;
}

LibrarySearchRunner::LibrarySearchRunner(model::PostsLibrary *library, const QString &homePath, QObject *parent)
    : QObject(parent), m_library(library), m_homePath(homePath)
{
    m_debounce.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the wait is a floor.
    m_debounce.setTimerType(Qt::PreciseTimer);
    m_debounce.setInterval(defaultDebounce);
    connect(&m_debounce, &QTimer::timeout, this, &LibrarySearchRunner::startSearch);
    m_key.homePath = homePath;
    if (m_library) {
        m_key.revision = m_library->contentRevision();
        connect(m_library, &model::PostsLibrary::contentRevisionChanged, this, &LibrarySearchRunner::refreshKey);
    }
}

LibrarySearchRunner::~LibrarySearchRunner()
{
    m_generation->fetch_add(1);
    m_running.cancel();
}

void LibrarySearchRunner::setQuery(const QString &query)
{
    m_query = query;
    refreshKey();
}

void LibrarySearchRunner::setHomePath(const QString &homePath)
{
    m_homePath = homePath;
    refreshKey();
}

void LibrarySearchRunner::refreshKey()
{
    LibrarySearch::SearchKey key{LibrarySearch::trimmedQuery(m_query), m_homePath,
                                 m_library ? m_library->contentRevision() : 0};
    if (key == m_key)
        return;
    m_key = std::move(key);
    emit currentKeyChanged();
    restart();
}

void LibrarySearchRunner::restart()
{
    // The task of the old key ends here: its wait, or its reads.
    m_generation->fetch_add(1);
    m_running.cancel();
    m_debounce.stop();
    if (m_key.query.isEmpty())
        setSnapshot(std::nullopt);
    else
        m_debounce.start();
}

void LibrarySearchRunner::startSearch()
{
    if (!m_library)
        return;
    // The live pieces are picked on the worker: a copy of the list is shared,
    // not copied, and the main thread does nothing in proportion to it.
    const QList<Post> posts = m_library->posts();
    if (bodyReader)
        startReaderSearch(m_key, posts);
    else
        startCachedSearch(m_key, posts);
    emit searchStarted();
}

void LibrarySearchRunner::startCachedSearch(const LibrarySearch::SearchKey &key, const QList<Post> &posts)
{
    const quint64 generation = m_generation->load();
    m_cache->beginSearch();
    // Each piece is tested on its own, so they can be read in any order; the
    // filter's order is restored from the hits. The whole result is put
    // together on the worker and handed over once: a search of thousands of
    // pieces costs the main thread one event.
    const auto query = std::make_shared<const LibrarySearch::Query>(key.query);
    const auto test = [query, cache = m_cache, home = key.homePath, current = m_generation,
                       generation](const Post &post) -> Hit {
        if (current->load() != generation)
            return Hit::none;
        if (query->titleHit(post))
            return Hit::title;
        const std::shared_ptr<const LibraryBodyCache::Body> body = cache->body(post, home);
        return body && query->contains(*body) ? Hit::body : Hit::none;
    };
    const auto search = [posts, test, current = m_generation, generation]() -> QList<Post> {
        const QList<Post> pieces = LibraryGroups::livePieces(posts);
        const QList<Hit> hits = QtConcurrent::blockingMapped<QList<Hit>>(bodyPool(), pieces, test);
        if (current->load() != generation)
            return {};
        return LibrarySearch::ordered(pieces, hits);
    };
    // The watcher, a child of this runner, goes with it, and a late result
    // then reaches no one.
    auto *watcher = new QFutureWatcher<QList<Post>>(this);
    connect(watcher, &QFutureWatcher<QList<Post>>::finished, this, [this, watcher, key, generation] {
        watcher->deleteLater();
        if (isCurrent(generation)) {
            setSnapshot(LibrarySearch::Snapshot{key, watcher->result()});
            // The snapshot is now the result's only keeper besides the
            // watcher: replacing the future later frees nothing here.
            m_running = {};
        }
    });
    m_running = QtConcurrent::run(searchPool(), search);
    watcher->setFuture(m_running);
}

void LibrarySearchRunner::startReaderSearch(const LibrarySearch::SearchKey &key, const QList<Post> &posts)
{
    const quint64 generation = m_generation->load();
    const LibrarySearch::BodyProvider provider = [reader = bodyReader, home = key.homePath, current = m_generation,
                                                  generation](const Post &post) -> std::optional<QString> {
        if (current->load() != generation)
            return std::nullopt;
        return reader(post, home);
    };
    auto *watcher = new QFutureWatcher<QList<Post>>(this);
    connect(watcher, &QFutureWatcher<QList<Post>>::finished, this, [this, watcher, key, generation] {
        watcher->deleteLater();
        if (isCurrent(generation))
            setSnapshot(LibrarySearch::Snapshot{key, watcher->result()});
    });
    m_running = QtConcurrent::run(searchPool(), [query = key.query, posts, provider] {
        return LibrarySearch::results(query, LibraryGroups::livePieces(posts), provider);
    });
    watcher->setFuture(m_running);
}

void LibrarySearchRunner::setSnapshot(std::optional<LibrarySearch::Snapshot> snapshot)
{
    // A new key is a change whatever it found: the pieces are compared only
    // for the same key.
    const bool sameKey =
        snapshot.has_value() == m_snapshot.has_value() && (!snapshot || snapshot->key == m_snapshot->key);
    if (sameKey && snapshot == m_snapshot)
        return;
    std::optional<LibrarySearch::Snapshot> old = std::exchange(m_snapshot, std::move(snapshot));
    // Thousands of results are let go of on a worker, not between two
    // frames.
    if (old && old->results.size() >= kFreedOffThreadFrom)
        (void)QtConcurrent::run(searchPool(), [old = std::move(old)] {});
    emit snapshotChanged();
}

LibrarySearchRunner::ListState LibrarySearchRunner::listState() const
{
    if (!isSearching())
        return ListState::notSearching;
    if (!m_snapshot || !(m_snapshot->key == m_key))
        return ListState::waiting;
    return m_snapshot->results.isEmpty() ? ListState::noMatch : ListState::results;
}

QString LibrarySearchRunner::matchCaption(qsizetype count)
{
    return QString::number(count) + (count == 1 ? u" match"_s : u" matches"_s);
}

QString LibrarySearchRunner::noMatchText(const QString &trimmedQuery)
{
    return u"No piece's title or body contains \u201c"_s + trimmedQuery + u"\u201d."_s;
}

} // namespace panes

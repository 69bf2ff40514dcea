#include "library/postscan.h"

#include "foundation/text.h"
#include "foundation/threadpools.h"
#include "library/frontmatter.h"
#include "library/micropubchecks.h"
#include "library/piececontents.h"
#include "library/poststore.h"

#include <QFile>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <unordered_set>

namespace library {

std::optional<Post> PostScanCache::lookup(const QString &postPath, const std::optional<Stamp> &stamp)
{
    std::lock_guard guard(m_lock);
    const auto it = m_entries.constFind(postPath);
    if (it == m_entries.cend() || !stamp || *stamp != it->stamp)
        return std::nullopt;
    ++m_hits;
    return it->post;
}

void PostScanCache::store(const Post &post, const QString &postPath, const std::optional<Stamp> &stamp)
{
    std::lock_guard guard(m_lock);
    ++m_misses;
    if (stamp)
        m_entries.insert(postPath, Entry{*stamp, post, std::nullopt});
}

PostScanCache::Snapshot PostScanCache::snapshot(const QString &collation) const
{
    std::lock_guard guard(m_lock);
    return Snapshot{m_entries, !collation.isEmpty() && collation == m_keyCollation, m_last};
}

void PostScanCache::record(qint64 hits, QList<Read> reads, const QString &collation, const QList<TitleKey> &keys,
                           const QStringList &examined, std::shared_ptr<const LastScan> last, QStringList hidden)
{
    std::lock_guard guard(m_lock);
    m_hidden = std::move(hidden);
    m_toSweep.append(examined);
    m_hits += hits;
    m_misses += reads.size();
    m_last = std::move(last);
    const bool keyed =
        !keys.isEmpty() || std::any_of(reads.cbegin(), reads.cend(), [](const Read &r) { return r.titleKey; });
    if (keyed && collation != m_keyCollation) {
        for (Entry &entry : m_entries)
            entry.titleKey.reset();
        m_keyCollation = collation;
    }
    m_entries.reserve(m_entries.size() + reads.size());
    for (Read &read : reads) {
        if (read.stamp)
            m_entries.emplace(std::move(read.postPath),
                              Entry{*read.stamp, std::move(read.post), std::move(read.titleKey)});
    }
    for (const TitleKey &key : keys) {
        const auto it = m_entries.find(key.postPath);
        if (it != m_entries.end() && it->post.title == key.title)
            it->titleKey = key.key;
    }
}

void PostScanCache::keepLastScan(std::shared_ptr<const LastScan> last)
{
    std::lock_guard guard(m_lock);
    m_last = std::move(last);
}

QStringList PostScanCache::takeFoldersToSweep()
{
    QStringList paths;
    {
        std::lock_guard guard(m_lock);
        paths.swap(m_toSweep);
    }
    paths.removeDuplicates();
    for (QString &path : paths)
        path.chop(PostStore::kPostFileName.size() + 1);
    return paths;
}

QStringList PostScanCache::hiddenDuplicates() const
{
    std::lock_guard guard(m_lock);
    return m_hidden;
}

qint64 PostScanCache::hitCount() const
{
    std::lock_guard guard(m_lock);
    return m_hits;
}

qint64 PostScanCache::missCount() const
{
    std::lock_guard guard(m_lock);
    return m_misses;
}

namespace PostScan {
namespace {

using foundation::fs::FolderEntry;

// The folders below folder that the scan walks into, in code-point order of
// their names: no hidden names, no symbolic links (a linked project or piece
// would lead out of the Home), nothing whose kind cannot be read.
QStringList walkedFolders(const QString &folder)
{
    const auto entries = foundation::fs::tryListFolderEntries(folder);
    if (!entries)
        return {};
    QStringList names;
    names.reserve(entries->size());
    for (const FolderEntry &entry : *entries) {
        if (entry.kind == FolderEntry::Kind::directory && !entry.name.startsWith(u'.'))
            names.append(entry.name);
    }
    foundation::text::sortByCodePoint(names);
    return names;
}

// The summary of one post.md's text; the rest of the Post is the caller's.
// The few keys it needs are looked for in the entries as written: no hash
// for each of thousands of pieces.
Post summarise(const QString &text)
{
    namespace F = PostFrontmatter;
    const FrontmatterPairs entries = F::frontmatterEntries(text);
    const F::Flags flags = F::frontmatterFlags(entries);
    Post post;
    post.title = F::deriveTitle(text);
    post.passState = flags.passState;
    post.origin = flags.origin;
    post.type = flags.type;
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it->first == F::kMicropubURLKey) {
            if (Micropub::isTrustworthy(it->second))
                post.micropubURL = it->second;
            break;
        }
    }
    if (F::isWriterPost(flags))
        post.firstDraftStats = F::readFirstDraftStats(entries);
    return post;
}

// The summary of post.md's bytes when they are UTF-8 (none otherwise).
// Only the head the summary reads is decoded, the rest is only checked:
// the front matter and the title line of most pieces lie in their first
// half kilobyte.
std::optional<Post> summariseBytes(const QByteArray &bytes)
{
    for (qsizetype limit = 512;; limit *= 4) {
        qsizetype cut = bytes.size();
        if (limit < bytes.size()) {
            if (const void *lineEnd = ::memrchr(bytes.constData(), '\n', size_t(limit)))
                cut = static_cast<const char *>(lineEnd) - bytes.constData() + 1;
        }
        const std::optional<QString> head =
            foundation::text::decodeUtf8(cut == bytes.size() ? bytes : QByteArray::fromRawData(bytes.constData(), cut));
        if (!head)
            return std::nullopt;
        if (cut == bytes.size())
            return summarise(*head);
        if (PostFrontmatter::summaryReach(*head)) {
            if (!QByteArrayView(bytes).sliced(cut).isValidUtf8())
                return std::nullopt;
            return summarise(*head);
        }
    }
}

// The summary of post.md, and its stamp as opened; none (and no stamp)
// when it cannot be read.
std::optional<Post> readPost(const foundation::fs::OpenFolder &folder, const QByteArray &relative,
                             std::optional<foundation::fs::FileStamp> &stamp)
{
    try {
        foundation::fs::FileStamp opened;
        std::optional<Post> post =
            summariseBytes(folder.readRegularFile(relative, foundation::fs::kNoReadCap, &opened));
        if (post)
            stamp = opened;
        else
            stamp.reset();
        return post;
    } catch (const foundation::fs::FileError &) {
        stamp.reset();
        return std::nullopt;
    }
}

} // namespace

namespace {

using Stamp = foundation::fs::FileStamp;

// One piece folder met by the walk, and what reading it gave.
struct Candidate {
    const foundation::fs::OpenFolder *folder = nullptr; // while examined
    QString project;
    bool archived = false;
    QString id;
    size_t idHash = 0; // made on the worker, for the listing's check of ids
    QString postPath;
    const PostScanCache::Entry *known = nullptr; // the cached entry, if any
    bool hit = false;
    std::optional<Stamp> stamp;
    std::optional<Post> read;                             // the summary, when the file was read
    std::optional<foundation::text::DisplayKey> titleKey; // of a summary read
};

QByteArray relativePostPath(const QString &id)
{
    return QFile::encodeName(id) + QByteArrayLiteral("/post.md");
}

// Stats a cached piece, and reads and summarises it when the cache cannot
// answer. A path never cached is read straight away, its stamp taken from
// the opened file: one stat fewer, and the stamp is that of the text read.
// The title is keyed here, on the worker.
void examine(Candidate &c, const foundation::text::DisplayCollator &collator)
{
    const QByteArray relative = relativePostPath(c.id);
    if (c.known) {
        c.stamp = c.folder->regularFileStamp(relative);
        if (c.stamp && *c.stamp == c.known->stamp) {
            c.hit = true;
            return;
        }
    }
    if (std::optional<Post> read = readPost(*c.folder, relative, c.stamp)) {
        Post &post = *read;
        post.id = c.id;
        post.project = c.project;
        post.isArchived = c.archived;
        c.titleKey = collator.sortKey(post.title);
        c.read = std::move(read);
    }
}

// Threads for reading many files at once: a cold scan is bound by the
// system calls of thousands of small files, which overlap well.
QThreadPool *scanPool()
{
    static QThreadPool *const pool = foundation::namedPool(
        "library scan", {.maxThreads = qBound(1, QThread::idealThreadCount(), 4), .expiry = std::chrono::seconds(5)});
    return pool;
}

// Below this many pieces a batch is examined on the calling thread.
constexpr qsizetype kParallelFrom = 64;
// A batch keeps at most this many project folders open.
constexpr qsizetype kOpenFoldersPerBatch = 64;

qint64 nowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A folder's listing is trusted to stay while its stamp does only when its
// time was this much past at the listing: any later change gets a later time.
constexpr qint64 kSettledNs = 1000000000;

// Lists folder held open (walkedFolders) with its stamp; none when it
// cannot be stamped.
std::optional<PostScanCache::Listing> listFolder(const QString &path, const foundation::fs::OpenFolder &folder)
{
    const qint64 listedAt = nowNs();
    const std::optional<Stamp> stamp = folder.stamp();
    if (!stamp)
        return std::nullopt;
    return PostScanCache::Listing{path, *stamp, stamp->modifiedNs < listedAt - kSettledNs, walkedFolders(path)};
}

// Whether the folder at listing.path still lists as it did.
bool listsAsBefore(const PostScanCache::Listing &listing, const foundation::fs::OpenFolder &folder)
{
    const std::optional<Stamp> stamp = folder.stamp();
    if (!stamp)
        return false;
    if (listing.settled && *stamp == listing.stamp)
        return true;
    return walkedFolders(listing.path) == listing.names;
}

// Whether a project and its pieces are as the last scan met them.
bool projectAsBefore(const PostScanCache::ListedProject &project)
{
    const foundation::fs::OpenFolder folder(project.folder.path);
    if (!folder.isOpen() || !listsAsBefore(project.folder, folder))
        return false;
    for (qsizetype i = 0; i < project.folder.names.size(); ++i) {
        const std::optional<Stamp> stamp = folder.regularFileStamp(relativePostPath(project.folder.names[i]));
        const std::optional<Stamp> &then = project.stamps[size_t(i)];
        // A piece not readable then may be readable now when it is there.
        if (then ? stamp != then : stamp.has_value())
            return false;
    }
    return true;
}

// Whether every folder the last scan listed lists the same and every
// post.md has the stamp it had.
bool asBefore(const PostScanCache::LastScan &last)
{
    for (const PostScanCache::Listing &root : last.roots) {
        const foundation::fs::OpenFolder folder(root.path);
        if (!folder.isOpen() || !listsAsBefore(root, folder))
            return false;
    }
    const QList<bool> same = QtConcurrent::blockingMapped<QList<bool>>(scanPool(), last.projects.cbegin(),
                                                                       last.projects.cend(), projectAsBefore);
    return std::all_of(same.cbegin(), same.cend(), [](bool b) { return b; });
}

// A project folder held open, what it lists, and the pieces met in it.
struct Project {
    std::shared_ptr<const foundation::fs::OpenFolder> folder;
    std::optional<PostScanCache::Listing> listing;
    std::vector<Candidate> pieces; // in walking order
};

// A project folder to list: its root's path and whether that is the archive.
struct ProjectName {
    const QString *rootDir;
    bool archived;
    QString name;
};

// Lists a project folder and makes a candidate of each of its piece folders,
// with the cached entry of its post.md if any (known is only read).
Project listProject(const ProjectName &which, const PostScanCache::Entries &known)
{
    const QString path = *which.rootDir + u'/' + which.name;
    Project project{std::make_shared<const foundation::fs::OpenFolder>(path), std::nullopt, {}};
    if (project.folder->isOpen())
        project.listing = listFolder(path, *project.folder);
    if (!project.listing)
        return project;
    project.pieces.resize(size_t(project.listing->names.size()));
    for (qsizetype i = 0; i < project.listing->names.size(); ++i) {
        Candidate &c = project.pieces[size_t(i)];
        c.folder = project.folder.get();
        c.project = which.name;
        c.archived = which.archived;
        c.id = project.listing->names[i];
        c.idHash = qHash(c.id);
        c.postPath = path + u'/' + c.id + u'/' + PostStore::kPostFileName;
        if (const auto it = known.constFind(c.postPath); it != known.cend())
            c.known = &it.value();
    }
    return project;
}

} // namespace

QList<Post> scanLibrary(const QString &home, PostScanCache *cache, const QLocale &locale)
{
    const foundation::text::DisplayCollator collator(locale);
    const QString collation = collator.collationName();
    // Lookups go to a shared copy of the cache's entries: no lock per piece.
    PostScanCache::Snapshot known = cache ? cache->snapshot(collation) : PostScanCache::Snapshot{};
    // Every folder and piece as the last scan met them: its answer stands.
    if (const auto &last = known.last; last && last->home == home && last->collation == collation && asBefore(*last)) {
        qint64 hits = 0;
        for (const PostScanCache::ListedProject &project : last->projects)
            hits += std::count_if(project.stamps.cbegin(), project.stamps.cend(),
                                  [](const auto &s) { return s.has_value(); });
        const std::shared_ptr<const PostScanCache::LastScan> kept = last;
        known = {};
        cache->record(hits, {}, collation, {}, kept->unread, kept);
        return kept->sorted;
    }
    // The collator is set up here, before the workers share it.
    collator.sortKey(QString());

    // Project folders are listed and their pieces examined in batches (in
    // parallel when there are many); the list is put together afterwards in
    // walking order, so the first readable folder of an id wins.
    auto listed = std::make_shared<PostScanCache::LastScan>();
    listed->home = home;
    listed->collation = collation;
    // Both roots are listed first; their project folders are then listed
    // and their pieces examined in batches, each in parallel when there are
    // many. The list is put together afterwards in walking order, so the
    // first readable folder of an id wins.
    const PostStore::Root roots[] = {PostStore::Root::projects, PostStore::Root::archive};
    const QString rootDirs[] = {PostStore::rootPath(home, roots[0]), PostStore::rootPath(home, roots[1])};
    std::vector<ProjectName> toList;
    for (size_t r = 0; r < std::size(roots); ++r) {
        const PostStore::Root root = roots[r];
        const QString &rootDir = rootDirs[r];
        const foundation::fs::OpenFolder rootFolder(rootDir);
        std::optional<PostScanCache::Listing> rootListing;
        if (rootFolder.isOpen())
            rootListing = listFolder(rootDir, rootFolder);
        if (!rootListing) {
            // A root that cannot be listed lists nothing; the next scan
            // looks again.
            listed = nullptr;
            continue;
        }
        for (const QString &name : rootListing->names)
            toList.push_back({&rootDir, root == PostStore::Root::archive, name});
        if (listed)
            listed->roots.push_back(std::move(*rootListing));
    }
    std::vector<Project> projects;
    projects.reserve(toList.size());
    for (size_t from = 0; from < toList.size(); from += kOpenFoldersPerBatch) {
        const auto end = toList.cbegin() + qsizetype(std::min(from + size_t(kOpenFoldersPerBatch), toList.size()));
        std::vector<Project> batch = QtConcurrent::blockingMapped<std::vector<Project>>(
            scanPool(), toList.cbegin() + qsizetype(from), end,
            [&entries = known.entries](const ProjectName &which) { return listProject(which, entries); });
        std::vector<Candidate *> pieces;
        for (Project &project : batch) {
            for (Candidate &c : project.pieces)
                pieces.push_back(&c);
        }
        const auto examineOne = [&collator](Candidate *&c) { examine(*c, collator); };
        if (pieces.size() >= size_t(kParallelFrom))
            QtConcurrent::blockingMap(scanPool(), pieces.begin(), pieces.end(), examineOne);
        else
            std::for_each(pieces.begin(), pieces.end(), examineOne);
        for (Project &project : batch) {
            for (Candidate &c : project.pieces)
                c.folder = nullptr;
            project.folder.reset();
            projects.push_back(std::move(project));
        }
    }

    qint64 hits = 0;
    QList<PostScanCache::Read> reads;
    // Pieces examined anew (changed, or not yet scanned with this cache):
    // their leftovers of interrupted saves are the caller's to settle.
    QStringList examined;
    QList<Post> posts;
    // Beside each Post: its post.md path and the key of its title if known.
    QStringList postPaths;
    std::vector<std::optional<foundation::text::DisplayKey>> keys;
    QList<PostScanCache::TitleKey> madeKeys;
    // The candidates whose ids are listed so far, by the hash of each id
    // that its worker made.
    struct IdHash {
        size_t operator()(const Candidate *c) const noexcept { return c->idHash; }
    };
    struct SameID {
        bool operator()(const Candidate *a, const Candidate *b) const noexcept { return a->id == b->id; }
    };
    std::unordered_set<const Candidate *, IdHash, SameID> taken;
    // Readable folders whose name an earlier folder took.
    QStringList hidden;
    const auto hide = [&hidden](const Candidate &c) {
        hidden.append(c.postPath.left(c.postPath.size() - PostStore::kPostFileName.size() - 1));
    };
    size_t pieceCount = 0;
    for (const Project &project : projects)
        pieceCount += project.pieces.size();
    taken.reserve(pieceCount);
    reads.reserve(qsizetype(pieceCount));
    posts.reserve(qsizetype(pieceCount));
    postPaths.reserve(qsizetype(pieceCount));
    keys.reserve(pieceCount);
    for (Project &project : projects) {
        if (!project.listing) {
            listed = nullptr;
            continue;
        }
        if (listed) {
            listed->projects.push_back({std::move(*project.listing), {}});
            listed->projects.back().stamps.reserve(project.pieces.size());
        }
        for (Candidate &c : project.pieces) {
            if (listed) {
                listed->projects.back().stamps.push_back(c.hit || c.read ? c.stamp : std::nullopt);
                if (!c.hit && !c.read)
                    listed->unread.append(c.postPath);
            }
            if (c.hit) {
                ++hits;
                if (!taken.insert(&c).second) {
                    // A later folder of a listed id: the check of the last
                    // scan would take it as read, where a scan reads it
                    // every time.
                    listed = nullptr;
                    hide(c);
                    continue;
                }
                posts.append(c.known->post);
                postPaths.append(c.postPath);
                keys.push_back(known.keysFit ? c.known->titleKey : std::nullopt);
                continue;
            }
            if (cache)
                examined.append(c.postPath);
            // An unreadable post.md does not take its id: a later folder of
            // the same name is listed instead.
            if (!c.read)
                continue;
            if (!taken.insert(&c).second) {
                listed = nullptr;
                hide(c);
                continue;
            }
            if (cache)
                reads.append({c.postPath, *c.read, c.stamp, c.titleKey});
            posts.append(std::move(*c.read));
            postPaths.append(c.postPath);
            keys.push_back(std::move(c.titleKey));
        }
    }
    taken = {};
    projects = {};
    // Let go of the copy first, so recording does not copy every entry.
    known = {};

    QStringList titles;
    titles.reserve(posts.size());
    std::vector<foundation::text::DisplayKey> titleKeys;
    titleKeys.reserve(keys.size());
    for (qsizetype i = 0; i < posts.size(); ++i) {
        const QString &title = posts.at(i).title;
        titles.append(title);
        std::optional<foundation::text::DisplayKey> &key = keys[size_t(i)];
        if (!key) {
            key = collator.sortKey(title);
            if (cache)
                madeKeys.append({postPaths.at(i), title, *key});
        }
        titleKeys.push_back(std::move(*key));
    }

    // What was read goes into the cache on another thread while this one
    // sorts; the listing is kept once it is sorted.
    QFuture<void> recording;
    if (cache) {
        recording = QtConcurrent::run(scanPool(), [&, reads = std::move(reads), hidden = std::move(hidden)]() mutable {
            cache->record(hits, std::move(reads), collation, madeKeys, examined, nullptr, std::move(hidden));
        });
    }
    QList<Post> sorted;
    sorted.reserve(posts.size());
    for (qsizetype i : collator.order(titles, titleKeys))
        sorted.append(std::move(posts[i]));
    if (cache) {
        recording.waitForFinished();
        if (listed) {
            listed->sorted = sorted;
            cache->keepLastScan(std::move(listed));
        }
    }
    return sorted;
}

} // namespace PostScan
} // namespace library

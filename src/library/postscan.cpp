#include "library/postscan.h"

#include "foundation/text.h"
#include "foundation/threadpools.h"
#include "library/frontmatter.h"
#include "library/micropubchecks.h"
#include "library/piececontents.h"
#include "library/poststore.h"

#include <QFile>
#include <QFuture>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <numeric>
#include <string_view>

namespace library {

std::optional<Post> PostScanCache::lookup(const QString &postPath, const std::optional<Stamp> &stamp)
{
    std::lock_guard guard(m_lock);
    const auto it = m_entries.constFind(postPath);
    if (it == m_entries.cend() || !stamp || *stamp != it->stamp)
        return std::nullopt;
    ++m_hits;
    return it->post();
}

void PostScanCache::store(const Post &post, const QString &postPath, const std::optional<Stamp> &stamp)
{
    std::lock_guard guard(m_lock);
    ++m_misses;
    if (stamp)
        m_entries.insert(postPath, Entry{*stamp, {post}, 0, std::nullopt});
}

size_t PostScanCache::PathKey::hashOf(QStringView text) noexcept
{
    // Eight bytes at a time, each mixed in by a multiply and a shift.
    const auto mix = [](quint64 h, quint64 word) {
        h = (h ^ word) * 0xBF58476D1CE4E5B9ULL;
        return h ^ (h >> 31);
    };
    const char *bytes = reinterpret_cast<const char *>(text.utf16());
    const size_t size = size_t(text.size()) * sizeof(char16_t);
    quint64 h = 0x9E3779B97F4A7C15ULL ^ size;
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        quint64 word;
        std::memcpy(&word, bytes + at, sizeof word);
        h = mix(h, word);
    }
    if (at < size) {
        quint64 word = 0;
        std::memcpy(&word, bytes + at, size - at);
        h = mix(h, word);
    }
    h = (h ^ (h >> 29)) * 0x94D049BB133111EBULL;
    return size_t(h ^ (h >> 32));
}

PostScanCache::Snapshot PostScanCache::snapshot(const QString &collation)
{
    std::lock_guard guard(m_lock);
    return Snapshot{m_entries, !collation.isEmpty() && collation == m_keyCollation, m_last, ++m_snapshots};
}

void PostScanCache::record(qint64 hits, const QList<Post> &posts, QList<Read> reads, const QString &collation,
                           const QList<TitleKey> &keys, const QStringList &examined,
                           std::shared_ptr<const LastScan> last, QStringList hidden, quint64 order)
{
    const bool shared = 2 * reads.size() >= posts.size();
    std::lock_guard guard(m_lock);
    if (order >= m_hiddenOrder) {
        m_hidden = std::move(hidden);
        m_hiddenOrder = order;
    }
    // Taken whole when there is nothing yet: no path of a cold scan's
    // thousands is touched here.
    if (m_toSweep.isEmpty())
        m_toSweep = examined;
    else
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
        if (!read.stamp)
            continue;
        if (shared)
            m_entries.emplace(std::move(read.postPath), *read.stamp, posts, read.index, std::move(read.titleKey),
                              read.folderInode);
        else
            m_entries.emplace(std::move(read.postPath), *read.stamp, QList<Post>{posts.at(read.index)}, 0,
                              std::move(read.titleKey), read.folderInode);
    }
    for (const TitleKey &key : keys) {
        const auto it = m_entries.find(key.postPath);
        if (it != m_entries.end() && it->post().title == key.title)
            it->titleKey = key.key;
    }
}

void PostScanCache::keepOnly(const QSet<QString> &postPaths)
{
    std::lock_guard guard(m_lock);
    m_entries.removeIf([&postPaths](const auto &entry) { return !postPaths.contains(entry.key().path); });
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

// The folders below the folder held that the scan walks into, in code-point
// order of their names: no hidden names, no symbolic links (a linked project
// or piece would lead out of the Home), nothing whose kind cannot be read.
// Each with its inode number as listed.
struct Walked {
    QStringList names;
    std::vector<quint64> inodes;
};
Walked walkedFolders(const foundation::fs::OpenFolder &folder)
{
    const auto entries = folder.listEntries();
    if (!entries)
        return {};
    QStringList names;
    std::vector<quint64> inodes;
    names.reserve(entries->size());
    inodes.reserve(size_t(entries->size()));
    for (const FolderEntry &entry : *entries) {
        if (entry.kind == FolderEntry::Kind::directory && !entry.name.startsWith(u'.')) {
            names.append(entry.name);
            inodes.push_back(entry.inode);
        }
    }
    Walked walked;
    walked.names.reserve(names.size());
    walked.inodes.reserve(inodes.size());
    for (const qsizetype i : foundation::text::codePointOrder(names)) {
        walked.names.append(std::move(names[i]));
        walked.inodes.push_back(inodes[size_t(i)]);
    }
    return walked;
}

// The Post of one post.md's summary; the rest of it is the caller's. The few
// keys it needs are looked for in the entries as written, viewed in the
// text: no hash and no copy for each of thousands of pieces.
Post postOf(PostFrontmatter::Summary &&summary)
{
    namespace F = PostFrontmatter;
    const FrontmatterViews &entries = summary.entries;
    const F::Flags flags = F::frontmatterFlags(entries);
    Post post;
    post.title = std::move(summary.title);
    post.passState = flags.passState;
    post.origin = flags.origin;
    post.type = flags.type;
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it->first == F::kMicropubURLKey) {
            if (QString url = it->second.toString(); Micropub::isTrustworthy(url))
                post.micropubURL = std::move(url);
            break;
        }
    }
    if (F::isWriterPost(flags))
        post.firstDraftStats = F::readFirstDraftStats(entries);
    return post;
}

// The summary of post.md's bytes when they are UTF-8 (none otherwise).
// Only the head the summary reads is decoded (into head, a buffer reused),
// the rest is only checked: the front matter and the title line of most
// pieces lie in their first half kilobyte.
std::optional<Post> summariseBytes(QByteArrayView bytes, QString &head)
{
    for (qsizetype limit = 512;; limit *= 4) {
        // The head ends with a whole line, cut where the summary cuts lines
        // (LF, CR LF or a lone CR): a file saved with CR alone is no one line.
        qsizetype cut = bytes.size();
        if (limit < bytes.size()) {
            const auto head = std::make_reverse_iterator(bytes.begin() + limit);
            const auto end = std::find_if(head, std::make_reverse_iterator(bytes.begin()),
                                          [](char c) { return c == '\n' || c == '\r'; });
            if (end != std::make_reverse_iterator(bytes.begin())) {
                cut = end.base() - bytes.begin();
                if (bytes[cut - 1] == '\r' && bytes[cut] == '\n')
                    ++cut;
            }
        }
        if (!foundation::text::decodeUtf8(bytes.first(cut), head))
            return std::nullopt;
        PostFrontmatter::Summary summary = PostFrontmatter::summary(head);
        if (cut == bytes.size())
            return postOf(std::move(summary));
        if (summary.reach) {
            if (!bytes.sliced(cut).isValidUtf8())
                return std::nullopt;
            return postOf(std::move(summary));
        }
    }
}

// What a reading thread keeps from one file to the next, so that reading
// thousands of small files allocates nothing for each.
struct ReadBuffers {
    QByteArray bytes;
    QString head;
};

// Whether a file's stamp will tell its next change. A file system that keeps
// whole seconds gives a file rewritten in place, to the same size, within
// the second it was read the very same stamp: such a read is not stamped,
// so the next scan reads it again.
qint64 nowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool stampTellsChanges(const foundation::fs::FileStamp &stamp)
{
    constexpr qint64 kSecondNs = 1000000000;
    return stamp.modifiedNs % kSecondNs != 0 || stamp.modifiedNs / kSecondNs < nowNs() / kSecondNs;
}

// The summary of post.md, and its stamp as opened (none when the stamp
// could not tell a change); none (and no stamp)
// when it cannot be read. Unless mayWait, a post.md whose bytes are not in
// memory is left to be read later: none, onDisk set and the stamp as it was.
std::optional<Post> readPost(const foundation::fs::OpenFolder &folder, const QByteArray &relative,
                             std::optional<foundation::fs::FileStamp> &stamp, bool mayWait, bool &onDisk)
{
    thread_local ReadBuffers buffers;
    // What a long piece made the buffers grow to is not kept.
    constexpr qsizetype kKeptBytes = 256 * 1024;
    const auto trim = qScopeGuard([] {
        if (buffers.bytes.capacity() > kKeptBytes)
            buffers.bytes = QByteArray();
        if (buffers.head.capacity() > kKeptBytes / 2)
            buffers.head = QString();
    });
    try {
        foundation::fs::FileStamp opened;
        if (mayWait)
            folder.readRegularFile(relative, buffers.bytes, foundation::fs::kNoReadCap, &opened);
        else if (!folder.readRegularFileIfCached(relative, buffers.bytes, foundation::fs::kNoReadCap, &opened)) {
            onDisk = true;
            return std::nullopt;
        }
        std::optional<Post> post = summariseBytes(buffers.bytes, buffers.head);
        if (post && stampTellsChanges(opened))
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

struct Project;

// One piece folder met by the walk, and what reading it gave. Its texts are
// made and shared on a worker, right after its project is listed (while the
// names are in that thread's cache); the calling thread only moves them on.
struct Candidate {
    const Project *project = nullptr;
    QString id; // moved into the summary once read
    size_t idHash = 0;
    quint64 inode = 0;      // the folder's, as its project listed it
    qsizetype relative = 0; // where "id/post.md" starts in the project's names
    PostScanCache::PathKey postPath{QString()};
    QString examined;                            // a share of postPath for the sweep, when examined anew
    const PostScanCache::Entry *known = nullptr; // the cached entry, if any
    bool hit = false;
    std::optional<Stamp> stamp;
    std::optional<Post> read;                             // the summary, when the file was read or hit
    std::optional<foundation::text::DisplayKey> titleKey; // of the summary's title
    bool onDisk = false;                                  // its post.md is being read in, for a read later
};

// A project folder to list: its root's path and whether that is the archive.
struct ProjectName {
    const QString *rootDir;
    bool archived;
    QString name;
};

// A project folder held open, what it lists, and the pieces met in it.
struct Project {
    ProjectName which;
    QString path;
    std::shared_ptr<const foundation::fs::OpenFolder> folder; // while examined
    std::optional<PostScanCache::Listing> listing;
    std::vector<Candidate> pieces; // in walking order
    // Each piece's "id/post.md" in the file system's encoding (UTF-8, as
    // QFile::encodeName), ended by a null byte: one buffer for them all.
    QByteArray relativeNames;
};

// "id/post.md" in the file system's encoding (UTF-8, as QFile::encodeName):
// the room it may take, and the writing of it to out (answering its end).
constexpr char kRelativeTail[] = "/post.md";
qsizetype relativePostPathRoom(const QString &id)
{
    return QStringEncoder(QStringConverter::Utf8).requiredSpace(id.size()) + qsizetype(sizeof kRelativeTail) - 1;
}
char *writeRelativePostPath(char *out, const QString &id)
{
    QStringEncoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    return std::copy_n(kRelativeTail, sizeof kRelativeTail - 1, utf8.appendToBuffer(out, id));
}
QByteArray relativePostPath(const QString &id)
{
    QByteArray relative(relativePostPathRoom(id), Qt::Uninitialized);
    relative.truncate(writeRelativePostPath(relative.data(), id) - relative.constData());
    return relative;
}

// The same for the piece folder c, in its project's buffer.
QByteArray relativePostPath(const Candidate &c)
{
    const char *name = c.project->relativeNames.constData() + c.relative;
    return QByteArray::fromRawData(name, qsizetype(std::strlen(name)));
}

// Reads c's post.md into its summary and the key of its title. Unless
// mayWait, one whose bytes are on disk is only marked onDisk, for a read
// once the disk has worked on all such files of the batch at once.
void readCandidate(Candidate &c, const foundation::text::DisplayCollator &collator, bool mayWait)
{
    const Project &project = *c.project;
    c.onDisk = false;
    const QByteArray relative = relativePostPath(c);
    if (std::optional<Post> read = readPost(*project.folder, relative, c.stamp, mayWait, c.onDisk)) {
        Post &post = *read;
        // Which folder it is, for the actions on its row: one statx, for a
        // piece read anew only.
        post.folderIdentity =
            project.folder->folderIdentity(QByteArrayView(relative).chopped(qsizetype(sizeof kRelativeTail) - 1));
        post.id = std::move(c.id);
        post.project = project.which.name;
        post.isArchived = project.which.archived;
        c.titleKey = collator.sortKey(post.title);
        c.read = std::move(read);
    }
}

// Stats a cached piece, and reads and summarises it when the cache cannot
// answer and its bytes are in memory (see readCandidate). A path never
// cached is read straight away, its stamp taken from the opened file: one
// stat fewer, and the stamp is that of the text read. The title is keyed
// here, on the worker. sweep: a share of the path is kept for the sweep when
// examined anew.
void examine(Candidate &c, bool sweep, const foundation::text::DisplayCollator &collator)
{
    if (c.known) {
        c.stamp = c.project->folder->regularFileStamp(relativePostPath(c));
        if (c.stamp && *c.stamp == c.known->stamp && c.inode == c.known->folderInode) {
            c.hit = true;
            return;
        }
        if (sweep)
            c.examined = c.postPath.path;
    }
    readCandidate(c, collator, false);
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
    Walked walked = walkedFolders(folder);
    return PostScanCache::Listing{path, *stamp, stamp->modifiedNs < listedAt - kSettledNs, std::move(walked.names),
                                  std::move(walked.inodes)};
}

// Whether the folder at listing.path still lists as it did.
bool listsAsBefore(const PostScanCache::Listing &listing, const foundation::fs::OpenFolder &folder)
{
    const std::optional<Stamp> stamp = folder.stamp();
    if (!stamp)
        return false;
    if (listing.settled && *stamp == listing.stamp)
        return true;
    const Walked walked = walkedFolders(folder);
    return walked.names == listing.names && walked.inodes == listing.inodes;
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

// Lists a project folder held open and makes a candidate of each of its
// piece folders, with its paths and the cached entry of its post.md (known
// is only read). sweep: a share of the path is kept for the sweep of each
// piece the cache cannot answer.
void listProject(Project &project, const PostScanCache::Entries &known, bool sweep)
{
    project.path = *project.which.rootDir + u'/' + project.which.name;
    project.folder = std::make_shared<const foundation::fs::OpenFolder>(project.path);
    if (project.folder->isOpen())
        project.listing = listFolder(project.path, *project.folder);
    if (!project.listing)
        return;
    const QStringList &names = project.listing->names;
    qsizetype room = 0;
    for (const QString &name : names)
        room += relativePostPathRoom(name) + 1;
    project.relativeNames.resize(room);
    char *out = project.relativeNames.data();
    project.pieces.resize(size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) {
        Candidate &c = project.pieces[size_t(i)];
        c.project = &project;
        c.id = names[i];
        c.inode = project.listing->inodes[size_t(i)];
        c.idHash = PostScanCache::PathKey::hashOf(c.id);
        c.relative = out - project.relativeNames.constData();
        out = writeRelativePostPath(out, c.id);
        *out++ = '\0';
        QString path;
        path.reserve(project.path.size() + c.id.size() + PostStore::kPostFileName.size() + 2);
        path.append(project.path).append(u'/').append(c.id).append(u'/').append(PostStore::kPostFileName);
        c.postPath = PostScanCache::PathKey(std::move(path));
        if (!known.isEmpty()) {
            if (const auto it = known.constFind(c.postPath); it != known.cend())
                c.known = &it.value();
        }
        if (sweep && !c.known)
            c.examined = c.postPath.path;
    }
}

// The ids listed so far, each by the candidate that took it (whose summary
// holds the id): open addressing on the hashes the workers made, no
// allocation per piece.
class TakenIDs {
public:
    explicit TakenIDs(size_t count) : m_slots(std::bit_ceil(2 * count + 2)), m_mask(m_slots.size() - 1) {}

    // False when an earlier candidate took c's id.
    bool take(const Candidate &c)
    {
        for (size_t i = c.idHash & m_mask;; i = (i + 1) & m_mask) {
            const Candidate *&slot = m_slots[i];
            if (!slot) {
                slot = &c;
                return true;
            }
            if (slot->idHash == c.idHash && slot->read->id == c.read->id)
                return false;
        }
    }

private:
    std::vector<const Candidate *> m_slots;
    size_t m_mask;
};

} // namespace

QList<Post> scanLibrary(const QString &home, PostScanCache *cache, const QLocale &locale)
{
    const foundation::text::DisplayCollator collator(locale);
    const QString collation = collator.collationName();
    // Lookups go to a shared copy of the cache's entries: no lock per piece.
    PostScanCache::Snapshot known = cache ? cache->snapshot(collation) : PostScanCache::Snapshot{};
    const quint64 order = known.order;
    // Every folder and piece as the last scan met them: its answer stands.
    if (const auto &last = known.last; last && last->home == home && last->collation == collation && asBefore(*last)) {
        qint64 hits = 0;
        for (const PostScanCache::ListedProject &project : last->projects)
            hits += std::count_if(project.stamps.cbegin(), project.stamps.cend(),
                                  [](const auto &s) { return s.has_value(); });
        const std::shared_ptr<const PostScanCache::LastScan> kept = last;
        known = {};
        // A listing with hidden folders is never kept, so none are hidden.
        cache->record(hits, {}, {}, collation, {}, kept->unread, kept, {}, order);
        return kept->sorted;
    }
    // The collator is set up here, before the workers share it.
    collator.sortKey(QString());

    auto listed = std::make_shared<PostScanCache::LastScan>();
    listed->home = home;
    listed->collation = collation;
    // Both roots are listed first; their project folders are then listed
    // and their pieces examined in batches, each in parallel when there are
    // many. The list is put together afterwards in walking order, so the
    // first readable folder of an id wins.
    const PostStore::Root roots[] = {PostStore::Root::projects, PostStore::Root::archive};
    const QString rootDirs[] = {PostStore::rootPath(home, roots[0]), PostStore::rootPath(home, roots[1])};
    std::vector<Project> projects;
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
            projects.emplace_back().which = {&rootDir, root == PostStore::Root::archive, name};
        if (listed)
            listed->roots.push_back(std::move(*rootListing));
    }
    // Each batch's projects are listed in place, then their pieces examined.
    for (size_t from = 0; from < projects.size(); from += kOpenFoldersPerBatch) {
        const auto begin = projects.begin() + qsizetype(from);
        const auto end = projects.begin() + qsizetype(std::min(from + size_t(kOpenFoldersPerBatch), projects.size()));
        QtConcurrent::blockingMap(scanPool(), begin, end,
                                  [&entries = known.entries, sweep = cache != nullptr](Project &project) {
                                      listProject(project, entries, sweep);
                                  });
        std::vector<Candidate *> pieces;
        for (auto it = begin; it != end; ++it) {
            for (Candidate &c : it->pieces)
                pieces.push_back(&c);
        }
        const auto examineOne = [sweep = cache != nullptr, &collator](Candidate *&c) { examine(*c, sweep, collator); };
        if (pieces.size() >= size_t(kParallelFrom))
            QtConcurrent::blockingMap(scanPool(), pieces.begin(), pieces.end(), examineOne);
        else
            std::for_each(pieces.begin(), pieces.end(), examineOne);
        // What was on disk is read now: a few threads each waiting for one
        // file at a time would leave the disk mostly idle, where it has been
        // asked for all of them at once.
        std::erase_if(pieces, [](const Candidate *c) { return !c->onDisk; });
        const auto readOne = [&collator](Candidate *&c) { readCandidate(*c, collator, true); };
        if (pieces.size() >= size_t(kParallelFrom))
            QtConcurrent::blockingMap(scanPool(), pieces.begin(), pieces.end(), readOne);
        else
            std::for_each(pieces.begin(), pieces.end(), readOne);
        for (auto it = begin; it != end; ++it)
            it->folder.reset();
    }

    // The pieces listed, in walking order, each with its summary and the key
    // of its title (made here for a cached piece whose key does not fit).
    qint64 hits = 0;
    std::vector<Candidate *> accepted;
    std::vector<const foundation::text::DisplayKey *> keys;
    QList<PostScanCache::TitleKey> madeKeys;
    // Readable folders whose name an earlier folder took.
    QStringList hidden;
    // Pieces examined anew (changed, or not yet scanned with this cache):
    // their leftovers of interrupted saves are the caller's to settle.
    QStringList examined;
    {
        size_t pieceCount = 0;
        for (const Project &project : projects)
            pieceCount += project.pieces.size();
        accepted.reserve(pieceCount);
        keys.reserve(pieceCount);
        if (cache)
            examined.reserve(qsizetype(pieceCount));
        TakenIDs taken(pieceCount);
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
                        listed->unread.append(c.postPath.path);
                }
                if (c.hit) {
                    ++hits;
                    c.read = c.known->post();
                    if (known.keysFit)
                        c.titleKey = c.known->titleKey;
                } else {
                    if (cache)
                        examined.append(std::move(c.examined));
                    // An unreadable post.md does not take its id: a later
                    // folder of the same name is listed instead.
                    if (!c.read)
                        continue;
                }
                if (!taken.take(c)) {
                    // A later folder of a listed id: the check of the last
                    // scan would take it as read, where a scan reads it
                    // every time.
                    listed = nullptr;
                    hidden.append(c.postPath.path.chopped(PostStore::kPostFileName.size() + 1));
                    continue;
                }
                if (!c.titleKey) {
                    c.titleKey = collator.sortKey(c.read->title);
                    if (cache)
                        madeKeys.append({c.postPath.path, c.read->title, *c.titleKey});
                }
                accepted.push_back(&c);
                keys.push_back(&*c.titleKey);
            }
        }
    }
    // Pieces deleted or renamed leave their entries behind: once those may
    // be as many as the pieces listed, only the listed pieces' entries stay,
    // so the cache holds about twice the Home at most.
    constexpr qsizetype kEntriesSlack = 64;
    std::optional<QSet<QString>> listedPaths;
    if (cache && known.entries.size() > 2 * qsizetype(accepted.size()) + kEntriesSlack) {
        listedPaths.emplace();
        for (const Project &project : projects) {
            for (const Candidate &c : project.pieces)
                listedPaths->insert(c.postPath.path);
        }
    }
    // Let go of the copy first, so recording does not copy every entry.
    known = {};

    // Each summary is moved to its place, the candidates walked in order.
    // The pool works out the order while this thread makes room for the
    // list and the cache's reads (with a thread of the pool to spare).
    const bool parallel = accepted.size() >= size_t(kParallelFrom) && scanPool()->maxThreadCount() > 1;
    const auto inOrder = [&] {
        return collator.order(
            keys, [&accepted](qsizetype i) -> const QString & { return accepted[size_t(i)]->read->title; }, scanPool());
    };
    QFuture<QList<qsizetype>> ordering;
    // Nothing the pool works on goes before the pool is done with it.
    const auto waitForOrdering = qScopeGuard([&ordering] { ordering.waitForFinished(); });
    if (parallel)
        ordering = QtConcurrent::run(scanPool(), inOrder);
    QList<Post> sorted(qsizetype(accepted.size()));
    // The cache keeps what was read, sharing the list answered, and the
    // listing with that list: reads[readAt[i]] is the read of accepted[i].
    std::vector<qsizetype> readAt(accepted.size());
    qsizetype readCount = 0;
    for (size_t i = 0; i < accepted.size(); ++i)
        readAt[i] = cache && !accepted[i]->hit ? readCount++ : -1;
    QList<PostScanCache::Read> reads(readCount);
    std::vector<qsizetype> place(accepted.size());
    {
        const QList<qsizetype> order = parallel ? ordering.result() : inOrder();
        for (qsizetype at = 0; at < order.size(); ++at)
            place[size_t(order[at])] = at;
    }
    // Moved by the pool's threads, each over a share of the candidates: the
    // moves miss the memory cache at every piece, and overlap well.
    Post *const sortedAt = sorted.data();
    PostScanCache::Read *const readsAt = reads.data();
    const auto moveShare = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            Candidate &c = *accepted[i];
            sortedAt[place[i]] = std::move(*c.read);
            if (readAt[i] >= 0)
                readsAt[readAt[i]] = {std::move(c.postPath), place[i], c.stamp, std::move(c.titleKey), c.inode};
        }
    };
    if (accepted.size() >= size_t(kParallelFrom)) {
        std::vector<size_t> shares(size_t(scanPool()->maxThreadCount()));
        std::iota(shares.begin(), shares.end(), size_t(0));
        QtConcurrent::blockingMap(scanPool(), shares, [&](size_t share) {
            moveShare(accepted.size() * share / shares.size(), accepted.size() * (share + 1) / shares.size());
        });
    } else {
        moveShare(0, accepted.size());
    }
    if (!cache)
        return sorted;
    if (listed)
        listed->sorted = sorted;
    cache->record(hits, sorted, std::move(reads), collation, madeKeys, examined, std::move(listed), std::move(hidden),
                  order);
    if (listedPaths)
        cache->keepOnly(*listedPaths);
    return sorted;
}

int readingThreads()
{
    return scanPool()->maxThreadCount();
}

} // namespace PostScan
} // namespace library

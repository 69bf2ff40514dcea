#pragma once
// The library scan: the Home's piece folders read into the list of Post
// summaries sorted by title, with a cache that lets a rescan take unchanged
// post.md files from memory.

#include "foundation/fs.h"
#include "foundation/text.h"
#include "library/post.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace library {

// Parsed summaries by post.md path, shared between scans and safe to use
// from any thread (one lock guards the entries and both counters; no file is
// read while it is held). Entries of pieces no longer listed go once they
// could be as many as the pieces listed.
class PostScanCache {
public:
    // What the file system reports for a post.md at scan time. It holds the
    // inode as well as the modification time (in nanoseconds) and the size,
    // so a same-size rewrite within one clock tick is not served stale.
    using Stamp = foundation::fs::FileStamp;

    // The cached Post when stamp is present and equals the stored one
    // (counted as a hit); none otherwise (not counted).
    std::optional<Post> lookup(const QString &postPath, const std::optional<Stamp> &stamp);
    // Counts a miss (a file read and parsed); keeps post only with a stamp.
    void store(const Post &post, const QString &postPath, const std::optional<Stamp> &stamp);

    qint64 hitCount() const;
    qint64 missCount() const;

    // The scan's side: it takes the entries once (a shared copy, so a scan
    // of thousands of pieces takes the lock twice, not per piece) and hands
    // back at the end what it read, hit and keyed.
    struct Entry {
        Stamp stamp;
        // The summary is posts[index]: the entries of a scan's reads share
        // the list the scan answered rather than each holding a copy.
        QList<Post> posts;
        qsizetype index = 0;
        std::optional<foundation::text::DisplayKey> titleKey;
        // The piece folder's inode number as its project folder listed it
        // when read: a folder put in its place (its post.md moved along)
        // lists another, and is read again for its identity.
        quint64 folderInode = 0;
        const Post &post() const { return posts.at(index); }
    };
    // A post.md path with its hash, made once where the path is made (on a
    // scan's workers): recording thousands of entries then reads no path.
    struct PathKey {
        QString path;
        size_t hash = 0;
        PathKey(QString postPath) : path(std::move(postPath)), hash(hashOf(path)) {}
        // A plain hash of the text, for keys made by the thousand in a
        // loop that does much else (qHash's vector code costs more there).
        static size_t hashOf(QStringView text) noexcept;
        bool operator==(const PathKey &other) const { return hash == other.hash && path == other.path; }
        friend size_t qHash(const PathKey &key, size_t seed) noexcept { return key.hash ^ seed; }
    };
    using Entries = QHash<PathKey, Entry>;
    // What the last scan listed and answered. A rescan first checks it: when
    // every folder lists as it did and every post.md has its stamp of then,
    // the answer stands, for a stat a piece and no assembly. A folder's
    // listing is taken as unchanged only while the folder has its stamp of
    // then and that time was already past when it was listed (a change in
    // the same tick of the clock would keep the time).
    struct Listing {
        QString path;
        Stamp stamp;
        bool settled = false;        // listed after its time had passed
        QStringList names;           // the folders walked, in walking order
        std::vector<quint64> inodes; // each one's inode number as listed
    };
    struct ListedProject {
        Listing folder;
        // Each piece's stamp when read; none when it was not readable.
        std::vector<std::optional<Stamp>> stamps;
    };
    struct LastScan {
        QString home;
        QString collation;
        std::vector<Listing> roots;
        std::vector<ListedProject> projects; // in walking order
        QStringList unread;                  // post.md paths of the unreadable pieces
        QList<Post> sorted;
    };
    struct Snapshot {
        Entries entries;
        bool keysFit = false; // the title keys are of the collation asked for
        std::shared_ptr<const LastScan> last;
        // Scans may overlap: the hidden folders of the one that took the
        // later snapshot stand, whichever records last.
        quint64 order = 0;
    };
    // Taken by each scan as it begins.
    Snapshot snapshot(const QString &collation);
    // A post.md read, whose summary is posts[index] of the list recorded
    // with it.
    struct Read {
        PathKey postPath{QString()};
        qsizetype index = 0;
        std::optional<Stamp> stamp;
        std::optional<foundation::text::DisplayKey> titleKey; // of the summary's title
        quint64 folderInode = 0;                              // as Entry's
    };
    struct TitleKey {
        QString postPath;
        QString title;
        foundation::text::DisplayKey key;
    };
    // Counts hits and reads (misses), keeps the reads that have a stamp with
    // their keys and summaries (of posts), and keeps each other key with its
    // entry while the entry's title is still the one keyed (keys of another
    // collation are dropped first). examined: the post.md paths of every
    // piece not taken from the cache (read or not). last: what the scan
    // listed and answered, kept for the next scan (none when it cannot be
    // checked). hidden: the folders left out for a name taken before them;
    // kept unless a scan of a later snapshot (order) has recorded its own.
    // The entries share posts when the reads are at least half of it (a
    // list is then kept alive by at least half of its summaries); else each
    // keeps its own.
    void record(qint64 hits, const QList<Post> &posts, QList<Read> reads, const QString &collation,
                const QList<TitleKey> &keys, const QStringList &examined = {},
                std::shared_ptr<const LastScan> last = nullptr, QStringList hidden = {}, quint64 order = 0);

    // The piece folders with a readable post.md that the last scan left out
    // because a folder walked before them has the same name, in walking
    // order: the writer is told of them, and can rename one.
    QStringList hiddenDuplicates() const;

    // The piece folders that scans have examined anew since the last call,
    // once each, in no set order: those whose leftovers of interrupted saves
    // are still to be settled (PostStore::removeSaveLeftovers). The scan
    // leaves that to its caller, off the path the writer waits on.
    QStringList takeFoldersToSweep();

    // Drops the entries of every other post.md path.
    void keepOnly(const QSet<QString> &postPaths);

private:
    mutable std::mutex m_lock;
    Entries m_entries;
    QString m_keyCollation;
    QStringList m_toSweep; // post.md paths
    std::shared_ptr<const LastScan> m_last;
    QStringList m_hidden;
    quint64 m_snapshots = 0;
    quint64 m_hiddenOrder = 0; // the snapshot of the scan m_hidden is from
    qint64 m_hits = 0;
    qint64 m_misses = 0;
};

namespace PostScan {

// Every piece with a readable UTF-8 post.md under <home>/projects/ and then
// <home>/archive/, each with the identity of its folder, sorted by title for
// the writer (locale's collation,
// numeric, case ignored but ties fixed by case, stable). Projects and pieces
// are walked in code-point order of their NFC names; hidden entries,
// symbolic links and plain files at the project and piece level are skipped,
// and of the piece folders sharing a name only the first in walking order is
// listed. Never fails: anything unreadable is left out. Each piece folder
// whose post.md is not taken from the cache is handed to the cache's
// takeFoldersToSweep; the scan itself touches nothing.
QList<Post> scanLibrary(const QString &home, PostScanCache *cache = nullptr, const QLocale &locale = QLocale());

// How many threads a scan reads and sorts on at the most (the calling
// thread waits meanwhile).
int readingThreads();

} // namespace PostScan
} // namespace library

#pragma once
// The listing of the library: the scanned pieces of the Home, the watches on
// its folders, and the scans they call for. Scans run off the main thread and
// come back numbered: a result older than one already applied is dropped, so
// a slow scan never publishes stale state. A missing Home is reported and
// looked for now and then. The last error of any work on the library is kept
// here, where every other part of the model reaches it.

#include "library/post.h"
#include "library/postscan.h"
#include "model/editorsession.h"
#include "model/postswatcher.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace model {

class PostsLibrary : public QObject {
    Q_OBJECT
public:
    using ScanLibrary =
        std::function<QList<library::Post>(const QString &home, const std::shared_ptr<library::PostScanCache> &cache)>;

    static const QString noLibraryMessage;
    // How often a missing Home is looked for.
    static constexpr std::chrono::milliseconds homeReturnPollInterval{2000};

    explicit PostsLibrary(QObject *parent = nullptr);

    const QList<library::Post> &posts() const { return m_posts; }
    qint64 contentRevision() const { return m_contentRevision; }
    const std::optional<QString> &watchedHome() const { return m_watchedHome; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    PostsWatcher &watcher() { return m_watcher; }
    const PostsWatcher &watcher() const { return m_watcher; }
    // The first listed piece named id; another folder may have the name too.
    std::optional<library::Post> postWithID(const QString &id) const;
    // The listed piece read in the piece folder at folder, if it is listed.
    std::optional<library::Post> postAt(const QString &folder) const;
    // Readable piece folders the listing leaves out because a folder listed
    // before them has their name.
    const QStringList &hiddenDuplicates() const { return m_hiddenDuplicates; }
    // The piece's title, or the id itself when it is not listed.
    QString displayTitle(const QString &id) const;
    QStringList projectNames() const;

    void setLastError(const std::optional<QString> &message);
    // Runs op; on failure shows its error and answers false.
    bool attempt(const std::function<void()> &op);

    // How the library is scanned; safe to run off the main thread.
    ScanLibrary scanLibrary;
    // The library's background work: scans and card listings.
    static QThreadPool *pool();

    // The library's message for a Home folder that is not there.
    static QString missingHomeMessage(const QString &home);
    // The library's message for pieces left out of the list because another
    // folder has their name, each given relative to the Home as (hidden,
    // listed).
    static QString hiddenDuplicatesMessage(const QList<std::pair<QString, QString>> &pairs);
    // Starts showing home: creates projects/ and archive/ when missing and
    // watches them, calling for a rescan after each batch of file events. The
    // folders below them are walked off the main thread, and a rescan follows
    // once they are all watched. A Home folder that is missing itself (an
    // unmounted drive) is never created: it is reported in lastError and
    // nothing is watched; calling again retries. After a warm-up of home the
    // watches wait for the first listing to be published and painted: the
    // rescan that follows them takes in whatever changed before.
    void startWatching(const QString &home);
    // Runs action once the first listing of the Home warmed up has been
    // painted, along with the watches and the sweep that wait for it (unless
    // context is gone by then); at once when no listing is awaited. A stop
    // drops it. What a launch need not do before the writer sees the list
    // waits for it, so that nothing competes with reading and listing it.
    void afterFirstListing(QObject *context, std::function<void()> action);
    bool awaitsFirstListing() const { return m_listBeforeWatching || m_afterListingPosted; }
    // Reads home's listing into the scan cache off the main thread, ahead of
    // the first scan, so that a large library is read while the window is
    // still being built. A scan started meanwhile waits for it; until the
    // first listing is out it shows what the warm-up read, later ones take
    // what it read from the cache.
    void warmUp(const QString &home);
    // A warm-up begun before any library exists, at the very start of the
    // process, so that the Home is read while the application itself
    // starts. The library's warmUp of the same Home takes it over.
    struct EarlyScan {
        QString home;
        std::shared_ptr<library::PostScanCache> cache;
        QFuture<QList<library::Post>> posts;
    };
    static EarlyScan beginEarlyScan(const QString &home);
    void warmUp(const QString &home, EarlyScan early);
    // Stops the watches and the looking for a missing Home, and drops what
    // waits for the first listing.
    void stop();
    // Calls for a rescan without waiting for it.
    void rescanLater();
    // Lets every scan and card refresh already started finish and publish
    // (or be dropped): nothing is left waiting on a background result.
    void settleBackgroundWork();

    // What a scan read: the listing, and the text in the folder a trail
    // leads to when one was given.
    struct Scan {
        bool homeExists = false;
        QList<library::Post> posts;
        std::optional<QString> diskText;
        // The trail's post.md is there but no UTF-8 text.
        bool diskNotUtf8 = false;
        // Readable piece folders not listed for a name taken before them.
        QStringList hiddenDuplicates;
        // The cache's misses when the scan started.
        qint64 missesBefore = 0;
    };
    // Scans the watched Home off the main thread, reading the text at trail
    // too. None when the listing is gone, the Home changed, or a newer scan
    // has already come back.
    QCoro::Task<std::optional<Scan>> scan(std::optional<FolderTrail> trail);
    // Shows what scan found; false when the Home itself is missing.
    bool publish(const Scan &scan);

protected:
    bool event(QEvent *event) override;

signals:
    void postsChanged();
    void contentRevisionChanged();
    void watchedHomeChanged();
    void lastErrorChanged();
    // The Home changed on disk, or a write or a returning Home asks for the
    // listing again.
    void rescanRequested();

private:
    void setPosts(const QList<library::Post> &posts);
    // Settles, on a low-priority thread, what interrupted saves left in the
    // piece folders the scans have read anew.
    void sweepLeftovers();
    // The first listing of the Home warmed up is out, or will never come
    // (another Home is shown): what waited for it runs once it is painted.
    void endFirstListingWait();
    void bumpContentRevision();
    // Puts the missing-Home message for home into lastError, or with none
    // withdraws an earlier one.
    void reportMissingHome(const std::optional<QString> &home);
    // Tells of the folders the list leaves out for their names, once each
    // time they change; withdraws the word when none is left.
    void reportHiddenDuplicates(const QStringList &hidden);

    QList<library::Post> m_posts;
    qint64 m_contentRevision = 0;
    std::optional<QString> m_watchedHome;
    std::optional<QString> m_lastError;
    std::shared_ptr<library::PostScanCache> m_scanCache;
    QFuture<QList<library::Post>> m_warmUp;
    PostsWatcher m_watcher;
    // The Home warmed up whose first listing comes before its watches, the
    // folders to watch once it is out, and the rest that waits for it.
    std::optional<QString> m_listBeforeWatching;
    std::optional<QStringList> m_watchesPending;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_afterFirstListing;
    // The listing is out, and the event that follows its paint on its way.
    bool m_afterListingPosted = false;
    std::optional<QString> m_missingHomeReport;
    QStringList m_hiddenDuplicates;
    std::optional<QString> m_hiddenReport;
    // Looks for a missing Home now and then: watches do not outlive the drive
    // they were on, so nothing else would announce its return.
    QTimer m_homeReturnPoll;
    // Numbers of the rescans started and last applied.
    quint64 m_rescansStarted = 0;
    quint64 m_rescanApplied = 0;
};

} // namespace model

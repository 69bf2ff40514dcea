#include "model/postsmodel.h"

#include "library/poststore.h"

#include <QPointer>

namespace model {

using library::Post;
namespace PostStore = library::PostStore;

PostsModel::PostsModel(QObject *parent) : QObject(parent)
{
    connect(&m_library, &PostsLibrary::rescanRequested, this, [this] { QCoro::Task<void> detached = rescan(); });
}

PostsModel::~PostsModel()
{
    // The listing's watches stop before the open piece's sessions go.
    m_library.stop();
}

void PostsModel::stopWatching()
{
    m_piece.flushAll();
    m_library.stop();
    m_piece.stopExternalWatch();
}

QCoro::Task<void> PostsModel::rescan()
{
    if (!m_library.watchedHome())
        co_return;
    const QString home = *m_library.watchedHome();
    std::optional<QString> openID;
    if (const auto open = m_piece.openPiece(); open && open->second == home)
        openID = open->first;
    const std::shared_ptr<EditorSession> sessionAtStart = m_piece.sharedSession();
    // The open piece is looked for as the folder its session reads, never by
    // its name: another project may hold a piece of the same name.
    std::optional<FolderTrail> openTrail =
        openID ? std::optional<FolderTrail>(sessionAtStart->folderTrail()) : std::nullopt;
    // The disk text is read after this point: a write or reload of the
    // session in the meantime makes it stale, and no evidence of a conflict.
    const quint64 syncsAtStart = sessionAtStart ? sessionAtStart->diskSyncCount() : 0;
    const QPointer<PostsModel> self(this);
    QCoro::Task<std::optional<PostsLibrary::Scan>> scanning = m_library.scan(std::move(openTrail));
    const std::optional<PostsLibrary::Scan> scan = co_await std::move(scanning);
    if (!self || !scan)
        co_return;

    // What a draft of the open piece's words would be, while the list still
    // has the piece.
    const bool openAsOutline = openID && m_piece.selectedPostID() == openID && !m_piece.showsProse();
    const QString openProject = m_piece.projectForNewPiece();
    if (!m_library.publish(*scan))
        co_return;
    const Post::ContentType openType = openAsOutline ? Post::ContentType::outline : Post::ContentType::post;
    // Where the open piece's folder is now, looked at again here: it may have
    // moved on since the scan (one look at the known place when it has not).
    if (openID && sessionAtStart == m_piece.sharedSession())
        m_piece.followOpenPiece(openType, openProject);
    // The selection is a folder: kept while that folder is there, listed or
    // not (its post.md may be missing), whatever other folder has its name.
    if (const std::optional<library::PieceFolder> selected = m_piece.selectedFolder();
        selected && !m_library.postAt(selected->path()) && !PostStore::folderIdentity(selected->path())) {
        // The open piece's own way out keeps its unsaved words.
        if (m_piece.isOpenFolder(selected->path()))
            m_piece.followOpenPiece(openType, openProject);
        else
            m_piece.setSelectedFolder(std::nullopt);
    }
    if (sessionAtStart && sessionAtStart == m_piece.sharedSession()
        && m_piece.sharedSession()->diskSyncCount() == syncsAtStart) {
        if (scan->diskText)
            m_piece.sharedSession()->diskDidChange(*scan->diskText);
        else if (scan->diskNotUtf8)
            m_piece.sharedSession()->diskIsNotUtf8();
    }
    m_cards.refreshOpenPieceCards();
}

} // namespace model

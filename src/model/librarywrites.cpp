#include "model/librarywrites.h"

#include "foundation/error.h"
#include "library/outlinenode.h"
#include "library/piececontents.h"
#include "library/poststore.h"

#include <QDir>
#include <QFileInfo>

namespace model {

using namespace Qt::StringLiterals;
using library::Post;
namespace PostStore = library::PostStore;

LibraryWrites::LibraryWrites(PostsLibrary &library, OpenPiece &piece, QObject *parent)
    : QObject(parent), m_library(library), m_piece(piece)
{
    connect(&m_piece, &OpenPiece::homeLeft, this, [this] { setPendingConversion(std::nullopt); });
}

bool LibraryWrites::beginWrite(const std::optional<QString> &pieceID)
{
    if (pieceID && m_piece.session() && m_piece.isSessionOpen(*pieceID) && !m_piece.flushSession(*m_piece.session()))
        return false;
    if (!m_library.watchedHome()) {
        m_library.setLastError(PostsLibrary::noLibraryMessage);
        return false;
    }
    m_library.setLastError(std::nullopt);
    return true;
}

std::optional<QString> LibraryWrites::openPieceInArchivedProject(const QString &project, const QString &home) const
{
    const auto open = m_piece.openPiece();
    if (!open || !m_library.watchedHome() || open->second != *m_library.watchedHome() || open->second != home)
        return std::nullopt;
    const std::optional<QString> folder = m_piece.session()->locateFolder();
    if (!folder)
        return std::nullopt;
    const QDir projectDir = QFileInfo(*folder).dir();
    if (projectDir.dirName() != project || QFileInfo(projectDir.absolutePath()).dir().dirName() != u"archive")
        return std::nullopt;
    return open->first;
}

void LibraryWrites::unarchiveProject(const QString &project)
{
    // With no Home open the write frame refuses with the library's message.
    const std::optional<QString> open =
        m_library.watchedHome() ? openPieceInArchivedProject(project, *m_library.watchedHome()) : std::nullopt;
    if (!beginWrite(open))
        return;
    if (!m_library.attempt([&] { PostStore::unarchiveProject(project, *m_library.watchedHome()); }))
        return;
    if (open)
        followMovedSession();
    m_library.rescanLater();
}

void LibraryWrites::restorePiece(const Post &post)
{
    if (!beginWrite(post.id))
        return;
    if (!m_library.attempt([&] { PostStore::unarchivePiece(post, *m_library.watchedHome()); }))
        return;
    if (m_piece.isSessionOpen(post.id))
        followMovedSession();
    else
        m_piece.selectPiece(post.id);
    m_library.rescanLater();
}

void LibraryWrites::renamePiece(const Post &post, const QString &newTitle)
{
    if (!beginWrite(post.id))
        return;
    const bool wasOpen = m_piece.isSessionOpen(post.id);
    std::optional<Post> renamed;
    if (!m_library.attempt([&] { renamed = PostStore::renamePiece(post, newTitle, *m_library.watchedHome()); }))
        return;
    if (wasOpen) {
        // Its folder found under the new name (the selection follows), then
        // read again for the new heading.
        if (const std::optional<QString> folder = m_piece.session()->locateFolder())
            m_piece.reopenSession(*folder);
    }
    if (m_piece.selectedPostID() == post.id)
        m_piece.setSelectedPostID(renamed->id);
    m_library.rescanLater();
}

void LibraryWrites::movePiece(const Post &post, const QString &targetProject)
{
    if (!beginWrite(post.id))
        return;
    if (!m_library.attempt([&] { PostStore::movePiece(post, targetProject, *m_library.watchedHome()); }))
        return;
    if (m_piece.isSessionOpen(post.id))
        followMovedSession();
    m_library.rescanLater();
}

void LibraryWrites::archivePiece(const Post &post)
{
    if (!beginWrite(post.id))
        return;
    if (m_library.attempt([&] { PostStore::archivePiece(post, *m_library.watchedHome()); }))
        forgetRemoved(post);
}

void LibraryWrites::trashPiece(const Post &post)
{
    // The open piece is flushed first, so the copy in the Trash has the last
    // words typed; a flush that fails stops the trash.
    if (!beginWrite(post.id))
        return;
    if (m_library.attempt([&] { PostStore::trashPiece(post, *m_library.watchedHome()); }))
        forgetRemoved(post);
}

void LibraryWrites::followMovedSession()
{
    // Flushed before the move, the session reads on in the folder it was
    // on, wherever that went: never a same-named piece of another project.
    m_piece.session()->locateFolder();
}

void LibraryWrites::forgetRemoved(const Post &post)
{
    if (m_piece.selectedPostID() == post.id)
        m_piece.setSelectedPostID(std::nullopt);
    if (m_piece.isSessionOpen(post.id))
        m_piece.closeSession();
    m_library.rescanLater();
}

std::optional<QString> LibraryWrites::createProject(const QString &name)
{
    if (beginWrite(std::nullopt)
        && m_library.attempt([&] { PostStore::createProject(name, *m_library.watchedHome()); }))
        m_library.rescanLater();
    return m_library.lastError();
}

std::optional<QString> LibraryWrites::createProjectForNewDraft(const QString &name)
{
    if (std::optional<QString> failure = createProject(name))
        return failure;
    m_piece.setPendingProject(name);
    m_piece.newPostDraft();
    return std::nullopt;
}

// --- Outline conversion ------------------------------------------------------
// The sheet shows whether the ladder of headings would lose lines; by the time
// the writer answers, the outline may have changed, so Headings re-checks the
// disk when the sheet promised no loss.

void LibraryWrites::requestConvertToPost(const Post &post)
{
    if (post.type != Post::ContentType::outline)
        return;
    // Unsaved typing counts: it is what the conversion will see after the flush.
    QString text;
    if (m_piece.session() && m_piece.isSessionOpen(post.id))
        text = m_piece.session()->text();
    else if (m_library.watchedHome())
        text = PostStore::readText(post.id, *m_library.watchedHome()).value_or(QString());
    setPendingConversion(PendingConversion{post.id, library::OutlineNode::wouldDropLines(text)});
}

void LibraryWrites::convertToPost(bool headings)
{
    if (!m_pendingConversion)
        return;
    // A refused conversion needs a new request.
    const PendingConversion pending = *m_pendingConversion;
    setPendingConversion(std::nullopt);

    if (m_piece.session() && m_piece.isSessionOpen(pending.id) && !m_piece.flushSession(*m_piece.session()))
        return;
    if (conversionNowDropsLines(pending.id, pending.lossy, headings)) {
        m_library.setLastError(u"The outline changed since the sheet opened — nothing was converted."_s);
        return;
    }
    if (!m_library.watchedHome()) {
        m_library.setLastError(PostsLibrary::noLibraryMessage);
        return;
    }
    m_library.setLastError(std::nullopt);
    if (performConversion(*m_library.watchedHome(), pending.id, headings))
        m_library.rescanLater();
}

bool LibraryWrites::conversionNowDropsLines(const QString &id, bool lossy, bool headings) const
{
    // Verbatim keeps every line, and a sheet that showed the loss was answered knowingly.
    if (!headings || lossy || !m_library.watchedHome())
        return false;
    const std::optional<QString> body = PostStore::readText(id, *m_library.watchedHome());
    return body && library::OutlineNode::wouldDropLines(*body);
}

bool LibraryWrites::performConversion(const QString &home, const QString &id, bool headings)
{
    if (!m_library.attempt([&] { PostStore::rewriteAsPost(id, headings, home); }))
        return false;
    if (m_piece.session() && m_piece.isSessionOpen(id)) {
        // The old session holds the outline text; its autosave must not
        // write it back over the post.
        m_piece.session()->cancelAutosave();
        m_piece.setSession(nullptr);
        m_piece.setProseOverridePostID(id);
        m_piece.openPiece(id);
    }
    if (m_piece.outlineGuardPieceID() == id) {
        m_piece.setOutlineGuardPieceID(std::nullopt);
        // The guarded piece was selected without being opened.
        if (!m_piece.session())
            m_piece.setSelectedPostID(std::nullopt);
    }
    return true;
}

void LibraryWrites::setPendingConversion(const std::optional<PendingConversion> &conversion)
{
    m_pendingConversion = conversion;
    emit pendingConversionChanged();
}

} // namespace model

/*
 * Carries out the disk writes on pieces and projects through PostStore, keeping PostsLibrary (its
 * error message and rescans) and OpenPiece (session, selection, guards) in step with what moved. A
 * row action first passes through actedOn, which swaps in the folder the open session now follows.
 * Then beginWrite flushes the open piece and clears the error. Then m_library.attempt runs the
 * store call, and only after it succeeds are the signals sent and the session followed, reopened
 * or closed. Outline conversion takes two calls: requestConvertToPost records a PendingConversion,
 * and convertToPost consumes it once the sheet is answered.
 */
#include "model/librarywrites.h"

#include "foundation/error.h"
#include "foundation/fs.h"
#include "library/outlinenode.h"
#include "library/piececontents.h"
#include "library/poststore.h"

#include <QDir>
#include <QFileInfo>

namespace model {

using namespace Qt::StringLiterals;
using library::Post;
namespace PostStore = library::PostStore;

// The same text the store's FolderChangedError carries, so both refusals read alike to the writer.
const QString LibraryWrites::folderChangedMessage = PostStore::FolderChangedError::text();

LibraryWrites::LibraryWrites(PostsLibrary &library, OpenPiece &piece, QObject *parent)
    : QObject(parent), m_library(library), m_piece(piece)
{
    // A pending conversion names a folder of the Home being left; dropping it keeps a late sheet
    // answer from acting in another Home.
    connect(&m_piece, &OpenPiece::homeLeft, this, [this] { setPendingConversion(std::nullopt); });
}

bool LibraryWrites::beginWrite(bool flushOpenPiece)
{
    // The flush comes before the Home check; a failed flush leaves flushSession's own message in
    // lastError and stops the write.
    if (flushOpenPiece && m_piece.session() && !m_piece.flushSession(*m_piece.session()))
        return false;
    if (!m_library.watchedHome()) {
        m_library.setLastError(PostsLibrary::noLibraryMessage);
        return false;
    }
    // Cleared only once the write may go on, so each refusal above keeps its message.
    m_library.setLastError(std::nullopt);
    return true;
}

std::optional<Post> LibraryWrites::actedOn(const Post &row, bool &open)
{
    // Open only when the row's folder is the session's folder in the watched Home; any other row
    // is acted on exactly as listed.
    open = m_library.watchedHome() && m_piece.isOpen(row);
    if (!open)
        return row;
    const std::optional<library::PieceFolder> now = m_piece.session()->locatePiece();
    // Its folder left the Home: nothing is done to whatever stands there.
    if (!now) {
        m_library.setLastError(OpenPiece::folderLeftMessage);
        return std::nullopt;
    }
    // When the session's current path is no recognised place in the Home, the row is used
    // unchanged.
    const std::optional<Post> place = PostStore::placeOf(now->path(), *m_library.watchedHome());
    if (!place)
        return row;
    // Title and the other fields stay the row's; place and identity come from where the session is
    // now. Example: a row listed in project "a" whose folder another program moved into archived
    // project "b" acts with project "b" and isArchived true.
    Post post = row;
    post.id = place->id;
    post.project = place->project;
    post.isArchived = place->isArchived;
    post.folderIdentity = now->identity();
    return post;
}

bool LibraryWrites::openPieceInArchivedProject(const QString &project, const QString &home) const
{
    const auto open = m_piece.openPiece();
    // Both the watched Home and the Home asked about must be the open piece's Home.
    if (!open || !m_library.watchedHome() || open->second != *m_library.watchedHome() || open->second != home)
        return false;
    const std::optional<library::PieceFolder> folder = m_piece.session()->locatePiece();
    if (!folder)
        return false;
    const QDir projectDir = QFileInfo(folder->path()).dir();
    // Example: a piece at …/archive/novel/p gives projectDir "novel", whose parent is named
    // "archive", so the answer is true for project "novel".
    return projectDir.dirName() == project && QFileInfo(projectDir.absolutePath()).dir().dirName() == u"archive";
}

void LibraryWrites::unarchiveProject(const QString &project)
{
    // With no Home open the write frame refuses with the library's message.
    const bool open = m_library.watchedHome() && openPieceInArchivedProject(project, *m_library.watchedHome());
    // The flush happens only when the open piece sits in the project being unarchived; other
    // unarchives leave the session alone.
    if (!beginWrite(open))
        return;
    const QString home = *m_library.watchedHome();
    QList<library::PieceFolder> before;
    QStringList after;
    // Before and after are listed only for a confined name; otherwise the store call still runs
    // but no piecesMoved is told.
    if (PostStore::isConfinedName(project)) {
        const QString archived = PostStore::rootPath(home, PostStore::Root::archive) + u'/' + project;
        const QString live = PostStore::rootPath(home, PostStore::Root::projects) + u'/' + project;
        // An unreadable archive folder gives an empty list, so nothing is told moved.
        for (const QString &name : foundation::fs::tryListFolder(archived).value_or(QStringList())) {
            if (name.startsWith(u'.'))
                continue;
            // Each folder is captured with its identity before the move, paired by index with the
            // path it should reach.
            before.append(library::PieceFolder::at(archived + u'/' + name));
            after.append(live + u'/' + name);
        }
    }
    // On failure nothing is told, followed or rescanned.
    if (!m_library.attempt([&] { PostStore::unarchiveProject(project, home); }))
        return;
    tellMoved(before, after);
    if (open)
        followMovedSession();
    m_library.rescanLater();
}

void LibraryWrites::tellMoved(const QList<library::PieceFolder> &before, const QStringList &after)
{
    QList<MovedPiece> moved;
    // Pairs by index and stops at the shorter list.
    for (qsizetype i = 0; i < before.size() && i < after.size(); ++i) {
        const library::PieceFolder now = library::PieceFolder::at(after.at(i));
        // Told only when the folder now at the new path is the same folder and its path really
        // changed; a different identity there means another folder, which is never reported as
        // this one.
        if (library::PieceFolder::isSameFolder(before.at(i).identity(), now.identity())
            && !PostStore::samePlace(before.at(i).path(), now.path()))
            moved.append({before.at(i), now});
    }
    if (!moved.isEmpty())
        emit piecesMoved(moved);
}

void LibraryWrites::restorePiece(const Post &row)
{
    bool open = false;
    // actedOn runs before beginWrite, so a folder that left the Home stops the action before any
    // flush.
    const std::optional<Post> acted = actedOn(row, open);
    if (!acted || !beginWrite(open))
        return;
    const Post &post = *acted;
    // Captured before the write, while the folder still stands at the row's place.
    const std::optional<library::PieceFolder> before = placeOfRow(post);
    if (!m_library.attempt([&] { PostStore::unarchivePiece(post, *m_library.watchedHome()); }))
        return;
    tellMovedRow(before, post, post.project, false);
    if (open) {
        followMovedSession();
    } else {
        // Not open: the restored row is selected with isArchived cleared, so pieceFolder resolves
        // to its live place.
        Post restored = post;
        restored.isArchived = false;
        m_piece.selectPiece(restored);
    }
    m_library.rescanLater();
}

void LibraryWrites::renamePiece(const Post &row, const QString &newTitle)
{
    bool open = false;
    const std::optional<Post> acted = actedOn(row, open);
    if (!acted || !beginWrite(open))
        return;
    const Post &post = *acted;
    const std::optional<QString> folder = PostStore::pieceFolder(post, *m_library.watchedHome());
    // Worked out before the rename, since afterwards the old path names nothing.
    const bool selected =
        folder && m_piece.selectedFolder() && PostStore::samePlace(m_piece.selectedFolder()->path(), *folder);
    std::optional<Post> renamed;
    if (!m_library.attempt([&] { renamed = PostStore::renamePiece(post, newTitle, *m_library.watchedHome()); }))
        return;
    const std::optional<QString> path = PostStore::pieceFolder(*renamed, *m_library.watchedHome());
    // The new folder carries the identity the rename answered.
    const std::optional<library::PieceFolder> now =
        path ? std::optional<library::PieceFolder>(library::PieceFolder(*path, renamed->folderIdentity)) : std::nullopt;
    // Read again, in its folder under the new name, for the new heading.
    if (open && now)
        m_piece.reopenSession(*now);
    // The selection follows to the new folder, or is cleared when the new path does not resolve.
    if (selected)
        m_piece.setSelectedFolder(now);
    m_library.rescanLater();
    if (folder && now)
        emit pieceRenamed({library::PieceFolder(*folder, post.folderIdentity), *now, post.title, renamed->title});
}

void LibraryWrites::movePiece(const Post &row, const QString &targetProject)
{
    bool open = false;
    const std::optional<Post> acted = actedOn(row, open);
    if (!acted || !beginWrite(open))
        return;
    const Post &post = *acted;
    const std::optional<library::PieceFolder> before = placeOfRow(post);
    if (!m_library.attempt([&] { PostStore::movePiece(post, targetProject, *m_library.watchedHome()); }))
        return;
    // The row's project is replaced by targetProject and lands live, not archived.
    tellMovedRow(before, post, targetProject, false);
    if (open)
        followMovedSession();
    m_library.rescanLater();
}

void LibraryWrites::archivePiece(const Post &row)
{
    bool open = false;
    const std::optional<Post> acted = actedOn(row, open);
    if (!acted || !beginWrite(open))
        return;
    const Post &post = *acted;
    // Taken before the write; afterwards the row's place no longer holds the folder.
    const QString folder = PostStore::pieceFolder(post, *m_library.watchedHome()).value_or(QString());
    const std::optional<library::PieceFolder> before = placeOfRow(post);
    if (m_library.attempt([&] { PostStore::archivePiece(post, *m_library.watchedHome()); })) {
        // Same project, now archived, so the after path is worked out in the archive root.
        tellMovedRow(before, post, post.project, true);
        forgetRemoved(folder);
    }
}

std::optional<library::PieceFolder> LibraryWrites::placeOfRow(const Post &post) const
{
    const std::optional<QString> folder =
        m_library.watchedHome() ? PostStore::pieceFolder(post, *m_library.watchedHome()) : std::nullopt;
    return folder ? std::optional<library::PieceFolder>(library::PieceFolder::at(*folder)) : std::nullopt;
}

void LibraryWrites::tellMovedRow(const std::optional<library::PieceFolder> &before, const Post &post,
                                 const QString &project, bool archived)
{
    // The destination is found by asking the store where the same row would live in project with
    // that archived flag.
    Post moved = post;
    moved.project = project;
    moved.isArchived = archived;
    const std::optional<QString> after =
        m_library.watchedHome() ? PostStore::pieceFolder(moved, *m_library.watchedHome()) : std::nullopt;
    if (before && after)
        tellMoved({*before}, {*after});
}

void LibraryWrites::trashPiece(const Post &row)
{
    // The open piece is flushed first, so the copy in the Trash has the last
    // words typed; a flush that fails stops the trash.
    bool open = false;
    const std::optional<Post> acted = actedOn(row, open);
    if (!acted || !beginWrite(open))
        return;
    const Post &post = *acted;
    const QString folder = PostStore::pieceFolder(post, *m_library.watchedHome()).value_or(QString());
    // The folder the trash moves: the one listed, only while it is that one.
    const library::PieceFolder trashed(folder,
                                       post.folderIdentity ? post.folderIdentity : PostStore::folderIdentity(folder));
    if (m_library.attempt([&] { PostStore::trashPiece(post, *m_library.watchedHome()); })) {
        forgetRemoved(folder);
        emit pieceTrashed(trashed);
    }
}

void LibraryWrites::followMovedSession()
{
    // Flushed before the move, the session reads on in the folder it was
    // on, wherever that went: never a same-named piece of another project.
    m_piece.session()->locatePiece();
}

void LibraryWrites::forgetRemoved(const QString &folder)
{
    // Only that folder: a piece of the same name elsewhere stays selected
    // and open.
    if (m_piece.selectedFolder() && PostStore::samePlace(m_piece.selectedFolder()->path(), folder))
        m_piece.setSelectedFolder(std::nullopt);
    // Closing uses isOpenFolder, so only the session on this very place is closed.
    if (m_piece.isOpenFolder(folder))
        m_piece.closeSession();
    m_library.rescanLater();
}

std::optional<QString> LibraryWrites::createProject(const QString &name)
{
    // No flush is needed to make a project; a refusal by beginWrite leaves its message, which is
    // returned.
    if (beginWrite(false) && m_library.attempt([&] { PostStore::createProject(name, *m_library.watchedHome()); }))
        m_library.rescanLater();
    return m_library.lastError();
}

std::optional<QString> LibraryWrites::createProjectForNewDraft(const QString &name)
{
    if (std::optional<QString> failure = createProject(name))
        return failure;
    // Set before the draft, since projectForNewPiece returns a pending project first.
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
    // Any other type is ignored and the pending conversion stays as it was.
    if (post.type != Post::ContentType::outline)
        return;
    // Empty when there is no Home or the row's folder does not resolve; performConversion later
    // refuses an empty path.
    const QString folder = m_library.watchedHome()
                               ? PostStore::pieceFolder(post, *m_library.watchedHome()).value_or(QString())
                               : QString();
    // Unsaved typing counts: it is what the conversion will see after the flush.
    QString text;
    std::optional<library::PieceFolder> place;
    if (m_piece.session() && m_piece.isOpenFolder(folder)) {
        text = m_piece.session()->text();
        place = m_piece.session()->pieceFolder();
    } else if (!folder.isEmpty()) {
        // An unreadable folder counts as empty text.
        text = PostStore::readTextIn(folder).value_or(QString());
        place = library::PieceFolder::at(folder);
    }
    // Without a readable folder, the recorded folder has no identity and is matched by path only.
    setPendingConversion(PendingConversion{post.id, library::OutlineNode::wouldDropLines(text),
                                           place.value_or(library::PieceFolder(folder))});
}

void LibraryWrites::convertToPost(bool headings)
{
    if (!m_pendingConversion)
        return;
    // A refused conversion needs a new request.
    PendingConversion pending = *m_pendingConversion;
    // Cleared before any check, so every way out of this method consumes the request.
    setPendingConversion(std::nullopt);

    // The open piece is converted where its session follows it now: another
    // program may have renamed or moved its folder, and put another piece at
    // its path, while the sheet was up.
    EditorSession *const session = m_piece.session();
    // Matched by path, or by identity when the folder was renamed while the sheet was up.
    if (session
        && (m_piece.isOpenFolder(pending.folder.path())
            || library::PieceFolder::isSameFolder(pending.folder.identity(), session->folderIdentity()))) {
        // Flushing first makes the rewrite read the latest typing from disk.
        if (!m_piece.flushSession(*session))
            return;
        const std::optional<library::PieceFolder> now = session->locatePiece();
        if (!now) {
            m_library.setLastError(OpenPiece::folderLeftMessage);
            return;
        }
        pending.folder = *now;
    }
    // Example: the sheet showed no loss (lossy false) and Headings was chosen, but the text on
    // disk now drops lines, so nothing is converted.
    if (conversionNowDropsLines(pending.folder, pending.lossy, headings)) {
        m_library.setLastError(u"The outline changed since the sheet opened — nothing was converted."_s);
        return;
    }
    if (!m_library.watchedHome()) {
        m_library.setLastError(PostsLibrary::noLibraryMessage);
        return;
    }
    m_library.setLastError(std::nullopt);
    if (performConversion(pending.folder, headings))
        m_library.rescanLater();
}

bool LibraryWrites::conversionNowDropsLines(const library::PieceFolder &folder, bool lossy, bool headings) const
{
    // Verbatim keeps every line, and a sheet that showed the loss was answered knowingly.
    if (!headings || lossy || !m_library.watchedHome())
        return false;
    // An unreadable body is not treated as a loss; the rewrite reports its own failure.
    const std::optional<QString> body = PostStore::readTextIn(folder);
    return body && library::OutlineNode::wouldDropLines(*body);
}

bool LibraryWrites::performConversion(const library::PieceFolder &piece, bool headings)
{
    const QString &folder = piece.path();
    try {
        // An empty path goes through the same error reporting as a missing file.
        if (folder.isEmpty())
            throw library::StoreError(library::StoreError::Code::fileReadNoSuchFile);
        PostStore::rewriteAsPostIn(piece, headings);
    } catch (const library::StoreError &error) {
        // Another folder at the path the sheet was asked for: never that one.
        const std::optional<PostStore::FolderIdentity> there = PostStore::folderIdentity(folder);
        // Counted as another folder only when both identities are known and differ and the store
        // found no file.
        const bool another = piece.identity() && there && !library::PieceFolder::isSameFolder(there, piece.identity())
                             && error.code() == library::StoreError::Code::fileReadNoSuchFile;
        m_library.setLastError(another ? folderChangedMessage : foundation::describe(error));
        if (another)
            m_library.rescanLater();
        return false;
    } catch (const std::exception &error) {
        m_library.setLastError(foundation::describe(error));
        return false;
    }
    if (m_piece.session() && m_piece.isOpenFolder(folder)) {
        // The old session holds the outline text; its autosave must not
        // write it back over the post.
        m_piece.session()->cancelAutosave();
        // Dropping the session makes openFolder read the rewritten post afresh instead of keeping
        // or flushing the outline session.
        m_piece.setSession(nullptr);
        // Set before opening, so the reopened piece shows in the prose editor.
        m_piece.setProseOverrideFolder(piece);
        m_piece.openFolder(piece);
    }
    // A guard question for this folder is answered by the conversion and is cleared.
    if (m_piece.outlineGuardFolder() && PostStore::samePlace(m_piece.outlineGuardFolder()->path(), folder)) {
        m_piece.setOutlineGuardFolder(std::nullopt);
        // The guarded piece was selected without being opened.
        if (!m_piece.session())
            m_piece.setSelectedFolder(std::nullopt);
    }
    return true;
}

void LibraryWrites::setPendingConversion(const std::optional<PendingConversion> &conversion)
{
    m_pendingConversion = conversion;
    // Emitted even when the value is unchanged.
    emit pendingConversionChanged();
}

} // namespace model

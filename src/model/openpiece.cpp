#include "model/openpiece.h"

#include "foundation/error.h"
#include "foundation/fs.h"
#include "foundation/notify.h"
#include "library/frontmatter.h"
#include "library/outlinenode.h"
#include "library/piececontents.h"
#include "library/piecefolder.h"
#include "library/poststore.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <cerrno>

namespace model {

using namespace Qt::StringLiterals;
using library::Post;
namespace PostStore = library::PostStore;

namespace {

// The file a path names with every symbolic link on the way resolved; a path
// that does not resolve stays as given, and its read then fails.
QString resolvedFilePath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

const QString OpenPiece::folderLeftMessage =
    u"This piece's folder left the library — what you typed since the last save stays here as a draft."_s;

OpenPiece::OpenPiece(PostsLibrary &library, QObject *parent) : QObject(parent), m_library(library) {}

QString PostDraft::initialText(Post::ContentType type)
{
    return type == Post::ContentType::outline ? u"- "_s : u"# Untitled\n\n"_s;
}

void OpenPiece::setSelectedPostID(const std::optional<QString> &id)
{
    if (!id) {
        setSelectedFolder(std::nullopt);
        return;
    }
    const std::optional<QString> folder =
        m_library.watchedHome() ? PostStore::folderPath(*id, *m_library.watchedHome()) : std::nullopt;
    if (folder) {
        setSelectedFolder(library::PieceFolder(*folder));
        return;
    }
    m_selectedFolder.reset();
    foundation::storeAndNotify(*this, m_selectedPostID, id, &OpenPiece::selectedPostIDChanged);
}

void OpenPiece::setSelectedFolder(const std::optional<library::PieceFolder> &folder)
{
    const std::optional<QString> id =
        folder ? std::optional<QString>(QFileInfo(QDir::cleanPath(folder->path())).fileName()) : std::nullopt;
    if (folder == m_selectedFolder && id == m_selectedPostID)
        return;
    m_selectedFolder = folder;
    m_selectedPostID = id;
    emit selectedPostIDChanged();
}

std::optional<QString> OpenPiece::selectedPlaceKey() const
{
    if (!m_selectedFolder || !m_library.watchedHome())
        return std::nullopt;
    const std::optional<Post> place = PostStore::placeOf(m_selectedFolder->path(), *m_library.watchedHome());
    return place ? std::optional<QString>(PostStore::placeKey(*place)) : std::nullopt;
}

void OpenPiece::setPendingImportURLs(const std::optional<QList<QUrl>> &urls)
{
    foundation::storeAndNotify(*this, m_pendingImportURLs, urls, &OpenPiece::pendingImportURLsChanged);
}

void OpenPiece::setPendingProject(const std::optional<QString> &project)
{
    foundation::storeAndNotify(*this, m_pendingProject, project, &OpenPiece::pendingProjectChanged);
}

void OpenPiece::setAskNewProject(bool ask)
{
    foundation::storeAndNotify(*this, m_askNewProject, ask, &OpenPiece::askNewProjectChanged);
}

void OpenPiece::setLastDraftWasOutline(bool value)
{
    foundation::storeAndNotify(*this, m_lastDraftWasOutline, value, &OpenPiece::lastDraftWasOutlineChanged);
}

void OpenPiece::setOutlineGuardPieceID(const std::optional<QString> &id)
{
    if (!id) {
        setOutlineGuardFolder(std::nullopt);
        return;
    }
    const std::optional<QString> folder =
        m_library.watchedHome() ? PostStore::folderPath(*id, *m_library.watchedHome()) : std::nullopt;
    m_outlineGuardFolder = folder ? std::optional<library::PieceFolder>(library::PieceFolder(*folder)) : std::nullopt;
    foundation::storeAndNotify(*this, m_outlineGuardPieceID, id, &OpenPiece::outlineGuardPieceIDChanged);
}

void OpenPiece::setOutlineGuardFolder(const std::optional<library::PieceFolder> &folder)
{
    m_outlineGuardFolder = folder;
    const std::optional<QString> id =
        folder ? std::optional<QString>(QFileInfo(QDir::cleanPath(folder->path())).fileName()) : std::nullopt;
    foundation::storeAndNotify(*this, m_outlineGuardPieceID, id, &OpenPiece::outlineGuardPieceIDChanged);
}

void OpenPiece::setProseOverridePostID(const std::optional<QString> &id)
{
    const std::optional<QString> folder =
        id && m_library.watchedHome() ? PostStore::folderPath(*id, *m_library.watchedHome()) : std::nullopt;
    setProseOverrideFolder(folder ? std::optional(library::PieceFolder(*folder)) : std::nullopt);
}

void OpenPiece::setProseOverrideFolder(const std::optional<library::PieceFolder> &folder)
{
    setOpenChoice(folder ? std::optional(OpenChoice{*folder, true}) : std::nullopt);
}

void OpenPiece::setOpenChoice(const std::optional<OpenChoice> &choice)
{
    foundation::storeAndNotify(*this, m_openChoice, choice, &OpenPiece::proseOverridePostIDChanged);
}

std::optional<library::PieceFolder> OpenPiece::proseOverrideFolder() const
{
    return m_openChoice && m_openChoice->prose ? std::optional(m_openChoice->folder) : std::nullopt;
}

std::optional<QString> OpenPiece::proseOverridePostID() const
{
    const std::optional<library::PieceFolder> folder = proseOverrideFolder();
    return folder ? std::optional<QString>(QFileInfo(QDir::cleanPath(folder->path())).fileName()) : std::nullopt;
}

bool OpenPiece::choiceIsForOpenPiece() const
{
    const auto open = openPiece();
    if (!m_openChoice || !open || !m_library.watchedHome() || open->second != *m_library.watchedHome())
        return false;
    // The folder itself, whatever it is called now; by its place only
    // where either side never saw which folder it is.
    const std::optional<PostStore::FolderIdentity> &chosen = m_openChoice->folder.identity();
    if (chosen && m_session->folderIdentity())
        return library::PieceFolder::isSameFolder(chosen, m_session->folderIdentity());
    return PostStore::samePlace(m_session->folderPath(), m_openChoice->folder.path());
}

bool OpenPiece::proseChosen() const
{
    return m_openChoice && m_openChoice->prose && choiceIsForOpenPiece();
}

bool OpenPiece::outlineLossChosen() const
{
    return m_openChoice && !m_openChoice->prose && choiceIsForOpenPiece();
}

bool OpenPiece::carryChoice(const QString &was, const library::PieceFolder &next)
{
    if (!m_openChoice || !(PostStore::samePlace(m_openChoice->folder.path(), was) || choiceIsForOpenPiece()))
        return false;
    // Quietly: the caller tells of it once the piece shows at its new place.
    m_openChoice->folder = next;
    return true;
}

void OpenPiece::setDraft(const std::optional<PostDraft> &draft)
{
    m_draft = draft;
    emit draftChanged();
}

void OpenPiece::setDraftText(const QString &text)
{
    if (!m_draft)
        return;
    m_draft->text = text;
    emit draftChanged();
}

void OpenPiece::setSession(std::shared_ptr<EditorSession> session)
{
    const bool another = session != m_session;
    m_session = std::move(session);
    m_sessionFolder = m_session ? m_session->folderPath() : QString();
    if (EditorSession *const open = m_session.get(); open && another) {
        // Its folder renamed or moved by another program: the same piece,
        // under its new id and in its new place, and so is the writer's
        // choice of editor for it.
        QObject::connect(open, &EditorSession::folderPathChanged, this, [this, open] {
            if (m_session.get() != open)
                return;
            const QString was = std::exchange(m_sessionFolder, open->folderPath());
            const bool carried = carryChoice(was, open->pieceFolder());
            if (m_selectedFolder && PostStore::samePlace(m_selectedFolder->path(), was))
                setSelectedFolder(open->pieceFolder());
            emit sessionChanged();
            emit openPieceChanged();
            if (carried)
                emit proseOverridePostIDChanged();
        });
        // Its folder found gone by a read, a write or an answer to the
        // disk-change question: the editor never stays on it. Looked at once
        // the look that found it is over.
        QObject::connect(
            open, &EditorSession::folderLeft, this,
            [this, open] {
                // A Home gone as a whole (its drive unplugged) is no deletion
                // of its pieces: the session and its text stay.
                if (m_session.get() == open && m_library.watchedHome() && QFileInfo(*m_library.watchedHome()).isDir())
                    followOpenPiece();
            },
            Qt::QueuedConnection);
    }
    emit sessionChanged();
}

void OpenPiece::setExternalSession(std::shared_ptr<EditorSession> session)
{
    m_externalSession = std::move(session);
    emit externalSessionChanged();
}

std::optional<std::pair<QString, QString>> OpenPiece::openPiece() const
{
    if (!m_session || !(m_session->target().kind() == SessionTarget::Kind::post))
        return std::nullopt;
    return std::make_pair(m_session->target().id(), m_session->target().home());
}

bool OpenPiece::isSessionOpen(const QString &id) const
{
    const auto open = openPiece();
    return open && m_library.watchedHome() && open->first == id && open->second == *m_library.watchedHome();
}

bool OpenPiece::isOpenFolder(const QString &folder) const
{
    const auto open = openPiece();
    return open && m_library.watchedHome() && open->second == *m_library.watchedHome()
           && PostStore::samePlace(m_session->folderPath(), folder);
}

bool OpenPiece::isOpen(const Post &post) const
{
    if (!m_library.watchedHome())
        return false;
    const std::optional<QString> folder = PostStore::pieceFolder(post, *m_library.watchedHome());
    return folder && isOpenFolder(*folder);
}

std::optional<Post> OpenPiece::openPost() const
{
    const auto open = openPiece();
    if (!open || !m_library.watchedHome() || open->second != *m_library.watchedHome())
        return std::nullopt;
    // Its row, while the row at its place was listed from its folder; else
    // as the session knows it (the list has not caught up with a move).
    const std::optional<PostStore::FolderIdentity> &folder = m_session->folderIdentity();
    if (std::optional<Post> listed = m_library.postAt(m_session->folderPath());
        listed
        && !(listed->folderIdentity && folder && !library::PieceFolder::isSameFolder(listed->folderIdentity, folder)))
        return listed;
    std::optional<Post> post = PostStore::placeOf(m_session->folderPath(), open->second);
    if (!post)
        return std::nullopt;
    // The body under an empty block, so that a body beginning "---" is
    // not taken for front matter.
    post->title = library::PostFrontmatter::deriveTitle(u"---\n---\n"_s + m_session->lastFlushedText());
    // Its kind as its own post.md has it.
    post->type = m_session->isOutline() ? Post::ContentType::outline : Post::ContentType::post;
    return post;
}

bool OpenPiece::outlineWouldDropLines(const EditorSession &opened) const
{
    if (!m_library.watchedHome() || opened.loadFailed())
        return false;
    // The type the session read with the text.
    return opened.isOutline() && library::OutlineNode::wouldDropLines(opened.text());
}

bool OpenPiece::showsProse() const
{
    if (m_draft)
        return m_draft->type != Post::ContentType::outline;
    if (m_externalSession)
        return true;
    if (!m_session || !m_selectedFolder || !isOpenFolder(m_selectedFolder->path()))
        return false;
    if (proseChosen())
        return true;
    if (m_lastDraftWasOutline)
        return false;
    return !m_session->isOutline();
}

std::optional<QString> OpenPiece::currentText() const
{
    if (m_draft)
        return m_draft->text;
    if (m_externalSession)
        return m_externalSession->text();
    if (m_session && m_selectedFolder && isOpenFolder(m_selectedFolder->path()))
        return m_session->text();
    return std::nullopt;
}

QString OpenPiece::projectForNewPiece() const
{
    if (m_pendingProject)
        return *m_pendingProject;
    // The selected folder's own project, while it is a live one.
    if (m_selectedFolder && m_library.watchedHome()) {
        const std::optional<Post> place = PostStore::placeOf(m_selectedFolder->path(), *m_library.watchedHome());
        if (place && !place->isArchived)
            return place->project;
    }
    return u"posts"_s;
}

void OpenPiece::wireSessionErrors()
{
    const QPointer<PostsLibrary> library(&m_library);
    const auto report = [library](const std::optional<QString> &message) {
        if (library)
            library->setLastError(message);
    };
    if (m_session)
        m_session->setOnError(report);
    if (m_externalSession)
        m_externalSession->setOnError(report);
}

bool OpenPiece::settleEditedDraft()
{
    if (!m_draft || !m_draft->isEdited())
        return true;
    if (!m_library.watchedHome()) {
        m_library.setLastError(PostsLibrary::noLibraryMessage);
        return false;
    }
    m_library.setLastError(std::nullopt);
    try {
        createAndOpenDraft(*m_draft, *m_library.watchedHome());
    } catch (const std::exception &error) {
        m_library.setLastError(foundation::describe(error));
        return false;
    }
    m_library.rescanLater();
    return true;
}

std::optional<QString> OpenPiece::folderNamed(const QString &id)
{
    if (!m_library.watchedHome())
        return std::nullopt;
    std::optional<QString> folder;
    if (!m_library.attempt([&] { folder = PostStore::findPieceFolder(id, *m_library.watchedHome()); }))
        return std::nullopt;
    // A name with no readable piece: the session opens on nothing and says so.
    return folder.value_or(PostStore::rootPath(*m_library.watchedHome(), PostStore::Root::projects) + u"/posts/"_s
                           + id);
}

void OpenPiece::selectPiece(const Post &post)
{
    if (!m_library.watchedHome())
        return;
    // The folder the row was listed as.
    if (const std::optional<QString> folder = PostStore::pieceFolder(post, *m_library.watchedHome()))
        selectFolder(library::PieceFolder(*folder, post.folderIdentity));
}

bool OpenPiece::refusedAsAnotherFolder(const library::PieceFolder &folder)
{
    if (!folder.identity() || isOpenFolder(folder.path()))
        return false;
    const std::optional<PostStore::FolderIdentity> there = PostStore::folderIdentity(folder.path());
    if (!there || library::PieceFolder::isSameFolder(there, folder.identity()))
        return false;
    // Another one put at its place waits for the rescan that lists it.
    m_library.setLastError(PostStore::FolderChangedError::text());
    m_library.rescanLater();
    return true;
}

void OpenPiece::selectPiece(const QString &id)
{
    if (const std::optional<QString> folder = folderNamed(id))
        selectFolder(library::PieceFolder(*folder));
}

void OpenPiece::openPiece(const QString &id)
{
    if (const std::optional<QString> folder = folderNamed(id))
        openFolder(library::PieceFolder(*folder));
}

std::shared_ptr<EditorSession> OpenPiece::sessionFor(const library::PieceFolder &folder) const
{
    if (isOpenFolder(folder.path()))
        return m_session;
    return std::make_shared<EditorSession>(
        SessionTarget::post(QFileInfo(folder.path()).fileName(), *m_library.watchedHome(), folder), sessionDebounce);
}

void OpenPiece::selectFolder(const library::PieceFolder &folder)
{
    if (!m_library.watchedHome() || refusedAsAnotherFolder(folder) || !closeExternalFile() || !settleEditedDraft())
        return;
    if (isOpenFolder(folder.path()))
        return;
    if (m_session) {
        if (!flushSession(*m_session))
            return;
        m_session->cancelAutosave();
    }
    // Read once, into the session it opens in; the guard looks at that text.
    std::shared_ptr<EditorSession> next = sessionFor(folder);
    if (outlineWouldDropLines(*next)) {
        // The folder read, held for the answer: never another put there
        // meanwhile.
        const library::PieceFolder guarded(folder.path(), next->folderIdentity());
        setOutlineGuardFolder(guarded);
        setProseOverridePostID(std::nullopt);
        setSession(nullptr);
        setDraft(std::nullopt);
        setPendingProject(std::nullopt);
        setLastDraftWasOutline(false);
        setSelectedFolder(guarded);
        emit openPieceChanged();
        return;
    }
    adoptSession(std::move(next), folder);
    setProseOverridePostID(std::nullopt);
}

void OpenPiece::openFolder(const library::PieceFolder &folder)
{
    if (!m_library.watchedHome() || refusedAsAnotherFolder(folder) || !closeExternalFile() || !settleEditedDraft())
        return;
    if (m_session && !isOpenFolder(folder.path())) {
        if (!flushSession(*m_session))
            return;
        m_session->cancelAutosave();
    }
    adoptSession(sessionFor(folder), folder);
}

void OpenPiece::adoptSession(std::shared_ptr<EditorSession> next, const library::PieceFolder &folder)
{
    if (next != m_session)
        PostStore::removeSaveLeftovers(next->folderPath());
    setSession(std::move(next));
    setDraft(std::nullopt);
    setPendingProject(std::nullopt);
    setLastDraftWasOutline(false);
    setOutlineGuardFolder(std::nullopt);
    // The selection is the folder the session opened.
    setSelectedFolder(library::PieceFolder(folder.path(), m_session->folderIdentity()));
    wireSessionErrors();
    emit openPieceChanged();
}

void OpenPiece::newDraft(Post::ContentType type)
{
    const QString project = projectForNewPiece();
    if (!settleEditedDraft() || !flushAndCloseSessions())
        return;
    setDraft(PostDraft{PostDraft::initialText(type), project, type, QUuid::createUuid()});
    setLastDraftWasOutline(false);
    setProseOverridePostID(std::nullopt);
    setOutlineGuardPieceID(std::nullopt);
    setSelectedPostID(std::nullopt);
    emit openPieceLeft();
}

void OpenPiece::newPostDraft()
{
    newDraft(Post::ContentType::post);
}

void OpenPiece::newOutlineDraft()
{
    newDraft(Post::ContentType::outline);
}

void OpenPiece::answerOutlineGuard(bool asProse)
{
    const std::optional<QString> id = m_outlineGuardPieceID;
    const std::optional<library::PieceFolder> folder = m_outlineGuardFolder;
    if (!id)
        return;
    setOutlineGuardFolder(std::nullopt);
    // Another folder at the place of the one the question was about: neither
    // is opened, and the selection goes with the question.
    if (folder && refusedAsAnotherFolder(*folder)) {
        setSelectedFolder(std::nullopt);
        return;
    }
    // The answer is the piece's, for this open of it.
    setOpenChoice(folder ? std::optional(OpenChoice{*folder, asProse}) : std::nullopt);
    if (folder) {
        openFolder(*folder);
        return;
    }
    openPiece(*id);
    if (m_session && isSessionOpen(*id))
        setOpenChoice(OpenChoice{m_session->pieceFolder(), asProse});
}

void OpenPiece::dismissOutlineGuard()
{
    setOutlineGuardPieceID(std::nullopt);
    if (!m_session)
        setSelectedPostID(std::nullopt);
}

void OpenPiece::saveDraft()
{
    if (!m_draft)
        return;
    if (!m_library.watchedHome()) {
        m_library.setLastError(PostsLibrary::noLibraryMessage);
        return;
    }
    m_library.setLastError(std::nullopt);
    try {
        createAndOpenDraft(*m_draft, *m_library.watchedHome());
    } catch (const std::exception &error) {
        m_library.setLastError(foundation::describe(error));
        return;
    }
    m_library.rescanLater();
}

void OpenPiece::createAndOpenDraft(const PostDraft &draft, const QString &home)
{
    const Post created = PostStore::createPiece(draft.text, draft.project, draft.type, Post::Origin::writer, home);
    setLastDraftWasOutline(draft.type == Post::ContentType::outline);
    setDraft(std::nullopt);
    setPendingProject(std::nullopt);
    const library::PieceFolder folder(PostStore::pieceFolder(created, home).value_or(QString()),
                                      created.folderIdentity);
    setSelectedFolder(folder);
    setSession(std::make_shared<EditorSession>(SessionTarget::post(created.id, home, folder), sessionDebounce));
    wireSessionErrors();
}

std::optional<Post> OpenPiece::createAIPiece(const QString &text)
{
    if (!m_library.watchedHome()) {
        m_library.setLastError(PostsLibrary::noLibraryMessage);
        return std::nullopt;
    }
    m_library.setLastError(std::nullopt);
    std::optional<Post> created;
    if (!m_library.attempt([&] {
            created = PostStore::createPiece(text, u"posts"_s, Post::ContentType::post, Post::Origin::ai,
                                             *m_library.watchedHome());
        }))
        return std::nullopt;
    selectPiece(*created);
    m_library.rescanLater();
    return created;
}

bool OpenPiece::setHome(const QString &home)
{
    if (m_library.watchedHome() == home)
        return true;
    if (!flushAndCloseSessions())
        return false;
    setSelectedFolder(std::nullopt);
    setOutlineGuardFolder(std::nullopt);
    setProseOverridePostID(std::nullopt);
    setLastDraftWasOutline(false);
    setPendingProject(std::nullopt);
    emit homeLeft();
    return true;
}

bool OpenPiece::flushSession(EditorSession &session)
{
    // An outside change since the last write or read is a conflict too, not
    // something to overwrite.
    if (session.diskChangedUnderneath()) {
        m_library.setLastError(u"This piece changed on disk underneath you — answer the reload question first."_s);
        return false;
    }
    if (session.loadFailed() && session.saveState() == SaveState::changed) {
        m_library.setLastError(
            u"This piece's file never loaded — the retyped text in the editor can't be saved. Copy it "
            u"out first."_s);
        return false;
    }
    if (session.flush())
        return true;
    // An outside save that the write itself met: the session has asked the
    // reload question, and nothing more is to be said.
    if (session.conflictAlert())
        return false;
    const QString reason = m_library.lastError().value_or(QString());
    m_library.setLastError(reason.isEmpty() ? u"— nothing was changed."_s : reason + u" — nothing was changed."_s);
    return false;
}

bool OpenPiece::flushAll()
{
    // Quitting drops what is only in memory: an edited draft becomes a piece
    // first, as it does before anything else would replace it.
    bool all = settleEditedDraft();
    if (m_externalSession)
        all = flushSession(*m_externalSession) && all;
    if (m_session)
        all = flushSession(*m_session) && all;
    return all;
}

bool OpenPiece::flushAndCloseSessions()
{
    if (!closeExternalFile())
        return false;
    if (m_session) {
        if (!flushSession(*m_session))
            return false;
        m_session->cancelAutosave();
        setSession(nullptr);
    }
    return true;
}

void OpenPiece::reopenSession(const library::PieceFolder &folder)
{
    const QString &home = *m_library.watchedHome();
    auto next = std::make_shared<EditorSession>(SessionTarget::post(QFileInfo(folder.path()).fileName(), home, folder),
                                                sessionDebounce);
    // The writer's choice of editor is the piece's: it goes into the new
    // session before anything shows it.
    const bool carried = m_session && carryChoice(m_session->folderPath(), next->pieceFolder());
    setSession(std::move(next));
    wireSessionErrors();
    if (carried)
        emit proseOverridePostIDChanged();
}

void OpenPiece::followOpenPiece(Post::ContentType type, const QString &project)
{
    // Found by its identity wherever it went in the Home (also when only
    // renamed): the session moves with it, and so do the selection and the
    // editor; its text, caret and history stay, and its next save lands
    // there.
    const bool unsaved = m_session->text() != m_session->lastFlushedText();
    if (m_session->locatePiece())
        return;
    // Gone from the Home: nothing is written anywhere, and what was typed
    // since the last save stays in the editor as a draft to save anew.
    const QString text = m_session->text();
    m_session->cancelAutosave();
    setSession(nullptr);
    setSelectedPostID(std::nullopt);
    if (!unsaved)
        return;
    setDraft(PostDraft{text, project, type, QUuid::createUuid()});
    setPendingProject(std::nullopt);
    setLastDraftWasOutline(false);
    setProseOverridePostID(std::nullopt);
    setOutlineGuardPieceID(std::nullopt);
    emit openPieceLeft();
    m_library.setLastError(folderLeftMessage);
}

void OpenPiece::followOpenPiece()
{
    if (!m_session)
        return;
    const bool asOutline = m_selectedFolder && isOpenFolder(m_selectedFolder->path()) && !showsProse();
    followOpenPiece(asOutline ? Post::ContentType::outline : Post::ContentType::post, projectForNewPiece());
}

void OpenPiece::closeSession()
{
    if (!m_session)
        return;
    m_session->cancelAutosave();
    setSession(nullptr);
}

// --- The outside file and import ----------------------------------------------

void OpenPiece::openExternalFile(const QUrl &url)
{
    if (!url.isLocalFile())
        return;
    // The session edits the file itself: a link would be replaced by the
    // first atomic write instead of written through.
    const QString path = resolvedFilePath(url.toLocalFile());
    // An edited draft is saved as a piece before it would be dropped.
    if (!settleEditedDraft() || !flushAndCloseSessions())
        return;
    setDraft(std::nullopt);
    setPendingProject(std::nullopt);
    setLastDraftWasOutline(false);
    setProseOverridePostID(std::nullopt);
    setOutlineGuardPieceID(std::nullopt);
    emit openPieceLeft();

    auto session = std::make_shared<EditorSession>(SessionTarget::externalFile(path), sessionDebounce);
    if (session->loadFailed()) {
        m_library.setLastError(u"Couldn't read "_s + QFileInfo(path).fileName()
                               + u" — not UTF-8 text or unreadable. Nothing was changed."_s);
        return;
    }
    setExternalSession(std::move(session));
    wireSessionErrors();
    watchExternalFolder(path);
}

void OpenPiece::watchExternalFolder(const QString &path)
{
    const QPointer<OpenPiece> self(this);
    m_externalWatcher.onEvent = [self, path] { reloadExternalFile(self, path); };
    // Events are not examined: any change in the folder, the session's own
    // autosaves included, is one reload, and an echo raises nothing.
    m_externalWatcher.start({QFileInfo(path).absolutePath()}, false);
}

void OpenPiece::reloadExternalFile(const QPointer<OpenPiece> &piece, const QString &path)
{
    if (!piece || !piece->m_externalSession)
        return;
    // A batch from the folder of a file that has since been replaced by another.
    if (piece->m_externalSession->target().filePath() != path)
        return;
    QString text;
    try {
        text = EditorSession::readOutsideFile(path);
    } catch (const foundation::fs::FileError &error) {
        // Saved elsewhere as bytes that are no UTF-8 text: asked about, never
        // replaced unseen.
        if (error.code() == EILSEQ)
            piece->m_externalSession->diskIsNotUtf8();
        return;
    } catch (const foundation::Error &) {
        return;
    }
    piece->m_externalSession->diskDidChange(text);
}

bool OpenPiece::closeExternalFile()
{
    if (m_externalSession) {
        if (!flushSession(*m_externalSession))
            return false;
        m_externalSession->cancelAutosave();
        setExternalSession(nullptr);
    }
    m_externalWatcher.stop();
    return true;
}

void OpenPiece::importPendingFiles(Post::Origin origin)
{
    if (!m_pendingImportURLs)
        return;
    const QList<QUrl> urls = *m_pendingImportURLs;
    setPendingImportURLs(std::nullopt);
    const QString project = projectForNewPiece();
    if (!m_library.watchedHome()) {
        m_library.setLastError(PostsLibrary::noLibraryMessage);
        return;
    }
    // Refused once for the whole list, as any new piece's project would be.
    if (!m_library.attempt([&] { PostStore::validateProjectName(project); }))
        return;
    m_library.setLastError(std::nullopt);

    std::optional<Post> last;
    for (const QUrl &url : urls) {
        try {
            if (!url.isLocalFile())
                throw library::StoreError(library::StoreError::Code::fileReadNoSuchFile, url.toString());
            const QString text = EditorSession::readOutsideFile(resolvedFilePath(url.toLocalFile()));
            last = PostStore::importPiece(text, project, origin, *m_library.watchedHome());
        } catch (const std::exception &error) {
            // The other files still come in; the last failure is the one shown.
            m_library.setLastError(u"Import failed — "_s + url.fileName() + u": "_s + foundation::describe(error));
        }
    }
    m_library.rescanLater();
    if (last)
        selectPiece(*last);
}

void OpenPiece::clearPendingImports()
{
    setPendingImportURLs(std::nullopt);
}

} // namespace model

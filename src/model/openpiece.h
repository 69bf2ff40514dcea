#pragma once
// What the writer has open: the selected piece and its editor session, an
// unsaved draft, an outside Markdown file edited in place (its folder
// watched), and the files waiting to be imported. Every change of what is
// open flushes what was open first. Works on the listing it is given.

#include "library/piecefolder.h"
#include "library/post.h"
#include "model/editorsession.h"
#include "model/postslibrary.h"
#include "model/postswatcher.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace model {

// An unsaved new piece.
struct PostDraft {
    QString text;
    QString project;
    library::Post::ContentType type = library::Post::ContentType::post;
    QUuid mountID;

    // The text a draft of type starts with.
    static QString initialText(library::Post::ContentType type);
    // True when the writer has typed into it.
    bool isEdited() const { return text != initialText(type); }
    bool operator==(const PostDraft &) const = default;
};

class OpenPiece : public QObject {
    Q_OBJECT
public:
    // When the open piece's folder left the Home with words not yet saved.
    static const QString folderLeftMessage;
    static constexpr std::chrono::milliseconds sessionDebounce{1000};

    explicit OpenPiece(PostsLibrary &library, QObject *parent = nullptr);

    // The selected piece is a folder; its id is that folder's name.
    const std::optional<QString> &selectedPostID() const { return m_selectedPostID; }
    // The selected piece folder, with the identity it was listed or opened
    // with: what acts on the selection acts on that folder only.
    const std::optional<library::PieceFolder> &selectedFolder() const { return m_selectedFolder; }
    // The selected folder's place in the watched Home as PostStore::placeKey
    // spells a listed piece's ("projects/<project>/<id>"): the one row to
    // mark, even where another folder has the same name.
    std::optional<QString> selectedPlaceKey() const;
    const std::optional<PostDraft> &draft() const { return m_draft; }
    EditorSession *session() const { return m_session.get(); }
    // The open piece's session, shared with a run that works on it.
    const std::shared_ptr<EditorSession> &sharedSession() const { return m_session; }
    EditorSession *externalSession() const { return m_externalSession.get(); }
    const std::optional<QList<QUrl>> &pendingImportURLs() const { return m_pendingImportURLs; }
    const std::optional<QString> &pendingProject() const { return m_pendingProject; }
    bool askNewProject() const { return m_askNewProject; }
    bool lastDraftWasOutline() const { return m_lastDraftWasOutline; }
    const std::optional<QString> &outlineGuardPieceID() const { return m_outlineGuardPieceID; }
    // The folder of the piece the outline guard holds.
    const std::optional<library::PieceFolder> &outlineGuardFolder() const { return m_outlineGuardFolder; }
    // The piece folder the writer chose "Open in Prose" for (or converted to
    // a post), and its id (the folder's name).
    std::optional<library::PieceFolder> proseOverrideFolder() const;
    std::optional<QString> proseOverridePostID() const;
    // Whether the open piece opens in prose by the writer's choice, and
    // whether the writer chose "Open as Outline" for it in the outline guard
    // (whose sheet says the lines the outliner can't show go). Either choice
    // is the piece's: it follows the folder wherever the session follows it
    // (a retitle, a move, an outside rename).
    bool proseChosen() const;
    bool outlineLossChosen() const;
    const PostsWatcher &externalWatcher() const { return m_externalWatcher; }

    // The workspace clears the selection when the outline guard is dismissed.
    // An id is looked up by name (PostStore::folderPath).
    void setSelectedPostID(const std::optional<QString> &id);
    void setSelectedFolder(const std::optional<library::PieceFolder> &folder);
    void setPendingImportURLs(const std::optional<QList<QUrl>> &urls);
    void setPendingProject(const std::optional<QString> &project);
    void setAskNewProject(bool ask);
    // An id is looked up by name (PostStore::folderPath).
    void setOutlineGuardPieceID(const std::optional<QString> &id);
    void setOutlineGuardFolder(const std::optional<library::PieceFolder> &folder);
    // An id is looked up by name (PostStore::folderPath). None clears
    // either choice.
    void setProseOverridePostID(const std::optional<QString> &id);
    void setProseOverrideFolder(const std::optional<library::PieceFolder> &folder);
    // The draft editor's edits.
    void setDraftText(const QString &text);
    void setSession(std::shared_ptr<EditorSession> session);

    // The open piece's (id, home), none without a piece session.
    std::optional<std::pair<QString, QString>> openPiece() const;
    // Whether the open piece's folder, in the watched Home, has the name id.
    // Another folder may have it too: what acts on a piece asks isOpenFolder.
    bool isSessionOpen(const QString &id) const;
    // Whether the open piece is the piece folder at folder of the watched
    // Home; isOpen: the folder post was listed in. A question of places (a
    // row's, the selection's) against the session's place, asked by path:
    // which folder a place holds is library::PieceFolder::isSameFolder's.
    bool isOpenFolder(const QString &folder) const;
    bool isOpen(const library::Post &post) const;
    // The open piece as the listing has it, found by its folder; when it is
    // not listed (another folder of its name is), as its session knows it:
    // its place, and the title of the text last loaded or saved. None
    // without a piece of the watched Home open.
    std::optional<library::Post> openPost() const;
    bool showsProse() const;
    std::optional<QString> currentText() const;
    QString projectForNewPiece() const;

    // Selects and opens the piece folder a row was listed in.
    void selectPiece(const library::Post &post);
    // A folder given with its identity is opened only while it is at its
    // path: another folder now at its place is refused with the
    // folder-changed message and a rescan.
    void selectFolder(const library::PieceFolder &folder);
    void openFolder(const library::PieceFolder &folder);
    // With only a name: the one readable piece folder of that name. A name
    // two readable pieces share is refused in lastError, naming both.
    void selectPiece(const QString &id);
    void openPiece(const QString &id);
    void newPostDraft();
    void newOutlineDraft();
    // The outline question answered for the guarded piece: opens it in prose
    // (asProse) or as its outline. Nothing when no piece is guarded.
    void answerOutlineGuard(bool asProse);
    // The outline question put away unanswered: the guard goes, and so does
    // the selection when no piece is open.
    void dismissOutlineGuard();
    void saveDraft();
    std::optional<library::Post> createAIPiece(const QString &text);
    // Makes ready for another Home: flushes and closes the open texts and
    // clears the open state. True at once for the Home already watched; false
    // when a flush was refused (its reason in lastError), changing nothing.
    // Neither watches nor scans: startWatching and rescan follow.
    bool setHome(const QString &home);

    bool flushSession(EditorSession &session);
    bool flushAll();
    // A new session on the piece folder at folder (after a retitle).
    void reopenSession(const library::PieceFolder &folder);
    void closeSession();
    // The open piece is no longer in the folder its session last saw (a sync
    // tool, a file manager or a checkout moved or renamed it): the session
    // follows it inside the Home, or, when it left the Home, its unsaved
    // words stay in the editor as a draft of type in project.
    void followOpenPiece(library::Post::ContentType type, const QString &project);
    // The same, the draft's type and project those of what is open now.
    void followOpenPiece();

    // Edits a Markdown file in place (symbolic links resolved) and watches its
    // folder. Failures go to lastError.
    void openExternalFile(const QUrl &url);
    // Flushes and drops the outside file and stops its watcher; false when the
    // flush refused (the reason is in lastError).
    bool closeExternalFile();
    void stopExternalWatch() { m_externalWatcher.stop(); }
    // Copies the pending files into the library as new pieces of origin and
    // opens the last one. The list is consumed whatever happens.
    void importPendingFiles(library::Post::Origin origin);
    void clearPendingImports();

signals:
    void selectedPostIDChanged();
    void draftChanged();
    void sessionChanged();
    void externalSessionChanged();
    void pendingImportURLsChanged();
    void pendingProjectChanged();
    void askNewProjectChanged();
    void lastDraftWasOutlineChanged();
    void outlineGuardPieceIDChanged();
    void proseOverridePostIDChanged();
    // Another piece or none is open, or the open one moved: its cards are
    // listed again.
    void openPieceChanged();
    // A draft or an outside file took the open piece's place: its cards go.
    void openPieceLeft();
    // What was open is closed for another Home.
    void homeLeft();

private:
    // How the writer chose to open a piece, for its folder.
    struct OpenChoice {
        library::PieceFolder folder;
        bool prose = true;
        bool operator==(const OpenChoice &) const = default;
    };
    void setOpenChoice(const std::optional<OpenChoice> &choice);
    // Whether the choice is for the open piece: the same folder (by
    // identity where both are known, else by place).
    bool choiceIsForOpenPiece() const;
    // The choice made for the open piece, or for the folder at was, moves
    // to next, the folder its session reads now; false when there was none.
    bool carryChoice(const QString &was, const library::PieceFolder &next);
    void setLastDraftWasOutline(bool value);
    void setDraft(const std::optional<PostDraft> &draft);
    void setExternalSession(std::shared_ptr<EditorSession> session);
    void wireSessionErrors();
    // The folder id names, or none after putting the refusal of a shared
    // name into lastError.
    std::optional<QString> folderNamed(const QString &id);
    // Whether another folder than the one asked for stands at its path: then
    // the refusal is in lastError and a rescan asked for.
    bool refusedAsAnotherFolder(const library::PieceFolder &folder);
    // The session the piece folder at folder opens in, made anew unless it
    // is the open one.
    std::shared_ptr<EditorSession> sessionFor(const library::PieceFolder &folder) const;
    // Makes next, on folder, the open piece.
    void adoptSession(std::shared_ptr<EditorSession> next, const library::PieceFolder &folder);
    // An outline piece whose text the outline editor would lose lines of;
    // opened: the session the piece has just been read into.
    bool outlineWouldDropLines(const EditorSession &opened) const;
    // Throws what the store throws.
    void createAndOpenDraft(const PostDraft &draft, const QString &home);
    bool flushAndCloseSessions();
    // Reloads path on every change in its folder.
    void watchExternalFolder(const QString &path);
    // After a batch of events in the folder of path: the disk's text goes to
    // the outside session's conflict check. Nothing once the piece is gone.
    static void reloadExternalFile(const QPointer<OpenPiece> &piece, const QString &path);
    // Saves an edited draft as a piece before it would be dropped.
    bool settleEditedDraft();
    void newDraft(library::Post::ContentType type);

    PostsLibrary &m_library;
    std::optional<QString> m_selectedPostID;
    std::optional<library::PieceFolder> m_selectedFolder;
    std::optional<PostDraft> m_draft;
    std::shared_ptr<EditorSession> m_session;
    // Where the open session's folder was last seen: the selection on it
    // moves with it.
    QString m_sessionFolder;
    std::shared_ptr<EditorSession> m_externalSession;
    // Watches the outside file's folder; stopped while no outside file is open.
    PostsWatcher m_externalWatcher;
    std::optional<QList<QUrl>> m_pendingImportURLs;
    std::optional<QString> m_pendingProject;
    bool m_askNewProject = false;
    bool m_lastDraftWasOutline = false;
    std::optional<QString> m_outlineGuardPieceID;
    std::optional<library::PieceFolder> m_outlineGuardFolder;
    std::optional<OpenChoice> m_openChoice;
};

} // namespace model

#pragma once
// The Home's layout and the folder-level operations on pieces and projects:
// finding a piece folder by id, slugs and unique folder names, project names,
// and creating, retitling, moving, archiving, restoring and trashing pieces.
//
// The Home is a local folder path. Every operation is synchronous and throws
// library::StoreError for its own refusals and foundation::fs::FileError for
// failures of the file system. Writes into a project reuse an existing project
// folder whose name matches under NFC + case folding.

#include "foundation/error.h"
#include "foundation/fs.h"
#include "library/piecefolder.h"
#include "library/post.h"
#include "library/storeerror.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace library::PostStore {

// The two roots of a Home.
enum class Root { projects, archive };
QString rootName(Root root); // "projects" / "archive"
QString rootPath(const QString &home, Root root);

// A bare name is all that is known, and two readable piece folders carry
// it: which one is meant cannot be told, so nothing is done. The message
// names both, relative to the Home.
class SharedNameError : public foundation::Error {
public:
    SharedNameError(const QString &id, const QStringList &folders);
    const QStringList &folders() const { return m_folders; }

private:
    QStringList m_folders;
};

// A listed piece's place holds another folder than the one listed (another
// identity): nothing is done to it. The list is out of date; a rescan
// lists what is there.
class FolderChangedError : public foundation::Error {
public:
    // The message shown to the writer.
    static QString text();
    explicit FolderChangedError(const QString &folder);
    const QString &folder() const { return m_folder; }

private:
    QString m_folder;
};

// The piece folder named id, for where only a name is left: projects/ before
// archive/, project folders in code point order, symbolic links and hidden
// project folders skipped, and, as the scan does, folders whose post.md
// cannot be read as UTF-8 text. None when there is none, and for an id that
// could leave its project folder (empty, ".", "..", "/", NUL, a leading ".").
// Throws SharedNameError when two readable folders carry the name.
std::optional<QString> findPieceFolder(const QString &id, const QString &home);
// findPieceFolder, with none also for a shared name. Never throws.
std::optional<QString> folderPath(const QString &id, const QString &home);

// The folder a listed piece was read in: <home>/<root>/<project>/<id> from
// the Post's isArchived, project and id. None for a name that could leave its
// folder. Not looked at on disk.
std::optional<QString> pieceFolder(const Post &post, const QString &home);
// The same place relative to the Home ("projects/<project>/<id>"): what tells
// two listed pieces of one name apart.
QString placeKey(const Post &post);
// The place of the piece folder at folder in home, as a Post holding only
// id, project and isArchived; none when folder is no piece folder's place
// there.
std::optional<Post> placeOf(const QString &folder, const QString &home);
// Whether two paths name the same place (cleaned, compared as text).
bool samePlace(const QString &a, const QString &b);

// Which folder a piece folder is, whatever it is called now
// (foundation::fs::FolderIdentity).
using FolderIdentity = foundation::fs::FolderIdentity;
using foundation::fs::folderIdentity;

// What the follow rule is told of the disk; each is asked only when the
// rule needs it.
struct FolderLook {
    // The identity of the folder at a path; none when no folder is there (a
    // link is none).
    std::function<std::optional<FolderIdentity>(const QString &folder)> identityAt;
    // The piece folders of the Home, wherever they are.
    std::function<QStringList()> pieceFolders;
    // Holds the folder at a path open once (never through a link) and reads
    // its post.md through it: the identity of the folder held, taken from
    // that very descriptor, when its post.md holds the text last loaded or
    // saved; none otherwise (also when no folder is there).
    std::function<std::optional<FolderIdentity>(const QString &folder)> heldWithLastText;
};

// The one rule by which a piece is followed: where the piece last seen as
// last (its path and identity) is now.
//   1. The folder at the last path, when it has the same device and inode
//      (and the same birth time where both report one), is the piece,
//      whatever its post.md holds: another program saving the piece
//      replaces post.md, never the folder.
//   2. Else a piece folder elsewhere with the same device and inode and the
//      same birth time; where no birth time is reported, the same device
//      and inode and a post.md holding the text last loaded or saved (an
//      inode number freed by a deleted folder is soon given to another).
//   3. Else a folder now at the last path whose post.md holds the text last
//      loaded or saved: the same piece made again in place (a checkout, a
//      restore from a backup, a sync client).
//   4. Else the piece has left: none.
// The answer carries the identity the folder has now. Where a step compares
// text, the answer is the folder that text was read in (heldWithLastText's
// identity), never one looked at before the read: a folder exchanged with
// another in between is not taken for the other.
std::optional<PieceFolder> followPiece(const PieceFolder &last, const FolderLook &look);
// What the disk of home shows the rule: identities without following links,
// the piece folders under projects/ and archive/ (hidden and linked folders
// skipped), and a post.md read in its folder held open, its body (below the
// front matter, as read) handed to isLastText. Safe on any thread.
FolderLook lookInHome(const QString &home, std::function<bool(const QString &body)> isLastText);

// Test seams; production code never calls these.
namespace detail {
// Where followPiece calls the hook: with a folder's path once the rule has
// looked at identities and before it reads the post.md there (beforeRead),
// and with the folder it answers just before it answers (answered).
enum class FollowStep { beforeRead, answered };
using FollowHook = void (*)(FollowStep step, const QString &folder);
// nullptr clears it.
void setFollowHook(FollowHook hook);
} // namespace detail

// The piece folder at folder in home as it is now: with the identity of the
// folder reached from the Home name by name without following a link. None
// when folder is no piece folder's place in home or cannot be reached so (a
// link on the way). Never throws.
std::optional<PieceFolder> pieceInHome(const QString &folder, const QString &home);

// True when name is safe as a single folder name below a root (not empty, no
// "/" or NUL, no leading "."). Ids and project names read from disk pass.
bool isConfinedName(const QString &name);

// The folder-name slug of a title ("Café déjà vu" -> "cafe-deja-vu"); also
// used for the file names of cards, learnings, research notes and images.
QString slug(const QString &title);

// The slug of title, made unique against every piece-level name under both
// roots (NFC + case folding); excludedID keeps a retitled piece's own name.
QString uniquePieceName(const QString &title, const QString &home,
                        const std::optional<QString> &excludedID = std::nullopt);

// Returns the trimmed name; throws StoreError fileWriteInvalidFileName.
QString validateProjectName(const QString &name);

// Throws fileWriteInvalidFileName or fileWriteFileExists.
void createProject(const QString &name, const QString &home);

// Writes a new piece with the default front matter under projects/<project>/.
Post createPiece(const QString &text, const QString &project, Post::ContentType type, Post::Origin origin,
                 const QString &home);

// Writes a file brought in from outside as a new piece under
// projects/<project>/: its front matter restamped as a First Draft post of
// origin (other keys kept, a block added when there is none), titled by its
// own first line.
Post importPiece(const QString &text, const QString &project, Post::Origin origin, const QString &home);

// The body with its first non-blank line replaced by heading when that line
// is a heading, else with heading inserted before it; every line end LF
// (a lone CR ends a line, as for the title).
QString replaceTitleHeading(const QString &body, const QString &heading);

// The operations on a Post act on the folder it was listed in
// (pieceFolder), never on another of the same name; a Post whose folder is
// not there throws StoreError fileReadNoSuchFile, and one whose place holds
// another folder than the one listed (Post::folderIdentity) throws
// FolderChangedError. A piece folder is moved only while it is that folder
// (foundation::fs::moveNoReplace with its identity, checked again after the
// move): another folder put at its name meanwhile is moved back and the
// move refused with FolderChangedError.

// Moves the folder to the new title's unique name when it differs, then
// rewrites the title heading in it (held open from before the move); a
// failed write moves it back. The result carries the folder's identity.
Post renamePiece(const Post &post, const QString &newTitle, const QString &home);

// Moves the piece folder to the Trash (freedesktop), making the home Trash
// first when it is missing.
void trashPiece(const Post &post, const QString &home);

// Moves a live piece to another project, keeping its id.
void movePiece(const Post &post, const QString &targetProject, const QString &home);

// Moves the piece folder to the same project under the target root.
void moveBetweenRoots(const Post &post, Root targetRoot, const QString &home);
void archivePiece(const Post &post, const QString &home);
void unarchivePiece(const Post &post, const QString &home);

// Moves every visible entry of archive/<project> into projects/<project>,
// removing the archived folder when it is left empty.
void unarchiveProject(const QString &project, const QString &home);

// File-name extensions the open and import panels accept: "md", "markdown".
const QStringList &importableTypes();
// True when path ends in one of them (case-insensitive).
bool isImportable(const QString &path);
// True for a local file whose path is importable.
bool isImportable(const QUrl &url);

} // namespace library::PostStore

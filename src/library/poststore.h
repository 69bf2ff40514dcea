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

// Which folder a piece folder is, whatever it is called now: its device and
// inode, which a rename or move inside its file system keeps, and its birth
// time where the file system reports one (an inode number freed by a
// deleted folder is soon given to a new one).
struct FolderIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    // Nanoseconds since the epoch; none where not reported.
    std::optional<qint64> birthNs;
    bool operator==(const FolderIdentity &) const = default;
};
// The identity of the folder at path; none for anything else (a symbolic
// link included) or when it cannot be read.
std::optional<FolderIdentity> folderIdentity(const QString &path);

// Whether the folder seen (its identity now) is still the piece known: the
// same device and inode, and the same birth time when both report one; with
// no birth time to go by, holdsLastText decides (its post.md holds the text
// last loaded or saved). Nothing else is looked at.
bool isSamePiece(const FolderIdentity &known, const std::optional<FolderIdentity> &seen,
                 const std::function<bool()> &holdsLastText);

// Where the piece folder of identity, last seen at lastPath, is now: lastPath
// while it still is that piece (isSamePiece), else the piece folder under
// projects/ or archive/ of home that is (hidden and linked folders skipped).
// A folder that only has the same name or path is never it, nor one that
// took over its inode number. holdsLastText(folder) answers whether the
// folder's post.md holds the text last loaded or saved. None when the piece
// is nowhere in the Home. Never throws; safe on any thread.
std::optional<QString> followFolder(const FolderIdentity &identity, const QString &lastPath, const QString &home,
                                    const std::function<bool(const QString &folder)> &holdsLastText);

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
// is a heading, else with heading inserted before it.
QString replaceTitleHeading(const QString &body, const QString &heading);

// The operations on a Post act on the folder it was listed in
// (pieceFolder), never on another of the same name; a Post whose folder is
// not there throws StoreError fileReadNoSuchFile.

// Rewrites the title heading, then moves the folder to the new title's
// unique name when it differs.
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

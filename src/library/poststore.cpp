#include "library/poststore.h"

#include "foundation/fs.h"
#include "foundation/text.h"
#include "library/frontmatter.h"
#include "library/piececontents.h"
#include "library/piecefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace library::PostStore {
namespace {

using foundation::fs::FileError;
using Code = StoreError::Code;

QString joined(const QString &folder, const QString &name)
{
    return folder + u'/' + name;
}

// An existing project folder whose name matches project under NFC + lower
// case: on a case-sensitive file system a write to "blog" would otherwise
// start a second project beside "Blog".
std::optional<QString> sameProjectFolder(const QString &root, const QString &project)
{
    auto names = foundation::fs::tryListFolder(root);
    if (!names)
        return std::nullopt;
    foundation::text::sortByCodePoint(*names);
    const QString key = foundation::text::nameKey(project);
    for (const QString &name : std::as_const(*names)) {
        if (!name.startsWith(u'.') && foundation::text::nameKey(name) == key
            && foundation::fs::isDirectoryNoFollow(joined(root, name)))
            return name;
    }
    return std::nullopt;
}

// A missing Home is an unplugged drive or a folder moved away: a write never
// makes it again, or a drive mounted later would hide what was written there.
void requireHomeOf(const QString &root)
{
    const QString home = QFileInfo(root).path();
    if (!QFileInfo(home).isDir())
        throw FileError(ENOENT, home, QStringLiteral("create folder"));
}

// Creates <root>/<project>/ for a write into it, or reuses the project folder
// of the same name. A project folder that is a symbolic link is refused: the
// scan ignores it and a write would land wherever it points.
QString ensureProjectFolder(const QString &root, const QString &project)
{
    requireHomeOf(root);
    QString path = joined(root, project);
    if (!foundation::fs::existsNoFollow(path)) {
        if (const auto existing = sameProjectFolder(root, project))
            path = joined(root, *existing);
    }
    if (foundation::fs::isSymLink(path))
        throw FileError(ELOOP, path, QStringLiteral("create folder"));
    foundation::fs::makePath(path);
    return path;
}

// A move that never replaces; a taken target is the store's own error.
void moveRefusingExisting(const QString &from, const QString &to)
{
    try {
        foundation::fs::moveNoReplace(from, to);
    } catch (const FileError &error) {
        if (error.code() == EEXIST || error.code() == ENOTEMPTY)
            throw StoreError(Code::fileWriteFileExists, to);
        throw;
    }
}

struct Location {
    Root root = Root::projects;
    QString project;
    QString path;
    // Which folder it is: the one listed, or where the row knew none, the
    // one there now.
    FolderIdentity identity;
};

// The folder a listed piece was read in, which must still be a folder (a
// symbolic link is not one) and the folder listed there.
Location requireLocation(const Post &post, const QString &home)
{
    const Root root = post.isArchived ? Root::archive : Root::projects;
    const std::optional<QString> path = pieceFolder(post, home);
    const std::optional<FolderIdentity> there = path ? folderIdentity(*path) : std::nullopt;
    if (!there)
        throw StoreError(Code::fileReadNoSuchFile, path.value_or(post.id));
    if (post.folderIdentity && !PieceFolder::isSameFolder(there, post.folderIdentity))
        throw FolderChangedError(*path);
    return Location{root, post.project, *path, post.folderIdentity.value_or(*there)};
}

// The piece folder where moved to name in the folder at toFolder, never
// replacing, and only while it is the folder checked (also after the
// move: anything else moved goes back). A taken target is the store's own
// error, another folder in its place FolderChangedError.
void movePieceFolder(const Location &where, const foundation::fs::OpenFolder &project,
                     const foundation::fs::OpenFolder &to, const QString &name)
{
    try {
        foundation::fs::moveNoReplace(project, QFileInfo(where.path).fileName(), where.identity, to, name);
    } catch (const FileError &error) {
        if (error.code() == EEXIST || error.code() == ENOTEMPTY)
            throw StoreError(Code::fileWriteFileExists, joined(to.path(), name));
        if (error.code() == ESTALE)
            throw FolderChangedError(where.path);
        if (error.code() == ENOENT && !project.isOpen())
            throw StoreError(Code::fileReadNoSuchFile, where.path);
        throw;
    }
}

// The project folder holding the piece folder at where, held open.
foundation::fs::OpenFolder projectOf(const Location &where)
{
    return foundation::fs::OpenFolder(QFileInfo(where.path).path());
}

std::atomic<detail::FollowHook> g_followHook{nullptr};

void reportFollowStep(detail::FollowStep step, const QString &folder)
{
    if (const detail::FollowHook hook = g_followHook.load())
        hook(step, folder);
}

// The rule's answer, as the test seam sees it go.
std::optional<PieceFolder> answering(PieceFolder folder)
{
    reportFollowStep(detail::FollowStep::answered, folder.path());
    return folder;
}

// The identity of the folder at folder, held open, when the body of the
// post.md read through that very descriptor passes isText; none otherwise.
std::optional<FolderIdentity> heldWithText(const QString &folder, const std::function<bool(const QString &)> &isText)
{
    const foundation::fs::OpenFolder held(folder);
    const std::optional<FolderIdentity> identity = held.identity();
    if (!identity || !isText)
        return std::nullopt;
    try {
        const QString text = foundation::fs::readUtf8File(held, PieceFolder::postFileName);
        if (isText(PostFrontmatter::splitFrontmatter(text).body))
            return identity;
    } catch (const foundation::Error &) {
        // Unreadable: no text to follow by.
    }
    return std::nullopt;
}

// Whether the piece folder at folder has a post.md that reads as UTF-8 text:
// the scan lists no other.
bool holdsReadablePost(const QString &folder)
{
    try {
        foundation::fs::readUtf8File(PieceFolder(folder).postFile());
        return true;
    } catch (const foundation::fs::FileError &) {
        return false;
    }
}

// The home Trash with its files/ and info/ folders (freedesktop layout). Qt
// 6.4 cannot make it when the data folder is missing, and then moves the item
// into the working folder and reports success.
void ensureHomeTrash()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        throw FileError(ENOENT, QStringLiteral("Trash"), QStringLiteral("create folder"));
    const QString trash = joined(data, QStringLiteral("Trash"));
    foundation::fs::makePath(data);
    // The Trash holds what the user threw away: private from the start.
    if (::mkdir(QFile::encodeName(trash).constData(), 0700) != 0 && errno != EEXIST)
        throw FileError(errno, trash, QStringLiteral("create folder"));
    foundation::fs::makeFolder(joined(trash, QStringLiteral("files")));
    foundation::fs::makeFolder(joined(trash, QStringLiteral("info")));
}

// Combining marks that diacritic folding drops after decomposition.
bool isDiacriticMark(char32_t c)
{
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF)
           || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

bool isAlphanumeric(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: return true;
    default: return false;
    }
}

} // namespace

QString rootName(Root root)
{
    return root == Root::projects ? QStringLiteral("projects") : QStringLiteral("archive");
}

QString rootPath(const QString &home, Root root)
{
    return joined(QDir::cleanPath(home), rootName(root));
}

bool isConfinedName(const QString &name)
{
    return !name.isEmpty() && !name.startsWith(u'.') && !name.contains(u'/') && !name.contains(QChar(u'\0'));
}

SharedNameError::SharedNameError(const QString &id, const QStringList &folders)
    : Error(QStringLiteral("Two pieces are named \u201c%1\u201d \u2014 %2. Rename one of them first; nothing was "
                           "changed.")
                .arg(id, folders.join(QStringLiteral(" and ")))),
      m_folders(folders)
{}

std::optional<QString> findPieceFolder(const QString &id, const QString &home)
{
    if (!isConfinedName(id))
        return std::nullopt;
    QStringList found;
    QStringList relative;
    for (Root root : {Root::projects, Root::archive}) {
        const QString rootDir = rootPath(home, root);
        auto names = foundation::fs::tryListFolder(rootDir);
        if (!names)
            continue;
        foundation::text::sortByCodePoint(*names);
        for (const QString &project : std::as_const(*names)) {
            if (project.startsWith(u'.'))
                continue;
            const QString projectDir = joined(rootDir, project);
            if (!foundation::fs::isDirectoryNoFollow(projectDir))
                continue;
            const QString candidate = joined(projectDir, id);
            if (!foundation::fs::isDirectoryNoFollow(candidate) || !holdsReadablePost(candidate))
                continue;
            found.append(candidate);
            relative.append(rootName(root) + u'/' + project + u'/' + id);
        }
    }
    if (found.size() > 1)
        throw SharedNameError(id, relative);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

std::optional<QString> folderPath(const QString &id, const QString &home)
{
    try {
        return findPieceFolder(id, home);
    } catch (const SharedNameError &) {
        return std::nullopt;
    }
}

std::optional<QString> pieceFolder(const Post &post, const QString &home)
{
    if (!isConfinedName(post.project) || !isConfinedName(post.id))
        return std::nullopt;
    return joined(joined(rootPath(home, post.isArchived ? Root::archive : Root::projects), post.project), post.id);
}

QString FolderChangedError::text()
{
    return QStringLiteral("This piece's folder changed on disk since it was listed — nothing was changed. Try again "
                          "once the list has refreshed.");
}

FolderChangedError::FolderChangedError(const QString &folder) : Error(text()), m_folder(folder) {}

QString placeKey(const Post &post)
{
    return rootName(post.isArchived ? Root::archive : Root::projects) + u'/' + post.project + u'/' + post.id;
}

std::optional<Post> placeOf(const QString &folder, const QString &home)
{
    const QFileInfo piece(QDir::cleanPath(folder));
    const QFileInfo project(piece.path());
    const QString root = project.path();
    for (Root candidate : {Root::projects, Root::archive}) {
        if (root != rootPath(home, candidate))
            continue;
        Post post;
        post.id = piece.fileName();
        post.project = project.fileName();
        post.isArchived = candidate == Root::archive;
        if (!isConfinedName(post.id) || !isConfinedName(post.project))
            return std::nullopt;
        return post;
    }
    return std::nullopt;
}

bool samePlace(const QString &a, const QString &b)
{
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

std::optional<PieceFolder> followPiece(const PieceFolder &last, const FolderLook &look)
{
    // A folder never found has nothing to be followed by.
    if (!last.identity())
        return std::nullopt;
    const FolderIdentity &known = *last.identity();
    const QString &path = last.path();
    const std::optional<FolderIdentity> there = look.identityAt(path);
    if (PieceFolder::isSameFolder(last.identity(), there))
        return answering(PieceFolder(path, there));
    // The text is read in a folder held open, and the answer is the folder
    // it was read in: another folder put at the path between the look and
    // the read is never taken for the one whose text was read.
    const auto holdingLastText = [&](const QString &folder) -> std::optional<FolderIdentity> {
        if (!look.heldWithLastText)
            return std::nullopt;
        reportFollowStep(detail::FollowStep::beforeRead, folder);
        return look.heldWithLastText(folder);
    };
    const auto sameInode = [&](const std::optional<FolderIdentity> &seen) {
        return seen && seen->device == known.device && seen->inode == known.inode;
    };
    for (const QString &candidate : look.pieceFolders()) {
        if (samePlace(candidate, path))
            continue;
        const std::optional<FolderIdentity> seen = look.identityAt(candidate);
        if (!sameInode(seen))
            continue;
        // The inode number alone may be another folder's now: its birth
        // time tells, and where there is none, the text.
        if (known.birthNs && seen->birthNs) {
            if (*known.birthNs == *seen->birthNs)
                return answering(PieceFolder(candidate, seen));
            continue;
        }
        if (const std::optional<FolderIdentity> held = holdingLastText(candidate); sameInode(held))
            return answering(PieceFolder(candidate, held));
    }
    if (!there)
        return std::nullopt;
    if (const std::optional<FolderIdentity> held = holdingLastText(path))
        return answering(PieceFolder(path, held));
    return std::nullopt;
}

void detail::setFollowHook(FollowHook hook)
{
    g_followHook.store(hook);
}

FolderLook lookInHome(const QString &home, std::function<bool(const QString &body)> isLastText)
{
    FolderLook look;
    look.identityAt = [](const QString &folder) { return folderIdentity(folder); };
    look.pieceFolders = [home] {
        QStringList folders;
        for (Root root : {Root::projects, Root::archive}) {
            const QString rootDir = rootPath(home, root);
            auto projects = foundation::fs::tryListFolder(rootDir);
            if (!projects)
                continue;
            foundation::text::sortByCodePoint(*projects);
            for (const QString &project : std::as_const(*projects)) {
                const QString projectDir = joined(rootDir, project);
                if (project.startsWith(u'.') || !foundation::fs::isDirectoryNoFollow(projectDir))
                    continue;
                for (const QString &piece : foundation::fs::tryListFolder(projectDir).value_or(QStringList())) {
                    if (!piece.startsWith(u'.'))
                        folders.append(joined(projectDir, piece));
                }
            }
        }
        return folders;
    };
    look.heldWithLastText = [isLastText = std::move(isLastText)](const QString &folder) {
        return heldWithText(folder, isLastText);
    };
    return look;
}

std::optional<PieceFolder> pieceInHome(const QString &folder, const QString &home)
{
    const std::optional<Post> place = placeOf(folder, home);
    if (!place)
        return std::nullopt;
    // The Home itself may be reached through a link (a Documents folder kept
    // elsewhere); nothing below it is.
    const foundation::fs::OpenFolder root(rootPath(home, place->isArchived ? Root::archive : Root::projects));
    const foundation::fs::OpenFolder piece(root, place->project + u'/' + place->id);
    const std::optional<FolderIdentity> identity = piece.identity();
    if (!identity)
        return std::nullopt;
    return PieceFolder(QDir::cleanPath(folder), identity);
}

namespace {

// The name's own characters of one piece of a title, appended to out: the
// letters without their diacritics, lower case, each run of spaces one "-".
void appendSlugPiece(QStringView piece, QString &out, bool &afterSpace)
{
    QString folded;
    folded.reserve(piece.size());
    for (char32_t c : piece.toString().normalized(QString::NormalizationForm_D).toUcs4()) {
        if (!isDiacriticMark(c))
            folded.append(QString::fromUcs4(&c, 1));
    }
    folded = folded.normalized(QString::NormalizationForm_C).toLower();
    for (char32_t c : folded.toUcs4()) {
        if (QChar::isSpace(c)) {
            if (!afterSpace)
                out.append(u'-');
            afterSpace = true;
        } else if (isAlphanumeric(c)) {
            out.append(QString::fromUcs4(&c, 1));
            afterSpace = false;
        }
    }
}

} // namespace

QString slug(const QString &title)
{
    // A title can be a whole pasted text on one line, and Qt's normalizing
    // takes time growing with the square of a text's length: the title is
    // read a piece at a time, cut between clusters (which no normal form
    // crosses), and only until the name has more clusters than it keeps.
    constexpr qsizetype kPiece = 1024;
    constexpr qsizetype kKept = 80;
    QString out;
    bool afterSpace = true;
    for (qsizetype from = 0; from < title.size();) {
        qsizetype to = foundation::text::graphemeFloor(title, from + kPiece);
        if (to <= from)
            to = std::min(title.size(), from + kPiece);
        appendSlugPiece(QStringView(title).mid(from, to - from), out, afterSpace);
        from = to;
        if (out.size() > kKept && foundation::text::graphemeCount(out) > kKept)
            break;
    }
    out = foundation::text::graphemePrefix(out, kKept);
    while (out.endsWith(u'-'))
        out.chop(1);
    return out.isEmpty() ? QStringLiteral("untitled") : out;
}

QString uniquePieceName(const QString &title, const QString &home, const std::optional<QString> &excludedID)
{
    using foundation::text::nameKey;
    QSet<QString> taken;
    for (Root root : {Root::projects, Root::archive}) {
        const QString rootDir = rootPath(home, root);
        const auto projects = foundation::fs::tryListFolder(rootDir);
        if (!projects)
            continue;
        for (const QString &project : *projects) {
            const auto pieces = foundation::fs::tryListFolder(joined(rootDir, project));
            if (!pieces)
                continue;
            for (const QString &piece : *pieces)
                taken.insert(nameKey(piece));
        }
    }
    // A slug of 80 clusters in a many-byte script can pass the 255-byte
    // file-name limit; cut it further only then.
    const QString fitted = foundation::fs::fitFileBase(slug(title), QString());
    const QString base = fitted.isEmpty() ? QStringLiteral("untitled") : fitted;
    const QString baseKey = nameKey(base);
    if (!taken.contains(baseKey))
        return base;
    if (excludedID && nameKey(*excludedID) == baseKey)
        return base;
    for (qint64 n = 2;; ++n) {
        const QString candidate = base + u'-' + QString::number(n);
        if (!taken.contains(nameKey(candidate)))
            return candidate;
    }
}

QString validateProjectName(const QString &name)
{
    const QString trimmed = name.trimmed();
    bool refused = trimmed.isEmpty() || trimmed.contains(u'/') || trimmed.startsWith(u'.') || trimmed.contains(u':');
    if (!refused) {
        for (char32_t c : trimmed.toUcs4()) {
            const auto category = QChar::category(c);
            if (category == QChar::Other_Control || category == QChar::Other_Format) {
                refused = true;
                break;
            }
        }
    }
    if (refused)
        throw StoreError(Code::fileWriteInvalidFileName, name);
    return trimmed;
}

void createProject(const QString &name, const QString &home)
{
    const QString valid = validateProjectName(name);
    const QString projects = rootPath(home, Root::projects);
    requireHomeOf(projects);
    const QString key = foundation::text::nameKey(valid);
    for (const QString &existing : foundation::fs::tryListFolder(projects).value_or(QStringList())) {
        if (foundation::text::nameKey(existing) == key)
            throw StoreError(Code::fileWriteFileExists, joined(projects, existing));
    }
    foundation::fs::makePath(joined(projects, valid));
}

namespace {

// Writes content as the post.md of a new piece folder named after title in
// project; the piece reads as type and origin at First Draft.
Post writeNewPiece(const QString &content, const QString &title, const QString &project, Post::ContentType type,
                   Post::Origin origin, const QString &home)
{
    // A name like "../x" or "a/b" would write outside projects/.
    const QString projectName = validateProjectName(project);
    const QString projectDir = ensureProjectFolder(rootPath(home, Root::projects), projectName);

    const QString name = uniquePieceName(title, home);
    const QString pieceDir = joined(projectDir, name);
    const QString postPath = PieceFolder(pieceDir).postFile();
    if (foundation::fs::existsNoFollow(postPath))
        throw StoreError(Code::fileWriteFileExists, postPath);

    // Created exclusively: a folder that appeared meanwhile is someone else's
    // and is neither written into nor removed.
    const QByteArray encodedDir = QFile::encodeName(pieceDir);
    if (::mkdir(encodedDir.constData(), 0777) != 0) {
        const int code = errno;
        if (code == EEXIST)
            throw StoreError(Code::fileWriteFileExists, pieceDir);
        throw FileError(code, pieceDir, QStringLiteral("create folder"));
    }
    try {
        foundation::fs::atomicWrite(postPath, PostFrontmatter::postBytes(QString(), content));
    } catch (...) {
        if (!foundation::fs::existsNoFollow(postPath))
            ::rmdir(encodedDir.constData());
        throw;
    }

    Post post;
    post.id = name;
    post.title = title;
    post.passState = Post::PassState::firstDraft;
    post.origin = origin;
    post.type = type;
    post.project = QFileInfo(projectDir).fileName();
    post.isArchived = false;
    return post;
}

} // namespace

Post createPiece(const QString &text, const QString &project, Post::ContentType type, Post::Origin origin,
                 const QString &home)
{
    const QString content = PostFrontmatter::frontmatterBlock(
                                PostFrontmatter::defaultFrontmatter(type, Post::PassState::firstDraft, origin))
                            + text;
    return writeNewPiece(content, PostFrontmatter::deriveTitle(content), project, type, origin, home);
}

Post importPiece(const QString &text, const QString &project, Post::Origin origin, const QString &home)
{
    // Whatever the file said, it arrives as a new post; its other keys stay.
    return writeNewPiece(PostFrontmatter::stampNewPost(text, origin), PostFrontmatter::deriveTitle(text), project,
                         Post::ContentType::post, origin, home);
}

QString replaceTitleHeading(const QString &body, const QString &heading)
{
    // Cut as the title was read: a lone CR ends the heading's line too.
    QStringList lines = foundation::text::lineFeedsOnly(body).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines[i].trimmed();
        if (trimmed.isEmpty())
            continue;
        if (trimmed.startsWith(u'#'))
            lines[i] = heading;
        else
            lines.insert(i, heading);
        return lines.join(u'\n');
    }
    return heading;
}

Post renamePiece(const Post &post, const QString &newTitle, const QString &home)
{
    namespace fs = foundation::fs;
    // The title is one heading line: a pasted line break would leave the rest
    // of it in the body.
    const QString title = foundation::text::onOneLine(newTitle);
    const Location where = requireLocation(post, home);
    const fs::OpenFolder project = projectOf(where);
    // The piece folder held from here on, checked to be the one listed: its
    // heading is read and written in it, wherever the move takes it.
    const fs::OpenFolder piece(project, post.id);
    if (!piece.isOpen())
        throw StoreError(Code::fileReadNoSuchFile, where.path);
    if (!PieceFolder::isSameFolder(piece.identity(), where.identity))
        throw FolderChangedError(where.path);
    const QString text = fs::readUtf8File(piece, PieceFolder::postFileName);
    const PostFrontmatter::Split split = PostFrontmatter::splitFrontmatter(text);
    const QString body = replaceTitleHeading(split.body, QStringLiteral("# ") + title);

    const QString name = uniquePieceName(title, home, post.id);
    const bool moving = name != post.id;
    if (moving)
        movePieceFolder(where, project, project, name);
    try {
        fs::atomicWrite(piece, PieceFolder::postFileName, PostFrontmatter::postBytes(split.block, body));
    } catch (...) {
        // Nothing changed after all: the folder goes back to its name.
        if (moving) {
            try {
                fs::moveNoReplace(project, name, where.identity, project, post.id);
            } catch (const foundation::Error &) {
                // It keeps the new name; the heading is the old one.
            }
        }
        throw;
    }

    Post result;
    result.id = name;
    result.title = title;
    result.passState = post.passState;
    result.origin = post.origin;
    result.type = post.type;
    result.project = post.project;
    result.isArchived = post.isArchived;
    result.folderIdentity = where.identity;
    return result;
}

void trashPiece(const Post &post, const QString &home)
{
    const Location where = requireLocation(post, home);
    ensureHomeTrash();
    try {
        foundation::fs::moveToTrash(projectOf(where), QFileInfo(where.path).fileName(), where.identity);
    } catch (const FileError &error) {
        if (error.code() == ESTALE)
            throw FolderChangedError(where.path);
        throw;
    }
}

void movePiece(const Post &post, const QString &targetProject, const QString &home)
{
    const Location where = requireLocation(post, home);
    if (where.root == Root::archive)
        throw StoreError(Code::featureUnsupported, where.path);
    const QString name = validateProjectName(targetProject);
    const QString root = rootPath(home, Root::projects);
    if (name == where.project)
        return;
    // The same project under another case or form, unless a folder of
    // exactly that name is listed beside it: then it is a project of its own.
    if (foundation::text::nameKey(name) == foundation::text::nameKey(where.project)) {
        const std::optional<QStringList> names = foundation::fs::tryListFolder(root);
        if (!names || !names->contains(name) || !foundation::fs::isDirectoryNoFollow(joined(root, name)))
            return;
    }
    const QString projectDir = ensureProjectFolder(root, name);
    movePieceFolder(where, projectOf(where), foundation::fs::OpenFolder(projectDir), post.id);
}

void moveBetweenRoots(const Post &post, Root targetRoot, const QString &home)
{
    const Location where = requireLocation(post, home);
    const QString projectDir = ensureProjectFolder(rootPath(home, targetRoot), where.project);
    movePieceFolder(where, projectOf(where), foundation::fs::OpenFolder(projectDir), post.id);
}

void archivePiece(const Post &post, const QString &home)
{
    moveBetweenRoots(post, Root::archive, home);
}

void unarchivePiece(const Post &post, const QString &home)
{
    moveBetweenRoots(post, Root::projects, home);
}

void unarchiveProject(const QString &project, const QString &home)
{
    // "../x" would reach outside the Home on both sides of the move.
    if (!isConfinedName(project))
        throw StoreError(Code::fileWriteInvalidFileName, project);
    const QString archived = joined(rootPath(home, Root::archive), project);
    if (!foundation::fs::isDirectoryNoFollow(archived))
        throw StoreError(Code::fileReadNoSuchFile, archived);
    const QString live = ensureProjectFolder(rootPath(home, Root::projects), project);

    int code = 0;
    auto names = foundation::fs::tryListFolder(archived, &code);
    if (!names)
        throw FileError(code, archived, QStringLiteral("list folder"));
    foundation::text::sortByCodePoint(*names);
    for (const QString &name : std::as_const(*names)) {
        if (name.startsWith(u'.'))
            continue;
        moveRefusingExisting(joined(archived, name), joined(live, name));
    }

    const auto left = foundation::fs::tryListFolder(archived);
    if (!left || left->isEmpty()) {
        if (::rmdir(QFile::encodeName(archived).constData()) != 0)
            throw FileError(errno, archived, QStringLiteral("remove folder"));
    }
}

const QStringList &importableTypes()
{
    static const QStringList types{QStringLiteral("md"), QStringLiteral("markdown")};
    return types;
}

bool isImportable(const QString &path)
{
    return importableTypes().contains(QFileInfo(path).suffix(), Qt::CaseInsensitive);
}

bool isImportable(const QUrl &url)
{
    return url.isLocalFile() && isImportable(url.toLocalFile());
}

} // namespace library::PostStore

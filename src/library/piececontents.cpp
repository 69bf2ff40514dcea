#include "library/piececontents.h"

#include "foundation/dates.h"
#include "foundation/fs.h"
#include "foundation/json.h"
#include "foundation/text.h"
#include "library/draftstats.h"
#include "library/frontmatter.h"
#include "library/micropubchecks.h"
#include "library/outlinenode.h"
#include "library/poststore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace library::PostStore {
namespace {

using foundation::fs::FileError;
using Code = StoreError::Code;
using namespace Qt::StringLiterals;

constexpr qint64 kCursorStateCap = 64 * 1024;
// The writer's own text (post.md, snapshots) and dropped images have no size
// limit; the cap only keeps the read's one-byte look-ahead from overflowing.

QString joined(const QString &folder, const QString &name)
{
    return folder + u'/' + name;
}

// Only a name to go by: a name two readable pieces share is refused.
QString requireFolder(const QString &id, const QString &home)
{
    auto folder = findPieceFolder(id, home);
    if (!folder)
        throw StoreError(Code::fileReadNoSuchFile, id);
    return *folder;
}

struct ReadPost {
    PieceContents contents;
    QString text; // post.md whole
    QString path;
};

// The piece folder held open for what is read and written in it: the
// folder the caller checked (its identity, when known), never through a
// link. A folder gone from its place, or another one there now, is a piece
// that is not there.
foundation::fs::OpenFolder holdPiece(const PieceFolder &folder)
{
    foundation::fs::OpenFolder held = folder.open();
    if (!held.isOpen()) {
        const int code = held.openError();
        if (code == ENOENT || code == ESTALE)
            throw StoreError(Code::fileReadNoSuchFile, folder.path());
        throw FileError(code, folder.path(), u"open"_s);
    }
    return held;
}

// keepText: also keep post.md whole in text (its body is then a copy).
// stamp: where the file read is noted.
ReadPost readPostIn(const foundation::fs::OpenFolder &held, const QString &folder, bool keepText = false,
                    foundation::fs::FileStamp *stamp = nullptr, foundation::fs::FileHold *hold = nullptr,
                    QByteArray *bytes = nullptr)
{
    ReadPost result;
    result.contents.folder = folder;
    result.path = PieceFolder(result.contents.folder).postFile();
    try {
        result.text = foundation::fs::readUtf8File(held, kPostFileName, foundation::fs::kNoReadCap, stamp, hold, bytes);
    } catch (const FileError &error) {
        if (error.code() == ENOENT)
            throw StoreError(Code::fileReadNoSuchFile, result.path);
        throw;
    }
    const PostFrontmatter::Flags flags =
        PostFrontmatter::frontmatterFlags(PostFrontmatter::parseFrontmatter(result.text));
    result.contents.type = flags.type;
    result.contents.passState = flags.passState;
    result.contents.origin = flags.origin;
    PostFrontmatter::Split split = keepText ? PostFrontmatter::splitFrontmatter(result.text)
                                            : PostFrontmatter::splitFrontmatter(std::move(result.text));
    result.contents.frontMatter = std::move(split.block);
    result.contents.body = std::move(split.body);
    return result;
}

ReadPost readPostIn(const QString &folder, bool keepText = false)
{
    return readPostIn(holdPiece(PieceFolder(folder)), folder, keepText);
}

ReadPost readPost(const QString &id, const QString &home, bool keepText = false)
{
    return readPostIn(requireFolder(id, home), keepText);
}

// The block to write above a body: the one read (a fresh one when there
// is none), type, pass_state and origin written as the piece reads.
QString blockToWrite(const PieceContents &piece)
{
    return PostFrontmatter::rewriteFrontmatter(
        piece.frontMatter, PostFrontmatter::defaultFrontmatter(piece.type, piece.passState, piece.origin));
}

// post.md as read with body in place of its own. Only the block is kept:
// blank lines above it go.
QByteArray withBody(const ReadPost &read, const QString &body)
{
    return PostFrontmatter::postBytes(blockToWrite(read.contents), body);
}

// How often a write is tried again when only the front matter changed under
// it (a publish URL, the pass state or the draft statistics recorded).
constexpr int kFrontMatterRetries = 3;

// "---\n", the three keys with their raw values, "\n---\n".
QString freshBlock(Post::ContentType type, Post::PassState passState, Post::Origin origin)
{
    return PostFrontmatter::frontmatterBlock(PostFrontmatter::defaultFrontmatter(type, passState, origin));
}

// A folder inside a piece held open for the program's own files, made when
// missing. Reached by its one name from the piece held open, never through
// a link: a write would land wherever it points.
foundation::fs::OpenFolder pieceSubfolder(const foundation::fs::OpenFolder &piece, const QString &name)
{
    foundation::fs::OpenFolder sub(piece, name, foundation::fs::OpenFolder::Missing::create);
    if (!sub.isOpen()) {
        const int code = sub.openError();
        // O_NOFOLLOW on a link gives ELOOP or, with O_DIRECTORY, ENOTDIR.
        throw FileError(code == ENOTDIR && foundation::fs::isSymLink(sub.path()) ? ELOOP : code, sub.path(),
                        u"create folder"_s);
    }
    return sub;
}

// Every line of the quote inside the blockquote; a single line is "> " and
// the quote exactly.
QString blockquote(const QString &quote)
{
    static const QRegularExpression lineBreak(u"\r\n|\r|\n"_s);
    QStringList lines = quote.split(lineBreak);
    for (QString &line : lines)
        line.prepend(u"> "_s);
    return lines.join(u'\n');
}

QString researchText(const QString &title, const QString &url, const QString &quote, const QString &note,
                     const QString &day)
{
    QString text = u"---\nsource: "_s + foundation::text::onOneLine(url) + u"\nkept: "_s + day + u"\n---\n\n# "_s
                   + foundation::text::onOneLine(title);
    if (!note.isEmpty())
        text += u"\n\n"_s + note;
    if (!quote.isEmpty())
        text += u"\n\n"_s + blockquote(quote);
    text += u'\n';
    return text;
}

// A refusal naming the dropped file by its first 40 characters.
QString withName(const QString &message, const QString &fileName)
{
    const qsizetype at = message.indexOf(u"<name>"_s);
    return message.left(at) + foundation::text::graphemePrefix(fileName, 40) + message.mid(at + 6);
}

} // namespace

// --- Leftovers of interrupted saves ------------------------------------------------

namespace {

// True when the regular file name in the folder held open has exactly the
// bytes of post.md there.
bool holdsPostBytes(const QString &pieceFolder, const QByteArray &name, const struct stat &left)
{
    try {
        const foundation::fs::OpenFolder folder(pieceFolder);
        const QByteArray post = QFile::encodeName(kPostFileName);
        const std::optional<foundation::fs::FileStamp> stamp = folder.regularFileStamp(post);
        if (!stamp || stamp->size != qint64(left.st_size))
            return false;
        return folder.readRegularFile(name, foundation::fs::kNoReadCap)
               == folder.readRegularFile(post, foundation::fs::kNoReadCap);
    } catch (const FileError &) {
        return false;
    }
}

// A leftover of post.md is removed only when post.md holds the same bytes:
// otherwise it may be the one copy of a save (another program's save cut off
// while it was being put back), kept beside post.md under a conflict name
// of the time it was written.
void settlePostLeftover(int folderFd, const QString &pieceFolder, const char *name, const struct stat &st)
{
    if (holdsPostBytes(pieceFolder, QByteArray(name), st)) {
        ::unlinkat(folderFd, name, 0);
        return;
    }
    const QString stamp =
        foundation::dates::localStamp(QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec), u"yyyyMMdd-HHmmss"_s);
    const QString stem = kPostFileName.left(kPostFileName.lastIndexOf(u'.'));
    const QString base = foundation::fs::fitFileBase(stem + u".conflict-"_s + stamp, u"md"_s);
    const QString leftover = joined(pieceFolder, QFile::decodeName(name));
    try {
        const QString kept = foundation::fs::moveUnique(leftover, pieceFolder, base, u"md"_s);
        qWarning("%s", qUtf8Printable(u"leftover of an interrupted save %1 differs from post.md: kept as %2"_s.arg(
                           leftover, joined(pieceFolder, kept))));
    } catch (const FileError &error) {
        qWarning("%s", qUtf8Printable(u"leftover of an interrupted save %1 differs from post.md and stays: %2"_s.arg(
                           leftover, error.message())));
    }
}

// A regular file named as the atomic write names its temps, or as a save
// names post.md moved aside, with its stat.
struct Leftover {
    QByteArray name;
    struct stat st {};
    bool ofPost = false;     // ".post.md.tmp-<hex>" or ".post.md.aside-<hex>"
    bool movedAside = false; // ".post.md.aside-<hex>": the text a save was replacing
};

// A folder held open for a sweep, and the leftovers of interrupted writes in
// it: regular files named as the atomic write names its temps and, in a
// piece folder, as a save names post.md moved aside. Names are looked at as
// the bytes listed, relative to the folder held, and only a likely one is
// decoded. No link, nothing below the folder.
class LeftoverFolder {
public:
    LeftoverFolder(const QString &path, bool pieceFolder)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        m_folder = ::fdopendir(fd);
        if (!m_folder) {
            ::close(fd);
            return;
        }
        static constexpr std::string_view kMarker = ".tmp-";
        static constexpr std::string_view kAsideMarker = ".aside-";
        static constexpr size_t kDigits = 16;
        const QByteArray postBytes = '.' + QFile::encodeName(kPostFileName);
        const std::string_view post(postBytes.constData(), size_t(postBytes.size()));
        const auto marked = [](std::string_view name, std::string_view marker) {
            return name.size() >= marker.size() + kDigits + 2 && name.front() == '.'
                   && name.substr(name.size() - kDigits - marker.size(), marker.size()) == marker;
        };
        while (const struct dirent *entry = ::readdir(m_folder)) {
            const std::string_view name(entry->d_name);
            const bool temp =
                marked(name, kMarker) && foundation::fs::isAtomicWriteTempName(QFile::decodeName(entry->d_name));
            const bool aside = pieceFolder && !temp && marked(name, kAsideMarker)
                               && foundation::fs::isMovedAsideName(QFile::decodeName(entry->d_name));
            if (!temp && !aside)
                continue;
            // Regular files only: a link or a folder of that name is not ours.
            Leftover leftover{QByteArray(entry->d_name), {}, false, aside};
            if (::fstatat(fd, entry->d_name, &leftover.st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(leftover.st.st_mode))
                continue;
            const size_t marker = (aside ? kAsideMarker : kMarker).size();
            leftover.ofPost =
                pieceFolder && name.size() == post.size() + marker + kDigits && name.substr(0, post.size()) == post;
            leftovers.append(leftover);
        }
    }
    ~LeftoverFolder()
    {
        if (m_folder)
            ::closedir(m_folder);
    }
    LeftoverFolder(const LeftoverFolder &) = delete;
    LeftoverFolder &operator=(const LeftoverFolder &) = delete;

    bool isOpen() const { return m_folder; }
    int fd() const { return ::dirfd(m_folder); }

    // Whether a leftover was last changed more than kSaveLeftoverAge ago:
    // a younger one may be a write under way.
    static bool isOld(const Leftover &leftover)
    {
        const qint64 cutoffSeconds = QDateTime::currentSecsSinceEpoch()
                                     - std::chrono::duration_cast<std::chrono::seconds>(kSaveLeftoverAge).count();
        return leftover.st.st_mtim.tv_sec < cutoffSeconds;
    }

    QList<Leftover> leftovers;

private:
    DIR *m_folder = nullptr;
};

bool isNewer(const struct stat &a, const struct stat &b)
{
    return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                                : a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// Where the file system cannot exchange two names, a save moves post.md
// aside under a name of its own and then links the new text in: cut off in
// between, it leaves no post.md, only the new text under its temp name and
// the old one aside. The new text, the one not moved aside, is put back as
// post.md, create-only, once it is too old to be a save under way and no
// save of this process writes in the folder; the one aside is left for the
// sweep. Its time is never looked at: another machine's clock may have
// dated it ahead. A save of an older build named both as temps: then the
// newest of them, the new text written during the save, is put back. Answers
// what it did, and takes the one put back out of leftovers.
LeftoverSweep restoreInterruptedSave(int folderFd, const QString &pieceFolder, QList<Leftover> &leftovers)
{
    struct stat post {};
    const QByteArray postName = QFile::encodeName(kPostFileName);
    if (::fstatat(folderFd, postName.constData(), &post, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return LeftoverSweep::settled;
    const bool named =
        std::any_of(leftovers.cbegin(), leftovers.cend(), [](const Leftover &l) { return l.movedAside; });
    qsizetype newest = -1;
    for (qsizetype i = 0; i < leftovers.size(); ++i) {
        if (leftovers[i].ofPost && !(named && leftovers[i].movedAside)
            && (newest < 0 || isNewer(leftovers[i].st, leftovers[newest].st)))
            newest = i;
    }
    if (newest < 0)
        return LeftoverSweep::settled;
    const qint64 ageSeconds = QDateTime::currentSecsSinceEpoch() - qint64(leftovers[newest].st.st_mtim.tv_sec);
    if (ageSeconds <= std::chrono::duration_cast<std::chrono::seconds>(kInterruptedSaveAge).count()
        || foundation::fs::writeUnderwayIn(pieceFolder))
        return LeftoverSweep::restoreLater;
    const QString from = joined(pieceFolder, QFile::decodeName(leftovers[newest].name));
    const QString to = joined(pieceFolder, kPostFileName);
    try {
        foundation::fs::publishNoReplace(from, to);
    } catch (const FileError &error) {
        // A post.md that came meanwhile is a newer save: the leftovers stay
        // for the sweep to weigh against it.
        if (error.code() != EEXIST)
            qWarning("%s", qUtf8Printable(u"%1 has no post.md after an interrupted save, and %2 could not be put "
                                          "back: %3"_s.arg(pieceFolder, from, error.message())));
        return LeftoverSweep::settled;
    }
    QStringList others;
    for (qsizetype i = 0; i < leftovers.size(); ++i) {
        if (leftovers[i].ofPost && i != newest)
            others << joined(pieceFolder, QFile::decodeName(leftovers[i].name));
    }
    leftovers.removeAt(newest);
    qWarning("%s",
             qUtf8Printable(u"%1 had no post.md after an interrupted save: the save's new text %2 was put "
                            "back as post.md%3"_s.arg(
                                pieceFolder, from,
                                others.isEmpty() ? QString() : u"; left for the sweep: "_s + others.join(u", "_s))));
    return LeftoverSweep::restored;
}

} // namespace

LeftoverSweep removeSaveLeftovers(const QString &pieceFolder)
{
    LeftoverFolder folder(pieceFolder, true);
    if (!folder.isOpen())
        return LeftoverSweep::settled;
    const LeftoverSweep swept = restoreInterruptedSave(folder.fd(), pieceFolder, folder.leftovers);
    for (const Leftover &leftover : std::as_const(folder.leftovers)) {
        if (!LeftoverFolder::isOld(leftover))
            continue;
        if (leftover.ofPost)
            settlePostLeftover(folder.fd(), pieceFolder, leftover.name.constData(), leftover.st);
        else
            ::unlinkat(folder.fd(), leftover.name.constData(), 0);
    }
    return swept;
}

void removeWriteLeftovers(const QString &folder)
{
    LeftoverFolder held(folder, false);
    for (const Leftover &leftover : std::as_const(held.leftovers)) {
        if (LeftoverFolder::isOld(leftover))
            ::unlinkat(held.fd(), leftover.name.constData(), 0);
    }
}

// --- Cursor state --------------------------------------------------------------

std::optional<QByteArray> CursorState::encode() const
{
    if (!std::isfinite(scrollOffset))
        return std::nullopt;
    return foundation::json::compact(QJsonObject{
        {u"selectionLocation"_s, selectionLocation},
        {u"selectionLength"_s, selectionLength},
        {u"scrollOffset"_s, scrollOffset},
    });
}

std::optional<CursorState> CursorState::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> parsed = foundation::json::parseObject(json);
    if (!parsed)
        return std::nullopt;
    const QJsonObject &object = *parsed;
    const auto integer = [&object](const QString &key) { return foundation::json::wholeInteger(object.value(key)); };
    const auto location = integer(u"selectionLocation"_s);
    const auto length = integer(u"selectionLength"_s);
    const QJsonValue scroll = object.value(u"scrollOffset"_s);
    if (!location || !length || !scroll.isDouble())
        return std::nullopt;
    return CursorState{*location, *length, scroll.toDouble()};
}

void writeCursorState(qint64 selectionLocation, qint64 selectionLength, const QString &id, const QString &home,
                      double scrollOffset)
{
    if (const auto folder = folderPath(id, home))
        writeCursorStateIn(PieceFolder(*folder), CursorState{selectionLocation, selectionLength, scrollOffset});
}

void writeCursorStateIn(const PieceFolder &folder, const CursorState &cursor)
{
    const auto data = cursor.encode();
    if (!data)
        return;
    try {
        foundation::fs::atomicWrite(holdPiece(folder), PieceFolder::cursorStateFileName, *data);
    } catch (const foundation::Error &) {
        // The cursor is a convenience; losing it loses nothing written.
    }
}

std::optional<CursorState> readCursorState(const QString &id, const QString &home)
{
    const auto folder = folderPath(id, home);
    return folder ? readCursorStateIn(*folder) : std::nullopt;
}

std::optional<CursorState> readCursorStateIn(const QString &folder)
{
    return readCursorStateIn(PieceFolder(folder));
}

std::optional<CursorState> readCursorStateIn(const PieceFolder &folder)
{
    try {
        return CursorState::decode(
            holdPiece(folder).readRegularFile(QFile::encodeName(PieceFolder::cursorStateFileName), kCursorStateCap));
    } catch (const foundation::Error &) {
        return std::nullopt;
    }
}

// --- post.md ---------------------------------------------------------------------

PieceContents readPiece(const QString &id, const QString &home)
{
    return readPost(id, home).contents;
}

PieceContents readPieceIn(const QString &folder)
{
    return readPostIn(folder).contents;
}

PieceContents readPieceIn(const PieceFolder &folder)
{
    return readPostIn(holdPiece(folder), folder.path()).contents;
}

std::optional<QString> readText(const QString &id, const QString &home)
{
    const auto folder = folderPath(id, home);
    return folder ? readTextIn(*folder) : std::nullopt;
}

std::optional<QString> readTextIn(const QString &folder)
{
    return readTextIn(PieceFolder(folder));
}

std::optional<QString> readTextIn(const PieceFolder &folder)
{
    try {
        return PostFrontmatter::splitFrontmatter(foundation::fs::readUtf8File(holdPiece(folder), kPostFileName)).body;
    } catch (const foundation::Error &) {
        return std::nullopt;
    }
}

std::optional<QString> readTitleIn(const QString &folder)
{
    try {
        return PostFrontmatter::deriveTitle(foundation::fs::readUtf8File(PieceFolder(folder).postFile()));
    } catch (const FileError &) {
        return std::nullopt;
    }
}

std::optional<QString> readTitleIn(const PieceFolder &folder)
{
    try {
        return PostFrontmatter::deriveTitle(foundation::fs::readUtf8File(holdPiece(folder), kPostFileName));
    } catch (const foundation::Error &) {
        return std::nullopt;
    }
}

void writeText(const QString &id, const QString &body, const QString &home)
{
    const QString folder = requireFolder(id, home);
    const foundation::fs::OpenFolder held = holdPiece(PieceFolder(folder));
    const ReadPost read = readPostIn(held, folder);
    foundation::fs::atomicWrite(held, kPostFileName, withBody(read, body));
}

TextWrite writeTextIn(const PieceFolder &folder, const QString &body,
                      const std::function<bool(const QString &diskBody)> &refuse, QString *frontMatter, QString *keptAs)
{
    // Read, compared and replaced in the folder checked, held open: another
    // folder put at its path meanwhile is never written.
    const foundation::fs::OpenFolder held = holdPiece(folder);
    for (int attempt = 0;; ++attempt) {
        foundation::fs::FileStamp stamp;
        // The file read stays open until the replacement has compared it:
        // freed meanwhile, its inode number could go to another save.
        foundation::fs::FileHold read;
        QByteArray bytes;
        const ReadPost post = readPostIn(held, folder.path(), false, &stamp, &read, &bytes);
        if (refuse && refuse(post.contents.body))
            return TextWrite::refused;
        const QString block = blockToWrite(post.contents);
        const foundation::fs::Replace replaced = foundation::fs::replaceIfUnchanged(
            held, kPostFileName, PostFrontmatter::postBytes(block, body), stamp, bytes, keptAs);
        if (replaced == foundation::fs::Replace::done) {
            if (frontMatter)
                *frontMatter = block;
            return TextWrite::written;
        }
        if (replaced == foundation::fs::Replace::heldOpen)
            return TextWrite::heldOpen;
        // A file of this write that another program wrote into is kept:
        // there is a question to ask, not a write to try again.
        if (keptAs && !keptAs->isEmpty())
            return TextWrite::changedMeanwhile;
        // This program's own front matter writes are no outside save: with
        // the body as it was read, write again under them.
        if (attempt == kFrontMatterRetries)
            return TextWrite::changedMeanwhile;
        try {
            if (readPostIn(held, folder.path()).contents.body != post.contents.body)
                return TextWrite::changedMeanwhile;
        } catch (const foundation::Error &) {
            return TextWrite::changedMeanwhile;
        }
    }
}

foundation::fs::KeptAside writeTextAside(const PieceFolder &folder, const QString &frontMatter, const QString &body,
                                         const QDateTime &now)
{
    const foundation::fs::OpenFolder held = holdPiece(folder);
    PieceContents piece;
    const PostFrontmatter::Flags flags =
        PostFrontmatter::frontmatterFlags(PostFrontmatter::parseFrontmatter(frontMatter));
    piece.type = flags.type;
    piece.passState = flags.passState;
    piece.origin = flags.origin;
    piece.frontMatter = frontMatter;
    const QString base = foundation::fs::fitFileBase(
        u"post.not-utf8-"_s + foundation::dates::localStamp(now, u"yyyyMMdd-HHmmss"_s), u"md"_s);
    try {
        return foundation::fs::replaceKeepingAside(
            held, kPostFileName,
            [&](const QByteArray &bytes) -> std::optional<QByteArray> {
                if (foundation::text::decodeUtf8(bytes))
                    return std::nullopt;
                return PostFrontmatter::postBytes(blockToWrite(piece), body);
            },
            base, u"md"_s);
    } catch (const FileError &error) {
        if (error.code() == ENOENT)
            throw StoreError(Code::fileReadNoSuchFile, folder.postFile());
        throw;
    }
}

void recordMicropubURL(const QString &id, const QString &url, const QString &home)
{
    recordMicropubURLIn(PieceFolder(requireFolder(id, home)), url);
}

void recordMicropubURLIn(const PieceFolder &folder, const QString &url)
{
    // A line break would end the value and start lines of its own in the block.
    if (std::any_of(url.cbegin(), url.cend(), [](QChar c) { return foundation::text::isLineBreak(c.unicode()); }))
        throw FileError(EINVAL, folder.postFile(), u"record Micropub URL"_s);
    const foundation::fs::OpenFolder held = holdPiece(folder);
    const QString text = foundation::fs::readUtf8File(held, kPostFileName);
    foundation::fs::atomicWrite(
        held, kPostFileName,
        PostFrontmatter::rewriteFrontmatter(text, {{PostFrontmatter::kMicropubURLKey, url}}).toUtf8());
}

void rewriteAsPost(const QString &id, bool convert, const QString &home)
{
    rewriteAsPostIn(PieceFolder(requireFolder(id, home)), convert);
}

void rewriteAsPostIn(const PieceFolder &folder, bool convert)
{
    const foundation::fs::OpenFolder held = holdPiece(folder);
    const ReadPost read = readPostIn(held, folder.path());
    const PieceContents &piece = read.contents;
    const QString body = convert ? OutlineNode::postTextFromOutline(piece.body) : piece.body;
    // Only the three keys change: the writer's own keys (tags, slug, a
    // recorded micropub_url that keeps the next publish an update) stay in
    // their places.
    const QString block = PostFrontmatter::rewriteFrontmatter(
        read.contents.frontMatter,
        PostFrontmatter::defaultFrontmatter(Post::ContentType::post, piece.passState, piece.origin));
    foundation::fs::atomicWrite(held, kPostFileName, PostFrontmatter::postBytes(block, body));
}

bool writeDraftStats(const QString &id, const QString &text, const QString &home, const QDateTime &now)
{
    const auto folder = folderPath(id, home);
    return folder && writeDraftStatsIn(PieceFolder(*folder), text, now);
}

bool writeDraftStatsIn(const PieceFolder &folder, const QString &text, const QDateTime &now)
{
    try {
        const foundation::fs::OpenFolder held = holdPiece(folder);
        const QString current = foundation::fs::readUtf8File(held, kPostFileName);
        if (!PostFrontmatter::isUntouchedWriterDraft(PostFrontmatter::parseFrontmatter(current)))
            return false;
        const DraftStats stats = DraftStats::compute(text);
        const auto number = [](double value) { return QString::number(value, 'f', 3); };
        const FrontmatterPairs pairs{
            {PostFrontmatter::kStatsCapturedKey, PostFrontmatter::formatStatsDate(now)},
            {PostFrontmatter::kStatsBurstinessKey, number(stats.burstiness)},
            {PostFrontmatter::kStatsTypeTokenRatioKey, number(stats.typeTokenRatio)},
            {PostFrontmatter::kStatsSentenceVariationKey, number(stats.sentenceVariation)},
            {PostFrontmatter::kStatsTrigramRepetitionKey, number(stats.trigramRepetition)},
        };
        foundation::fs::atomicWrite(held, kPostFileName, PostFrontmatter::rewriteFrontmatter(current, pairs).toUtf8());
        return true;
    } catch (const foundation::Error &) {
        return false;
    }
}

Post::PassState advancePassState(const QString &id, PassKind kind, const QString &home,
                                 const PassCountBump &bumpPassCount)
{
    return advancePassStateIn(PieceFolder(requireFolder(id, home)), kind, home, bumpPassCount);
}

Post::PassState advancePassStateIn(const PieceFolder &folder, PassKind kind, const QString &home,
                                   const PassCountBump &bumpPassCount)
{
    const foundation::fs::OpenFolder held = holdPiece(folder);
    const ReadPost read = readPostIn(held, folder.path(), true);
    const PieceContents &piece = read.contents;
    Post::PassState state = piece.passState;
    if (kind == PassKind::pass2)
        state = Post::PassState::pass2Done;
    else if (state == Post::PassState::firstDraft)
        state = Post::PassState::pass1Done;

    const QByteArray text =
        read.contents.frontMatter.isEmpty()
            ? PostFrontmatter::postBytes(freshBlock(piece.type, state, piece.origin), piece.body)
            : PostFrontmatter::rewriteFrontmatter(read.text, {{PostFrontmatter::kPassStateKey, state.rawValue()}})
                  .toUtf8();
    foundation::fs::atomicWrite(held, kPostFileName, text);

    if (bumpPassCount) {
        try {
            bumpPassCount(home, piece.type);
        } catch (const std::exception &) {
            // The Pass is done and recorded; a lost count only delays a resurfacing.
        }
    }
    return state;
}

// --- Pass snapshots ------------------------------------------------------------

void writePassSnapshot(const QString &id, PassKind kind, const QString &text, const QString &home)
{
    writePassSnapshotIn(PieceFolder(requireFolder(id, home)), kind, text);
}

void writePassSnapshotIn(const PieceFolder &folder, PassKind kind, const QString &text)
{
    const foundation::fs::OpenFolder passes = pieceSubfolder(holdPiece(folder), PieceFolder::passesName);
    const QString snapshot = folder.passSnapshot(kind);
    foundation::fs::atomicWrite(passes, snapshot.mid(snapshot.lastIndexOf(u'/') + 1), text.toUtf8());
}

std::optional<PassSnapshot> latestPassSnapshot(const QString &id, const QString &home)
{
    const auto folder = folderPath(id, home);
    return folder ? latestPassSnapshotIn(*folder) : std::nullopt;
}

std::optional<PassSnapshot> latestPassSnapshotIn(const QString &folder)
{
    return latestPassSnapshotIn(PieceFolder(folder));
}

std::optional<PassSnapshot> latestPassSnapshotIn(const PieceFolder &folder)
{
    namespace fs = foundation::fs;
    try {
        // Snapshots read through a link would be someone else's files.
        const fs::OpenFolder passes(holdPiece(folder), PieceFolder::passesName);
        if (!passes.isOpen())
            return std::nullopt;
        const auto nameOf = [&folder](PassKind kind) {
            const QString snapshot = folder.passSnapshot(kind);
            return snapshot.mid(snapshot.lastIndexOf(u'/') + 1);
        };
        std::optional<PassKind> chosen;
        qint64 chosenTime = 0;
        for (PassKind kind : {PassKind::pass1, PassKind::pass2}) {
            const std::optional<fs::FileStamp> stamp = passes.regularFileStamp(QFile::encodeName(nameOf(kind)));
            if (!stamp)
                continue;
            // Strictly later only: on a tie the earlier kind (Pass 1) stays.
            if (!chosen || stamp->modifiedNs > chosenTime) {
                chosen = kind;
                chosenTime = stamp->modifiedNs;
            }
        }
        if (!chosen)
            return std::nullopt;
        return PassSnapshot{*chosen, fs::readUtf8File(passes, nameOf(*chosen))};
    } catch (const foundation::Error &) {
        return std::nullopt;
    }
}

// --- Research notes --------------------------------------------------------------

namespace {

// Whether text is the note researchText writes for these four on the day its
// "kept" line names: the same note, whatever day it was kept.
bool keepsNote(const QString &text, const QString &title, const QString &url, const QString &quote, const QString &note)
{
    static const QRegularExpression keptLine(u"^---\nsource: [^\n]*\nkept: ([0-9]{8})\n---\n"_s);
    const QRegularExpressionMatch match = keptLine.match(text);
    return match.hasMatch() && text == researchText(title, url, quote, note, match.captured(1));
}

// The note in the research folder held that keeps this very note.
std::optional<QString> keptNoteIn(const foundation::fs::OpenFolder &research, const QString &title, const QString &url,
                                  const QString &quote, const QString &note)
{
    namespace fs = foundation::fs;
    // A note is a few lines; anything far larger is not one of ours.
    constexpr qint64 kNoteReadCap = 1024 * 1024;
    std::optional<QList<fs::FolderEntry>> entries = research.listEntries();
    if (!entries)
        return std::nullopt;
    QStringList names;
    for (const fs::FolderEntry &entry : std::as_const(*entries))
        names.append(entry.name);
    names.sort();
    for (const QString &name : std::as_const(names)) {
        if (!name.endsWith(u".md"_s))
            continue;
        try {
            if (keepsNote(fs::readUtf8File(research, name, kNoteReadCap), title, url, quote, note))
                return name;
        } catch (const foundation::Error &) {
            // An unreadable file keeps nothing.
        }
    }
    return std::nullopt;
}

// writeResearchNoteIn; with keepOnce, a note the folder keeps already is
// answered instead, looked for in the very folder written to.
QString writeNoteIn(const PieceFolder &pieceFolder, const QString &title, const QString &url, const QString &quote,
                    const QString &note, const QDateTime &now, bool keepOnce)
{
    namespace fs = foundation::fs;
    const QString notFound = u"piece not found: "_s + pieceFolder.path();
    // The folder checked, held open: the note lands in it whatever its path
    // names meanwhile, and never through a link.
    fs::OpenFolder piece = pieceFolder.open();
    // A folder without post.md is no piece (a stray folder of that name).
    const std::optional<fs::FileStamp> post =
        piece.isOpen() ? piece.regularFileStamp(QFile::encodeName(kPostFileName)) : std::nullopt;
    if (!post)
        throw ResearchNoteError(notFound);
    const QString research = pieceFolder.researchFolder();
    const fs::OpenFolder notes(piece, PieceFolder::researchName, fs::OpenFolder::Missing::create);
    if (!notes.isOpen()) {
        if (fs::isSymLink(research))
            throw ResearchNoteError(u"research path is a symlink: "_s + research);
        throw FileError(notes.openError(), research, u"create folder"_s);
    }
    if (keepOnce)
        if (std::optional<QString> kept = keptNoteIn(notes, title, url, quote, note))
            return *kept;

    const QString day = foundation::dates::localStamp(now, u"yyyyMMdd"_s);
    const QString base = fs::fitFileBase(day + u'-' + slug(title), u"md"_s);
    return fs::writeUnique(notes, base, u"md"_s, researchText(title, url, quote, note, day).toUtf8());
}

} // namespace

QString writeResearchNoteIn(const PieceFolder &pieceFolder, const QString &title, const QString &url,
                            const QString &quote, const QString &note, const QDateTime &now)
{
    return writeNoteIn(pieceFolder, title, url, quote, note, now, false);
}

QString keepResearchNoteIn(const PieceFolder &pieceFolder, const QString &title, const QString &url,
                           const QString &quote, const QString &note, const QDateTime &now)
{
    return writeNoteIn(pieceFolder, title, url, quote, note, now, true);
}

std::optional<QString> keptResearchNoteIn(const PieceFolder &pieceFolder, const QString &title, const QString &url,
                                          const QString &quote, const QString &note)
{
    try {
        // Read in the folder itself, held open; research/ never through a
        // link.
        return keptNoteIn(foundation::fs::OpenFolder(holdPiece(pieceFolder), PieceFolder::researchName), title, url,
                          quote, note);
    } catch (const foundation::Error &) {
        // No piece there keeps nothing.
    }
    return std::nullopt;
}

// --- Images ----------------------------------------------------------------------

QString IngestError::folderLeft()
{
    return u"the piece's folder moved or left the library."_s;
}

QString ingestImage(const QUrl &source, const PieceFolder &pieceFolder)
{
    const QString fileName = source.fileName();
    if (!Micropub::mimeType(fileName))
        throw IngestError(withName(u"“<name>” isn’t publishable — PNG, JPEG, GIF, WebP, or SVG."_s, fileName));

    struct stat st {};
    const QString sourcePath = source.isLocalFile() ? source.toLocalFile() : QString();
    if (sourcePath.isEmpty() || ::lstat(QFile::encodeName(sourcePath).constData(), &st) != 0)
        throw IngestError(withName(u"“<name>” couldn’t be read — it may have moved since the drag began."_s, fileName));
    if (S_ISLNK(st.st_mode))
        throw IngestError(withName(u"“<name>” is a link, not an image file."_s, fileName));
    if (S_ISDIR(st.st_mode))
        throw IngestError(withName(u"“<name>” is a folder, not an image."_s, fileName));
    // A FIFO, a socket or a device holds no image to copy.
    const QString notAFile = withName(u"“<name>” isn’t an image file."_s, fileName);
    if (!S_ISREG(st.st_mode))
        throw IngestError(notAFile);

    // The piece folder held open (only while it is the piece's, when its
    // identity is known) and assets/ reached from it by name, neither through
    // a link: a folder swapped for one after the piece was opened never
    // takes the copy elsewhere.
    namespace fs = foundation::fs;
    const QString notPlain = u"assets/ isn’t a plain folder in this piece."_s;
    const fs::OpenFolder piece(QDir::cleanPath(pieceFolder.path()), pieceFolder.identity());
    if (!piece.isOpen()) {
        // Nothing at its place, another folder or a link there: the piece is
        // elsewhere or gone, which is no fault of its assets/.
        const int code = piece.openError();
        if (code == ENOENT || code == ESTALE || code == ELOOP || code == ENOTDIR)
            throw IngestError(IngestError::folderLeft());
        throw FileError(code, pieceFolder.path(), u"open"_s);
    }
    const fs::OpenFolder assets(piece, PieceFolder::assetsName, fs::OpenFolder::Missing::create);
    if (!assets.isOpen())
        throw IngestError(notPlain);

    const QFileInfo info(fileName);
    const QString extension = info.suffix().toLower();
    const QString base = fs::fitFileBase(slug(info.completeBaseName()), extension);
    // Copied in chunks (no size limit, little memory), then published under a
    // free name with create-only semantics: nothing is overwritten and a
    // failure leaves no partial file behind.
    QString name;
    try {
        name = fs::copyUnique(sourcePath, assets, base, extension);
    } catch (const FileError &error) {
        // Put in the file's place since it was looked at.
        if (error.path() == sourcePath && (error.code() == EINVAL || error.code() == ELOOP))
            throw IngestError(notAFile);
        throw;
    }
    // assets/ swapped meanwhile: the reference would lead somewhere else.
    if (!piece.holds(PieceFolder::assetsName, assets)) {
        assets.removeFile(name);
        throw IngestError(notPlain);
    }
    return PieceFolder::assetsName + u'/' + name;
}

} // namespace library::PostStore

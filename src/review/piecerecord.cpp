/*
 * Keeps the recorded pieces in memory and saves the whole list to session-pieces.json after each
 * change. Lookups match pieces by samePiece, while add, moved and trashed edit the list. followIn
 * looks in a Home for folders no longer at their place, first by the follow rule and then for a
 * same-title folder made again there. moveRecord is the single step that changes a record's place:
 * it notes the place left and moves the record to the end, so list order is order of last move.
 * m_lost caches folders found nowhere; add, moved, and a trashed that finds its record all empty
 * it.
 */
#include "review/piecerecord.h"

#include "foundation/error.h"
#include "foundation/fs.h"
#include "foundation/json.h"
#include "foundation/paths.h"
#include "library/piececontents.h"
#include "library/poststore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>

namespace review {

using namespace Qt::StringLiterals;
namespace PostStore = library::PostStore;

namespace {

Q_LOGGING_CATEGORY(recordLog, "com.quendalstudio.Pennora.record")

QString recordPath(const std::optional<QString> &folder)
{
    return QDir(folder.value_or(foundation::paths::appDataDir())).filePath(PieceRecord::fileName);
}

std::optional<QStringList> strings(const QJsonValue &value)
{
    // An absent key counts as an empty list; a present one is whatever stringArray makes of it.
    if (value.isUndefined())
        return QStringList();
    return foundation::json::stringArray(value);
}

} // namespace

PieceRecord::PieceRecord(std::optional<QString> directory) : m_directory(std::move(directory))
{
    m_pieces = load(m_directory);
}

bool PieceRecord::samePiece(const library::PieceFolder &a, const library::PieceFolder &b)
{
    // When both sides know their identity the paths are ignored altogether, so two different
    // folders at one place are two pieces; when either side lacks an identity, the place alone
    // decides.
    if (a.identity() && b.identity())
        return library::PieceFolder::isSameFolder(a.identity(), b.identity());
    return PostStore::samePlace(a.path(), b.path());
}

std::optional<library::PieceFolder> PieceRecord::pieceOf(const QString &sessionID) const
{
    // A session sits in at most one record, because add first removes it from every other record.
    for (const RecordedPiece &piece : m_pieces)
        if (piece.sessionIDs.contains(sessionID))
            return piece.folder;
    return std::nullopt;
}

const RecordedPiece *PieceRecord::recordOf(const library::PieceFolder &folder) const
{
    for (const RecordedPiece &piece : m_pieces)
        if (samePiece(piece.folder, folder))
            return &piece;
    return nullptr;
}

std::optional<library::PieceFolder> PieceRecord::renamedAwayFrom(const QList<RecordedPiece> &pieces,
                                                                 const QString &place)
{
    // The search runs from the end, most recently moved record first, so if two pieces both left
    // place the later mover wins; this is why moveRecord appends.
    for (auto it = pieces.crbegin(); it != pieces.crend(); ++it)
        for (const QString &left : it->renamedFrom)
            if (PostStore::samePlace(left, place))
                return it->folder;
    return std::nullopt;
}

void PieceRecord::add(const QString &sessionID, const library::PieceFolder &folder)
{
    // Any change may make a lost folder findable again, so the followIn cache is dropped.
    m_lost.clear();
    // A session belongs to one piece only: adding it for another folder moves it there, and a
    // record left with no sessions stays.
    for (RecordedPiece &piece : m_pieces)
        piece.sessionIDs.removeAll(sessionID);
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_pieces.size() && index < 0; ++i)
        if (samePiece(m_pieces.at(i).folder, folder))
            index = i;
    // With no matching record, a new one holds only this session. An existing record takes
    // folder's identity when folder brings one, so a record matched by path alone learns which
    // folder it is; a folder with no identity never erases the recorded one.
    if (index < 0) {
        m_pieces.append({folder, {}, {}});
        index = m_pieces.size() - 1;
    } else if (folder.identity()) {
        m_pieces[index].folder = folder;
    }
    // Appending keeps sessions oldest first, and re-adding a session to the same piece moves it to
    // the end.
    m_pieces[index].sessionIDs.append(sessionID);
    save();
}

bool PieceRecord::moveRecord(qsizetype index, const library::PieceFolder &to)
{
    // A copy is edited here, and it replaces the original at the end of the list.
    RecordedPiece piece = m_pieces.at(index);
    const QString left = QDir::cleanPath(piece.folder.path());
    // Both paths are cleaned so a trailing separator makes no difference; a to without an identity
    // keeps the recorded one.
    const library::PieceFolder now(QDir::cleanPath(to.path()), to.identity() ? to.identity() : piece.folder.identity());
    // With the same cleaned place and identity there is nothing to record, and the caller does not
    // save.
    if (now == piece.folder)
        return false;
    // Only a real change of place is noted. Any older entry for the place left, or for the new
    // place, is dropped before the place left is appended. For example, with renamedFrom [A], a
    // move from B back to A gives [B].
    if (!PostStore::samePlace(left, now.path())) {
        piece.renamedFrom.removeIf([&](const QString &place) {
            return PostStore::samePlace(place, left) || PostStore::samePlace(place, now.path());
        });
        piece.renamedFrom.append(left);
    }
    piece.folder = now;
    // Found again: out of the Trash.
    piece.trashed = false;
    // The one moved last goes last: a place two pieces left names the later.
    m_pieces.removeAt(index);
    m_pieces.append(piece);
    return true;
}

void PieceRecord::moved(const library::PieceFolder &from, const library::PieceFolder &to)
{
    m_lost.clear();
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_pieces.size() && index < 0; ++i)
        if (samePiece(m_pieces.at(i).folder, from))
            index = i;
    // With no record for from, a move to its own place means nothing; otherwise a sessionless
    // record is made at from's cleaned place so the move is still remembered.
    if (index < 0) {
        if (PostStore::samePlace(from.path(), to.path()))
            return;
        m_pieces.append({library::PieceFolder(QDir::cleanPath(from.path()), from.identity()), {}, {}});
        index = m_pieces.size() - 1;
    }
    if (moveRecord(index, to))
        save();
}

void PieceRecord::trashed(const library::PieceFolder &folder)
{
    // Only the first matching record is marked; a folder with no record changes nothing, the cache
    // included.
    for (RecordedPiece &piece : m_pieces) {
        if (!samePiece(piece.folder, folder))
            continue;
        m_lost.clear();
        piece.trashed = true;
        // Known by the folder from now on, never by its place alone.
        if (!piece.folder.identity())
            piece.folder = library::PieceFolder(piece.folder.path(), folder.identity());
        save();
        return;
    }
}

std::optional<library::PieceFolder> PieceRecord::madeAgain(qsizetype index, const QString &home,
                                                           const SessionTitle &titleOf) const
{
    const RecordedPiece &piece = m_pieces.at(index);
    // A piece the application trashed, or a call with no titleOf, is never taken as made again.
    if (piece.trashed || !titleOf)
        return std::nullopt;
    const std::optional<library::PieceFolder> there = PostStore::pieceInHome(piece.folder.path(), home);
    if (!there)
        return std::nullopt;
    // A folder the record knows as another piece, or standing where another
    // piece left, is not this one made again.
    for (qsizetype i = 0; i < m_pieces.size(); ++i) {
        const RecordedPiece &other = m_pieces.at(i);
        if (i == index)
            continue;
        if (samePiece(other.folder, *there)
            || std::any_of(other.renamedFrom.cbegin(), other.renamedFrom.cend(),
                           [&](const QString &left) { return PostStore::samePlace(left, there->path()); }))
            return std::nullopt;
    }
    // Titles from every session are gathered and deduplicated, skipping sessions with none.
    // Exactly one distinct title must remain and match the title read in the found folder:
    // ["Tide", "Tide"] passes, while ["Tide", "Dune"] or no titles at all give none.
    QStringList titles;
    for (const QString &sessionID : piece.sessionIDs)
        if (const std::optional<QString> title = titleOf(sessionID))
            titles.append(*title);
    titles.removeDuplicates();
    if (titles.size() != 1 || library::PostStore::readTitleIn(*there) != titles.first())
        return std::nullopt;
    return there;
}

bool PieceRecord::followIn(const QString &home, const SessionTitle &titleOf)
{
    // look is made only when the first folder needs searching, then shared by the rest of the
    // loop.
    std::optional<PostStore::FolderLook> look;
    bool changed = false;
    for (qsizetype i = 0; i < m_pieces.size(); ++i) {
        const library::PieceFolder last = m_pieces.at(i).folder;
        // A record known by path alone cannot be followed, since it has no identity to recognise
        // the folder by elsewhere.
        if (!last.identity())
            continue;
        // The one look at its place on every follow.
        const std::optional<library::PieceFolder::Identity> atPlace = foundation::fs::folderIdentity(last.path());
        if (library::PieceFolder::isSameFolder(last.identity(), atPlace)) {
            if (m_pieces.at(i).trashed) {
                // Taken out of the Trash by hand.
                m_pieces[i].trashed = false;
                changed = true;
            }
            continue;
        }
        // The key pairs home and place with a newline, so the same place looked for in another
        // Home is a separate entry.
        const QString key = home + u'\n' + last.path();
        const auto lost = m_lost.constFind(key);
        // Found nowhere before, with nothing new at its place since.
        if (lost != m_lost.cend() && *lost == atPlace)
            continue;
        // A cached miss whose place now holds a different folder skips the follow search and tries
        // only madeAgain, since that new folder may be the piece made again.
        if (lost == m_lost.cend()) {
            if (!look) {
                // No text is known here: only the folder's identity tells.
                // The Home's pieces are listed once for every folder looked
                // for.
                look = PostStore::lookInHome(home, [](const QString &) { return false; });
                // The wrapper memoises the listing: the first call lists the Home and later calls
                // return that list, so one scan walks the Home once however many folders are
                // missing.
                look->pieceFolders = [list = look->pieceFolders, listed = std::optional<QStringList>()]() mutable {
                    if (!listed)
                        listed = list();
                    return *listed;
                };
            }
            if (const std::optional<library::PieceFolder> now = PostStore::followPiece(last, *look)) {
                if (moveRecord(i, *now)) {
                    changed = true;
                    // Moved to the end: the one now at i has not been
                    // looked at.
                    --i;
                }
                continue;
            }
        }
        // A folder found neither by the follow nor made again falls through to the cache below.
        if (const std::optional<library::PieceFolder> again = madeAgain(i, home, titleOf)) {
            if (moveRecord(i, *again)) {
                changed = true;
                --i;
            }
            continue;
        }
        // Not looked for again in this Home until the record changes: a
        // trashed piece would cost a walk of the Home at every scan.
        m_lost.insert(key, atPlace);
    }
    // Only moves and cleared trashed marks are saved; cache entries live in memory only.
    if (changed)
        save();
    return changed;
}

QByteArray PieceRecord::encode(const QList<RecordedPiece> &pieces)
{
    QJsonArray array;
    for (const RecordedPiece &piece : pieces) {
        QJsonObject object = piece.folder.toJson();
        object.insert(u"sessions"_s, QJsonArray::fromStringList(piece.sessionIDs));
        object.insert(u"renamedFrom"_s, QJsonArray::fromStringList(piece.renamedFrom));
        // trashed is written only when true, and decode reads a missing key as false.
        if (piece.trashed)
            object.insert(u"trashed"_s, true);
        array.append(object);
    }
    return foundation::json::compact(QJsonObject{{u"pieces"_s, array}});
}

std::optional<QList<RecordedPiece>> PieceRecord::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> document = foundation::json::parseObject(json);
    if (!document || !document->value(u"pieces"_s).isArray())
        return std::nullopt;
    QList<RecordedPiece> pieces;
    for (const QJsonValue &item : document->value(u"pieces"_s).toArray()) {
        // One malformed entry rejects the whole record rather than being skipped.
        if (!item.isObject())
            return std::nullopt;
        const QJsonObject object = item.toObject();
        const std::optional<library::PieceFolder> folder = library::PieceFolder::fromJson(object);
        const std::optional<QStringList> sessions = strings(object.value(u"sessions"_s));
        const std::optional<QStringList> renamedFrom = strings(object.value(u"renamedFrom"_s));
        const QJsonValue trashed = object.value(u"trashed"_s);
        // trashed may be absent or a bool; any other type rejects the record.
        if (!folder || !sessions || !renamedFrom || !(trashed.isUndefined() || trashed.isBool()))
            return std::nullopt;
        pieces.append({*folder, *sessions, *renamedFrom, trashed.toBool()});
    }
    return pieces;
}

std::optional<QList<RecordedPiece>> PieceRecord::read(const std::optional<QString> &folder)
{
    try {
        // Unlike load, nothing is renamed or logged here: a FileError or bytes that do not decode
        // both give none.
        return decode(foundation::fs::readRegularFile(recordPath(folder)));
    } catch (const foundation::fs::FileError &) {
        return std::nullopt;
    }
}

QList<RecordedPiece> PieceRecord::load(const std::optional<QString> &folder)
{
    std::optional<QList<RecordedPiece>> pieces;
    // The check given to readOwnFile stores the decoded list and reports whether decoding
    // succeeded; each complaint is logged with the file name.
    foundation::fs::readOwnFile(
        recordPath(folder), u"session-pieces"_s,
        [&pieces](const QByteArray &bytes) { return (pieces = decode(bytes)).has_value(); },
        u"does not hold a record"_s, [](const QString &why) { qCWarning(recordLog).noquote() << fileName << why; });
    // A missing or rejected file gives an empty record.
    return pieces.value_or(QList<RecordedPiece>());
}

void PieceRecord::save(const QList<RecordedPiece> &pieces, const std::optional<QString> &folder)
{
    const QString path = recordPath(folder);
    try {
        // Failures are only logged, so the in-memory record stays ahead of the file until a later
        // save, which writes the whole list, succeeds.
        foundation::fs::makePath(QFileInfo(path).path());
        foundation::fs::atomicWrite(path, encode(pieces), foundation::fs::Privacy::Private);
    } catch (const foundation::Error &error) {
        qCWarning(recordLog).noquote() << fileName << "not saved:" << error.message();
    }
}

} // namespace review

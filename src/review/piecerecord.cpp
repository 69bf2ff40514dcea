#include "review/piecerecord.h"

#include "foundation/error.h"
#include "foundation/fs.h"
#include "foundation/json.h"
#include "foundation/paths.h"
#include "library/poststore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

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
    if (a.identity() && b.identity())
        return library::PieceFolder::isSameFolder(a.identity(), b.identity());
    return PostStore::samePlace(a.path(), b.path());
}

std::optional<library::PieceFolder> PieceRecord::pieceOf(const QString &sessionID) const
{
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
    for (auto it = pieces.crbegin(); it != pieces.crend(); ++it)
        for (const QString &left : it->renamedFrom)
            if (PostStore::samePlace(left, place))
                return it->folder;
    return std::nullopt;
}

void PieceRecord::add(const QString &sessionID, const library::PieceFolder &folder)
{
    m_lost.clear();
    for (RecordedPiece &piece : m_pieces)
        piece.sessionIDs.removeAll(sessionID);
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_pieces.size() && index < 0; ++i)
        if (samePiece(m_pieces.at(i).folder, folder))
            index = i;
    if (index < 0) {
        m_pieces.append({folder, {}, {}});
        index = m_pieces.size() - 1;
    } else if (folder.identity()) {
        m_pieces[index].folder = folder;
    }
    m_pieces[index].sessionIDs.append(sessionID);
    save();
}

bool PieceRecord::moveRecord(qsizetype index, const library::PieceFolder &to)
{
    RecordedPiece piece = m_pieces.at(index);
    const QString left = QDir::cleanPath(piece.folder.path());
    const library::PieceFolder now(QDir::cleanPath(to.path()), to.identity() ? to.identity() : piece.folder.identity());
    if (now == piece.folder)
        return false;
    if (!PostStore::samePlace(left, now.path())) {
        piece.renamedFrom.removeIf([&](const QString &place) {
            return PostStore::samePlace(place, left) || PostStore::samePlace(place, now.path());
        });
        piece.renamedFrom.append(left);
    }
    piece.folder = now;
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
    if (index < 0) {
        if (PostStore::samePlace(from.path(), to.path()))
            return;
        m_pieces.append({library::PieceFolder(QDir::cleanPath(from.path()), from.identity()), {}, {}});
        index = m_pieces.size() - 1;
    }
    if (moveRecord(index, to))
        save();
}

bool PieceRecord::followIn(const QString &home)
{
    std::optional<PostStore::FolderLook> look;
    bool changed = false;
    for (qsizetype i = 0; i < m_pieces.size(); ++i) {
        const library::PieceFolder last = m_pieces.at(i).folder;
        if (!last.identity() || m_lost.contains(home + u'\n' + last.path())
            || library::PieceFolder::isSameFolder(last.identity(), foundation::fs::folderIdentity(last.path())))
            continue;
        if (!look) {
            // No text is known here: only the folder's identity tells. The
            // Home's pieces are listed once for every folder looked for.
            look = PostStore::lookInHome(home, [](const QString &) { return false; });
            look->pieceFolders = [list = look->pieceFolders, listed = std::optional<QStringList>()]() mutable {
                if (!listed)
                    listed = list();
                return *listed;
            };
        }
        const std::optional<library::PieceFolder> now = PostStore::followPiece(last, *look);
        if (!now) {
            // Not looked for again in this Home until the record changes:
            // a trashed piece would cost a walk of the Home at every scan.
            m_lost.insert(home + u'\n' + last.path());
        } else if (moveRecord(i, *now)) {
            changed = true;
            // Moved to the end: the one now at i has not been looked at.
            --i;
        }
    }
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
        if (!item.isObject())
            return std::nullopt;
        const QJsonObject object = item.toObject();
        const std::optional<library::PieceFolder> folder = library::PieceFolder::fromJson(object);
        const std::optional<QStringList> sessions = strings(object.value(u"sessions"_s));
        const std::optional<QStringList> renamedFrom = strings(object.value(u"renamedFrom"_s));
        if (!folder || !sessions || !renamedFrom)
            return std::nullopt;
        pieces.append({*folder, *sessions, *renamedFrom});
    }
    return pieces;
}

std::optional<QList<RecordedPiece>> PieceRecord::read(const std::optional<QString> &folder)
{
    try {
        return decode(foundation::fs::readRegularFile(recordPath(folder)));
    } catch (const foundation::fs::FileError &) {
        return std::nullopt;
    }
}

QList<RecordedPiece> PieceRecord::load(const std::optional<QString> &folder)
{
    std::optional<QList<RecordedPiece>> pieces;
    foundation::fs::readOwnFile(
        recordPath(folder), u"session-pieces"_s,
        [&pieces](const QByteArray &bytes) { return (pieces = decode(bytes)).has_value(); },
        u"does not hold a record"_s, [](const QString &why) { qCWarning(recordLog).noquote() << fileName << why; });
    return pieces.value_or(QList<RecordedPiece>());
}

void PieceRecord::save(const QList<RecordedPiece> &pieces, const std::optional<QString> &folder)
{
    const QString path = recordPath(folder);
    try {
        foundation::fs::makePath(QFileInfo(path).path());
        foundation::fs::atomicWrite(path, encode(pieces), foundation::fs::Privacy::Private);
    } catch (const foundation::Error &error) {
        qCWarning(recordLog).noquote() << fileName << "not saved:" << error.message();
    }
}

} // namespace review

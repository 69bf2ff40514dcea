/*
 * Holds the chat sessions, newest first, loaded from sessions.json at construction and rewritten
 * whole on each prepend. decode checks every item strictly and rejects the whole file if any item
 * is malformed. encode writes the roster back compactly, reusing the number read for createdAt
 * while the date still matches. Lookups by piece consult the PieceRecord beside the roster, which
 * maps session ids to piece folders. followPieces lets that record move its folders using the
 * titles held here.
 */
#include "engine/mentorroster.h"

#include "engine/enginehost.h"
#include "engine/mentorsessionmodel.h"
#include "foundation/dates.h"
#include "foundation/fs.h"
#include "foundation/json.h"
#include "foundation/paths.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace engine {

using namespace Qt::StringLiterals;

namespace {

const QString kRosterFileName = u"sessions.json"_s;

// The file's own number while the date is the one it gave, so a roster
// written back stays byte for byte what another writer left.
double createdAtNumber(const SessionEntry &entry)
{
    // The stored number is reused only if converting it back gives the entry's date. A date set
    // since reading, or an entry never read from the file, gets a freshly computed number.
    if (entry.createdAtAsRead
        && foundation::dates::fromSecondsSinceReferenceDate(*entry.createdAtAsRead) == entry.createdAt)
        return *entry.createdAtAsRead;
    return foundation::dates::secondsSinceReferenceDate(entry.createdAt);
}

} // namespace

MentorRoster::MentorRoster(MentorSessionModel &model, std::optional<QString> directory)
    : m_model(model), m_directory(std::move(directory)), m_pieces(m_directory)
{
    // A missing or undecodable file leaves the roster empty.
    m_entries = load(m_directory);
}

std::optional<QString> MentorRoster::sessionID(const std::optional<QString> &pieceTitle) const
{
    if (!pieceTitle)
        return std::nullopt;
    // Entries are newest first, so the first match is the newest session with that title.
    for (const SessionEntry &entry : m_entries) {
        if (entry.pieceTitle == pieceTitle)
            return entry.sessionID;
    }
    return std::nullopt;
}

std::optional<QString> MentorRoster::sessionFor(const std::optional<library::PieceFolder> &place,
                                                const std::optional<QString> &title) const
{
    if (!place && !title)
        return std::nullopt;
    for (const SessionEntry &entry : m_entries) {
        const std::optional<library::PieceFolder> recorded = m_pieces.pieceOf(entry.sessionID);
        // An entry with a recorded folder matches only by folder, and one without a record only by
        // title. With only a title given, recorded entries never match.
        if (recorded ? place && review::PieceRecord::samePiece(*recorded, *place) : title && entry.pieceTitle == title)
            return entry.sessionID;
    }
    return std::nullopt;
}

bool MentorRoster::followPieces(const QString &home)
{
    return m_pieces.followIn(home, [this](const QString &sessionID) -> std::optional<QString> {
        for (const SessionEntry &entry : m_entries)
            if (entry.sessionID == sessionID)
                return entry.pieceTitle;
        return std::nullopt;
    });
}

void MentorRoster::setEntries(const QList<SessionEntry> &entries)
{
    // Equality ignores createdAtAsRead, so a list differing only in those numbers is not stored
    // and emits nothing.
    if (m_entries == entries)
        return;
    m_entries = entries;
    emit rosterChanged();
}

void MentorRoster::prepend(const SessionEntry &entry)
{
    QList<SessionEntry> entries = m_entries;
    entries.prepend(entry);
    setEntries(entries);
    // The save comes after the change. Because a failed save is only logged, the roster in memory
    // can hold entries the file lacks.
    save(m_entries, m_directory);
}

QString MentorRoster::defaultFolder()
{
    return foundation::paths::appDataDir();
}

QByteArray MentorRoster::encode(const QList<SessionEntry> &roster)
{
    QJsonArray array;
    for (const SessionEntry &entry : roster) {
        QJsonObject object{
            {u"sessionId"_s, entry.sessionID},
            {u"name"_s, entry.name},
            {u"createdAt"_s, createdAtNumber(entry)},
        };
        // The key is left out when there is no title; decode accepts it missing or null.
        if (entry.pieceTitle)
            object.insert(u"pieceTitle"_s, *entry.pieceTitle);
        array.append(object);
    }
    // "/" escaped, as the encoder of the files we share writes it.
    return foundation::json::withEscapedSlashes(foundation::json::compact(array));
}

std::optional<QList<SessionEntry>> MentorRoster::decode(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A parse error, or any top-level value other than an array, rejects the file.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<SessionEntry> roster;
    for (const QJsonValue &item : document.array()) {
        // One bad item rejects the whole roster rather than being skipped.
        if (!item.isObject())
            return std::nullopt;
        const QJsonObject object = item.toObject();
        const QJsonValue id = object.value(u"sessionId"_s);
        const QJsonValue name = object.value(u"name"_s);
        const QJsonValue created = object.value(u"createdAt"_s);
        const QJsonValue title = object.value(u"pieceTitle"_s);
        if (!id.isString() || !name.isString() || !created.isDouble())
            return std::nullopt;
        if (!title.isUndefined() && !title.isNull() && !title.isString())
            return std::nullopt;
        // The raw number is kept as createdAtAsRead so that encode can write it back unchanged.
        roster.append({id.toString(), name.toString(),
                       title.isString() ? std::optional<QString>(title.toString()) : std::nullopt,
                       foundation::dates::fromSecondsSinceReferenceDate(created.toDouble()), created.toDouble()});
    }
    return roster;
}

QList<SessionEntry> MentorRoster::load(const std::optional<QString> &folder)
{
    const QString path = QDir(folder.value_or(defaultFolder())).filePath(kRosterFileName);
    std::optional<QList<SessionEntry>> roster;
    // The callback reports whether decoding succeeded. On failure roster stays empty, so load
    // returns an empty list.
    foundation::fs::readOwnFile(
        path, u"sessions"_s, [&roster](const QByteArray &bytes) { return (roster = decode(bytes)).has_value(); },
        u"does not hold a roster"_s, [](const QString &why) { qCWarning(acpLog).noquote() << kRosterFileName << why; });
    return roster.value_or(QList<SessionEntry>());
}

void MentorRoster::save(const QList<SessionEntry> &roster, const std::optional<QString> &folder)
{
    const QString base = folder.value_or(defaultFolder());
    try {
        // The folder is created first. An error from either step is caught here, so callers get no
        // sign that the save failed.
        foundation::fs::makePath(base);
        foundation::fs::atomicWrite(QDir(base).filePath(kRosterFileName), encode(roster),
                                    foundation::fs::Privacy::Private);
    } catch (const foundation::Error &error) {
        qCWarning(acpLog).noquote() << "sessions.json not saved:" << error.message();
    }
}

} // namespace engine

#pragma once
// The mentor's roster of chat sessions and its file, sessions.json: the
// entries in order, newest first, and the folder they are kept in; beside
// it, the record of the piece folder each session was made on.

#include "library/piecefolder.h"
#include "review/piecerecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace engine {

class MentorSessionModel;

// One chat session of the roster.
struct SessionEntry {
    QString sessionID;
    QString name;
    std::optional<QString> pieceTitle;
    QDateTime createdAt;
    // The number the file held for createdAt, written back as it was while
    // createdAt is unchanged (a date keeps only milliseconds).
    std::optional<double> createdAtAsRead = std::nullopt;
    bool operator==(const SessionEntry &other) const
    {
        return sessionID == other.sessionID && name == other.name && pieceTitle == other.pieceTitle
               && createdAt == other.createdAt;
    }
};

class MentorRoster : public QObject {
    Q_OBJECT
public:
    // directory none: the application data folder. Reads the roster kept
    // there.
    MentorRoster(MentorSessionModel &model, std::optional<QString> directory);

    const QList<SessionEntry> &entries() const { return m_entries; }
    const std::optional<QString> &directory() const { return m_directory; }
    // The session id of the newest entry of that piece title (entries
    // recorded for a folder included).
    std::optional<QString> sessionID(const std::optional<QString> &pieceTitle) const;
    // The session id of the newest entry of the piece at place titled
    // title: an entry recorded for that folder, or one with no record that
    // carries the title. None without a piece.
    std::optional<QString> sessionFor(const std::optional<library::PieceFolder> &place,
                                      const std::optional<QString> &title) const;
    // Which piece folder each session was made on, kept beside the roster.
    review::PieceRecord &pieces() { return m_pieces; }
    const review::PieceRecord &pieces() const { return m_pieces; }
    // The record follows its folders in home (PieceRecord::followIn), each
    // session's title as this roster holds it. True when any moved.
    bool followPieces(const QString &home);

    // sessions.json in folder (none: the default folder), 0600 from its first
    // byte. Failures are logged and leave the file as it was.
    static void save(const QList<SessionEntry> &roster, const std::optional<QString> &folder);
    // The roster of folder; empty when missing or unreadable. A file that
    // exists but does not decode is renamed aside first, so it is never
    // overwritten.
    static QList<SessionEntry> load(const std::optional<QString> &folder);
    static QString defaultFolder();
    static QByteArray encode(const QList<SessionEntry> &roster);
    static std::optional<QList<SessionEntry>> decode(const QByteArray &json);

signals:
    void rosterChanged();

private:
    // New sessions and forks go first, from the turns.
    friend class MentorTurns;

    // Puts entry first and saves the file.
    void prepend(const SessionEntry &entry);
    // Notifies rosterChanged when the entries differ.
    void setEntries(const QList<SessionEntry> &entries);

    MentorSessionModel &m_model;
    std::optional<QString> m_directory;
    QList<SessionEntry> m_entries;
    review::PieceRecord m_pieces;
};

} // namespace engine

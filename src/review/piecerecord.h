#pragma once
// Which piece folder each mentor session was made on, kept beside the
// roster in a file of the application's own (session-pieces.json, 0600):
// the folder's place and identity, the sessions made for it, the places
// the application saw it renamed or moved away from, and whether the
// application moved it to the Trash. A title is not a piece: the column, a
// retitle and a research note ask this record which sessions a folder has,
// and the tool server asks it where a piece went when the engine names a
// place it left. sessions.json stays as it is.

#include "library/piecefolder.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace review {

struct RecordedPiece {
    library::PieceFolder folder{QString()};
    // The sessions made for it, oldest first.
    QStringList sessionIDs;
    // The places it left, oldest first; never its own place.
    QStringList renamedFrom;
    // The application moved it to the Trash: no folder made at its place
    // is taken for it.
    bool trashed = false;
    bool operator==(const RecordedPiece &) const = default;
};

class PieceRecord {
public:
    static inline const QString fileName = QStringLiteral("session-pieces.json");

    // directory none: the application data folder. Reads the record kept
    // there; one that cannot be read counts as none and is set aside.
    explicit PieceRecord(std::optional<QString> directory = std::nullopt);

    // The pieces, the one moved last at the end.
    const QList<RecordedPiece> &pieces() const { return m_pieces; }
    const std::optional<QString> &directory() const { return m_directory; }

    // The folder session was made for; none for a session with no record.
    std::optional<library::PieceFolder> pieceOf(const QString &sessionID) const;
    // The record of the piece at folder (samePiece); none when it has none.
    const RecordedPiece *recordOf(const library::PieceFolder &folder) const;
    // The folder that left place last, as recorded now; none when none did.
    std::optional<library::PieceFolder> renamedAwayFrom(const QString &place) const
    {
        return renamedAwayFrom(m_pieces, place);
    }
    static std::optional<library::PieceFolder> renamedAwayFrom(const QList<RecordedPiece> &pieces,
                                                               const QString &place);

    // sessionID was made for folder (a fork takes its source's): recorded
    // and saved.
    void add(const QString &sessionID, const library::PieceFolder &folder);
    // The piece folder from is at to now (a rename or move the application
    // made, or one the open piece's session followed): its record takes
    // to's place and identity and keeps from's place among those it left.
    // A folder with no record gets one with no session. Saved when anything
    // changed.
    void moved(const library::PieceFolder &from, const library::PieceFolder &to);
    // The piece folder at folder went to the Trash by the application's
    // own Move to Trash: marked and saved when it has a record.
    void trashed(const library::PieceFolder &folder);

    // The piece title a session carries in the roster; none when it carries
    // none or is not there.
    using SessionTitle = std::function<std::optional<QString>(const QString &sessionID)>;
    // Every recorded folder no longer at its place (one look at the place
    // each) is looked for in home by the one follow rule
    // (PostStore::followPiece) and moved where it is found. One found
    // nowhere is the piece folder now at its place, made again there (a
    // restore from a backup, a sync that deleted and made it again), when
    // that folder has no record of its own, its place is none another
    // recorded piece left, it carries the title every session of the
    // record carries (titleOf; without it nothing is taken), and the
    // application did not move the recorded one to the Trash. Else it stays
    // as it was: not looked for again until the record changes, and its
    // place looked into again only when another folder stands there. True
    // when any moved.
    bool followIn(const QString &home, const SessionTitle &titleOf = {});

    // Whether two places are one piece: the same folder where both know
    // which folder they are, else the same path.
    static bool samePiece(const library::PieceFolder &a, const library::PieceFolder &b);

    static QByteArray encode(const QList<RecordedPiece> &pieces);
    static std::optional<QList<RecordedPiece>> decode(const QByteArray &json);
    // The record of folder (none: the default folder); empty when missing,
    // and when unreadable, after renaming the file aside.
    static QList<RecordedPiece> load(const std::optional<QString> &folder);
    // The same without writing anything (the tool server): none when the
    // file is missing or unreadable.
    static std::optional<QList<RecordedPiece>> read(const std::optional<QString> &folder);
    // session-pieces.json in folder, atomically, 0600 from its first byte.
    // Failures are logged and leave the file as it was.
    static void save(const QList<RecordedPiece> &pieces, const std::optional<QString> &folder);

private:
    void save() const { save(m_pieces, m_directory); }
    // Moves the record at index to to; true when anything changed.
    bool moveRecord(qsizetype index, const library::PieceFolder &to);
    // The piece folder made again at the place of the record at index that
    // followIn takes for it; none when there is none it may take.
    std::optional<library::PieceFolder> madeAgain(qsizetype index, const QString &home,
                                                  const SessionTitle &titleOf) const;

    std::optional<QString> m_directory;
    QList<RecordedPiece> m_pieces;
    // The Home and place of each folder followIn found nowhere since the
    // record last changed, with the identity of the folder then at its
    // place (none: none was).
    QHash<QString, std::optional<library::PieceFolder::Identity>> m_lost;
};

} // namespace review

#pragma once
// Which piece a research note the mentor offered is kept in, and keeping it
// there. The note goes to the piece its session is about, and to another
// piece only when the writer says so. The engine names the piece by a path:
// inside the Home it is taken whole and checked as a card's piece path is;
// elsewhere only its folder name is left, which must name one readable
// piece. A path whose folder this application renamed away names the
// folder it renamed. For a session about a piece (its roster entry names a
// piece title), the path's piece takes the note when it carries that
// title, or when no piece does; a path that holds no piece gives it to the
// one piece of the title. Everything else is the writer's choice: two or
// more pieces of the title, or the path's piece (carrying another title
// now, or renamed away) beside the pieces of the title. A session about no
// piece keeps the path alone.
//
// A session recorded with the piece folder it was made on (PieceRecord)
// goes by that folder instead: the note goes there when the path names it,
// a place it left, or no piece; the writer chooses when the path names
// another piece, or when the folder is found nowhere (then among the
// pieces of the title).

#include "library/piecefolder.h"
#include "review/toolpayloads.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace review::ResearchNotes {

// The piece folder piecePath names in home, with the identity it has there
// now: a path inside home is taken whole and checked as a card's piece path
// is (FixCardStore::resolvePiece), and must be a piece of this Home; a path
// elsewhere leaves its piece folder's name, looked up with
// PostStore::findPieceFolder. Throws library::PostStore::ResearchNoteError:
// "piece not found: " and the path as given, or the look-up's refusal of a
// name two pieces share.
library::PieceFolder pieceFolder(const QString &piecePath, const QString &home);

// Where a note goes: its piece folder, or the folders the writer chooses
// between (two or more). Each is the place the decision was made on, with
// the identity it knew: the note is written there only while it is that
// folder.
struct Destination {
    // Why the writer is asked: two or more pieces carry the session's
    // title; the path's piece carries another title now; the path's piece
    // was renamed away by this application (first among the choices when it
    // is still found).
    // For a recorded session: the path names another piece than the
    // session's (pathAnother; pathRenamed when its piece left that place),
    // or the session's piece is found nowhere (pieceMissing).
    enum class Question { sharedTitle, pathRetitled, pathRenamed, pathAnother, pieceMissing };
    std::optional<library::PieceFolder> folder;
    QList<library::PieceFolder> choices;
    Question question = Question::sharedTitle;
};

// A piece folder this application renamed: the place it had, and the
// folder it went to (with its identity).
struct RenamedFolder {
    QString from;
    library::PieceFolder to;
    bool operator==(const RenamedFolder &) const = default;
};

// What the destination of a session's note is decided on. titled: none for
// a session about no piece; else every readable piece folder of home whose
// title is the session's piece title (as listed, with their identities).
// renamed: the folders this application renamed, oldest first.
struct SessionPieces {
    std::optional<QList<library::PieceFolder>> titled;
    QList<RenamedFolder> renamed;
    // The piece folder a recorded session was made on: where it is now
    // (none: found nowhere), and the places it left.
    struct Recorded {
        std::optional<library::PieceFolder> now;
        QStringList left;
    };
    std::optional<Recorded> recorded;

    SessionPieces(std::nullopt_t = std::nullopt) {}
    SessionPieces(std::optional<QList<library::PieceFolder>> titledPieces, QList<RenamedFolder> renamedFolders = {})
        : titled(std::move(titledPieces)), renamed(std::move(renamedFolders))
    {}
    SessionPieces(QList<library::PieceFolder> titledPieces)
        : SessionPieces(std::optional<QList<library::PieceFolder>>(std::move(titledPieces)))
    {}
};

// The path's piece is the folder pieceFolder finds, else the one renamed
// from the path's place (where it is now, known by its identity). A piece
// of the session's title at the path's place goes (that one, as listed);
// with no piece of the title, the path's piece; with the path holding no
// piece, the one piece of the title (unless the path was renamed away);
// else the choices, the path's piece first. Throws as pieceFolder does
// when nothing is left to choose.
Destination destination(const QString &piecePath, const QString &home, const SessionPieces &sessionPieces);

// Writes the note into its piece's research/ folder and answers the file's
// name; a note that piece keeps already is not written again, and that
// file's name is the answer. chosen: the writer's choice when the
// destination is a choice (ignored otherwise; one not at the place of a
// choice chooses nothing). The folder decided on (a place known without
// its identity: as it is in the Home now) takes the note only while it is
// that folder: another folder at its place now is "piece not found". Throws
// as destination and PostStore::writeResearchNoteIn do, and
// ResearchNoteError when a choice is to be made.
QString keep(const ResearchCandidate &note, const QString &home, const SessionPieces &sessionPieces,
             const std::optional<library::PieceFolder> &chosen = std::nullopt,
             const QDateTime &now = QDateTime::currentDateTime());

// The name of the file in the note's piece that keeps this very note (among
// the choices, the first that does); none when there is none or no piece is
// found. Never throws.
std::optional<QString> keptName(const ResearchCandidate &note, const QString &home, const SessionPieces &sessionPieces);

} // namespace review::ResearchNotes

#pragma once
// Which piece a research note the mentor offered is kept in, and keeping it
// there. The note goes to the piece its session is about. The engine names
// the piece by a path: inside the Home it is taken whole and checked as a
// card's piece path is; elsewhere only its folder name is left, which must
// name one readable piece. For a session about a piece (its roster entry
// names a piece title), that folder takes the note only when it is a piece
// of that title; else the one piece of the Home with the title does, and
// when two or more carry it the writer chooses. A session about no piece
// keeps the path alone.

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
    std::optional<library::PieceFolder> folder;
    QList<library::PieceFolder> choices;
};

// sessionPieces: none for a session about no piece; else every readable
// piece folder of home whose title is the session's piece title (as listed,
// with their identities). The folder pieceFolder finds goes when it is at
// the place of one of them (that one, as listed); else the one of them; two
// or more are the choices. None of them (the piece was retitled since): the
// folder pieceFolder finds. Throws as pieceFolder does.
using SessionPieces = std::optional<QList<library::PieceFolder>>;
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

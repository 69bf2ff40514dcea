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

#include "review/toolpayloads.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace review::ResearchNotes {

// The piece folder piecePath names in home: a path inside home is taken
// whole and checked as a card's piece path is (FixCardStore::resolvePiece),
// and must be a piece of this Home; a path elsewhere leaves its piece
// folder's name, looked up with PostStore::findPieceFolder. Throws
// library::PostStore::ResearchNoteError: "piece not found: " and the path as
// given, or the look-up's refusal of a name two pieces share.
QString pieceFolder(const QString &piecePath, const QString &home);

// Where a note goes: its piece folder, or the folders the writer chooses
// between (two or more).
struct Destination {
    std::optional<QString> folder;
    QStringList choices;
};

// sessionPieces: none for a session about no piece; else every readable
// piece folder of home whose title is the session's piece title. The folder
// pieceFolder finds goes when it is one of them; else the one of them; two
// or more are the choices. None of them (the piece was retitled since): the
// folder pieceFolder finds. Throws as pieceFolder does.
Destination destination(const QString &piecePath, const QString &home, const std::optional<QStringList> &sessionPieces);

// Writes the note into its piece's research/ folder and answers the file's
// name; a note that piece keeps already is not written again, and that
// file's name is the answer. chosen: the writer's choice when the
// destination is a choice (ignored otherwise; one not among the choices
// chooses nothing). Throws as destination and PostStore::writeResearchNoteIn
// do, and ResearchNoteError when a choice is to be made.
QString keep(const ResearchCandidate &note, const QString &home, const std::optional<QStringList> &sessionPieces,
             const std::optional<QString> &chosen = std::nullopt, const QDateTime &now = QDateTime::currentDateTime());

// The name of the file in the note's piece that keeps this very note (among
// the choices, the first that does); none when there is none or no piece is
// found. Never throws.
std::optional<QString> keptName(const ResearchCandidate &note, const QString &home,
                                const std::optional<QStringList> &sessionPieces);

} // namespace review::ResearchNotes

#pragma once
// Which piece a research note the mentor offered is kept in, and keeping it
// there. The engine names the piece by a path; the note goes to the folder
// that path names in the Home when it names one, to the open piece's folder
// when the note belongs to the session that piece follows (the piece was
// renamed or moved since the engine saw it), and is refused otherwise. Only a
// path outside the Home is reduced to its folder name, which must then name
// one readable piece.

#include "review/toolpayloads.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace review::ResearchNotes {

// The piece folder the note offered for piecePath goes to in home. A path
// inside home is taken whole and checked as a card's piece path is
// (FixCardStore::resolvePiece), and must be a piece of this Home; when it
// names none, sessionFolder (the open piece's folder, given only for a note
// of the session that piece follows) takes the note. A path elsewhere leaves
// its piece folder's name, looked up with PostStore::findPieceFolder.
// Throws library::PostStore::ResearchNoteError: "piece not found: " and the
// path as given, or the look-up's refusal of a name two pieces share.
QString pieceFolder(const QString &piecePath, const QString &home, const std::optional<QString> &sessionFolder);

// Writes the note into its piece's research/ folder and answers the file's
// name; a note that piece keeps already is not written again, and that
// file's name is the answer. Throws as pieceFolder and
// PostStore::writeResearchNoteIn do.
QString keep(const ResearchCandidate &note, const QString &home, const std::optional<QString> &sessionFolder,
             const QDateTime &now = QDateTime::currentDateTime());

// The name of the file in the note's piece that keeps this very note; none
// when there is none or the piece is not found. Never throws.
std::optional<QString> keptName(const ResearchCandidate &note, const QString &home,
                                const std::optional<QString> &sessionFolder);

} // namespace review::ResearchNotes

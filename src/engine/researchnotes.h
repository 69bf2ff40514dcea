#pragma once
// The research notes already kept in a piece. A resumed or relaunched
// session offers its notes afresh; one the piece already holds is kept, not
// written again.

#include "review/toolpayloads.h"

#include <QString>
#include <optional>

namespace engine::ResearchNotes {

// The name of the note in the piece's research/ folder that keeps
// candidate: the one with its source and its title. None when the piece
// holds none (or is not in home). Reads only; never throws.
std::optional<QString> keptFileName(const review::ResearchCandidate &candidate, const QString &home);

} // namespace engine::ResearchNotes

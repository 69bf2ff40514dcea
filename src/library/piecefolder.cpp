#include "library/piecefolder.h"

#include "foundation/fs.h"

namespace library {

bool PieceFolder::hasResearch() const
{
    return foundation::fs::existsNoFollow(researchFolder());
}

} // namespace library

/*
 * Compares summaries field by field, the folder identity included.
 */
#include "library/post.h"

namespace library {

bool Post::FirstDraftStats::operator==(const FirstDraftStats &other) const
{
    return captured == other.captured && stats == other.stats;
}

// Two summaries alike in every text but read from different folders differ, because folderIdentity
// is compared too.
bool Post::operator==(const Post &other) const
{
    return id == other.id && title == other.title && passState == other.passState && origin == other.origin
           && type == other.type && project == other.project && isArchived == other.isArchived
           && micropubURL == other.micropubURL && firstDraftStats == other.firstDraftStats
           && folderIdentity == other.folderIdentity;
}

} // namespace library

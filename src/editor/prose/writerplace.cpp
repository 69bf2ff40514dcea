/*
 * Moves the writer's selection into a new text by following both its ends through a diff from the
 * old text, reusing a matching diff when given one.
 */
#include "editor/prose/writerplace.h"

#include "foundation/textdiff.h"

namespace editor {

WriterPlace::Selection WriterPlace::in(const QString &next, const std::optional<foundation::text::Change> &edit,
                                       const foundation::text::TextDiff *made) const
{
    // The given diff is reused only when it runs from exactly this text to next.
    if (made && made->before() == text && made->after() == next)
        return in(*made);
    const foundation::text::TextDiff diff(text, next, edit);
    return in(diff);
}

WriterPlace::Selection WriterPlace::in(const foundation::text::TextDiff &diff) const
{
    const foundation::text::TextDiff::Ends ends = diff.follow({selection.anchor, selection.position});
    return {ends.anchor, ends.position};
}

} // namespace editor

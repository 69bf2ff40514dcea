#include "editor/prose/writerplace.h"

#include "foundation/textdiff.h"

namespace editor {

WriterPlace::Selection WriterPlace::in(const QString &next, const std::optional<foundation::text::Change> &edit) const
{
    const foundation::text::TextDiff diff(text, next, edit);
    return {diff.follow(selection.anchor), diff.follow(selection.position)};
}

} // namespace editor

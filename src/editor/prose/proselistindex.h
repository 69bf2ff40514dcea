#pragma once
// The fold hints of a prose document read from its blocks: each block keeps
// its lines as the list scan sees them (the highlighter puts them there, with
// the fence state before the block), so the hint of one item costs a walk
// over that item's lines, never a scan of the whole text. The results are
// those of ProseList::parentHints over the document's text.

#include "editor/prose/proselist.h"

#include <optional>

class QTextDocument;

namespace editor::ProseListIndex {

using ProseList::ParentHint;
using Range = foundation::text::Range;

// Whether the document's blocks carry their lines (a highlighter has styled
// it); otherwise the whole text is the only way.
bool indexed(const QTextDocument &document);

// The hint of the list item whose line starts at lineStart: none when no
// item line starts there or the item has no nested lines.
std::optional<ParentHint> hintAt(const QTextDocument &document, qsizetype lineStart);

// The fold scope of that hint alone (what keeping a fold in step needs).
std::optional<Range> scopeAt(const QTextDocument &document, qsizetype lineStart);

// The hints of the items whose line starts in [from, to], in text order.
QList<ParentHint> hintsIn(const QTextDocument &document, qsizetype from, qsizetype to);

} // namespace editor::ProseListIndex

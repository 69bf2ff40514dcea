/*
 * Holds the outline editor's working state: the parsed tree and preamble of a piece's outline,
 * folds, zoom stack, focus, selection anchor, pending caret and drag. It turns the view's keys,
 * clicks and drags into tree edits. Text comes in through reloadFromSession or loadDraft, which
 * parse it into m_preamble and m_nodes; each edit that changes the tree then calls commit, which
 * writes the whole outline back through m_sink. A text whose parse would lose lines is held: the
 * tree stays empty and commit writes nothing until a later load. Positions come from visibleRows,
 * so folds and zoom decide what focus, selection and drops can reach.
 */
#include "outlineeditorstate.h"

#include "foundation/text.h"

#include <algorithm>

namespace editor::outline {

namespace text = foundation::text;
using Kind = StructureOp::Kind;

namespace {

// Extra space above a row that opens a top-level group or steps back out of a deeper one; see
// rowGaps.
constexpr qreal kRowGap = 10;

// Position of id among rows, or -1 when it is not listed, for example folded away or outside the
// zoom.
qsizetype rowIndex(const QList<OutlinePresenter::Row> &rows, const QUuid &id)
{
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const auto &row) { return row.id == id; });
    return it == rows.end() ? -1 : it - rows.begin();
}

} // namespace

// --- Loading and write-back ----------------------------------------------------

OutlineEditorState::LoadResult OutlineEditorState::reloadFromSession(qint64 generation, const QString &text,
                                                                     bool lossChosen)
{
    // The same generation means the session's text is the one already taken in, so focus, folds
    // and zoom stay as they are.
    if (generation == m_loadedGeneration)
        return LoadResult::unchanged;
    // The text the piece was opened with, where the writer was asked and
    // chose the outline: taken as chosen.
    const bool asOpened = lossChosen && m_loadedGeneration < 0 && generation == 0;
    // Recorded before takeIn, so a held load also counts as seen and the same generation is not
    // parsed again.
    m_loadedGeneration = generation;
    return takeIn(text, asOpened);
}

OutlineEditorState::LoadResult OutlineEditorState::loadDraft(const QString &text)
{
    // Only before any session text was taken in; a draft counts as generation 0, so a later
    // reloadFromSession(0, …) returns unchanged.
    if (m_loadedGeneration >= 0)
        return LoadResult::unchanged;
    m_loadedGeneration = 0;
    return takeIn(text, false);
}

OutlineEditorState::LoadResult OutlineEditorState::takeIn(const QString &outline, bool acceptLoss)
{
    // Writing back a tree that lost lines would delete them from the file.
    m_held = !acceptLoss && OutlineNode::wouldDropLines(outline);
    // While held nothing is shown and commit writes nothing, until a load that keeps every line,
    // or accepts the loss, comes in.
    if (m_held) {
        m_preamble.clear();
        m_nodes.clear();
    } else {
        OutlineNode::ParsedOutline parsed = OutlineNode::parseOutline(outline);
        m_preamble = std::move(parsed.preamble);
        m_nodes = OutlineNode::buildTree(parsed.bullets);
    }
    // Folds, zoom, selection and caret all name nodes of the old tree, so each load starts them
    // afresh, with focus on the first top-level node or none for an empty tree.
    m_folded.clear();
    m_focusedID = m_nodes.isEmpty() ? std::nullopt : std::optional(m_nodes.first().id);
    m_selectionAnchor.reset();
    m_pendingCaret.reset();
    m_zoomStack.clear();
    return m_held ? LoadResult::held : LoadResult::loaded;
}

QString OutlineEditorState::outlineText() const
{
    return OutlineNode::outlineText(m_preamble, m_nodes);
}

void OutlineEditorState::commit()
{
    // No write while held, so a tree that could not keep every line never replaces the file's
    // text.
    if (m_held || !m_sink)
        return;
    m_sink(outlineText());
}

std::optional<QString> OutlineEditorState::outlineTitle() const
{
    // Only the first non-blank preamble line is tried: its leading '#' run is cut and spaces
    // trimmed, so '## My Piece ' gives 'My Piece' and a line of hashes alone gives none.
    for (const QString &line : m_preamble) {
        if (text::trimSpaces(line).isEmpty())
            continue;
        qsizetype hashes = 0;
        while (hashes < line.size() && line.at(hashes) == u'#')
            ++hashes;
        const QString title = text::trimSpaces(line.mid(hashes));
        return title.isEmpty() ? std::nullopt : std::optional(title);
    }
    return std::nullopt;
}

namespace {

// Every node in the order of the outline's lines, with its depth.
void linesOf(const Nodes &nodes, int depth, QList<std::pair<const OutlineNode *, int>> &lines)
{
    for (const OutlineNode &node : nodes) {
        lines.append({&node, depth});
        linesOf(node.children, depth + 1, lines);
    }
}

} // namespace

std::optional<qsizetype> OutlineEditorState::textOffset(const QUuid &id) const
{
    // Preamble lines count with their newlines; each node line then takes two characters per depth
    // level and two before the text. With preamble '# T' (4) and top node 'ab', the text starts at
    // 4+0+2 = 6, the next line at 6+2+1 = 9, and a child there at 9+2+2 = 13.
    qsizetype start = 0;
    for (const QString &line : m_preamble)
        start += line.size() + 1;
    QList<std::pair<const OutlineNode *, int>> lines;
    linesOf(m_nodes, 0, lines);
    for (const auto &[node, depth] : lines) {
        const qsizetype textStart = start + 2 * qsizetype(depth) + 2;
        if (node->id == id)
            return textStart;
        start = textStart + node->text.size() + 1;
    }
    return std::nullopt;
}

std::optional<OutlineEditorState::Spot> OutlineEditorState::spotAt(qsizetype offset) const
{
    QList<std::pair<const OutlineNode *, int>> lines;
    linesOf(m_nodes, 0, lines);
    if (lines.isEmpty())
        return std::nullopt;
    qsizetype start = 0;
    for (const QString &line : m_preamble)
        start += line.size() + 1;
    // An offset inside the preamble lands at the start of the first node.
    if (offset < start)
        return Spot{lines.first().first->id, 0};
    for (const auto &[node, depth] : lines) {
        const qsizetype textStart = start + 2 * qsizetype(depth) + 2;
        const qsizetype end = textStart + node->text.size();
        // An offset up to and including the end of a node's text belongs to it; one in the next
        // line's indent clamps to column 0 there, and anything past the last line to the end of
        // the last node.
        if (offset <= end || node == lines.last().first)
            return Spot{node->id, std::clamp<qsizetype>(offset - textStart, 0, node->text.size())};
        start = end + 1;
    }
    return std::nullopt;
}

// --- State -----------------------------------------------------------------------

std::optional<QUuid> OutlineEditorState::zoomRoot() const
{
    return m_zoomStack.isEmpty() ? std::nullopt : std::optional(m_zoomStack.last());
}

QList<OutlineEditorState::Row> OutlineEditorState::visibleRows() const
{
    return OutlinePresenter::rows(m_nodes, m_folded, zoomRoot());
}

// --- Selection and focus -------------------------------------------------------------

std::optional<QList<QUuid>> OutlineEditorState::selectionRange(const QUuid &a, const QUuid &b) const
{
    // Inclusive run of visible rows between a and b in either order; none when either is not
    // visible.
    const QList<Row> rows = visibleRows();
    const qsizetype ia = rowIndex(rows, a);
    const qsizetype ib = rowIndex(rows, b);
    if (ia < 0 || ib < 0)
        return std::nullopt;
    QList<QUuid> ids;
    for (qsizetype i = std::min(ia, ib); i <= std::max(ia, ib); ++i)
        ids.append(rows.at(i).id);
    return ids;
}

std::optional<QList<QUuid>> OutlineEditorState::currentSelection() const
{
    if (!m_selectionAnchor)
        return std::nullopt;
    // With no focus the selection is the anchor's row alone.
    return selectionRange(*m_selectionAnchor, m_focusedID.value_or(*m_selectionAnchor));
}

bool OutlineEditorState::isSelected(const QUuid &id) const
{
    const std::optional<QList<QUuid>> selection = currentSelection();
    return selection && selection->contains(id);
}

void OutlineEditorState::focusRow(const QUuid &id)
{
    // Refocusing the focused row keeps its selection and pending caret; moving elsewhere drops
    // both.
    if (m_focusedID == id)
        return;
    m_focusedID = id;
    m_selectionAnchor.reset();
    m_pendingCaret.reset();
}

void OutlineEditorState::focusRowAt(const QUuid &id, qsizetype caretGraphemes)
{
    focusRow(id);
    // Set after focusRow, so the caret is placed even when the row was already focused.
    m_pendingCaret = caretGraphemes;
}

void OutlineEditorState::extendSelection(const QUuid &id)
{
    // The first extension fixes the anchor at the row focused before it, so later extensions grow
    // the run from there.
    if (!m_selectionAnchor)
        m_selectionAnchor = m_focusedID.value_or(id);
    if (m_selectionAnchor == id && m_focusedID == id)
        return;
    m_focusedID = id;
    m_pendingCaret.reset();
}

void OutlineEditorState::moveFocus(int direction, bool dropAnchor)
{
    if (!m_focusedID)
        return;
    const QList<Row> rows = visibleRows();
    const qsizetype index = rowIndex(rows, *m_focusedID);
    if (index < 0)
        return;
    const qsizetype target = index + direction;
    // Focus stops at the first and last visible rows instead of wrapping.
    if (target < 0 || target >= rows.size())
        return;
    m_focusedID = rows.at(target).id;
    if (dropAnchor)
        m_selectionAnchor.reset();
    m_pendingCaret.reset();
}

void OutlineEditorState::editRowText(const QUuid &id, const QString &text)
{
    // Editing a row's text ends any selection, and each edit is written back at once.
    m_selectionAnchor.reset();
    OutlinePresenter::setText(id, text, m_nodes);
    commit();
}

qsizetype OutlineEditorState::childCount(const QUuid &id) const
{
    const std::optional<IndexPath> found = OutlinePresenter::path(id, m_nodes);
    const std::optional<OutlineNode> node = found ? OutlinePresenter::node(*found, m_nodes) : std::nullopt;
    // 0 for a row no longer in the tree.
    return node ? node->children.size() : 0;
}

// --- Structure operations ----------------------------------------------------------

void OutlineEditorState::handleStructure(const StructureOp &op)
{
    // Deselect is handled before the focus check, so it works with nothing focused.
    if (op.kind == Kind::deselect) {
        deselectOrZoomOut();
        return;
    }
    if (!m_focusedID)
        return;
    const QUuid focused = *m_focusedID;
    switch (op.kind) {
    case Kind::enter: applyRowOp(op); break;
    case Kind::hop: moveFocus(op.direction(), true); break;
    case Kind::extend:
        // The anchor is fixed at the current row before focus moves, so the run covers both rows.
        extendSelection(focused);
        moveFocus(op.direction(), false);
        break;
    case Kind::indent:
    case Kind::outdent:
    case Kind::moveUp:
    case Kind::moveDown:
        // A run of two or more selected rows moves as one; otherwise only the focused row does.
        if (!applySelectionOp(op, focused))
            applyRowOp(op);
        break;
    case Kind::fold:
        // Only a row with children is marked folded; folding a leaf does nothing.
        if (childCount(focused) >= 1)
            m_folded.insert(focused);
        break;
    case Kind::unfold: m_folded.remove(focused); break;
    case Kind::deselect: break;
    }
}

bool OutlineEditorState::applySelectionOp(const StructureOp &op, const QUuid &focused)
{
    if (!m_selectionAnchor)
        return false;
    const std::optional<QList<QUuid>> selection = selectionRange(*m_selectionAnchor, focused);
    if (!selection || selection->size() < 2)
        return false;
    if (op.kind != Kind::indent && op.kind != Kind::outdent && op.kind != Kind::moveUp && op.kind != Kind::moveDown)
        return false;
    // Returns true once two or more rows are selected even if nothing changed, so the caller does
    // not then move the focused row alone; commit runs only on a change.
    if (OutlinePresenter::applyToSelection(op, *selection, m_nodes))
        commit();
    return true;
}

void OutlineEditorState::applyRowOp(const StructureOp &op)
{
    if (!m_focusedID)
        return;
    const std::optional<IndexPath> found = OutlinePresenter::path(*m_focusedID, m_nodes);
    if (!found)
        return;
    std::optional<IndexPath> moved;
    switch (op.kind) {
    case Kind::indent: moved = OutlineNode::indent(m_nodes, *found); break;
    case Kind::outdent: moved = OutlineNode::outdent(m_nodes, *found); break;
    case Kind::moveUp: moved = OutlineNode::moveNode(m_nodes, *found, OutlineNode::Direction::Up); break;
    case Kind::moveDown: moved = OutlineNode::moveNode(m_nodes, *found, OutlineNode::Direction::Down); break;
    // Enter returns here because splitFocusedRow writes back and moves focus itself.
    case Kind::enter: splitFocusedRow(op.caretGraphemes(), *found); return;
    default: return;
    }
    // An indent or move the tree refused writes nothing back.
    if (moved)
        commit();
}

OutlineEditorState::Split OutlineEditorState::splitFocusedRow(qsizetype caretGraphemes, const IndexPath &path)
{
    const OutlineNode::SplitResult result = OutlineNode::splitNode(m_nodes, path, caretGraphemes);
    switch (result.outcome) {
    case OutlineNode::SplitOutcome::NothingDone: return {};
    // A split that outdented the row keeps focus where it is and writes back only when the row got
    // a new path.
    case OutlineNode::SplitOutcome::Outdented:
        if (!result.path)
            return {};
        commit();
        return {true, std::nullopt};
    case OutlineNode::SplitOutcome::NewNode: break;
    }
    // A new node takes focus with its caret at the start.
    const QUuid newID = OutlineNode::nodeAt(m_nodes, *result.path)->id;
    m_focusedID = newID;
    m_pendingCaret = 0;
    commit();
    return {true, newID};
}

bool OutlineEditorState::deselectOrZoomOut()
{
    // The selection is dropped first and a zoom level left only when none is set; false when
    // neither applies.
    if (m_selectionAnchor) {
        m_selectionAnchor.reset();
        return true;
    }
    if (!m_zoomStack.isEmpty()) {
        zoomOut();
        return true;
    }
    return false;
}

// --- Zoom and folds ------------------------------------------------------------------

void OutlineEditorState::zoomIn(const QUuid &id)
{
    // Zooming into the current root again pushes nothing.
    if (!m_zoomStack.isEmpty() && m_zoomStack.last() == id)
        return;
    m_zoomStack.append(id);
    reconcileWithVisibleRows();
}

void OutlineEditorState::zoomOut()
{
    if (m_zoomStack.isEmpty())
        return;
    m_zoomStack.removeLast();
    reconcileWithVisibleRows();
}

void OutlineEditorState::zoomToTop()
{
    if (m_zoomStack.isEmpty())
        return;
    m_zoomStack.clear();
    reconcileWithVisibleRows();
}

void OutlineEditorState::zoomToLevel(qsizetype level)
{
    if (level < 0)
        return;
    // Keeps level+1 entries: from [A, B, C], level 1 leaves [A, B] and level 0 leaves [A]; a level
    // past the top keeps the whole stack.
    m_zoomStack = m_zoomStack.first(std::min(level + 1, m_zoomStack.size()));
    reconcileWithVisibleRows();
}

void OutlineEditorState::reconcileWithVisibleRows()
{
    const QList<Row> rows = visibleRows();
    auto visible = [&](const QUuid &id) { return rowIndex(rows, id) >= 0; };
    // The anchor is judged before the focus moves.
    if (m_selectionAnchor && (!visible(*m_selectionAnchor) || !visible(m_focusedID.value_or(*m_selectionAnchor))))
        m_selectionAnchor.reset();
    // A focus hidden by the zoom moves to the first visible row, or none when no row is visible;
    // the anchor was already dropped since its run would reach a hidden row.
    if (m_focusedID && !visible(*m_focusedID)) {
        m_focusedID = rows.isEmpty() ? std::nullopt : std::optional(rows.first().id);
        m_pendingCaret.reset();
    }
}

QString OutlineEditorState::crumbTitle(qsizetype level) const
{
    // '?' covers a level past the stack and a node no longer in the tree.
    if (level < 0 || level >= m_zoomStack.size())
        return QStringLiteral("?");
    const std::optional<IndexPath> found = OutlinePresenter::path(m_zoomStack.at(level), m_nodes);
    const std::optional<OutlineNode> node = found ? OutlinePresenter::node(*found, m_nodes) : std::nullopt;
    if (!node)
        return QStringLiteral("?");
    const QString &title = node->text;
    if (title.isEmpty())
        return QStringLiteral("(empty)");
    // Titles over 26 graphemes show 25 and an ellipsis: a 30-grapheme title becomes its first 25
    // plus '…', 26 in all.
    if (text::graphemeCount(title) > 26)
        return text::graphemePrefix(title, 25) + QStringLiteral("…");
    return title;
}

void OutlineEditorState::toggleFold(const QUuid &id)
{
    // remove reports whether the row was folded, so one call flips it either way.
    if (!m_folded.remove(id))
        m_folded.insert(id);
}

void OutlineEditorState::setHover(const QUuid &id, bool entered)
{
    // A leave clears the hover only for the row hovered, so a late leave of the previous row keeps
    // the one entered after it.
    if (entered)
        m_hoverID = id;
    else if (m_hoverID == id)
        m_hoverID.reset();
}

QHash<QUuid, qreal> OutlineEditorState::rowGaps(const QList<Row> &rows)
{
    QHash<QUuid, qreal> gaps;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        // For depths 0 (with children), 1, 2, 0 the first and last rows get a gap: one opens a
        // group, the other is shallower than the row before.
        if ((row.depth == 0 && row.childCount >= 1) || (i > 0 && row.depth < rows.at(i - 1).depth))
            gaps.insert(row.id, kRowGap);
    }
    return gaps;
}

// --- Drag and drop -----------------------------------------------------------------

QList<QUuid> OutlineEditorState::dragPayload(const QUuid &id) const
{
    const std::optional<QList<QUuid>> selection = currentSelection();
    // Dragging a selected row drags the selection's topmost nodes; any other row drags alone.
    if (selection && selection->contains(id))
        return OutlinePresenter::topmostSelected(m_nodes, QSet<QUuid>(selection->begin(), selection->end()));
    return {id};
}

void OutlineEditorState::beginDrag(const QList<QUuid> &ids)
{
    // A drag starts with no target and not droppable until dragMoved finds one.
    m_drag = DragInfo{ids, std::nullopt, false};
}

QList<OutlinePresenter::FramedRow> OutlineEditorState::framedRows(const RowFrames &frames) const
{
    QList<OutlinePresenter::FramedRow> framed;
    // Rows the view gave no frame for are left out, so drop targets come only from framed rows.
    for (const Row &row : visibleRows()) {
        const auto it = frames.constFind(row.id);
        if (it != frames.constEnd())
            framed.append({row, *it});
    }
    return framed;
}

void OutlineEditorState::dragMoved(const QPointF &point, const RowFrames &frames)
{
    if (!m_drag)
        return;
    m_drag->target = OutlinePresenter::dropTarget(framedRows(frames), point);
    // Feedback only: validity is judged against the tree as it is now, and nothing moves until
    // dragEnded.
    m_drag->valid = m_drag->target && OutlinePresenter::canDrop(m_drag->moving, *m_drag->target, m_nodes);
}

bool OutlineEditorState::dragEnded(const std::optional<QPointF> &point, const std::optional<RowFrames> &frames)
{
    // Cleared first, so every end, whether dropped, failed or cancelled, leaves no drag behind.
    const std::optional<DragInfo> kept = std::exchange(m_drag, std::nullopt);
    if (!point || !kept || !frames)
        return false;
    // The drop finds its target afresh; the feedback's may be stale.
    const std::optional<OutlinePresenter::DropTarget> target =
        OutlinePresenter::dropTarget(framedRows(*frames), *point);
    if (!target || !OutlinePresenter::moveNodes(*target, kept->moving, m_nodes))
        return false;
    // After a drop the moved rows are selected from first to last, with focus on the last, and the
    // new tree is written back.
    m_selectionAnchor = kept->moving.first();
    m_focusedID = kept->moving.last();
    m_pendingCaret.reset();
    commit();
    return true;
}

} // namespace editor::outline

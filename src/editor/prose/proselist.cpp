/*
 * Works out list structure and list edits from a prose text held as one string. scanLines
 * classifies every line once, carrying the fence state from line to line. itemBlock grows an item
 * over its deeper lines and its lazy body lines, and foldOf, parentHints and listContext turn that
 * block into ranges. indent, outdent and moveItem each take a ListContext that listContext built
 * from the same text, rescan that text, and return one Edit: a range, its replacement and a new
 * caret. Nothing is kept between calls, and a context's offsets refer to the text it was made
 * from.
 */
#include "editor/prose/proselist.h"

#include "editor/prose/prosepresenter.h"
#include "foundation/text.h"

#include <algorithm>

namespace editor::ProseList {

namespace {

using foundation::text::isLineEnd;

namespace Presenter = editor::ProsePresenter;

// A tab is two columns and a space one; every indent, step and column in this file uses this unit.
int widthOf(QChar c)
{
    return c == u'\t' ? 2 : 1;
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The binary search needs lines in ascending start order, as scanLines makes them. Only an exact
// line start matches; an offset inside a line gives -1.
int lineIndexAt(const QList<Line> &lines, qsizetype start)
{
    const auto it = std::lower_bound(lines.cbegin(), lines.cend(), start,
                                     [](const Line &line, qsizetype s) { return line.range.start < s; });
    return it != lines.cend() && it->range.start == start ? int(it - lines.cbegin()) : -1;
}

// The closest earlier list line of the same indent before any shallower list
// line, passing continuation lines of the items above.
std::optional<int> previousSibling(const QList<Line> &lines, int item, int indent)
{
    // Deeper list lines are skipped as children of an earlier sibling. A non-list line is passed
    // only when no blank line lies between it and the item and the line above it is not blank. For
    // "- a", "  more", "- b", the search from "- b" passes "  more" and returns 0.
    bool blankPassed = false;
    for (int j = item - 1; j >= 0; --j) {
        const Line &line = lines[j];
        if (line.isBlank) {
            blankPassed = true;
            continue;
        }
        if (line.isList) {
            if (line.indent == indent)
                return j;
            if (line.indent < indent)
                return std::nullopt;
            continue;
        }
        if (blankPassed || j == 0 || lines[j - 1].isBlank)
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Fold> foldOf(const QList<Line> &lines, const ItemBlock &block)
{
    if (!block.foldStart)
        return std::nullopt;
    // The fold runs from its first line to the end of the block's last line, terminator included;
    // hiddenLineCount counts the lines from first through lastLine.
    const auto [first, start] = *block.foldStart;
    return Fold{Range{start, lines[block.lastLine].range.end() - start}, block.lastLine - first + 1};
}

qsizetype blockEnd(const QList<Line> &lines, const ItemBlock &block)
{
    return lines[block.lastLine].range.end();
}

// Reverses blockLines: the pieces rejoin at LF and the one final LF that was cut is restored, so
// an edit that only changes indentation keeps the block's ending.
QString joined(const BlockText &block)
{
    QString out = block.pieces.join(u'\n');
    if (block.removedFinalLF)
        out += u'\n';
    return out;
}

// The text without its one final line terminator (CR LF counts as one).
QString withoutTerminator(const QString &text)
{
    // CR LF is tested first so both units go; a lone CR, LF or other character isLineEnd accepts
    // goes alone.
    if (text.endsWith(u"\r\n"))
        return text.chopped(2);
    if (!text.isEmpty() && isLineEnd(text.back().unicode()))
        return text.chopped(1);
    return text;
}

} // namespace

// Counts columns, not characters: "\t- a" and "  - a" both give 2.
int indentWidth(QStringView text)
{
    int width = 0;
    for (QChar c : text) {
        if (!isSpaceOrTab(c))
            break;
        width += widthOf(c);
    }
    return width;
}

// Gives the column where an item's text begins: the leading blanks, then the marker (any run of
// non-blank characters), then the blanks after it. "- a" gives 2, and "  10. a" gives 2 + 3 + 1 =
// 6. indent uses this column as the depth to nest under a sibling.
int contentColumn(QStringView text)
{
    qsizetype i = 0;
    int column = 0;
    for (; i < text.size() && isSpaceOrTab(text[i]); ++i)
        column += widthOf(text[i]);
    for (; i < text.size() && !isSpaceOrTab(text[i]); ++i)
        ++column;
    for (; i < text.size() && isSpaceOrTab(text[i]); ++i)
        column += widthOf(text[i]);
    return column;
}

// Gives the absolute offset just past the list marker and the white space after it, clamped to the
// content length. A line the pattern does not match yields its own start.
qsizetype contentOffset(const Line &line)
{
    const auto match = Presenter::firstMatchRange(Presenter::listMarkerPattern(), line.text);
    if (!match)
        return line.range.start;
    return line.content.start + std::min(line.content.length, match->second);
}

QList<BlockLine> linesOfBlock(const QString &blockText, bool lastBlock, bool insideFence)
{
    // With its break, so a break-ending line (U+2028) and CR LF split as in
    // the whole text.
    const QString text = lastBlock ? blockText : blockText + u'\n';
    QList<BlockLine> lines;
    // Only an empty last block gets here, and it has no lines at all.
    if (text.isEmpty())
        return lines;
    for (const Presenter::Line &scanned : Presenter::lineSplit(text, 0, text.size())) {
        const Presenter::LineKind kind = Presenter::classifyLine(scanned.text, insideFence);
        lines.append(BlockLine{scanned.start, scanned.contentLength, indentWidth(scanned.text),
                               kind == Presenter::LineKind::list, kind == Presenter::LineKind::blank,
                               kind == Presenter::LineKind::body});
        if (kind == Presenter::LineKind::fence)
            insideFence = !insideFence;
    }
    return lines;
}

// Lines come out in text order, their ranges covering the whole text back to back. A text ending
// in a terminator gets no empty line after it, and an empty text gets no lines.
QList<Line> scanLines(const QString &text)
{
    QList<Line> lines;
    if (text.isEmpty())
        return lines;
    bool insideFence = false;
    for (const Presenter::Line &scanned : Presenter::lineSplit(text, 0, text.size())) {
        const Presenter::LineKind kind = Presenter::classifyLine(scanned.text, insideFence);
        Line line;
        line.range = Range{scanned.start, scanned.fullLength};
        line.content = Range{scanned.start, scanned.contentLength};
        line.text = scanned.text.toString();
        line.indent = indentWidth(scanned.text);
        line.isList = kind == Presenter::LineKind::list;
        line.isBlank = kind == Presenter::LineKind::blank;
        line.isBody = kind == Presenter::LineKind::body;
        lines.append(line);
        // The state is flipped after classifying, so an opening and a closing fence line are both
        // classified as fence, and only the lines between them as code.
        if (kind == Presenter::LineKind::fence)
            insideFence = !insideFence;
    }
    return lines;
}

// Blank lines are held rather than joined, so trailing blank lines never end up in the block. A
// line joins when it is deeper than the item, or when it is body text with no blank line since the
// last joined line (lazy continuation). A shallower or equal list line, any other kind at the
// item's indent or less, or body text after a blank line ends the block.
ItemBlock itemBlock(const QList<Line> &lines, int item, int indent)
{
    ItemBlock block{item, std::nullopt};
    bool blankHeld = false;
    for (int j = item + 1; j < lines.size(); ++j) {
        const Line &line = lines[j];
        if (line.isBlank) {
            blankHeld = true;
            continue;
        }
        const bool joins = line.indent > indent || (!line.isList && line.isBody && !blankHeld);
        if (!joins)
            break;
        block.lastLine = j;
        blankHeld = false;
    }
    // When no line joined, there is no fold either.
    if (block.lastLine == item)
        return block;
    for (int d = item + 1; d <= block.lastLine; ++d) {
        if (lines[d].indent <= indent)
            continue;
        int first = d;
        // The test first - 1 > item keeps the item's own line out of the fold.
        while (first - 1 > item && lines[first - 1].isBlank)
            --first;
        block.foldStart = std::pair{first, lines[first].range.start};
        break;
    }
    return block;
}

// Cuts only at LF, so the CR of a CR LF stays at the end of its piece. Only one final LF is
// removed, so "a\n\n" gives the pieces "a" and "".
BlockText blockLines(const QString &text, Range range)
{
    QString slice = text.mid(range.start, range.length);
    BlockText out;
    if (slice.endsWith(u'\n')) {
        slice.chop(1);
        out.removedFinalLF = true;
    }
    out.pieces = slice.split(u'\n');
    return out;
}

// A tab counts two columns, so stripping width 1 from "\tx" removes the whole tab. The removed
// prefix is returned so outdent can measure how far the caret moves.
std::pair<QString, QString> stripIndent(const QString &lineText, int width)
{
    qsizetype i = 0;
    int removed = 0;
    while (i < lineText.size() && isSpaceOrTab(lineText[i]) && removed < width)
        removed += widthOf(lineText[i++]);
    return {lineText.left(i), lineText.mid(i)};
}

// Scans the whole text once and reports its line count to the observer before any item is looked
// at. Only list items whose block has a deeper line give a hint, and hints come in text order.
QList<ParentHint> parentHints(const QString &text, const std::function<void(qsizetype)> &lineCountObserver)
{
    const QList<Line> lines = scanLines(text);
    if (lineCountObserver)
        lineCountObserver(lines.size());
    QList<ParentHint> hints;
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].isList)
            continue;
        const ItemBlock block = itemBlock(lines, i, lines[i].indent);
        const std::optional<Fold> fold = foldOf(lines, block);
        if (!fold)
            continue;
        hints.append(ParentHint{lines[i].range, lines[i].content.end(), contentOffset(lines[i]), fold->scope,
                                fold->hiddenLineCount});
    }
    return hints;
}

std::optional<ListContext> listContext(qsizetype caret, const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QList<Line> lines = scanLines(text);
    // The caret is snapped to a grapheme start, then clamped below text.size(), so a caret at the
    // very end reads the line of the last character. With "- a\n", a caret at 4 lands on the LF at
    // 3 and gives that item's context.
    caret = std::clamp<qsizetype>(foundation::text::graphemeFloor(text, caret), 0, text.size() - 1);
    // upper_bound finds the first line that starts after the caret; the line before it is the one
    // that holds the caret.
    const auto it = std::upper_bound(lines.cbegin(), lines.cend(), caret,
                                     [](qsizetype c, const Line &line) { return c < line.range.start; });
    if (it == lines.cbegin())
        return std::nullopt;
    const int i = int(it - lines.cbegin()) - 1;
    const Line &line = lines[i];
    if (!line.isList)
        return std::nullopt;
    const ItemBlock block = itemBlock(lines, i, line.indent);
    return ListContext{line.range,           line.content.end(),
                       contentOffset(line),  Range{line.range.start, blockEnd(lines, block) - line.range.start},
                       foldOf(lines, block), line.indent};
}

// Nests the item's whole block under its previous sibling. Every non-empty line gains step spaces,
// where step is the distance from the item's indent to the column where the sibling's text starts.
// With "- a" above "- b", the step is 2 and "- b" becomes "  - b". Empty pieces get no padding, so
// blank lines in the block stay empty.
std::optional<Edit> indent(const ListContext &context, qsizetype caret, const QString &text)
{
    caret = foundation::text::graphemeFloor(text, caret);
    const QList<Line> lines = scanLines(text);
    const int k = lineIndexAt(lines, context.line.start);
    // k is 0 for the first line, which has no earlier sibling, and -1 when context.line does not
    // start a line of this text.
    if (k <= 0)
        return std::nullopt;
    const std::optional<int> sibling = previousSibling(lines, k, context.indent);
    if (!sibling)
        return std::nullopt;
    const int step = contentColumn(lines[*sibling].text) - context.indent;
    if (step < 1)
        return std::nullopt;
    BlockText block = blockLines(text, context.block);
    const QString pad(step, u' ');
    for (QString &piece : block.pieces) {
        if (!piece.isEmpty())
            piece.prepend(pad);
    }
    return Edit{context.block, joined(block), caret + step};
}

// Moves the block left by the item's indent or by two columns, whichever is less, stripping that
// much leading white space from every piece. Items at indent 0 give no edit.
std::optional<Edit> outdent(const ListContext &context, qsizetype caret, const QString &text)
{
    if (context.indent < 1)
        return std::nullopt;
    caret = foundation::text::graphemeFloor(text, caret);
    const int step = std::min(context.indent, 2);
    BlockText block = blockLines(text, context.block);
    qsizetype pieceStart = context.block.start;
    std::optional<qsizetype> shift;
    // pieceStart follows each piece's offset in the text, adding 1 for the LF cut between pieces.
    // For the first piece that holds the caret, the caret moves back by what was removed from that
    // piece, but not past the piece's start. With "    - b" at offset 0 and step 2, a caret at 6
    // goes to 4, and a caret at 1 goes to 0.
    for (QString &piece : block.pieces) {
        const qsizetype pieceEnd = pieceStart + piece.size();
        const auto [removed, rest] = stripIndent(piece, step);
        if (!shift && pieceStart <= caret && pieceEnd >= caret)
            shift = std::min(caret - pieceStart, removed.size());
        piece = rest;
        pieceStart = pieceEnd + 1;
    }
    return Edit{context.block, joined(block), std::max(context.block.start, caret - shift.value_or(0))};
}

// Swaps the item's block with the neighbouring sibling block of the same indent. The text between
// the two blocks (blank lines) stays in place, and the caret keeps its offset within the moved
// item. Moving down needs the next non-blank line after the block to be a list line at the item's
// indent; moving up uses previousSibling.
std::optional<Edit> moveItem(const ListContext &context, qsizetype caret, int direction, const QString &text)
{
    caret = foundation::text::graphemeFloor(text, caret);
    const QList<Line> lines = scanLines(text);
    const int k = lineIndexAt(lines, context.line.start);
    if (k < 0)
        return std::nullopt;
    const ItemBlock item = itemBlock(lines, k, context.indent);
    const qsizetype itemStart = lines[k].range.start;
    const qsizetype itemEnd = blockEnd(lines, item);

    int sibling = -1;
    if (direction > 0) {
        int j = item.lastLine + 1;
        while (j < lines.size() && lines[j].isBlank)
            ++j;
        if (j >= lines.size() || !lines[j].isList || lines[j].indent != context.indent)
            return std::nullopt;
        sibling = j;
    } else {
        if (k == 0)
            return std::nullopt;
        const std::optional<int> previous = previousSibling(lines, k, context.indent);
        if (!previous)
            return std::nullopt;
        sibling = *previous;
    }
    const qsizetype siblingStart = lines[sibling].range.start;
    const qsizetype siblingEnd = blockEnd(lines, itemBlock(lines, sibling, context.indent));
    const qsizetype offset = caret - itemStart;

    // upper and lower in the text's present order.
    const bool down = direction > 0;
    const qsizetype upperStart = down ? itemStart : siblingStart;
    const qsizetype upperEnd = down ? itemEnd : siblingEnd;
    const qsizetype lowerStart = down ? siblingStart : itemStart;
    const qsizetype lowerEnd = down ? siblingEnd : itemEnd;
    QString upper = text.mid(upperStart, upperEnd - upperStart);
    QString lower = text.mid(lowerStart, lowerEnd - lowerStart);
    const QString gap = text.mid(upperEnd, lowerStart - upperEnd);
    // A lower block that ends the text without a terminator keeps the two
    // blocks on separate lines, and the text still ends without one.
    if (lower.isEmpty() || !isLineEnd(lower.back().unicode())) {
        lower += u'\n';
        upper = withoutTerminator(upper);
    }
    // Example: moving "- b" up in "- a\n- b" makes upper "- a" and lower "- b\n", so the range of
    // length 7 from 0 becomes "- b\n- a".
    const QString replacement = lower + gap + upper;
    // Moving down, the item now starts after the lower block (which already carries any LF added
    // above) and the gap; moving up, it starts where the upper block began.
    const qsizetype newItemStart = down ? upperStart + lower.size() + gap.size() : upperStart;
    return Edit{Range{upperStart, lowerEnd - upperStart}, replacement, newItemStart + offset};
}

} // namespace editor::ProseList

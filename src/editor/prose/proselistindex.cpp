#include "editor/prose/proselistindex.h"

#include "editor/prose/prosedocumentlayout.h"
#include "editor/prose/prosepresenter.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace editor::ProseListIndex {

namespace {

using ProseList::BlockLine;
using ProsePresenter::BlockState;

const ProseBlockData *dataOf(const QTextBlock &block)
{
    return dynamic_cast<const ProseBlockData *>(block.userData());
}

// The lines of block: as its data keeps them, or worked out now from the
// state the block before it left (a block not styled yet).
QList<BlockLine> linesOf(const QTextBlock &block)
{
    if (const ProseBlockData *data = dataOf(block))
        return data->listLines;
    const QTextBlock previous = block.previous();
    const bool fence = previous.isValid() && BlockState::fromInt(previous.userState()).insideFence;
    return ProseList::linesOfBlock(block.text(), !block.next().isValid(), fence);
}

// Walks the document line by line, across blocks.
class LineCursor {
public:
    LineCursor(const QTextBlock &block, int index) : m_block(block), m_index(index) { load(); }
    // The line that starts at position, or an invalid cursor.
    static LineCursor at(const QTextDocument &document, qsizetype position)
    {
        const QTextBlock block = document.findBlock(int(position));
        if (!block.isValid())
            return LineCursor(QTextBlock(), 0);
        LineCursor cursor(block, 0);
        const qsizetype offset = position - block.position();
        const auto it = std::find_if(cursor.m_lines.cbegin(), cursor.m_lines.cend(),
                                     [&](const BlockLine &line) { return line.offset == offset; });
        if (it == cursor.m_lines.cend())
            return LineCursor(QTextBlock(), 0);
        cursor.m_index = int(it - cursor.m_lines.cbegin());
        return cursor;
    }
    // The first line that starts at or after position, or an invalid cursor.
    static LineCursor from(const QTextDocument &document, qsizetype position)
    {
        const QTextBlock block = document.findBlock(int(std::max<qsizetype>(0, position)));
        if (!block.isValid())
            return LineCursor(QTextBlock(), 0);
        LineCursor cursor(block, 0);
        while (cursor.valid() && cursor.start() < position)
            cursor.next();
        return cursor;
    }
    bool valid() const { return m_block.isValid() && m_index < m_lines.size(); }
    const BlockLine &line() const { return m_lines[m_index]; }
    qsizetype start() const { return m_position + line().offset; }
    qsizetype contentEnd() const { return start() + line().contentLength; }
    // After the line's break.
    qsizetype end() const
    {
        if (m_index + 1 < m_lines.size())
            return m_position + m_lines[m_index + 1].offset;
        // The last block has no break; its length counts one all the same.
        return m_position + m_block.length() - (m_block.next().isValid() ? 0 : 1);
    }
    QString text() const { return m_block.text().mid(line().offset, line().contentLength); }
    void next()
    {
        if (++m_index < m_lines.size())
            return;
        m_block = m_block.next();
        m_index = 0;
        load();
        // A block has at least one line but for an empty last block.
        if (m_block.isValid() && m_lines.isEmpty())
            m_block = QTextBlock();
    }

private:
    void load()
    {
        m_lines = m_block.isValid() ? linesOf(m_block) : QList<BlockLine>();
        m_position = m_block.isValid() ? m_block.position() : 0;
    }
    QTextBlock m_block;
    int m_index = 0;
    QList<BlockLine> m_lines;
    qsizetype m_position = 0;
};

struct Scope {
    Range range;
    int lines = 0;
};

// The fold scope of the list line at item (see ProseList::itemBlock): none
// when the item has no deeper lines.
std::optional<Scope> scopeOf(LineCursor item)
{
    const int indent = item.line().indent;
    // The fold's first line: the first deeper line (blank ones included),
    // moved back over the blank lines just before it. Offsets of -1 stand
    // for none (plain integers: GCC's optimiser misreads optionals here).
    qsizetype foldStart = -1;
    int foldStartOrdinal = 0;
    qsizetype lastEnd = -1;
    qsizetype lastStart = -1;
    int lastOrdinal = 0;
    qsizetype blankRun = -1;
    int blankRunOrdinal = 0;
    bool blankHeld = false;
    int ordinal = 0;
    LineCursor cursor = item;
    for (cursor.next(); cursor.valid(); cursor.next()) {
        ++ordinal;
        const BlockLine &line = cursor.line();
        if (foldStart < 0 && line.indent > indent) {
            const bool fromBlank = blankRun >= 0;
            foldStart = fromBlank ? blankRun : cursor.start();
            foldStartOrdinal = fromBlank ? blankRunOrdinal : ordinal;
        }
        if (line.isBlank) {
            if (blankRun < 0) {
                blankRun = cursor.start();
                blankRunOrdinal = ordinal;
            }
            blankHeld = true;
            continue;
        }
        blankRun = -1;
        const bool joins = line.indent > indent || (!line.isList && line.isBody && !blankHeld);
        if (!joins)
            break;
        lastStart = cursor.start();
        lastEnd = cursor.end();
        lastOrdinal = ordinal;
        blankHeld = false;
    }
    if (foldStart < 0 || lastStart < 0 || foldStart > lastStart)
        return std::nullopt;
    return Scope{Range{foldStart, lastEnd - foldStart}, lastOrdinal - foldStartOrdinal + 1};
}

std::optional<ParentHint> hintOf(const LineCursor &item)
{
    const std::optional<Scope> scope = scopeOf(item);
    if (!scope)
        return std::nullopt;
    const Range markerLine{item.start(), item.end() - item.start()};
    qsizetype contentOffset = markerLine.start;
    if (const auto match = ProsePresenter::firstMatchRange(ProsePresenter::listMarkerPattern(), item.text()))
        contentOffset = markerLine.start + std::min<qsizetype>(item.line().contentLength, match->second);
    return ParentHint{markerLine, item.contentEnd(), contentOffset, scope->range, scope->lines};
}

} // namespace

bool indexed(const QTextDocument &document)
{
    // A highlighter styles the whole text at once, a moment after it is
    // given a document (until then it styles nothing).
    return dataOf(document.firstBlock()) != nullptr && dataOf(document.lastBlock()) != nullptr;
}

std::optional<ParentHint> hintAt(const QTextDocument &document, qsizetype lineStart)
{
    const LineCursor item = LineCursor::at(document, lineStart);
    if (!item.valid() || !item.line().isList)
        return std::nullopt;
    return hintOf(item);
}

std::optional<Range> scopeAt(const QTextDocument &document, qsizetype lineStart)
{
    const LineCursor item = LineCursor::at(document, lineStart);
    if (!item.valid() || !item.line().isList)
        return std::nullopt;
    const std::optional<Scope> scope = scopeOf(item);
    return scope ? std::optional(scope->range) : std::nullopt;
}

QList<ParentHint> hintsIn(const QTextDocument &document, qsizetype from, qsizetype to)
{
    QList<ParentHint> out;
    for (LineCursor cursor = LineCursor::from(document, from); cursor.valid() && cursor.start() <= to; cursor.next()) {
        if (!cursor.line().isList)
            continue;
        if (std::optional<ParentHint> hint = hintOf(cursor))
            out.append(*hint);
    }
    return out;
}

} // namespace editor::ProseListIndex

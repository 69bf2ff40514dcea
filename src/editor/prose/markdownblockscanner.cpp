#include "editor/prose/markdownblockscanner.h"

#include <algorithm>

namespace editor::markdown {

namespace {

// md4c's block types as its buffer of blocks holds them.
constexpr quint8 kQuoteType = 1;
constexpr quint8 kBulletListType = 2;
constexpr quint8 kNumberedListType = 3;

quint8 listType(const Container &c)
{
    return c.mark == u'.' || c.mark == u')' ? kNumberedListType : kBulletListType;
}

} // namespace

void BlockScanner::endBlock()
{
    // A paragraph made only of link reference definitions leaves nothing
    // behind it.
    if (m_blockOpen && m_pivot == Line::text && m_paragraph) {
        const QList<ParagraphLine> lines = paragraphLines();
        if (referenceDefinitionLines(lines) == lines.size())
            m_top = m_topBeforeBlock;
    }
    m_paragraph.reset();
    m_blockOpen = false;
    m_blockLines = 0;
}

void BlockScanner::startBlock()
{
    m_blockOpen = true;
    m_blockLines = 0;
    m_topBeforeBlock = m_top;
    m_paragraph.reset();
}

void BlockScanner::leaveContainers(qsizetype keep)
{
    if (m_containers.size() <= keep)
        return;
    endBlock();
    // Each left container's closer goes into md4c's buffer, the outermost last.
    const Container &outermost = m_containers.at(keep);
    m_top = {outermost.mark == u'>' ? kQuoteType : listType(outermost), false};
    m_containers.resize(keep);
}

QList<ParagraphLine> BlockScanner::paragraphLines() const
{
    QList<ParagraphLine> lines;
    for (const ParagraphNode *node = m_paragraph.get(); node; node = node->previous.get())
        lines.append(node->line);
    std::reverse(lines.begin(), lines.end());
    return lines;
}

bool BlockScanner::sameAs(const BlockScanner &other) const
{
    return m_containers == other.m_containers && m_pivot == other.m_pivot
           && (m_pivot != Line::fencedCode
               || (m_fenceMark == other.m_fenceMark && m_fenceLength == other.m_fenceLength))
           && (m_pivot != Line::html || m_htmlType == other.m_htmlType) && m_blockOpen == other.m_blockOpen
           && (m_pivot != Line::text || m_blockLines == other.m_blockLines) && m_top == other.m_top
           && m_itemOpenedByTwoBlanks == other.m_itemOpenedByTwoBlanks;
}

// The indentation and the marks of the open containers that the line repeats.
BlockScanner::Reading BlockScanner::matchParents(const LineView &line) const
{
    Reading r;
    r.indent = indentation(line, r.total, r.off);
    r.total += r.indent;
    r.beg = r.off;
    r.pivot = m_pivot;
    while (r.parents < m_containers.size()) {
        const Container &c = m_containers.at(r.parents);
        if (c.mark == u'>' && r.indent < kCodeIndent && r.off < line.size() && line.at(r.off) == u'>') {
            ++r.off;
            ++r.total;
            r.indent = indentation(line, r.total, r.off);
            r.total += r.indent;
            // The first blank after '>' belongs to the mark.
            if (r.indent > 0)
                --r.indent;
            r.beg = r.off;
        } else if (c.mark != u'>' && r.indent >= c.contentsIndent) {
            r.indent -= c.contentsIndent;
        } else {
            break;
        }
        ++r.parents;
    }
    return r;
}

// What the line is, from where matchParents left it; list items and quotes
// it opens are entered on the way.
BlockScanner::Line BlockScanner::classify(const LineView &line, Reading &r)
{
    const qsizetype open = m_containers.size();
    for (;;) {
        if (r.pivot == Line::fencedCode) {
            r.beg = r.off;
            if (r.indent < kCodeIndent && closesFence(line, r.off, m_fenceMark, m_fenceLength))
                return Line::blank;
            if (r.parents == open)
                return Line::fencedCode;
        }
        if (r.pivot == Line::html && m_htmlType > 0) {
            // Unlike a fence's check, this one leaves the line where it was.
            qsizetype end = r.off;
            if (htmlBlockEnds(line, end, m_htmlType)) {
                const int ended = m_htmlType;
                m_htmlType = 0;
                if (ended == 6 || ended == 7)
                    return Line::blank;
            }
            if (r.parents == open)
                return Line::html;
        }
        const bool inItem = r.parents > 0 && m_containers.at(r.parents - 1).mark != u'>' && r.brothers + r.children == 0
                            && !m_blockOpen;
        const bool emptyItem = inItem && m_top.type == kItemType;
        if (r.off >= line.end()) {
            if (r.pivot == Line::indentedCode && r.parents == open)
                return Line::indentedCode;
            if (inItem && m_top.offset)
                r.readOffsetByte = m_top.type;
            if (emptyItem)
                m_itemOpenedByTwoBlanks = true;
            return Line::blank;
        }
        if (m_itemOpenedByTwoBlanks) {
            if (emptyItem)
                --r.parents;
            m_itemOpenedByTwoBlanks = false;
        }
        if (r.indent < kCodeIndent && r.pivot == Line::text && (line.at(r.off) == u'=' || line.at(r.off) == u'-')
            && r.parents == open && isSetextUnderline(line, r.off))
            return Line::setextUnderline;
        if (r.indent < kCodeIndent && line.isAnyOf(r.off, u"-_*") && isRuleLine(line, r.off))
            return Line::rule;
        if (addsItem(line, r))
            continue;
        if (r.indent >= kCodeIndent && (r.pivot == Line::blank || r.pivot == Line::indentedCode))
            return Line::indentedCode;
        if (opensContainer(line, r))
            continue;
        return leafLine(line, r);
    }
}

// Another item of the list the line is in.
bool BlockScanner::addsItem(const LineView &line, Reading &r)
{
    if (r.parents >= m_containers.size() || r.brothers + r.children > 0)
        return false;
    qsizetype after = r.off;
    const std::optional<Container> item = containerMark(line, r.indent, after);
    const Container &list = m_containers.at(r.parents);
    if (!item || item->mark == u'>' || item->mark != list.mark || item->markIndent > list.contentsIndent)
        return false;
    r.pivot = Line::blank;
    r.off = after;
    Container next = *item;
    takeBlanksAfterMark(line, next, r.total, r.indent, r.off);
    r.beg = r.off;
    m_containers[r.parents].markIndent = next.markIndent;
    m_containers[r.parents].contentsIndent = next.contentsIndent;
    ++r.brothers;
    return true;
}

// A new list item or quote inside those the line is in.
bool BlockScanner::opensContainer(const LineView &line, Reading &r)
{
    if (r.indent >= kCodeIndent)
        return false;
    qsizetype off = r.off;
    const std::optional<Container> found = containerMark(line, r.indent, off);
    if (!found)
        return false;
    r.off = off;
    const bool interruptsParagraph = r.pivot == Line::text && r.parents == m_containers.size();
    const bool ordered = found->mark == u'.' || found->mark == u')';
    // An empty item, or a numbered one not starting at 1, cannot interrupt a
    // paragraph (md4c reads on after the mark even then).
    if ((interruptsParagraph && r.off >= line.end() && found->mark != u'>')
        || (interruptsParagraph && ordered && found->start != 1))
        return false;
    Container next = *found;
    takeBlanksAfterMark(line, next, r.total, r.indent, r.off);
    r.beg = r.off;
    if (r.brothers + r.children == 0)
        r.pivot = Line::blank;
    if (r.children == 0)
        leaveContainers(r.parents + r.brothers);
    ++r.children;
    m_containers.append(next);
    return true;
}

// A line of a leaf block: table row, heading, fence, raw HTML, table
// underline or paragraph text.
BlockScanner::Line BlockScanner::leafLine(const LineView &line, Reading &r)
{
    if (r.pivot == Line::table && r.parents == m_containers.size())
        return Line::table;
    if (r.indent < kCodeIndent && line.at(r.off) == u'#' && isAtxHeading(line, r.off)) {
        // Its contents begin after the marks and the spaces after them.
        r.beg = r.off;
        while (r.beg < line.end() && line.at(r.beg) == u'#')
            ++r.beg;
        while (r.beg < line.end() && line.at(r.beg) == u' ')
            ++r.beg;
        return Line::atxHeading;
    }
    if (line.at(r.off) == u'`' || line.at(r.off) == u'~') {
        if (const std::optional<qsizetype> length = openingFenceLength(line, r.off)) {
            m_fenceLength = *length;
            m_fenceMark = line.at(r.off);
            return Line::fencedCode;
        }
    }
    if (line.at(r.off) == u'<') {
        m_htmlType = htmlBlockStart(line, r.off);
        // Type 7 cannot interrupt a paragraph.
        if (m_htmlType == 7 && r.pivot == Line::text)
            m_htmlType = 0;
        if (m_htmlType > 0) {
            qsizetype end = r.off;
            if (htmlBlockEnds(line, end, m_htmlType))
                m_htmlType = 0;
            return Line::html;
        }
    }
    if (r.pivot == Line::text && line.isAnyOf(r.off, u"|-:") && r.parents == m_containers.size() && m_blockOpen
        && m_blockLines == 1 && isTableUnderline(line, r.off))
        return Line::tableUnderline;
    // A lazy continuation line stays in the paragraph's containers.
    if (r.pivot == Line::text && r.brothers + r.children == 0)
        r.parents = m_containers.size();
    takeTaskMark(line, r);
    return Line::text;
}

// A task mark ("[ ]", "[x]") on an item's first line is not its contents.
void BlockScanner::takeTaskMark(const LineView &line, Reading &r) const
{
    if (r.brothers + r.children == 0 || m_containers.constLast().mark == u'>')
        return;
    qsizetype at = r.off;
    while (at < line.size() && at < r.off + 3 && line.isBlank(at))
        ++at;
    if (at + 2 < line.size() && line.at(at) == u'[' && line.isAnyOf(at + 1, u"xX ") && line.at(at + 2) == u']'
        && (at + 3 >= line.size() || line.isBlank(at + 3) || line.isNewline(at + 3))) {
        at += 3;
        while (line.isWhitespace(at))
            ++at;
        r.beg = at;
    }
}

// The containers left and entered, and the block the line ends, starts or
// goes on with.
BlockScanner::Fed BlockScanner::settle(Line type, const Reading &r, bool byIndentation, const LineView &line,
                                       qint64 offset)
{
    if (r.children == 0 && r.parents + r.brothers < m_containers.size())
        leaveContainers(r.parents + r.brothers);
    if (r.brothers > 0) {
        endBlock();
        m_top = {kItemType, false};
    }
    if (r.children > 0) {
        endBlock();
        const Container &last = m_containers.constLast();
        m_top = {last.mark == u'>' ? kQuoteType : kItemType, false};
    }

    Fed fed{type, byIndentation || r.brothers > 0, false, r.readOffsetByte};
    switch (type) {
    case Line::blank:
        endBlock();
        m_pivot = Line::blank;
        return fed;
    case Line::rule:
    case Line::atxHeading:
        endBlock();
        addLine(type, r, line, offset);
        fed.startedBlock = true;
        m_pivot = Line::blank;
        return fed;
    case Line::setextUnderline: settleUnderline(r, line, offset); return fed;
    case Line::tableUnderline:
        m_pivot = Line::table;
        m_paragraph.reset();
        ++m_blockLines;
        addLine(type, r, line, offset);
        return fed;
    default: break;
    }
    if (type != m_pivot)
        endBlock();
    if (!m_blockOpen) {
        startBlock();
        m_pivot = type;
        fed.startedBlock = true;
    }
    ++m_blockLines;
    addLine(type, r, line, offset);
    return fed;
}

// The line goes into md4c's buffer: text lines as where their contents
// begin, code and HTML lines as where they end.
void BlockScanner::addLine(Line type, const Reading &r, const LineView &line, qint64 offset)
{
    qsizetype end = line.end();
    if (type != Line::fencedCode && type != Line::indentedCode) {
        while (end > r.beg && line.at(end - 1) == u' ')
            --end;
    }
    if (type == Line::text && m_blockOpen && (m_paragraph || m_blockLines == 1)) {
        const QStringView contents = line.text().sliced(r.beg, end - r.beg);
        // md4c looks for definitions only in a paragraph that begins with one.
        if (m_paragraph || contents.startsWith(u'['))
            m_paragraph = std::make_shared<const ParagraphNode>(
                ParagraphNode{{contents, end == line.end() && line.size() > line.end()}, m_paragraph});
    }
    // Only a line inside a list item can be read as a block's type; the
    // offset is worked out for those alone.
    if (m_containers.isEmpty()) {
        m_top = {0, true};
        return;
    }
    const bool verbatim = type == Line::fencedCode || type == Line::indentedCode || type == Line::html;
    m_top = {quint8(offset + utf8Size(line.text().first(verbatim ? end : r.beg))), true};
}

// An underline makes the paragraph above it a heading, unless md4c takes
// everything above it as link reference definitions: then the underline
// begins a paragraph, and when it is part of a definition itself nothing is
// left at all.
void BlockScanner::settleUnderline(const Reading &r, const LineView &line, qint64 offset)
{
    const Top headingTop = m_top;
    addLine(Line::text, r, line, offset);
    const QList<ParagraphLine> lines = paragraphLines();
    const qsizetype taken = m_paragraph ? referenceDefinitionLines(lines) : 0;
    if (taken == lines.size() && taken > 0) {
        m_top = m_topBeforeBlock;
    } else if (taken > 0 && taken == lines.size() - 1) {
        m_paragraph.reset();
        m_pivot = Line::text;
        m_blockLines = 1;
        return;
    } else {
        m_top = headingTop;
    }
    m_paragraph.reset();
    m_blockOpen = false;
    m_blockLines = 0;
    m_pivot = Line::blank;
}

BlockScanner::Fed BlockScanner::feed(QStringView text, bool followed, qint64 offset)
{
    const LineView line(text, followed);
    Reading r = matchParents(line);
    const bool byIndentation = r.parents > 0;
    // A blank line needs no indentation to stay inside a list.
    if (r.off >= line.end()) {
        while (r.parents < m_containers.size() && m_containers.at(r.parents).mark != u'>')
            ++r.parents;
    }
    const Line type = classify(line, r);
    return settle(type, r, byIndentation, line, offset);
}

BlockScanner::Fed BlockScanner::feedLine(QStringView piece, bool followed, qint64 offset)
{
    if (!piece.contains(u'\r')) {
        // Nothing after the text's last line feed: no line there.
        if (piece.isEmpty() && !followed)
            return {};
        return feed(piece, followed, offset);
    }
    QList<QStringView> lines = piece.split(u'\r');
    if (piece.endsWith(u'\r')) {
        // The last carriage return is the line's break.
        lines.removeLast();
        followed = true;
    } else if (lines.back().isEmpty() && !followed) {
        // Nothing after the text's last line feed: no line there.
        lines.removeLast();
    }
    Fed first;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Fed fed = feed(lines[i], i + 1 < lines.size() || followed, offset);
        if (i == 0)
            first = fed;
        else if (!first.readOffsetByte)
            first.readOffsetByte = fed.readOffsetByte;
        offset += utf8Size(lines[i]) + 1;
    }
    return first;
}

} // namespace editor::markdown

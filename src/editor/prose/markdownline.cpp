/*
 * Helpers that read one line of Markdown the way md4c reads it, each starting at a given offset:
 * indentation and tab columns, rule, heading, underline, table and fence lines, the opening and
 * closing of raw HTML blocks, list and quote marks, and the count of leading paragraph lines that
 * are link reference definitions. Most take a LineView and an offset, and many take the offset by
 * reference and move it past what they matched, so a caller can go on reading from there. utf8Size
 * and codePointAt count UTF-16 text the way its UTF-8 form would count, which keeps offsets in
 * step with md4c's input.
 */
#include "editor/prose/markdownline.h"

#include <QHash>
#include <QList>

#include <span>

using namespace Qt::Literals::StringLiterals;

namespace editor::markdown {

namespace {

// A complete opening or closing tag from beg on this line; where it ends.
std::optional<qsizetype> htmlTagEnd(const LineView &line, qsizetype beg)
{
    qsizetype off = beg;
    // beg is at the '<', and at least one character must follow it.
    if (off + 1 >= line.size())
        return std::nullopt;
    ++off;
    int state = 0; // -1 closer, 0 after the name, 1 after blanks, 2 after a name, 3 after '=', 41-43 in a value
    if (line.at(off) == u'/') {
        state = -1;
        ++off;
    }
    // A tag name must begin with a letter; after '/' this is a closing tag.
    if (off >= line.size() || !line.isAlpha(off))
        return std::nullopt;
    ++off;
    while (off < line.size() && (line.isAlnum(off) || line.at(off) == u'-'))
        ++off;
    // The tag has to close on this line: reaching the line's end or a line break gives nothing.
    while (off < line.size() && !line.isNewline(off)) {
        if (state > 40) {
            // An unquoted value ends at a blank or one of these characters. off steps back so that
            // the ++off below leaves that character to be read again in state 0; in "<a href=x>",
            // the '>' ends the value and then ends the tag.
            if (state == 41 && (line.isBlank(off) || line.isAnyOf(off, u"\"'=<>`"))) {
                state = 0;
                --off;
            } else if ((state == 42 && line.at(off) == u'\'') || (state == 43 && line.at(off) == u'"')) {
                state = 0;
            }
            ++off;
        } else if (line.isWhitespace(off)) {
            if (state == 0)
                state = 1;
            ++off;
        } else if (state <= 2 && line.at(off) == u'>') {
            return off + 1;
        } else if (state <= 2 && line.at(off) == u'/' && off + 1 < line.size() && line.at(off + 1) == u'>') {
            return off + 2;
        } else if ((state == 1 || state == 2) && (line.isAlpha(off) || line.isAnyOf(off, u"_:"))) {
            ++off;
            while (off < line.size() && (line.isAlnum(off) || line.isAnyOf(off, u"_.:-")))
                ++off;
            state = 2;
        } else if (state == 2 && line.at(off) == u'=') {
            ++off;
            state = 3;
        } else if (state == 3) {
            if (line.at(off) == u'"')
                state = 43;
            else if (line.at(off) == u'\'')
                state = 42;
            else if (!line.isAnyOf(off, u"\"'=<>`") && !line.isNewline(off))
                state = 41;
            else
                return std::nullopt;
            ++off;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Whether what occurs on the line from off; off moves past it, or to where
// the search stopped.
bool lineContains(const LineView &line, qsizetype &off, QLatin1StringView what)
{
    // On a miss, off is left where the search stopped: at a line break or at the last position
    // tried.
    qsizetype i = off;
    for (; i + what.size() < line.size(); ++i) {
        if (line.isNewline(i))
            break;
        if (line.matches(i, what)) {
            off = i + what.size();
            return true;
        }
    }
    off = i;
    return false;
}

// ---- link reference definitions, as md4c reads them ------------------------

bool isPunct(char32_t c)
{
    // ASCII punctuation: '!' to '/', ':' to '@', '[' to '`', and '{' to '~'.
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

bool isWhitespace(char32_t c)
{
    // Line breaks are not among these blanks.
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

// md4c's Unicode white space: the ASCII blanks and the "Zs" category.
bool isUnicodeWhitespace(char32_t c)
{
    if (c <= 0x7f)
        return isWhitespace(c);
    return c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The character at off as md4c decodes the UTF-8 that toUtf8 makes of it
// (an unpaired surrogate is a '?'), and how many UTF-16 units it takes.
char32_t codePointAt(QStringView text, qsizetype off, qsizetype &units)
{
    // A surrogate pair gives one code point over two units. A lone surrogate counts as one unit
    // and reads as '?', as in utf8Size.
    const char16_t c = text[off].unicode();
    units = 1;
    if (QChar::isHighSurrogate(c) && off + 1 < text.size() && QChar::isLowSurrogate(text[off + 1].unicode())) {
        units = 2;
        return QChar::surrogateToUcs4(c, text[off + 1].unicode());
    }
    return QChar::isSurrogate(c) ? char32_t(u'?') : char32_t(c);
}

// The character md4c finds at off of a paragraph line: its text, then the
// line break when one follows right after it, else none.
char32_t charAt(const ParagraphLine &line, qsizetype off)
{
    if (off < line.text.size()) {
        qsizetype units = 0;
        return codePointAt(line.text, off, units);
    }
    // Just past the text, a following line break reads as '\n'; anywhere else past the text reads
    // as '\0'.
    return off == line.text.size() && line.breakFollows ? U'\n' : U'\0';
}

// A backslash at off escapes what follows it in a label or a title.
bool escapes(const ParagraphLine &line, qsizetype off)
{
    const char32_t next = charAt(line, off + 1);
    // A backslash at the end of a line, followed by a line break, escapes that break.
    return line.text[off] == u'\\' && (isPunct(next) || next == U'\n');
}

// A place in a span of paragraph lines: the index of the line and a UTF-16 offset into its text.
struct Position {
    qsizetype line = 0;
    qsizetype off = 0;
};

// "[label]" from the first line's start; where it ends.
std::optional<Position> linkLabelEnd(std::span<const ParagraphLine> lines)
{
    if (!lines[0].text.startsWith(u'['))
        return std::nullopt;
    // An escape or any character that is not white space counts as content, so "[]" and "[ ]" are
    // not labels.
    bool hasContents = false;
    int length = 0;
    for (Position at{0, 1};;) {
        const QStringView text = lines[at.line].text;
        while (at.off < text.size()) {
            // An escape takes two units, so an escaped ']' or '[' does not end or reject the
            // label.
            if (escapes(lines[at.line], at.off)) {
                hasContents = true;
                at.off += 2;
            } else if (text[at.off] == u'[') {
                return std::nullopt;
            } else if (text[at.off] == u']') {
                if (!hasContents)
                    return std::nullopt;
                return Position{at.line, at.off + 1};
            } else {
                qsizetype units = 0;
                if (!isUnicodeWhitespace(codePointAt(text, at.off, units)))
                    hasContents = true;
                at.off += units;
            }
            // Each character or escape counts one toward the length, and each line break counts
            // one more (below); past 999 there is no label.
            if (++length > 999)
                return std::nullopt;
        }
        ++length;
        // A label still open at the last line's end is not a label.
        if (++at.line >= qsizetype(lines.size()))
            return std::nullopt;
        at.off = 0;
    }
}

// A destination from off to at most the line's end; where it ends.
std::optional<qsizetype> linkDestinationEnd(QStringView text, qsizetype off)
{
    const auto escaped = [&](qsizetype i) {
        return text[i] == u'\\' && i + 1 < text.size() && isPunct(text[i + 1].unicode());
    };
    // The angle form ends at the first unescaped '>'. Another '<' or a line break rejects it, and
    // so does the line ending without a '>'.
    if (off < text.size() && text[off] == u'<') {
        for (qsizetype i = off + 1; i < text.size();) {
            if (escaped(i)) {
                i += 2;
                continue;
            }
            if (text[i] == u'<' || text[i] == u'\n' || text[i] == u'\r')
                return std::nullopt;
            if (text[i] == u'>')
                return i + 1;
            ++i;
        }
        return std::nullopt;
    }
    // The bare form runs to a blank or a control character. Parentheses must balance, so "a(b)c"
    // is taken whole.
    int level = 0;
    qsizetype i = off;
    while (i < text.size()) {
        if (escaped(i)) {
            i += 2;
            continue;
        }
        const char16_t c = text[i].unicode();
        if (isWhitespace(c) || c <= 31 || c == 127)
            break;
        // Nesting is limited as md4c limits it.
        if (c == u'(') {
            if (++level > 32)
                return std::nullopt;
        } else if (c == u')') {
            // An unmatched ')' ends the destination before it.
            if (level == 0)
                break;
            --level;
        }
        ++i;
    }
    // An empty destination, or one with a '(' never closed, is rejected.
    if (level != 0 || i == off)
        return std::nullopt;
    return i;
}

// A title after white space with at most one line break, from `from`;
// where it ends.
std::optional<Position> linkTitleEnd(std::span<const ParagraphLine> lines, Position from)
{
    Position at = from;
    // White space before the title may include one line break: if the line ends here, the title is
    // looked for at the next line's start.
    while (at.off < lines[at.line].text.size() && isWhitespace(lines[at.line].text[at.off].unicode()))
        ++at.off;
    if (at.off >= lines[at.line].text.size()) {
        if (++at.line >= qsizetype(lines.size()))
            return std::nullopt;
        at.off = 0;
    }
    // With no white space at all between them, as in "<x>'t'", nothing after the destination is a
    // title.
    if (at.line == from.line && at.off == from.off)
        return std::nullopt;
    char16_t closer = 0;
    switch (lines[at.line].text[at.off].unicode()) {
    case u'"': closer = u'"'; break;
    case u'\'': closer = u'\''; break;
    case u'(': closer = u')'; break;
    default: return std::nullopt;
    }
    ++at.off;
    // A title may run over any number of the following lines.
    for (; at.line < qsizetype(lines.size()); ++at.line, at.off = 0) {
        const QStringView text = lines[at.line].text;
        for (; at.off < text.size(); ++at.off) {
            // After an escape the loop's own step skips the escaped character too.
            if (escapes(lines[at.line], at.off))
                ++at.off;
            else if (text[at.off] == closer)
                return Position{at.line, at.off + 1};
            else if (closer == u')' && text[at.off] == u'(')
                return std::nullopt;
        }
    }
    return std::nullopt;
}

// The lines one definition takes from the first of lines, or 0.
qsizetype referenceDefinition(std::span<const ParagraphLine> lines)
{
    const std::optional<Position> label = linkLabelEnd(lines);
    if (!label)
        return 0;
    Position at = *label;
    // The label has to be followed right away by a ':'.
    if (at.off >= lines[at.line].text.size() || lines[at.line].text[at.off] != u':')
        return 0;
    ++at.off;
    while (at.off < lines[at.line].text.size() && isWhitespace(lines[at.line].text[at.off].unicode()))
        ++at.off;
    // A destination may begin on the next line when nothing follows the ':' on this one.
    if (at.off >= lines[at.line].text.size()) {
        if (++at.line >= qsizetype(lines.size()))
            return 0;
        at.off = 0;
    }
    const std::optional<qsizetype> destination = linkDestinationEnd(lines[at.line].text, at.off);
    if (!destination)
        return 0;
    at.off = *destination;
    // A title counts only when nothing follows it on its last line.
    const std::optional<Position> title = linkTitleEnd(lines, at);
    // When the title fails or text follows it, the definition falls back to ending at the
    // destination. For "[a]: /u\n'b' x" it takes one line and leaves "'b' x" in the paragraph; for
    // "[a]: /u 'b' x" the text after "/u" rejects it.
    if (title && title->off >= lines[title->line].text.size())
        at = *title;
    if (at.off < lines[at.line].text.size())
        return 0;
    // The count of lines used, from the label's line through the last one read.
    return at.line + 1;
}

} // namespace

qsizetype referenceDefinitionLines(const QList<ParagraphLine> &lines)
{
    // Definitions are taken one after another from the paragraph's first line, stopping at the
    // first line that does not begin one; an empty list gives 0.
    qsizetype taken = 0;
    while (taken < lines.size()) {
        const qsizetype n = referenceDefinition(std::span<const ParagraphLine>(lines).subspan(size_t(taken)));
        if (n == 0)
            break;
        taken += n;
    }
    return taken;
}

// Counts the bytes toUtf8 would make. A lone surrogate counts one byte, matching the '?' that
// codePointAt reads for it; "é😀" gives 2 + 4 = 6.
qint64 utf8Size(QStringView text)
{
    qint64 size = 0;
    const qsizetype count = text.size();
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            size += 1;
        } else if (c < 0x800) {
            size += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < count && QChar::isLowSurrogate(text[i + 1].unicode())) {
            size += 4;
            ++i;
        } else {
            size += QChar::isSurrogate(c) ? 1 : 3;
        }
    }
    return size;
}

int indentation(const LineView &line, int total, qsizetype &off)
{
    int indent = total;
    while (off < line.size() && line.isBlank(off)) {
        // total is the column before off, and a tab moves to the next multiple of 4: at column 2 a
        // tab reaches 4, so the indentation returned is 2.
        indent = line.at(off) == u'\t' ? (indent + 4) & ~3 : indent + 1;
        ++off;
    }
    return indent - total;
}

bool isRuleLine(const LineView &line, qsizetype beg)
{
    qsizetype off = beg + 1;
    int count = 1;
    // The character at beg is the mark; blanks may come between marks, so "- - -" counts three.
    while (off < line.size() && (line.at(off) == line.at(beg) || line.isBlank(off))) {
        if (line.at(off) == line.at(beg))
            ++count;
        ++off;
    }
    return count >= 3 && !(off < line.size() && !line.isNewline(off));
}

bool isAtxHeading(const LineView &line, qsizetype beg)
{
    qsizetype off = beg + 1;
    // The scan stops at seven '#', and seven rejects the line. The run must end at a blank, a line
    // break or the line's end, so "#5" is not a heading.
    while (off < line.size() && line.at(off) == u'#' && off - beg < 7)
        ++off;
    if (off - beg > 6)
        return false;
    return !(off < line.size() && !line.isBlank(off) && !line.isNewline(off));
}

bool isSetextUnderline(const LineView &line, qsizetype beg)
{
    qsizetype off = beg + 1;
    while (off < line.size() && line.at(off) == line.at(beg))
        ++off;
    // Only spaces may follow the run of marks; a tab or any other character rejects the line.
    while (off < line.size() && line.at(off) == u' ')
        ++off;
    return !(off < line.size() && !line.isNewline(off));
}

bool isTableUnderline(const LineView &line, qsizetype off)
{
    bool foundPipe = false;
    const auto skipWhitespace = [&] {
        while (off < line.size() && line.isWhitespace(off))
            ++off;
    };
    if (off < line.size() && line.at(off) == u'|') {
        foundPipe = true;
        ++off;
        skipWhitespace();
    }
    for (;;) {
        // A cell of an optional ':', dashes and an optional ':' needs at least three units, so
        // ":-:" and "---" pass and "--" fails.
        const qsizetype cell = off;
        if (off < line.size() && line.at(off) == u':')
            ++off;
        while (off < line.size() && line.at(off) == u'-')
            ++off;
        if (off < line.size() && line.at(off) == u':')
            ++off;
        if (off - cell < 3)
            return false;
        skipWhitespace();
        bool delimited = false;
        if (off < line.size() && line.at(off) == u'|') {
            delimited = foundPipe = true;
            ++off;
            skipWhitespace();
        }
        if (off >= line.size() || line.isNewline(off))
            break;
        // Cells after the first need a '|' between them. The line counts only if it has a '|'
        // somewhere, so a lone "---" is not a table underline.
        if (!delimited)
            return false;
    }
    return foundPipe;
}

std::optional<qsizetype> openingFenceLength(const LineView &line, qsizetype beg)
{
    qsizetype off = beg;
    while (off < line.size() && line.at(off) == line.at(beg))
        ++off;
    const qsizetype length = off - beg;
    if (length < 3)
        return std::nullopt;
    while (off < line.size() && line.at(off) == u' ')
        ++off;
    for (; off < line.size() && !line.isNewline(off); ++off) {
        // A backtick fence's info text may not hold a backtick; tildes allow anything.
        if (line.at(beg) == u'`' && line.at(off) == u'`')
            return std::nullopt;
    }
    return length;
}

bool closesFence(const LineView &line, qsizetype &off, char16_t mark, qsizetype length)
{
    const qsizetype beg = off;
    // The closer must be at least as long as the opener, with only spaces after it; off ends past
    // those spaces.
    while (off < line.size() && line.at(off) == mark)
        ++off;
    if (off - beg < length)
        return false;
    while (off < line.size() && line.at(off) == u' ')
        ++off;
    return !(off < line.size() && !line.isNewline(off));
}

int htmlBlockStart(const LineView &line, qsizetype beg)
{
    static const QLatin1StringView kType1[] = {"script"_L1, "pre"_L1, "style"_L1};
    // Type 6 names by first letter, in md4c's order: the first name that is a
    // prefix of the tag decides, so "<thead>" stops at "th" and is not type 6.
    static const QHash<char16_t, QList<QLatin1StringView>> kType6 = {
        {u'a', {"address"_L1, "article"_L1, "aside"_L1}},
        {u'b', {"base"_L1, "basefont"_L1, "blockquote"_L1, "body"_L1}},
        {u'c', {"caption"_L1, "center"_L1, "col"_L1, "colgroup"_L1}},
        {u'd', {"dd"_L1, "details"_L1, "dialog"_L1, "dir"_L1, "div"_L1, "dl"_L1, "dt"_L1}},
        {u'f', {"fieldset"_L1, "figcaption"_L1, "figure"_L1, "footer"_L1, "form"_L1, "frame"_L1, "frameset"_L1}},
        {u'h', {"h1"_L1, "head"_L1, "header"_L1, "hr"_L1, "html"_L1}},
        {u'i', {"iframe"_L1}},
        {u'l', {"legend"_L1, "li"_L1, "link"_L1}},
        {u'm', {"main"_L1, "menu"_L1, "menuitem"_L1}},
        {u'n', {"nav"_L1, "noframes"_L1}},
        {u'o', {"ol"_L1, "optgroup"_L1, "option"_L1}},
        {u'p', {"p"_L1, "param"_L1}},
        {u's', {"section"_L1, "source"_L1, "summary"_L1}},
        {u't', {"table"_L1, "tbody"_L1, "td"_L1, "tfoot"_L1, "th"_L1, "thead"_L1, "title"_L1, "tr"_L1, "track"_L1}},
        {u'u', {"ul"_L1}},
    };
    qsizetype off = beg + 1;
    // Type 1 names match caselessly as a prefix with nothing checked after them, so "<press"
    // starts a type 1 block.
    for (QLatin1StringView name : kType1) {
        if (off + name.size() <= line.size() && line.matchesCaseless(off, name))
            return 1;
    }
    if (off + 3 < line.size() && line.matches(off, "!--"_L1))
        return 2;
    // Type 3 starts with "<?", type 4 with "<!" and an uppercase letter, and type 5 with
    // "<![CDATA[".
    if (off < line.size() && line.at(off) == u'?')
        return 3;
    if (off < line.size() && line.at(off) == u'!') {
        if (off + 1 < line.size() && line.isUpper(off + 1))
            return 4;
        if (off + 8 < line.size() && line.matches(off, "![CDATA["_L1))
            return 5;
    }
    if (off + 1 < line.size() && (line.isAlpha(off) || (line.at(off) == u'/' && line.isAlpha(off + 1)))) {
        if (line.at(off) == u'/')
            ++off;
        // The list is chosen by the name's first letter, lowered if it is uppercase.
        const char16_t first = line.isUpper(off) ? char16_t(line.at(off) - u'A' + u'a') : line.at(off);
        for (QLatin1StringView name : kType6.value(first)) {
            if (off + name.size() <= line.size() && line.matchesCaseless(off, name)) {
                const qsizetype after = off + name.size();
                // The name must be followed by the line's end, a blank, a line break, '>' or "/>".
                // Otherwise the search stops without trying longer names, so "<divx" is not type
                // 6.
                if (after >= line.size() || line.isBlank(after) || line.isNewline(after) || line.at(after) == u'>')
                    return 6;
                if (after + 1 < line.size() && line.at(after) == u'/' && line.at(after + 1) == u'>')
                    return 6;
                break;
            }
        }
    }
    // Type 7 is any complete opening or closing tag, read from beg, with only white space after it
    // on the line.
    if (off + 1 < line.size()) {
        if (std::optional<qsizetype> end = htmlTagEnd(line, beg)) {
            while (*end < line.size() && line.isWhitespace(*end))
                ++*end;
            if (*end >= line.size() || line.isNewline(*end))
                return 7;
        }
    }
    return 0;
}

bool htmlBlockEnds(const LineView &line, qsizetype &off, int type)
{
    switch (type) {
    case 1:
        // A type 1 block ends at any of its three closers, caseless, whichever name opened it; off
        // moves past the closer.
        for (; off < line.size() && !line.isNewline(off); ++off) {
            if (line.at(off) != u'<')
                continue;
            for (QLatin1StringView closer : {"</script>"_L1, "</style>"_L1, "</pre>"_L1}) {
                if (line.matchesCaseless(off, closer)) {
                    off += closer.size();
                    return true;
                }
            }
        }
        return false;
    case 2: return lineContains(line, off, "-->"_L1);
    case 3: return lineContains(line, off, "?>"_L1);
    case 4: return lineContains(line, off, ">"_L1);
    case 5: return lineContains(line, off, "]]>"_L1);
    // Types 6 and 7 end only when the character at off is a line break.
    default: return line.isNewline(off);
    }
}

std::optional<Container> containerMark(const LineView &line, int indent, qsizetype &off)
{
    // Indented this far, a mark is code instead.
    if (indent >= kCodeIndent)
        return std::nullopt;
    if (off < line.size() && line.at(off) == u'>') {
        ++off;
        return Container{u'>', indent, indent + 1, 0};
    }
    // A mark may end the text.
    const auto endsMark = [&](qsizetype after) {
        return after >= line.size() || line.isBlank(after) || line.isNewline(after);
    };
    // A bullet counts only when a blank, a line break or the line's end follows it, so "-foo" is
    // text.
    if (line.isAnyOf(off, u"-+*") && endsMark(off + 1)) {
        const char16_t mark = line.at(off);
        ++off;
        return Container{mark, indent, indent + 1, 0};
    }
    const qsizetype beg = off;
    qsizetype end = beg;
    quint32 start = 0;
    // An ordered mark has at most nine digits, read as its start number.
    const qsizetype maxEnd = std::min(beg + 9, line.size());
    while (end < maxEnd && line.isDigit(end))
        start = start * 10 + (line.at(end++) - u'0');
    if (end > beg && (line.at(end) == u'.' || line.at(end) == u')') && endsMark(end + 1)) {
        off = end + 1;
        // The contents begin past the digits and the delimiter: "10) x" at indent 0 gives contents
        // at column 3 and start 10.
        return Container{line.at(end), indent, indent + int(end - beg) + 1, start};
    }
    return std::nullopt;
}

void takeBlanksAfterMark(const LineView &line, Container &next, int &total, int &indent, qsizetype &off)
{
    // Move total from the mark's column to the column just past the mark, then measure the blanks
    // after it.
    total += next.contentsIndent - next.markIndent;
    indent = indentation(line, total, off);
    total += indent;
    // With nothing after the mark, the contents begin one column past it.
    if (off >= line.end()) {
        ++next.contentsIndent;
    } else if (indent <= kCodeIndent) {
        next.contentsIndent += indent;
        indent = 0;
    } else {
        // With more blanks, only one belongs to the mark, and the rest stays as the contents'
        // indentation: kCodeIndent + 2 blanks leave an indent of kCodeIndent + 1.
        next.contentsIndent += 1;
        --indent;
    }
}

} // namespace editor::markdown

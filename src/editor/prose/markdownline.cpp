#include "editor/prose/markdownline.h"

#include <QHash>
#include <QList>

using namespace Qt::Literals::StringLiterals;

namespace editor::markdown {

namespace {

// A complete opening or closing tag from beg on this line; where it ends.
std::optional<qsizetype> htmlTagEnd(const LineView &line, qsizetype beg)
{
    qsizetype off = beg;
    if (off + 1 >= line.size())
        return std::nullopt;
    ++off;
    int state = 0; // -1 closer, 0 after the name, 1 after blanks, 2 after a name, 3 after '=', 41-43 in a value
    if (line.at(off) == u'/') {
        state = -1;
        ++off;
    }
    if (off >= line.size() || !line.isAlpha(off))
        return std::nullopt;
    ++off;
    while (off < line.size() && (line.isAlnum(off) || line.at(off) == u'-'))
        ++off;
    while (off < line.size() && !line.isNewline(off)) {
        if (state > 40) {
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

} // namespace

int indentation(const LineView &line, int total, qsizetype &off)
{
    int indent = total;
    while (off < line.size() && line.isBlank(off)) {
        indent = line.at(off) == u'\t' ? (indent + 4) & ~3 : indent + 1;
        ++off;
    }
    return indent - total;
}

bool isRuleLine(const LineView &line, qsizetype beg)
{
    qsizetype off = beg + 1;
    int count = 1;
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
        if (line.at(beg) == u'`' && line.at(off) == u'`')
            return std::nullopt;
    }
    return length;
}

bool closesFence(const LineView &line, qsizetype &off, char16_t mark, qsizetype length)
{
    const qsizetype beg = off;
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
    for (QLatin1StringView name : kType1) {
        if (off + name.size() <= line.size() && line.matchesCaseless(off, name))
            return 1;
    }
    if (off + 3 < line.size() && line.matches(off, "!--"_L1))
        return 2;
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
        const char16_t first = line.isUpper(off) ? char16_t(line.at(off) - u'A' + u'a') : line.at(off);
        for (QLatin1StringView name : kType6.value(first)) {
            if (off + name.size() <= line.size() && line.matchesCaseless(off, name)) {
                const qsizetype after = off + name.size();
                if (after >= line.size() || line.isBlank(after) || line.isNewline(after) || line.at(after) == u'>')
                    return 6;
                if (after + 1 < line.size() && line.at(after) == u'/' && line.at(after + 1) == u'>')
                    return 6;
                break;
            }
        }
    }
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
    default: return line.isNewline(off);
    }
}

std::optional<Container> containerMark(const LineView &line, int indent, qsizetype &off)
{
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
    if (line.isAnyOf(off, u"-+*") && endsMark(off + 1)) {
        const char16_t mark = line.at(off);
        ++off;
        return Container{mark, indent, indent + 1, 0};
    }
    const qsizetype beg = off;
    qsizetype end = beg;
    quint32 start = 0;
    const qsizetype maxEnd = std::min(beg + 9, line.size());
    while (end < maxEnd && line.isDigit(end))
        start = start * 10 + (line.at(end++) - u'0');
    if (end > beg && (line.at(end) == u'.' || line.at(end) == u')') && endsMark(end + 1)) {
        off = end + 1;
        return Container{line.at(end), indent, indent + int(end - beg) + 1, start};
    }
    return std::nullopt;
}

void takeBlanksAfterMark(const LineView &line, Container &next, int &total, int &indent, qsizetype &off)
{
    total += next.contentsIndent - next.markIndent;
    indent = indentation(line, total, off);
    total += indent;
    if (off >= line.end()) {
        ++next.contentsIndent;
    } else if (indent <= kCodeIndent) {
        next.contentsIndent += indent;
        indent = 0;
    } else {
        next.contentsIndent += 1;
        --indent;
    }
}

} // namespace editor::markdown

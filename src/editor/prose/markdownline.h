#pragma once
// md4c's reading of one line of Markdown, as its block analysis sees it:
// indentation, the marks of list items and quotes, and the lines that open,
// close or continue its blocks. Rule for rule as md4c 0.4.8 (Debian 12's)
// reads them, quirks included, for the block scanner the reading markers
// follow.

#include <QLatin1StringView>
#include <QList>
#include <QStringView>
#include <QtGlobal>

#include <optional>
#include <string_view>

namespace editor::markdown {

// One line as md4c sees it: its text without the line break, and whether
// anything follows in the document. md4c's bounds checks look at most one
// character past a line's end, which is the line break when there is one.
class LineView {
public:
    LineView(QStringView text, bool followed) : m_text(text), m_size(text.size() + (followed ? 1 : 0)) {}

    QStringView text() const { return m_text; }
    qsizetype end() const { return m_text.size(); }
    qsizetype size() const { return m_size; }
    char16_t at(qsizetype i) const
    {
        if (i < m_text.size())
            return m_text[i].unicode();
        return i < m_size ? u'\n' : u'\0';
    }
    bool isBlank(qsizetype i) const { return at(i) == u' ' || at(i) == u'\t'; }
    bool isWhitespace(qsizetype i) const { return isBlank(i) || at(i) == u'\v' || at(i) == u'\f'; }
    bool isNewline(qsizetype i) const { return at(i) == u'\n' || at(i) == u'\r'; }
    bool isUpper(qsizetype i) const { return at(i) >= u'A' && at(i) <= u'Z'; }
    bool isAlpha(qsizetype i) const { return isUpper(i) || (at(i) >= u'a' && at(i) <= u'z'); }
    bool isDigit(qsizetype i) const { return at(i) >= u'0' && at(i) <= u'9'; }
    bool isAlnum(qsizetype i) const { return isAlpha(i) || isDigit(i); }
    bool isAnyOf(qsizetype i, std::u16string_view set) const
    {
        return at(i) != u'\0' && set.find(at(i)) != std::u16string_view::npos;
    }
    // The characters from i equal what, ASCII case ignored; none past the line.
    bool matchesCaseless(qsizetype i, QLatin1StringView what) const
    {
        return i + what.size() <= m_text.size()
               && m_text.sliced(i, what.size()).compare(what, Qt::CaseInsensitive) == 0;
    }
    bool matches(qsizetype i, QLatin1StringView what) const
    {
        return i + what.size() <= m_text.size() && m_text.sliced(i, what.size()) == what;
    }

private:
    QStringView m_text;
    qsizetype m_size;
};

inline constexpr int kCodeIndent = 4;

// Columns of blanks from off, a tab reaching the next multiple of four counted
// from the line's start (total columns already consumed).
int indentation(const LineView &line, int total, qsizetype &off);

bool isRuleLine(const LineView &line, qsizetype beg);
bool isAtxHeading(const LineView &line, qsizetype beg);
bool isSetextUnderline(const LineView &line, qsizetype beg);
bool isTableUnderline(const LineView &line, qsizetype off);

// The fence's length when a fence opens at beg.
std::optional<qsizetype> openingFenceLength(const LineView &line, qsizetype beg);
// Whether a fence closes at off. Like md4c, off moves past the fence marks
// and the blanks after them even when they close nothing, and the line is
// read on from there.
bool closesFence(const LineView &line, qsizetype &off, char16_t mark, qsizetype length);

// The raw HTML block type (1 to 7) that a '<' at beg starts, or 0.
int htmlBlockStart(const LineView &line, qsizetype beg);
// Whether this line, from off, meets the end condition of a raw HTML block;
// off moves past the condition, or past what was searched.
bool htmlBlockEnds(const LineView &line, qsizetype &off, int type);

struct Container {
    char16_t mark = 0; // '>' for a quote, else the bullet or the '.' or ')' of a number
    int markIndent = 0;
    int contentsIndent = 0;
    quint32 start = 0;
    bool operator==(const Container &) const = default;
};

std::optional<Container> containerMark(const LineView &line, int indent, qsizetype &off);
// After a mark: up to the code indent the blanks that follow belong to the
// item's contents; past it, one does and the rest indent code within it.
void takeBlanksAfterMark(const LineView &line, Container &next, int &total, int &indent, qsizetype &off);

// One line of a paragraph as md4c keeps it: from where its content begins to
// its end without trailing spaces. md4c's escapes look one character past
// that end; breakFollows says whether a line break stands there.
struct ParagraphLine {
    QStringView text;
    bool breakFollows = false;
};

// How many of lines, from the first, md4c takes out of a paragraph as link
// reference definitions when the paragraph ends.
qsizetype referenceDefinitionLines(const QList<ParagraphLine> &lines);

// The size of text in UTF-8 as QString::toUtf8 writes it (an unpaired
// surrogate becomes one '?'): md4c counts its offsets in these bytes.
qint64 utf8Size(QStringView text);

} // namespace editor::markdown

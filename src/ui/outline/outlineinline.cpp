#include "ui/outline/outlineinline.h"

#include "editor/prose/prosepresenter.h"
#include "editor/prose/prosestyle.h"
#include "ui/chrome/palette.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

namespace ui::outline {

namespace {

using ::editor::ProsePresenter::InlinePattern;

struct Span {
    InlinePattern pattern;
    qsizetype start;
    qsizetype end;
};

// What a span's markers take at each end; a link keeps its text only.
std::pair<qsizetype, qsizetype> markerLengths(InlinePattern pattern, QStringView match)
{
    switch (pattern) {
    case InlinePattern::bold: return {2, 2};
    case InlinePattern::italicStar:
    case InlinePattern::italicUnderscore:
    case InlinePattern::inlineCode: return {1, 1};
    case InlinePattern::link: return {1, match.size() - match.indexOf(u"](")};
    }
    return {0, 0};
}

bool isWordCharacter(QStringView text, qsizetype at)
{
    return at >= 0 && at < text.size() && text.at(at).isLetterOrNumber();
}

QTextCharFormat formatOf(InlinePattern pattern)
{
    QTextCharFormat format;
    switch (pattern) {
    case InlinePattern::bold: format.setFontWeight(QFont::Bold); break;
    case InlinePattern::italicStar:
    case InlinePattern::italicUnderscore: format.setFontItalic(true); break;
    case InlinePattern::inlineCode:
        format.setFontFamilies(::editor::ProsePresenter::monoFont().families());
        format.setFontFixedPitch(true);
        format.setBackground(::editor::ProsePresenter::codeBackground());
        break;
    case InlinePattern::link:
        format.setForeground(chrome::Palette::accent());
        format.setFontUnderline(true);
        break;
    }
    return format;
}

const QRegularExpression &patternOf(InlinePattern pattern)
{
    switch (pattern) {
    case InlinePattern::bold: return ::editor::ProsePresenter::boldPattern();
    case InlinePattern::italicStar: return ::editor::ProsePresenter::italicStarPattern();
    case InlinePattern::italicUnderscore: return ::editor::ProsePresenter::italicUnderscorePattern();
    case InlinePattern::inlineCode: return ::editor::ProsePresenter::inlineCodePattern();
    case InlinePattern::link: break;
    }
    return ::editor::ProsePresenter::linkPattern();
}

// The first span of a kind at or after from, in source offsets. The
// patterns look neither behind nor at the ends, so a search from an offset
// finds what a search of the rest of the text would. source must be valid
// UTF-16: the matches skip the check that would read the whole rest of the
// text again each time.
std::optional<Span> firstSpan(InlinePattern pattern, const QString &source, qsizetype from)
{
    while (from < source.size()) {
        const QRegularExpressionMatch m = patternOf(pattern).match(
            source, from, QRegularExpression::NormalMatch, QRegularExpression::DontCheckSubjectStringMatchOption);
        if (!m.hasMatch())
            return std::nullopt;
        const Span span{pattern, m.capturedStart(), m.capturedEnd()};
        // snake_case_names are words, not emphasis.
        if (pattern != InlinePattern::italicUnderscore
            || (!isWordCharacter(source, span.start - 1) && !isWordCharacter(source, span.end)))
            return span;
        from = span.start + 1;
    }
    return std::nullopt;
}

void render(const QString &source, InlineText &out)
{
    // The leftmost span wins; at one start code first (what it holds is
    // literal), then links, bold and italics.
    static constexpr InlinePattern order[] = {InlinePattern::inlineCode, InlinePattern::link, InlinePattern::bold,
                                              InlinePattern::italicStar, InlinePattern::italicUnderscore};
    constexpr int kinds = int(std::size(order));
    // Each kind's next span, kept while it still lies ahead: a search is
    // repeated only once the text has moved past it, so a long line is not
    // searched again from every span.
    std::array<std::optional<Span>, kinds> ahead;
    std::array<bool, kinds> known{};
    // What the patterns search: the source with any lone surrogate as U+FFFD,
    // one unit for one, so offsets stay the source's.
    QString searched = source;
    if (!QStringView(source).isValidUtf16()) {
        for (qsizetype i = 0; i < searched.size(); ++i) {
            if (searched[i].isHighSurrogate() && i + 1 < searched.size() && searched[i + 1].isLowSurrogate())
                ++i;
            else if (searched[i].isSurrogate())
                searched[i] = QChar::ReplacementCharacter;
        }
    }
    qsizetype at = 0;
    while (at < source.size()) {
        std::optional<Span> next;
        for (int k = 0; k < kinds; ++k) {
            if (!known[k] || (ahead[k] && ahead[k]->start < at)) {
                ahead[k] = firstSpan(order[k], searched, at);
                known[k] = true;
            }
            const std::optional<Span> &span = ahead[k];
            if (span && (!next || span->start < next->start))
                next = span;
        }
        if (!next)
            break;
        out.text += QStringView(source).mid(at, next->start - at);
        const QStringView match = QStringView(source).mid(next->start, next->end - next->start);
        const auto [open, close] = markerLengths(next->pattern, match);
        const QStringView inner = match.mid(open, match.size() - open - close);
        const int from = int(out.text.size());
        if (next->pattern == InlinePattern::inlineCode)
            out.text += inner;
        else
            render(inner.toString(), out);
        const int length = int(out.text.size()) - from;
        if (length > 0)
            out.formats.append({from, length, formatOf(next->pattern)});
        at = next->end;
    }
    out.text += QStringView(source).mid(at);
}

} // namespace

InlineText renderInline(const QString &source)
{
    InlineText out;
    render(source, out);
    // Outer spans first, so inner ones (bold inside a link) draw over them.
    std::stable_sort(out.formats.begin(), out.formats.end(),
                     [](const auto &a, const auto &b) { return a.start < b.start; });
    return out;
}

} // namespace ui::outline

#include "engine/inlinemarkdown.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace engine::InlineMarkdown {

namespace {

bool isEscapable(QChar c)
{
    const char16_t u = c.unicode();
    return u < 128 && u > 32 && !c.isLetterOrNumber();
}

bool isDelimiter(QChar c)
{
    return c == u'*' || c == u'_' || c == u'~';
}

// A piece of the text: literal text of its looks, or a run of emphasis
// markers that may still open or close a span.
struct Item {
    QString text;
    Styles styles;
    QString href;
    QChar marker;  // null for text
    int count = 0; // markers left unused
    bool canOpen = false;
    bool canClose = false;
};

// Two markers that make a span, and its look.
struct Match {
    qsizetype opener = 0;
    qsizetype closer = 0;
    Styles style;
};

// Scans in one pass, matching emphasis the way CommonMark's delimiter stack
// does (without its rule of three): linear in the text, no recursion beyond a
// link's text, and every marker left unmatched shown as typed.
class Parser {
public:
    explicit Parser(const QString &text) : s(text) { index(); }

    QList<Span> parse()
    {
        QList<Item> items = tokens(0, s.size(), {});
        QList<Span> spans;
        for (const Item &item : items) {
            const QString text = item.marker.isNull() ? item.text : QString(item.count, item.marker);
            if (text.isEmpty())
                continue;
            if (!spans.isEmpty() && spans.last().styles == item.styles && spans.last().href == item.href)
                spans.last().text += text;
            else
                spans.append(Span{text, item.styles, item.href});
        }
        return spans;
    }

private:
    const QString &s;
    // Backtick runs by start: their length and the start of the next run of
    // the same length (-1 when none), which closes a code span.
    struct Ticks {
        qsizetype length = 0;
        qsizetype closer = -1;
    };
    QHash<qsizetype, Ticks> m_ticks;
    // "[" position -> its matching "]".
    QHash<qsizetype, qsizetype> m_brackets;
    // "(" position -> where a link destination's scan that meets it goes on:
    // after its matching ")" (>= 0), or, when white space or the end comes
    // first, -1 - the position of that stop.
    QHash<qsizetype, qsizetype> m_parens;

    void index()
    {
        QList<qsizetype> open;
        QList<qsizetype> parens;
        QHash<qsizetype, qsizetype> lastOfLength; // run length -> the latest run's start, scanning back
        QList<std::pair<qsizetype, qsizetype>> runs;
        for (qsizetype i = 0; i < s.size(); ++i) {
            const QChar c = s[i];
            if (c == u'\\' && i + 1 < s.size() && isEscapable(s[i + 1])) {
                ++i;
            } else if (c == u'`') {
                qsizetype e = i;
                while (e < s.size() && s[e] == u'`')
                    ++e;
                runs.append({i, e - i});
                i = e - 1;
            } else if (c == u'[') {
                open.append(i);
            } else if (c == u']' && !open.isEmpty()) {
                m_brackets.insert(open.takeLast(), i);
            }
            if (c == u'(') {
                parens.append(i);
            } else if (c == u')' && !parens.isEmpty()) {
                m_parens.insert(parens.takeLast(), i + 1);
            } else if (c.isSpace()) {
                for (const qsizetype p : std::as_const(parens))
                    m_parens.insert(p, -1 - i);
                parens.clear();
            }
        }
        for (const qsizetype p : std::as_const(parens))
            m_parens.insert(p, -1 - s.size());
        for (qsizetype r = runs.size() - 1; r >= 0; --r) {
            const auto [start, length] = runs[r];
            m_ticks.insert(start, Ticks{length, lastOfLength.value(length, -1)});
            lastOfLength.insert(length, start);
        }
    }

    QList<Item> tokens(qsizetype from, qsizetype to, const QString &href)
    {
        QList<Item> items;
        QString plain;
        QString destination;
        const auto flush = [&] {
            if (!plain.isEmpty())
                items.append(Item{std::exchange(plain, {}), {}, href, {}, 0, false, false});
        };
        qsizetype i = from;
        while (i < to) {
            const QChar c = s[i];
            const std::optional<qsizetype> linkEnd =
                c == u'[' && href.isEmpty() ? link(i, to, &destination) : std::nullopt;
            if (c == u'\\' && i + 1 < to && isEscapable(s[i + 1])) {
                plain += s[i + 1];
                i += 2;
            } else if (c == u'`' && m_ticks.contains(i)) {
                const Ticks ticks = m_ticks.value(i);
                const qsizetype end = ticks.closer + ticks.length;
                if (ticks.closer < 0 || end > to) {
                    plain += s.mid(i, std::min(ticks.length, to - i));
                    i += ticks.length;
                    continue;
                }
                flush();
                items.append(Item{codeContent(i + ticks.length, ticks.closer), Style::code, href, {}, 0, false, false});
                i = end;
            } else if (linkEnd) {
                const qsizetype textEnd = m_brackets.value(i);
                flush();
                QList<Item> inner = tokens(i + 1, textEnd, destination);
                emphasize(inner);
                items.append(inner);
                i = *linkEnd;
            } else if (isDelimiter(c)) {
                qsizetype e = i;
                while (e < to && s[e] == c)
                    ++e;
                flush();
                items.append(run(i, e, href));
                i = e;
            } else {
                plain += c;
                ++i;
            }
        }
        flush();
        if (from == 0 && to == s.size())
            emphasize(items);
        return items;
    }

    Item run(qsizetype start, qsizetype end, const QString &href) const
    {
        const QChar c = s[start];
        const bool before = start > 0 && !s[start - 1].isSpace();
        const bool after = end < s.size() && !s[end].isSpace();
        Item item{{}, {}, href, c, int(end - start), after, before};
        // Underscores inside a word are not emphasis (snake_case_names).
        if (c == u'_') {
            item.canOpen = item.canOpen && !(start > 0 && s[start - 1].isLetterOrNumber());
            item.canClose = item.canClose && !(end < s.size() && s[end].isLetterOrNumber());
        }
        return item;
    }

    // The openers still in play are kept on a stack of item indices; a match
    // drops the ones between opener and closer, and the looks of the items
    // between are added at the end from the matched ranges, so deep nesting
    // costs no rescans.
    static void emphasize(QList<Item> &items)
    {
        QList<Match> matches;
        QList<qsizetype> openers;
        QHash<QChar, qsizetype> bottom; // openers at or below are known not to match
        for (qsizetype closer = 0; closer < items.size(); ++closer) {
            Item &c = items[closer];
            if (c.marker.isNull())
                continue;
            while (c.canClose && c.count > 0) {
                const qsizetype floor = bottom.value(c.marker, -1);
                qsizetype at = openers.size() - 1;
                for (; at >= 0 && openers[at] > floor; --at) {
                    const Item &o = items[openers[at]];
                    if (o.marker == c.marker && o.count > 0 && (c.marker != u'~' || (o.count == 2 && c.count == 2)))
                        break;
                }
                if (at < 0 || openers[at] <= floor) {
                    bottom.insert(c.marker, closer - 1);
                    break;
                }
                const qsizetype opener = openers[at];
                Item &o = items[opener];
                const int used = c.marker == u'~' ? 2 : (std::min(o.count, c.count) >= 2 ? 2 : 1);
                const Styles style = c.marker == u'~' ? Style::strike : (used == 2 ? Style::strong : Style::emphasis);
                matches.append(Match{opener, closer, style});
                // Markers inside a matched span no longer match outside it.
                o.count -= used;
                c.count -= used;
                openers.resize(o.count > 0 ? at + 1 : at);
            }
            if (c.canOpen && c.count > 0)
                openers.append(closer);
        }
        applyMatches(items, matches);
    }
    // The looks of every match on the items strictly between its opener and
    // closer, which no longer open or close anything.
    static void applyMatches(QList<Item> &items, const QList<Match> &matches)
    {
        if (matches.isEmpty())
            return;
        constexpr Style kStyles[] = {Style::strong, Style::emphasis, Style::strike};
        // Per item: how many matched ranges of each look start (+) or end (-) there.
        QList<std::array<int, 4>> edges(items.size() + 1, {0, 0, 0, 0});
        for (const Match &match : matches) {
            for (int k = 0; k < 3; ++k) {
                if (match.style & kStyles[k]) {
                    ++edges[match.opener + 1][k];
                    --edges[match.closer][k];
                }
            }
            ++edges[match.opener + 1][3];
            --edges[match.closer][3];
        }
        std::array<int, 4> open{0, 0, 0, 0};
        for (qsizetype i = 0; i < items.size(); ++i) {
            for (int k = 0; k < 4; ++k)
                open[k] += edges[i][k];
            for (int k = 0; k < 3; ++k)
                if (open[k] > 0)
                    items[i].styles |= kStyles[k];
            if (open[3] > 0)
                items[i].canOpen = items[i].canClose = false;
        }
    }

    QString codeContent(qsizetype start, qsizetype end) const
    {
        QString code = s.mid(start, end - start);
        // One space on each side pads a span that starts or ends with a backtick.
        if (code.size() >= 2 && code.front() == u' ' && code.back() == u' ' && !code.trimmed().isEmpty())
            code = code.mid(1, code.size() - 2);
        return code;
    }

    // A link "[text](destination)" at i: its end. The destination may hold
    // balanced parentheses and no white space. A parenthesis inside it is
    // stepped over to its match (indexed beforehand), so a long run of
    // unclosed links costs no rescan.
    std::optional<qsizetype> link(qsizetype i, qsizetype to, QString *destination) const
    {
        const qsizetype close = m_brackets.value(i, -1);
        if (close < 0 || close + 1 >= to || s[close + 1] != u'(')
            return std::nullopt;
        qsizetype start = close + 2;
        while (start < to && s[start] == u' ')
            ++start;
        qsizetype k = start;
        while (k < to) {
            const QChar ch = s[k];
            if (ch == u'\\' && k + 1 < to && isEscapable(s[k + 1])) {
                k += 2;
            } else if (ch.isSpace() || ch == u')') {
                break;
            } else if (ch == u'(') {
                // Every unescaped parenthesis is indexed; the guard only keeps the scan moving.
                const qsizetype after = m_parens.value(k, k + 1);
                if (after < 0) {
                    k = -1 - after;
                    break;
                }
                k = after;
            } else {
                ++k;
            }
        }
        k = std::min(k, to);
        const qsizetype targetEnd = k;
        while (k < to && s[k] == u' ')
            ++k;
        if (k >= to || s[k] != u')')
            return std::nullopt;
        QString target;
        for (qsizetype t = start; t < targetEnd; ++t) {
            if (s[t] == u'\\' && t + 1 < to && isEscapable(s[t + 1]))
                ++t;
            target += s[t];
        }
        if (target.size() >= 2 && target.front() == u'<' && target.back() == u'>')
            target = target.mid(1, target.size() - 2);
        *destination = target;
        return k + 1;
    }
};

QString escaped(const QString &text)
{
    QString out = text.toHtmlEscaped();
    out.replace(u'\n', QLatin1String("<br/>"));
    return out;
}

QString wrapped(const QString &body)
{
    return QLatin1String("<span style=\"white-space:pre-wrap\">") + body + QLatin1String("</span>");
}

} // namespace

QList<Span> parse(const QString &text)
{
    return Parser(text).parse();
}

QString toHtml(const QList<Span> &spans)
{
    QString body;
    for (const Span &span : spans) {
        QString part = escaped(span.text);
        if (span.styles & Style::code)
            part = QLatin1String("<code>") + part + QLatin1String("</code>");
        if (span.styles & Style::strike)
            part = QLatin1String("<s>") + part + QLatin1String("</s>");
        if (span.styles & Style::emphasis)
            part = QLatin1String("<i>") + part + QLatin1String("</i>");
        if (span.styles & Style::strong)
            part = QLatin1String("<b>") + part + QLatin1String("</b>");
        if (!span.href.isEmpty())
            part = QLatin1String("<a href=\"") + span.href.toHtmlEscaped() + QLatin1String("\">") + part
                   + QLatin1String("</a>");
        body += part;
    }
    return wrapped(body);
}

QString html(const QString &text)
{
    return toHtml(parse(text));
}

QString plainHtml(const QString &text)
{
    return wrapped(escaped(text));
}

} // namespace engine::InlineMarkdown

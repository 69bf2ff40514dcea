/*
 * Tracks an earlier text against the changing text now: of holds nothing when they match, follow
 * widens one span per edit before the edit lands, and the readers rebuild or compare the earlier
 * text from now plus that span.
 */
#include "model/earliertext.h"

#include <algorithm>

namespace model {

using foundation::text::SplitText;

EarlierText EarlierText::of(const QString &text, const SplitText &now)
{
    EarlierText earlier;
    if (text.size() != now.size() || !now.rangeEquals(0, text))
        earlier.m_whole = text;
    return earlier;
}

void EarlierText::follow(const SplitText &now, qsizetype position, qsizetype removed, qsizetype added)
{
    if (m_whole || (removed == 0 && added == 0))
        return;
    // The first edit opens the span: its new extent in now (at position, added long) and the
    // removed characters it replaced.
    if (m_at < 0) {
        m_at = position;
        m_length = added;
        m_was = now.mid(position, removed);
        return;
    }
    // One span around both, with what this text has there: the text now
    // outside its own span.
    const qsizetype start = std::min(m_at, position);
    // For example, a span at 5, length 2, holding "abc", and an edit at 10 removing 1 and adding 3
    // give start 5, end 11, was "abc" plus now[7,11), and new length 11-5-1+3 = 8.
    const qsizetype end = std::max(m_at + m_length, position + removed);
    if (end - start - m_length + m_was.size() > kMostHeld) {
        // The text is rebuilt from now before this edit lands, while the span still describes it.
        m_whole = toString(now.toString());
        m_at = -1;
        m_was = QString();
        return;
    }
    QString was = now.mid(start, m_at - start);
    was.append(m_was);
    was.append(now.mid(m_at + m_length, end - m_at - m_length));
    m_at = start;
    m_length = end - start - removed + added;
    m_was = std::move(was);
}

bool EarlierText::isNow(const SplitText &now) const
{
    if (m_whole)
        return m_whole->size() == now.size() && now.rangeEquals(0, *m_whole);
    // Contents of the span that match what it held mean the edits since have been undone.
    return m_at < 0 || (m_length == m_was.size() && now.rangeEquals(m_at, m_was));
}

bool EarlierText::equals(const SplitText &now, QStringView other) const
{
    if (m_whole)
        return *m_whole == other;
    if (m_at < 0)
        return other.size() == now.size() && now.rangeEquals(0, other);
    const qsizetype size = now.size() - m_length + m_was.size();
    const qsizetype after = m_at + m_was.size();
    return other.size() == size && now.rangeEquals(0, other.first(m_at)) && other.sliced(m_at, m_was.size()) == m_was
           && now.rangeEquals(m_at + m_length, other.sliced(after));
}

QString EarlierText::toString(const QString &now) const
{
    if (m_whole)
        return *m_whole;
    if (m_at < 0)
        return now;
    QString text;
    text.reserve(now.size() - m_length + m_was.size());
    text.append(QStringView(now).first(m_at));
    text.append(m_was);
    text.append(QStringView(now).sliced(m_at + m_length));
    return text;
}

} // namespace model

#include "review/trends.h"

#include "foundation/text.h"

#include <QLocale>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace review::Trends {

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 dayMs = 24 * 60 * 60 * 1000;

QString threeDecimals(double value)
{
    return QString::asprintf("%.3f", value);
}

// Kept within what a whole number of thousandths can hold.
qint64 thousandths(double value)
{
    return std::llround(std::clamp(value, -1e12, 1e12) * 1000);
}

} // namespace

const std::array<TrendMetric, 4> &metrics()
{
    static const std::array<TrendMetric, 4> all = {TrendMetric::burstiness, TrendMetric::typeTokenRatio,
                                                   TrendMetric::sentenceVariation, TrendMetric::trigramRepetition};
    return all;
}

QString title(TrendMetric metric)
{
    switch (metric) {
    case TrendMetric::burstiness: return u"Burstiness"_s;
    case TrendMetric::typeTokenRatio: return u"Type-Token Ratio"_s;
    case TrendMetric::sentenceVariation: return u"Sentence Variation"_s;
    case TrendMetric::trigramRepetition: return u"Trigram Repetition"_s;
    }
    return {};
}

QString help(TrendMetric metric)
{
    switch (metric) {
    case TrendMetric::burstiness:
        return u"The swing between short and long sentences — higher means a livelier rhythm."_s;
    case TrendMetric::typeTokenRatio: return u"Unique words ÷ total words — higher means a richer vocabulary."_s;
    case TrendMetric::sentenceVariation:
        return u"How much sentence length changes from sentence to sentence — higher means more variety."_s;
    case TrendMetric::trigramRepetition:
        return u"How often the same three-word runs repeat — lower means less recycled phrasing."_s;
    }
    return {};
}

QString betterHint(TrendMetric metric)
{
    return metric == TrendMetric::trigramRepetition ? u"↓ better"_s : u"↑ better"_s;
}

double value(TrendMetric metric, const library::DraftStats &stats)
{
    switch (metric) {
    case TrendMetric::burstiness: return stats.burstiness;
    case TrendMetric::typeTokenRatio: return stats.typeTokenRatio;
    case TrendMetric::sentenceVariation: return stats.sentenceVariation;
    case TrendMetric::trigramRepetition: return stats.trigramRepetition;
    }
    return 0;
}

QList<library::Post> series(const QList<library::Post> &posts)
{
    QList<const library::Post *> charted;
    for (const library::Post &post : posts) {
        if (post.firstDraftStats)
            charted.append(&post);
    }
    const foundation::text::DisplayCollator collator;
    std::stable_sort(charted.begin(), charted.end(), [&collator](const library::Post *a, const library::Post *b) {
        const QDateTime &left = a->firstDraftStats->captured;
        const QDateTime &right = b->firstDraftStats->captured;
        if (left != right)
            return left < right;
        return collator.lessThan(a->title, b->title);
    });
    QList<library::Post> result;
    result.reserve(charted.size());
    for (const library::Post *post : charted)
        result.append(*post);
    return result;
}

QList<MetricPoint> points(TrendMetric metric, const QList<library::Post> &series)
{
    QList<MetricPoint> result;
    result.reserve(series.size());
    for (const library::Post &post : series) {
        if (!post.firstDraftStats)
            continue;
        const double v = value(metric, post.firstDraftStats->stats);
        if (std::isfinite(v))
            result.append({post.firstDraftStats->captured, v});
    }
    return result;
}

double maxValue(const QList<MetricPoint> &points)
{
    if (points.isEmpty())
        return 0;
    double largest = points.front().value;
    for (const MetricPoint &point : points)
        largest = std::max(largest, point.value);
    return largest;
}

Range yDomain(TrendMetric metric, double maxValue)
{
    switch (metric) {
    case TrendMetric::burstiness: return {-1, 1};
    case TrendMetric::sentenceVariation: return {0, std::max(1.2 * maxValue, 1.0)};
    case TrendMetric::typeTokenRatio:
    case TrendMetric::trigramRepetition: break;
    }
    return {0, 1};
}

std::array<double, 3> yAxisValues(const Range &domain)
{
    return {domain.lower, (domain.lower + domain.upper) / 2, domain.upper};
}

QString yAxisLabel(double value)
{
    return QString::asprintf("%.1f", value);
}

QList<QDateTime> axisDates(const QList<MetricPoint> &points)
{
    QList<QDateTime> dates;
    QSet<qint64> seen;
    for (const MetricPoint &point : points) {
        if (!seen.contains(point.captured.toMSecsSinceEpoch())) {
            seen.insert(point.captured.toMSecsSinceEpoch());
            dates.append(point.captured);
        }
    }
    return dates;
}

QString axisDateLabel(const QDateTime &date)
{
    return QLocale::c().toString(date.toLocalTime(), u"MMM d"_s);
}

std::optional<Range> xDomain(const QList<MetricPoint> &points)
{
    if (points.isEmpty())
        return std::nullopt;
    auto [first, last] = std::minmax_element(points.begin(), points.end(),
                                             [](const auto &a, const auto &b) { return a.captured < b.captured; });
    const double lower = double(first->captured.toMSecsSinceEpoch());
    const double upper = double(last->captured.toMSecsSinceEpoch());
    if (upper > lower)
        return Range{lower, upper};
    return Range{lower - dayMs, upper + dayMs};
}

QString verdictWord(Verdict verdict)
{
    switch (verdict) {
    case Verdict::improving: return u"improving"_s;
    case Verdict::steady: return u"steady"_s;
    case Verdict::slipping: return u"slipping"_s;
    }
    return {};
}

QString VerdictLine::text() const
{
    if (!verdict)
        return values + u" · one capture"_s;
    return values + u" · "_s + verdictWord(*verdict);
}

std::optional<VerdictLine> verdictLine(TrendMetric metric, const QList<MetricPoint> &points)
{
    if (points.isEmpty())
        return std::nullopt;
    const double first = points.front().value;
    if (points.size() == 1)
        return VerdictLine{threeDecimals(first), std::nullopt};
    const double last = points.back().value;
    qint64 change = thousandths(last) - thousandths(first);
    if (metric == TrendMetric::trigramRepetition)
        change = -change; // falling is better
    Verdict verdict = Verdict::steady;
    if (change > 10)
        verdict = Verdict::improving;
    else if (change < -10)
        verdict = Verdict::slipping;
    return VerdictLine{threeDecimals(first) + u" → "_s + threeDecimals(last), verdict};
}

QString capturesText(qsizetype count)
{
    return count == 1 ? u"1 capture"_s : QString::number(count) + u" captures"_s;
}

QString chartAccessibleName(TrendMetric metric, qsizetype pointCount)
{
    return title(metric) + u" across "_s + QString::number(pointCount) + u" captures"_s;
}

double chartHeight(double areaHeight)
{
    return std::max(((areaHeight - 28 - 12) * 0.5 - 136) * 0.87, 130.0);
}

} // namespace review::Trends

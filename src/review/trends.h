#pragma once
// The trends pane's arithmetic: which pieces are charted and in what order,
// each metric's points, its y range and axis marks, the x range and date
// labels, and the verdict comparing the first and the last capture. Pure;
// everything is worked out again from the library's pieces on each redraw.

#include "library/draftstats.h"
#include "library/post.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace review {

enum class TrendMetric { burstiness, typeTokenRatio, sentenceVariation, trigramRepetition };

namespace Trends {

// The four metrics in the order of the cards.
const std::array<TrendMetric, 4> &metrics();
QString title(TrendMetric metric);
QString help(TrendMetric metric);
// "↑ better", or "↓ better" for trigram repetition.
QString betterHint(TrendMetric metric);
double value(TrendMetric metric, const library::DraftStats &stats);

// The pieces with first-draft statistics, by capture date, then by title in
// natural order; ties keep the library's order.
QList<library::Post> series(const QList<library::Post> &posts);

struct MetricPoint {
    QDateTime captured;
    double value = 0;
    bool operator==(const MetricPoint &) const = default;
};

// One point per charted piece, in series order; a value that is not a
// finite number is left out.
QList<MetricPoint> points(TrendMetric metric, const QList<library::Post> &series);
// The largest value, 0 without points.
double maxValue(const QList<MetricPoint> &points);

struct Range {
    double lower = 0;
    double upper = 0;
    bool operator==(const Range &) const = default;
};

Range yDomain(TrendMetric metric, double maxValue);
// Lower bound, midpoint, upper bound.
std::array<double, 3> yAxisValues(const Range &domain);
// The y mark's text, "%.1f".
QString yAxisLabel(double value);

// Each distinct capture date once, in order of first occurrence.
QList<QDateTime> axisDates(const QList<MetricPoint> &points);
// "MMM d" in English, in the local time zone.
QString axisDateLabel(const QDateTime &date);
// The x range in milliseconds since the epoch: from the first to the last
// date, widened by a day either way when all points share one date, so a
// lone point stands in the middle. None without points.
std::optional<Range> xDomain(const QList<MetricPoint> &points);

enum class Verdict { improving, steady, slipping };
QString verdictWord(Verdict verdict);

// The line under a chart: "0.500 → 0.510" with its verdict, or, for one
// point, "0.500" alone (shown with " · one capture").
struct VerdictLine {
    QString values;
    std::optional<Verdict> verdict; // none for one point
    // The whole line as plain text.
    QString text() const;
    bool operator==(const VerdictLine &) const = default;
};

// The first and the last value decide, compared in whole thousandths so a
// change of exactly 0.010 is steady. None without points.
std::optional<VerdictLine> verdictLine(TrendMetric metric, const QList<MetricPoint> &points);

// The header's count: "1 capture", otherwise "N captures" (0 too).
QString capturesText(qsizetype count);
// The chart's accessible name: the title, " across ", N and " captures".
QString chartAccessibleName(TrendMetric metric, qsizetype pointCount);

// The charts' shared height for the area of height areaHeight below the
// pane header.
double chartHeight(double areaHeight);

} // namespace Trends
} // namespace review

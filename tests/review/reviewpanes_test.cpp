// The rules behind the learnings and trends panes: the learning row's caption
// and Dismiss, and the trends cards' series, points, ranges, marks, date
// labels, verdicts and height.
#include "review/learningcaption.h"
#include "review/trends.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using library::Post;
using review::TrendMetric;
using review::LearningsIndex::Entry;
namespace Trends = review::Trends;
using Trends::MetricPoint;
using Trends::Verdict;

// Each case pairs a promoted date and a resurfacing count with the expected caption and Dismiss.
// The segments run dismissed, promoted, then the id, joined by " · ", and "pass" is singular only
// for 1. Dismiss appears for posts and outlines only while the entry is not resurfacing, and never
// for notes.
TEST(LearningRowTest, CaptionAndDismiss)
{
    struct Case {
        std::optional<QString> promoted;
        std::optional<qint64> resurfacesIn;
        QString type;
        QString caption;
        bool dismiss;
    };
    const QString id = QStringLiteral("20261201-hedging.md");
    const QList<Case> cases = {
        {std::nullopt, std::nullopt, "posts", id, true},
        {"2026-12-01", std::nullopt, "outlines", "promoted · 2026-12-01 · " + id, true},
        {std::nullopt, 1, "posts", "dismissed · resurfaces in 1 pass · " + id, false},
        {"2026-12-01", 2, "posts", "dismissed · resurfaces in 2 passes · promoted · 2026-12-01 · " + id, false},
        {std::nullopt, 12, "posts", "dismissed · resurfaces in 12 passes · " + id, false},
        {std::nullopt, std::nullopt, "notes", id, false},
    };
    for (const Case &c : cases) {
        // Only promoted and resurfacesIn vary; the id and title stay fixed, so every caption ends
        // with the id.
        Entry entry{id, "Hedging", std::nullopt, c.promoted, c.resurfacesIn};
        EXPECT_EQ(review::LearningRow::caption(entry), c.caption);
        // The caption is printed with a failure because the Dismiss boolean alone would not show
        // which case failed.
        EXPECT_EQ(review::LearningRow::offersDismiss(c.type, entry), c.dismiss) << c.caption.toStdString();
    }
}

// A date without a zone is local time, at the given hour or noon by default, so points on one day
// compare equal.
QDateTime at(int year, int month, int day, int hour = 12)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0));
}

// Only a post with firstDraftStats counts as captured. Its id equals its title unless a test
// overrides it.
Post captured(const QString &title, const QDateTime &when, library::DraftStats stats = {})
{
    Post post;
    post.id = title;
    post.title = title;
    post.firstDraftStats = Post::FirstDraftStats{when, stats};
    return post;
}

QStringList titles(const QList<Post> &posts)
{
    QStringList result;
    for (const Post &post : posts)
        result.append(post.title);
    return result;
}

// series drops posts without a capture and orders the rest by capture time, then by title. Titles
// sort naturally, so "Essay 2" comes before "Essay 10", and without case first.
TEST(TrendsTest, SeriesByCaptureThenNaturalTitle)
{
    Post uncaptured;
    uncaptured.title = "Draft";
    const QDateTime same = at(2026, 3, 1);
    Post twin = captured("Essay 2", same);
    twin.id = "essay-2-again";
    // The input is out of order on purpose, with the latest capture first and the uncaptured post
    // in the middle.
    const QList<Post> posts = {captured("Late", at(2026, 4, 1)), captured("Essay 10", same),        uncaptured,
                               captured("essay 2", same),        captured("Early", at(2026, 1, 5)), twin};
    const QList<Post> series = Trends::series(posts);
    // "essay 2" and "Essay 2" tie without case: case breaks it; the two
    // "Essay 2" keep the library's order.
    EXPECT_EQ(titles(series), QStringList({"Early", "essay 2", "Essay 2", "Essay 10", "Late"}));
    // The third entry carries the overridden id, which shows that it is twin itself.
    EXPECT_EQ(series[2].id, "essay-2-again");
    // A library with no captured post gives an empty series.
    EXPECT_TRUE(Trends::series({uncaptured}).isEmpty());
}

TEST(TrendsTest, PointsSkipNonFiniteValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // burstiness reads the first stats value, which keeps negative numbers. sentenceVariation
    // reads the third, where NaN and infinity drop A and B and leave only C.
    const QList<Post> series = {captured("A", at(2026, 1, 1), {0.1, 0.5, nan, 0.2}),
                                captured("B", at(2026, 1, 2), {-0.3, 0.6, inf, 0.1}),
                                captured("C", at(2026, 1, 3), {0.2, 0.7, 2.0, 0.3})};
    EXPECT_EQ(Trends::points(TrendMetric::burstiness, series),
              QList<MetricPoint>({{at(2026, 1, 1), 0.1}, {at(2026, 1, 2), -0.3}, {at(2026, 1, 3), 0.2}}));
    EXPECT_EQ(Trends::points(TrendMetric::sentenceVariation, series), QList<MetricPoint>({{at(2026, 1, 3), 2.0}}));
    EXPECT_EQ(Trends::points(TrendMetric::trigramRepetition, series).size(), 3);

    // An empty list has a maximum of 0.
    EXPECT_EQ(Trends::maxValue({}), 0);
    // The burstiness values 0.1, -0.3 and 0.2 have a maximum of 0.2.
    EXPECT_EQ(Trends::maxValue(Trends::points(TrendMetric::burstiness, series)), 0.2);
    // All negative: the largest is still negative, not 0.
    EXPECT_EQ(Trends::maxValue({{at(2026, 1, 1), -0.4}, {at(2026, 1, 2), -0.2}}), -0.2);
}

// Burstiness always spans -1 to 1, even for a max of 5. The other ratios span 0 to 1, except that
// sentenceVariation above 1 widens the top (2.0 gives 2.4). The marks are lower, middle and upper,
// each with one decimal.
TEST(TrendsTest, YDomainAndAxisMarks)
{
    struct Case {
        TrendMetric metric;
        double max;
        Trends::Range domain;
        QStringList labels;
    };
    const QList<Case> cases = {
        {TrendMetric::burstiness, 0.3, {-1, 1}, {"-1.0", "0.0", "1.0"}},
        {TrendMetric::burstiness, 5, {-1, 1}, {"-1.0", "0.0", "1.0"}},
        {TrendMetric::typeTokenRatio, 0.7, {0, 1}, {"0.0", "0.5", "1.0"}},
        {TrendMetric::trigramRepetition, 0, {0, 1}, {"0.0", "0.5", "1.0"}},
        {TrendMetric::sentenceVariation, 0.5, {0, 1}, {"0.0", "0.5", "1.0"}},
        {TrendMetric::sentenceVariation, 0, {0, 1}, {"0.0", "0.5", "1.0"}},
        {TrendMetric::sentenceVariation, 2.0, {0, 2.4}, {"0.0", "1.2", "2.4"}},
    };
    for (const Case &c : cases) {
        const Trends::Range domain = Trends::yDomain(c.metric, c.max);
        EXPECT_DOUBLE_EQ(domain.lower, c.domain.lower);
        EXPECT_DOUBLE_EQ(domain.upper, c.domain.upper);
        QStringList labels;
        for (double value : Trends::yAxisValues(domain))
            labels.append(Trends::yAxisLabel(value));
        // The metric's title and max are printed so that a failing row can be told apart.
        EXPECT_EQ(labels, c.labels) << Trends::title(c.metric).toStdString() << " " << c.max;
    }
}

// axisDates merges only equal instants: the two noons on Mar 1 become one, while 15:00 that day
// and the same day a year later stay. The labels show month and day with no year.
TEST(TrendsTest, AxisDatesAndLabels)
{
    const QList<MetricPoint> points = {
        {at(2026, 3, 1), 0.1}, {at(2026, 3, 1), 0.2}, {at(2026, 3, 1, 15), 0.3}, {at(2027, 3, 1), 0.4}};
    const QList<QDateTime> dates = Trends::axisDates(points);
    EXPECT_EQ(dates, QList<QDateTime>({at(2026, 3, 1), at(2026, 3, 1, 15), at(2027, 3, 1)}));
    // The same day of another year keeps its own label.
    QStringList labels;
    for (const QDateTime &date : dates)
        labels.append(Trends::axisDateLabel(date));
    EXPECT_EQ(labels, QStringList({"Mar 1", "Mar 1", "Mar 1"}));

    // With a German default locale the labels still read "Dec 24" and "May 9", so the label format
    // does not follow the default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Trends::axisDateLabel(at(2026, 12, 24)), "Dec 24");
    EXPECT_EQ(Trends::axisDateLabel(at(2026, 5, 9)), "May 9");
    // The default locale is restored so that later tests see en_US.
    QLocale::setDefault(QLocale("en_US"));
    // Shown in the local zone whatever zone the date was read in.
    const QDateTime utc = at(2026, 6, 30).toTimeZone(QTimeZone::utc());
    EXPECT_EQ(Trends::axisDateLabel(utc), "Jun 30");
}

// xDomain gives nothing for no points. When every point shares one instant, the domain is that
// instant plus or minus a day; otherwise it runs from the first to the last point in milliseconds
// since the epoch.
TEST(TrendsTest, XDomainCentresALoneDate)
{
    EXPECT_FALSE(Trends::xDomain({}));
    // One day in milliseconds is 86,400,000.
    const double day = 24.0 * 60 * 60 * 1000;
    const double noon = double(at(2026, 3, 1).toMSecsSinceEpoch());
    for (const QList<MetricPoint> &alone : {QList<MetricPoint>{{at(2026, 3, 1), 0.5}},
                                            QList<MetricPoint>{{at(2026, 3, 1), 0.5}, {at(2026, 3, 1), 0.7}}}) {
        const auto domain = Trends::xDomain(alone);
        ASSERT_TRUE(domain);
        EXPECT_EQ(domain->lower, noon - day);
        EXPECT_EQ(domain->upper, noon + day);
    }
    const auto spread = Trends::xDomain({{at(2026, 3, 1), 0.5}, {at(2026, 3, 5), 0.7}});
    EXPECT_EQ(spread->lower, noon);
    EXPECT_EQ(spread->upper, double(at(2026, 3, 5).toMSecsSinceEpoch()));
}

// Only the first and last values count, rounded to thousandths. A change of exactly 10 thousandths
// is steady and 11 decides the verdict. A fall improves trigramRepetition and a rise improves
// typeTokenRatio, while burstiness going from 0.3 to 0.1 is slipping.
TEST(TrendsTest, VerdictComparesFirstAndLastInThousandths)
{
    struct Case {
        TrendMetric metric;
        QList<double> values;
        QString text;
    };
    const QList<Case> cases = {
        {TrendMetric::trigramRepetition, {0.120, 0.080}, "0.120 → 0.080 · improving"},
        {TrendMetric::trigramRepetition, {0.080, 0.120}, "0.080 → 0.120 · slipping"},
        {TrendMetric::typeTokenRatio, {0.500, 0.505}, "0.500 → 0.505 · steady"},
        {TrendMetric::burstiness, {0.3, 0.1}, "0.300 → 0.100 · slipping"},
        {TrendMetric::sentenceVariation, {0.5, 0.9, 0.5}, "0.500 → 0.500 · steady"},
        // Exactly 0.01 either way is steady, although 0.51 - 0.50 > 0.01 in doubles.
        {TrendMetric::typeTokenRatio, {0.50, 0.51}, "0.500 → 0.510 · steady"},
        {TrendMetric::typeTokenRatio, {0.51, 0.50}, "0.510 → 0.500 · steady"},
        {TrendMetric::trigramRepetition, {0.50, 0.51}, "0.500 → 0.510 · steady"},
        {TrendMetric::trigramRepetition, {0.51, 0.50}, "0.510 → 0.500 · steady"},
        {TrendMetric::burstiness, {-0.01, 0.0}, "-0.010 → 0.000 · steady"},
        // One thousandth past the boundary decides.
        {TrendMetric::typeTokenRatio, {0.500, 0.511}, "0.500 → 0.511 · improving"},
        {TrendMetric::typeTokenRatio, {0.511, 0.500}, "0.511 → 0.500 · slipping"},
        {TrendMetric::trigramRepetition, {0.511, 0.500}, "0.511 → 0.500 · improving"},
        {TrendMetric::burstiness, {0.42}, "0.420 · one capture"},
    };
    for (const Case &c : cases) {
        QList<MetricPoint> points;
        for (double value : c.values)
            points.append({at(2026, 1, 1 + int(points.size())), value});
        const auto line = Trends::verdictLine(c.metric, points);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->text(), c.text);
        // A verdict exists only with two or more points; a single point gives "one capture" text
        // instead.
        EXPECT_EQ(line->verdict.has_value(), c.values.size() > 1);
    }
    // No points give no line at all.
    EXPECT_FALSE(Trends::verdictLine(TrendMetric::burstiness, {}));
}

TEST(TrendsTest, HeaderCountAccessibleNameAndChartHeight)
{
    // Only 1 takes the singular, so 0 reads "0 captures".
    EXPECT_EQ(Trends::capturesText(0), "0 captures");
    EXPECT_EQ(Trends::capturesText(1), "1 capture");
    EXPECT_EQ(Trends::capturesText(12), "12 captures");
    // The accessible name keeps the plural even for 1.
    EXPECT_EQ(Trends::chartAccessibleName(TrendMetric::typeTokenRatio, 1), "Type-Token Ratio across 1 captures");

    // The chart height is 130 for both 600 and 0, and 255.78 for 900.
    EXPECT_DOUBLE_EQ(Trends::chartHeight(600), 130);
    EXPECT_DOUBLE_EQ(Trends::chartHeight(900), 255.78);
    EXPECT_DOUBLE_EQ(Trends::chartHeight(0), 130);
}

} // namespace

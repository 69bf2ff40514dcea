/*
 * Drives the trends pane offscreen over a real posts model whose library scan is replaced by a
 * list the test sets, and checks what the pane shows as first-draft captures come and go. The
 * cases are the empty state with no captures, a lone centred point for one capture, and for
 * several captures the chart order, the value axes, the verdicts, the grid layout, the help-text
 * eliding and the chart heights. Each test sets the list under the fixture's mutex and then waits
 * for a rescan, so the pane learns of new posts only through the model. The pane may be built
 * before or after that rescan, and both orders appear below.
 */
#include "ui/review/metriccard.h"
#include "ui/review/trendchart.h"
#include "ui/review/trendspaneview.h"

#include "model/postsmodel.h"
#include "screenshot.h"
#include "testutil.h"
#include "ui/chrome/elidedlabel.h"
#include "ui/chrome/paneemptystate.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <mutex>

namespace {

using library::Post;
using review::TrendMetric;
using ui::review::MetricCard;
using ui::review::TrendsPaneView;

// Builds a post whose id is the lower-cased title with spaces turned to hyphens, so "Essay 10"
// gives "essay-10". Only a post given a capture time gets first-draft stats, so a call with the
// title alone makes a post the pane must not count as a capture.
Post piece(const QString &title, std::optional<QDateTime> captured = std::nullopt, library::DraftStats stats = {})
{
    Post post;
    post.id = title.toLower().replace(' ', '-');
    post.title = title;
    if (captured)
        post.firstDraftStats = Post::FirstDraftStats{*captured, stats};
    return post;
}

// Puts every capture in one year at a whole hour, noon unless another hour is given, so date
// labels such as "Mar 1" depend on month and day alone.
QDateTime at(int month, int day, int hour = 12)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, 0));
}

// The library model over pieces the test sets.
class TrendsPaneTest : public ::testing::Test {
protected:
    // Creates the Home folder inside the temporary directory and replaces the library scan with
    // one that returns the test's list, so no posts are read from disk; the first rescan runs
    // before any test body and sees an empty list.
    void SetUp() override
    {
        QDir().mkpath(home);
        // The scan reads the list under the same mutex that setLibrary writes it under, and
        // returns a copy taken while the lock is held.
        model.library().scanLibrary = [this](const QString &, const std::shared_ptr<library::PostScanCache> &) {
            const std::lock_guard lock(mutex);
            return library;
        };
        model.library().startWatching(home);
        QCoro::waitFor(model.rescan());
    }
    // Settles the library's background work while the fixture's members, the list and the mutex
    // the scan uses among them, still exist.
    void TearDown() override { model.library().settleBackgroundWork(); }

    // The inner block releases the lock before waiting, because the rescan's scan takes the same
    // lock and would otherwise wait on this thread forever; on return every pane over the model
    // has seen the new list.
    void setLibrary(const QList<Post> &posts)
    {
        {
            const std::lock_guard lock(mutex);
            library = posts;
        }
        QCoro::waitFor(model.rescan());
    }

    // Finds a card by metric rather than by position and returns null when none matches, which
    // callers turn into a test failure with ASSERT_TRUE.
    MetricCard *card(TrendsPaneView &pane, TrendMetric metric)
    {
        for (MetricCard *card : pane.cards()) {
            if (card->metric() == metric)
                return card;
        }
        return nullptr;
    }

    QTemporaryDir dir;
    // Built from dir, which works only because dir is declared above it and so is constructed
    // first.
    QString home = dir.path() + "/Home";
    std::mutex mutex;
    QList<Post> library;
    // Declared last, so it is destroyed first, before the list and the mutex that its scan lambda
    // reaches through this.
    model::PostsModel model;
};

TEST_F(TrendsPaneTest, NoCapturesShowsTheEmptyState)
{
    // A post without first-draft stats is not a capture, so the count reads zero and the empty
    // state replaces the cards.
    setLibrary({piece("Unmeasured")});
    TrendsPaneView pane(model.library());
    pane.resize(900, 600);
    pane.show();
    EXPECT_EQ(pane.countLabel()->text(), "0 captures");
    EXPECT_FALSE(pane.showsCards());
    EXPECT_TRUE(pane.emptyState()->isVisible());
    EXPECT_EQ(pane.emptyState()->titleLabel()->text(), "No measurements yet");
    EXPECT_EQ(pane.emptyState()->explanationLabel()->text(),
              "Stats capture the moment a Pass first meets an unaided draft — run Pass 1 or Pass 2 on a writer "
              "piece still in First Draft, and the arc starts here.");
    testsupport::saveScreenshot(pane, "trends-pane-empty", QSize(900, 600));
}

TEST_F(TrendsPaneTest, OneCaptureChartsALonePoint)
{
    // The pane exists before the capture arrives, so the counts and cards below must come from the
    // update the rescan triggers.
    TrendsPaneView pane(model.library());
    pane.resize(900, 700);
    pane.show();
    setLibrary({piece("Unmeasured"), piece("Harbour", at(3, 1), {0.42, 0.61, 0.75, 0.05})});
    EXPECT_EQ(pane.countLabel()->text(), "1 capture");
    ASSERT_TRUE(pane.showsCards());

    // With one capture there is no trend, so each verdict is the lone value to three places plus a
    // note. Both lists follow the card order: burstiness, type-token ratio, sentence variation,
    // trigram repetition.
    const QStringList verdicts = {"0.420 · one capture", "0.610 · one capture", "0.750 · one capture",
                                  "0.050 · one capture"};
    const QStringList names = {"Burstiness across 1 captures", "Type-Token Ratio across 1 captures",
                               "Sentence Variation across 1 captures", "Trigram Repetition across 1 captures"};
    ASSERT_EQ(pane.cards().size(), 4);
    for (int i = 0; i < 4; ++i) {
        const MetricCard *card = pane.cards()[i];
        EXPECT_EQ(card->verdictLine()->text(), verdicts[i]);
        EXPECT_TRUE(card->verdictLabel()->isVisible());
        EXPECT_EQ(card->chart()->accessibleName(), names[i]);
        EXPECT_EQ(card->chart()->dateLabels(), QStringList({"Mar 1"}));
        // A lone date stands in the middle of the room the data has.
        using ui::review::TrendChart;
        // The data's room is the chart width less the y-label width, a 4-pixel gap and both
        // margins. With a 400-pixel chart, labels 40, and margins of 10 each, the room is 346, so
        // the point is expected near x = 10 + 173.
        const qreal room =
            card->chart()->width() - TrendChart::yLabelWidth - 4 - TrendChart::leadingRoom - TrendChart::trailingRoom;
        EXPECT_NEAR(card->chart()->pointPosition(0).x(), TrendChart::leadingRoom + room / 2, 1);
    }
}

TEST_F(TrendsPaneTest, ManyCapturesInChartOrder)
{
    // The posts come out of time order, with one unmeasured and two sharing a moment. The values
    // below show the order First, Essay 2, Essay 10, Late, so the tie is broken neither by list
    // order nor by plain string order of titles or ids.
    setLibrary({
        piece("Late", at(5, 20), {-0.1, 0.52, 2.0, 0.080}),
        piece("Essay 10", at(4, 2), {0.3, 0.51, 0.4, 0.100}),
        piece("Unmeasured"),
        piece("Essay 2", at(4, 2), {0.2, 0.50, 0.3, 0.110}),
        piece("First", at(3, 1), {0.1, 0.50, 0.5, 0.120}),
    });
    TrendsPaneView pane(model.library());
    pane.resize(1000, 900);
    pane.show();
    EXPECT_EQ(pane.countLabel()->text(), "4 captures");

    struct Expected {
        TrendMetric metric;
        QList<double> values;
        QStringList yLabels;
        QString verdict;
        QString hint;
    };
    // A verdict reads first value → last value and then the direction, judged by which way is
    // better. Trigram repetition falls from 0.120 to 0.080 and is improving, since lower is better
    // there. Burstiness falls from 0.100 to -0.100 and is slipping. The y axis spans past the
    // data: sentence variation's 2.0 gives labels up to 2.4, and a negative burstiness gives -1.0
    // to 1.0.
    const QList<Expected> expected = {
        {TrendMetric::burstiness,
         {0.1, 0.2, 0.3, -0.1},
         {"-1.0", "0.0", "1.0"},
         "0.100 → -0.100 · slipping",
         "↑ better"},
        {TrendMetric::typeTokenRatio,
         {0.50, 0.50, 0.51, 0.52},
         {"0.0", "0.5", "1.0"},
         "0.500 → 0.520 · improving",
         "↑ better"},
        {TrendMetric::sentenceVariation,
         {0.5, 0.3, 0.4, 2.0},
         {"0.0", "1.2", "2.4"},
         "0.500 → 2.000 · improving",
         "↑ better"},
        {TrendMetric::trigramRepetition,
         {0.120, 0.110, 0.100, 0.080},
         {"0.0", "0.5", "1.0"},
         "0.120 → 0.080 · improving",
         "↓ better"},
    };
    for (const Expected &e : expected) {
        const MetricCard *c = card(pane, e.metric);
        ASSERT_TRUE(c);
        QList<double> values;
        // Only each point's value is compared; positions are checked separately below.
        for (const auto &point : c->chart()->points())
            values.append(point.value);
        EXPECT_EQ(values, e.values) << c->titleLabel()->text().toStdString();
        EXPECT_EQ(c->chart()->yLabels(), e.yLabels);
        EXPECT_EQ(c->verdictLine()->text(), e.verdict);
        EXPECT_EQ(c->hintLabel()->text(), e.hint);
        // The moment shared by Essay 2 and Essay 10 is labelled once.
        EXPECT_EQ(c->chart()->dateLabels(), QStringList({"Mar 1", "Apr 2", "May 20"}));
        // Every card's chart takes the one height the pane chooses, which the resize at the end
        // then changes.
        EXPECT_EQ(c->chart()->height(), pane.chartHeight());
        // Later captures lie further right; higher values higher up.
        EXPECT_LT(c->chart()->pointPosition(0).x(), c->chart()->pointPosition(3).x());
    }
    const auto *burst = card(pane, TrendMetric::burstiness)->chart();
    // Qt's y grows downward, so Essay 10's 0.3 sits above Late's -0.1 by having the smaller y, and
    // a y above zero shows the point lies inside the chart rather than on its top edge.
    EXPECT_GT(burst->pointPosition(2).y(), 0);
    EXPECT_LT(burst->pointPosition(2).y(), burst->pointPosition(3).y());
    EXPECT_EQ(card(pane, TrendMetric::burstiness)->helpLabel()->text(),
              "The swing between short and long sentences — higher means a livelier rhythm.");

    // The grid: burstiness and type-token ratio side by side, then the other two.
    const auto top = [&](TrendMetric metric) { return card(pane, metric)->geometry().top(); };
    // Equal tops put two cards in one row; the left-edge check below then fixes which card stands
    // first in that row.
    EXPECT_EQ(top(TrendMetric::burstiness), top(TrendMetric::typeTokenRatio));
    EXPECT_LT(top(TrendMetric::burstiness), top(TrendMetric::sentenceVariation));
    EXPECT_EQ(top(TrendMetric::sentenceVariation), top(TrendMetric::trigramRepetition));
    EXPECT_LT(card(pane, TrendMetric::burstiness)->geometry().left(),
              card(pane, TrendMetric::typeTokenRatio)->geometry().left());
    testsupport::saveScreenshot(pane, "trends-pane", QSize(1000, 900));

    // In a narrow pane a help text wider than two lines ends in "…" on the
    // second; its tool tip holds all of it.
    testsupport::saveScreenshot(pane, "trends-pane-narrow", QSize(560, 700));
    // Sentence variation's help is the text checked here, in the layout left by the narrow
    // screenshot.
    const ui::chrome::ElidedLabel *help = card(pane, TrendMetric::sentenceVariation)->helpLabel();
    // One newline means exactly two lines are shown.
    EXPECT_EQ(help->text().count('\n'), 1) << help->text().toStdString();
    EXPECT_TRUE(help->text().endsWith(u'\u2026')) << help->text().toStdString();
    EXPECT_EQ(help->toolTip(), review::Trends::help(TrendMetric::sentenceVariation));
    // Back to the wide size, so the height taken next is measured in the usual layout.
    pane.resize(1000, 900);

    // A taller pane gives taller charts; a rescan that drops every capture
    // brings the empty state back.
    const int before = pane.chartHeight();
    // Extra height goes to the charts, and each card's chart must match the new pane-wide value.
    pane.resize(1000, 1300);
    EXPECT_GT(pane.chartHeight(), before);
    EXPECT_EQ(card(pane, TrendMetric::burstiness)->chart()->height(), pane.chartHeight());
    // Dropping the only captured posts through a rescan, with the pane still shown, must bring the
    // empty state back and hide the cards.
    setLibrary({piece("Unmeasured")});
    EXPECT_EQ(pane.countLabel()->text(), "0 captures");
    EXPECT_FALSE(pane.showsCards());
}

} // namespace

/*
 * Tests for the learnings pane view. Each test writes markdown learnings with frontmatter into a
 * temporary home folder, builds a LearningsPaneView on it, and shows it. It waits for the pane
 * state's first scanApplied signal. It then checks section heads, row captions, dismiss buttons,
 * the error line and the empty state through the view's accessors and its list model. The fixture
 * counts applied scans per pane. A semaphore lets a test hold back a scan function it installs in
 * the pane state.
 */
#include "ui/review/learningspaneview.h"

#include "foundation/threadpools.h"
#include "review/fixcardstore.h"
#include "screenshot.h"
#include "testutil.h"
#include "ui/chrome/elidedlabel.h"
#include "ui/chrome/paneemptystate.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

using testsupport::spinUntil;
using ui::review::LearningsPaneView;

class LearningsPaneTest : public ::testing::Test {
protected:
    // Writes home/learnings/<type>/<name> with the frontmatter between two --- fences, followed by
    // a short body, and returns the path. The frontmatter must end in a newline so the closing
    // fence starts its own line.
    QString learning(const QString &type, const QString &name, const QString &frontmatter)
    {
        return testsupport::writeFile(home + "/learnings/" + type + "/" + name,
                                      ("---\n" + frontmatter + "---\n\nNotes.\n").toUtf8());
    }

    // Shows the pane and waits for its first scan.
    void show(LearningsPaneView &pane)
    {
        pane.resize(760, 640);
        pane.show();
        ASSERT_TRUE(spinUntil([&] { return scans(pane) > 0; }));
    }
    // The connection is made on the first call, so only scans applied after it are counted.
    // Calling it right after construction, as the first test does, starts the count before the
    // pane is ever shown.
    int scans(LearningsPaneView &pane)
    {
        // Without this check a second call would connect again and count each scan twice.
        if (!m_spies.contains(&pane)) {
            m_spies[&pane] = 0;
            QObject::connect(&pane.state(), &review::LearningsPaneState::scanApplied,
                             [this, p = &pane] { ++m_spies[p]; });
        }
        return m_spies[&pane];
    }

    // Scans held back by a test are let go before the next test, so none
    // keeps a worker of the pane's pool.
    void TearDown() override
    {
        // More permits than any test acquires, so a scan blocked in the installed scan function
        // returns. waitForDone then waits until that worker has finished.
        held.release(1000);
        foundation::namedPool("learnings", {})->waitForDone();
    }

    QTemporaryDir dir;
    // dir is declared before home, so it is constructed first and dir.path() is ready here.
    QString home = dir.path() + "/Home";
    QMap<LearningsPaneView *, int> m_spies;
    // Starts with no permits, so an installed scan function blocks until a test releases one.
    QSemaphore held;
};

TEST_F(LearningsPaneTest, SectionsRowsAndCaptions)
{
    learning("posts", "20261203-hedging.md",
             "pattern: Hedging every claim\nproblem: Qualifiers pile up until the sentence stands for nothing at "
             "all, and the reader stops trusting the writer's judgement long before the paragraph ends.\n"
             "promoted: 2026-12-03\n");
    learning("posts", "20261201-throat-clearing.md",
             "pattern: Throat-clearing openings\ndismissed_at_pass: 0\ndismiss_count: 1\nresurface_after: 1\n");
    learning("posts", "loose-ends.md",
             "pattern: Loose ends\ndismissed_at_pass: 0\ndismiss_count: 1\n"
             "resurface_after: 2\npromoted: 2026-11-30\n");
    learning("outlines", "20261202-flat-beats.md", "pattern: Flat beats\nproblem: Every point weighs the same.\n");
    learning("notes", "20261120-tell-not-show.md", "pattern: Telling, not showing\npromoted: 2026-11-20\n");

    LearningsPaneView pane(home);
    scans(pane);
    // The empty state stands until the first scan lands.
    EXPECT_FALSE(pane.showsList());
    show(pane);
    ASSERT_TRUE(pane.showsList());
    // Sections come in type-name order, each head carrying its row count.
    EXPECT_EQ(pane.sectionHeads(), QStringList({"NOTES · 1", "OUTLINES · 1", "POSTS · 3"}));
    EXPECT_FALSE(pane.errorLabel()->isVisible());

    struct Row {
        QString id;
        QString caption;
        bool dismiss;
        bool dimmed;
    };
    // Dismissed rows are dimmed and offer no button. Their caption leads with the pass count,
    // using "pass" for 1 and "passes" otherwise, then any promotion date, then the file name. The
    // two promoted rows differ in whether they offer dismiss.
    const QList<Row> rows = {
        {"20261120-tell-not-show.md", "promoted · 2026-11-20 · 20261120-tell-not-show.md", false, false},
        {"20261202-flat-beats.md", "20261202-flat-beats.md", true, false},
        {"20261203-hedging.md", "promoted · 2026-12-03 · 20261203-hedging.md", true, false},
        {"20261201-throat-clearing.md", "dismissed · resurfaces in 1 pass · 20261201-throat-clearing.md", false, true},
        {"loose-ends.md", "dismissed · resurfaces in 2 passes · promoted · 2026-11-30 · loose-ends.md", false, true},
    };
    QStringList lines;
    for (const Row &row : rows) {
        EXPECT_EQ(pane.rowCaption(row.id), row.caption);
        EXPECT_EQ(pane.rowOffersDismiss(row.id), row.dismiss) << row.id.toStdString();
        EXPECT_EQ(pane.rowDimmed(row.id), row.dimmed) << row.id.toStdString();
        EXPECT_EQ(pane.dismissButtonRect(row.id).isValid(), row.dismiss);
    }
    // Rows in the store's order: dated first, then by name descending.
    const QAbstractItemModel *model = pane.listView()->model();
    // Section heads are rows of the model too, so the first line of each row's text interleaves
    // heads and learnings.
    for (int i = 0; i < model->rowCount(); ++i)
        lines.append(model->index(i, 0).data().toString().section('\n', 0, 0));
    EXPECT_EQ(lines, QStringList({"NOTES · 1", "Telling, not showing", "OUTLINES · 1", "Flat beats", "POSTS · 3",
                                  "Hedging every claim", "Throat-clearing openings", "Loose ends"}));
    // The painted button's name and tool tip.
    EXPECT_EQ(model->index(3, 0).data(Qt::AccessibleDescriptionRole).toString(), "Dismiss Flat beats");
    EXPECT_FALSE(model->index(1, 0).data(Qt::AccessibleDescriptionRole).isValid());
    const QPoint button = pane.dismissButtonRect("20261202-flat-beats.md").center();
    // The event is sent straight to the viewport at the button centre, so the tool tip shows
    // without any real hovering.
    QHelpEvent help(QEvent::ToolTip, button, pane.listView()->viewport()->mapToGlobal(button));
    QApplication::sendEvent(pane.listView()->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), "Hide this learning from passes until it resurfaces");
    // A learning without a problem has two lines: pattern and caption.
    EXPECT_EQ(model->index(1, 0).data().toString().count('\n'), 1);
    EXPECT_EQ(model->index(3, 0).data().toString().count('\n'), 2);
    testsupport::saveScreenshot(pane, "learnings-pane", QSize(760, 640));
}

TEST_F(LearningsPaneTest, NoLearningsShowsTheEmptyState)
{
    // The home folder exists but has no learnings folder under it.
    QDir().mkpath(home);
    LearningsPaneView pane(home);
    show(pane);
    EXPECT_FALSE(pane.showsList());
    EXPECT_TRUE(pane.emptyState()->isVisible());
    EXPECT_EQ(pane.emptyState()->titleLabel()->text(), "No learnings yet.");
    EXPECT_EQ(pane.emptyState()->explanationLabel()->text(),
              "Promoting a fix card writes one plain markdown Learning here.");
    EXPECT_FALSE(pane.errorLabel()->isVisible());
    testsupport::saveScreenshot(pane, "learnings-pane-empty", QSize(760, 480));
}

TEST_F(LearningsPaneTest, DismissRewritesTheLearningAndShowsFailures)
{
    const QString file = learning("posts", "20261203-hedging.md", "pattern: Hedging every claim\n");
    learning("posts", "20261204-gone.md", "pattern: Soon gone\n");
    LearningsPaneView pane(home);
    show(pane);
    // Posts is the only group. The entry at index 1 is hedging because the 20261204 file sorts
    // first. This copy keeps the row as it was before the dismiss.
    const review::LearningsPaneState::Entry stale = pane.state().groups()[0].entries[1];
    ASSERT_EQ(stale.id, "20261203-hedging.md");

    QSignalSpy dismissed(&pane.state(), &review::LearningsPaneState::dismissFinished);
    const QRect button = pane.dismissButtonRect("20261203-hedging.md");
    ASSERT_TRUE(button.isValid());
    // A click at the painted button's centre starts the dismiss. The test waits for
    // dismissFinished rather than the rescan.
    QTest::mouseClick(pane.listView()->viewport(), Qt::LeftButton, {}, button.center());
    ASSERT_TRUE(spinUntil([&] { return dismissed.count() == 1; }));
    // The file had no resurface_after, and the refreshed row reads 10 passes.
    EXPECT_TRUE(testsupport::readText(file).contains("dismissed_at_pass: 0"));
    EXPECT_EQ(pane.rowCaption("20261203-hedging.md"), "dismissed · resurfaces in 10 passes · 20261203-hedging.md");
    EXPECT_FALSE(pane.rowOffersDismiss("20261203-hedging.md"));
    EXPECT_FALSE(pane.state().lastError());

    // A second press on the row as it was before the refresh.
    pane.state().dismiss(stale, "posts");
    ASSERT_TRUE(spinUntil([&] { return dismissed.count() == 2; }));
    EXPECT_EQ(pane.state().lastError(), "already dismissed — resurfaces in 10 passes");
    EXPECT_TRUE(pane.errorLabel()->isVisible());
    // fullText is compared because the label's shown text may be elided.
    EXPECT_EQ(pane.errorLabel()->fullText(), "already dismissed — resurfaces in 10 passes");

    // A learning deleted under the pane: the list is rescanned all the same.
    QFile::remove(home + "/learnings/posts/20261204-gone.md");
    QTest::mouseClick(pane.listView()->viewport(), Qt::LeftButton, {},
                      pane.dismissButtonRect("20261204-gone.md").center());
    ASSERT_TRUE(spinUntil([&] { return dismissed.count() == 3; }));
    EXPECT_EQ(pane.state().lastError(), "learning not found: 20261204-gone.md");
    // An empty caption means the row is no longer in the list after the rescan.
    EXPECT_EQ(pane.rowCaption("20261204-gone.md"), QString());
    testsupport::saveScreenshot(pane, "learnings-pane-error", QSize(760, 400));

    // The next accepted scan clears the line.
    pane.state().rescan();
    ASSERT_TRUE(spinUntil([&] { return !pane.state().lastError(); }));
    EXPECT_FALSE(pane.errorLabel()->isVisible());
}

// Coming on screen again starts afresh, as a new pane would: the empty
// state and no error line until the scan lands.
TEST_F(LearningsPaneTest, ComingBackStartsAfreshUntilTheScanLands)
{
    learning("posts", "20261203-hedging.md", "pattern: Hedging every claim\n");
    LearningsPaneView pane(home);
    // The scan runs on a pool worker, so blocking here holds back the result without freezing the
    // event loop that spinUntil runs.
    pane.state().scan = [this](const QString &folder) {
        held.acquire();
        return review::LearningsIndex::scan(folder);
    };
    // One permit lets the first scan through.
    held.release();
    show(pane);
    ASSERT_TRUE(pane.showsList());
    // Hiding and showing again starts a second scan. With no permit left, it stays blocked, so the
    // checks below see the pane before that scan lands.
    pane.hide();
    pane.show();
    EXPECT_FALSE(pane.showsList()) << "nothing kept from the last time";
    EXPECT_FALSE(pane.errorLabel()->isVisible());
    // The second permit lets that scan finish, bringing the count to 2.
    held.release();
    ASSERT_TRUE(spinUntil([&] { return scans(pane) == 2; }));
    EXPECT_TRUE(pane.showsList());
}

} // namespace

// The learnings and trends panes in the workspace's places over the real root
// state: the learnings pane reads the Home and follows a Home change, the
// trends pane charts the library model's captured pieces.

#include "app/state/appgatestate.h"
#include "library/homelocation.h"
#include "model/postsmodel.h"
#include "ui/review/learningspaneview.h"
#include "ui/review/trendspaneview.h"
#include "ui/shell/panemounts.h"
#include "ui/shell/workspaceview.h"

#include "gatehome.h"
#include "testutil.h"

#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using ui::shell::WorkspaceView;
using Pane = WorkspaceView::Pane;
using testsupport::spinUntil;

class ReviewMounts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The one post carries captured stats, so the library holds exactly one capture; its
        // burstiness of 0.2 is the value the trends test reads back on the card as 0.200.
        testsupport::writeFile(home + "/projects/Essays/harbour/post.md",
                               "---\ntype: post\nstats_captured: 2026-03-01T09:30:00\nstats_burstiness: 0.2\n"
                               "stats_type_token_ratio: 0.6\nstats_sentence_variation: 0.4\n"
                               "stats_trigram_repetition: 0.1\n---\n# Harbour\n\nWords.\n");
        // Home holds a single learning under posts and Other a single one under outlines, so each
        // Home gives exactly one distinct section head and a Home change shows as a change of that
        // head.
        testsupport::writeFile(home + "/learnings/posts/20261201-hedging.md", "---\npattern: Hedging\n---\n");
        testsupport::writeFile(other + "/learnings/outlines/20261202-flat.md", "---\npattern: Flat beats\n---\n");
        testsupport::settleHomeFromSettings(gate, dir.filePath("settings.ini"), home);
        view = std::make_unique<WorkspaceView>(gate, ui::shell::mountPanes());
        view->resize(1100, 720);
        view->show();
        // Tests start only once the library watches Home and has scanned its single post.
        ASSERT_TRUE(spinUntil([&] {
            return gate.posts().library().watchedHome() == home && gate.posts().library().posts().size() == 1;
        }));
    }
    void TearDown() override
    {
        // The view goes first, then the library's background work is waited out, so nothing is
        // still running when gate and the temporary folder are destroyed after this.
        view.reset();
        gate.posts().library().settleBackgroundWork();
    }

    // dir is declared first because the default initialisers of home and other below build their
    // paths from it, and members are constructed in declaration order.
    QTemporaryDir dir;
    QString home = dir.filePath("Home");
    QString other = dir.filePath("Other");
    app::AppGateState gate;
    std::unique_ptr<WorkspaceView> view;
};

TEST_F(ReviewMounts, LearningsFollowTheHome)
{
    view->select(Pane::learnings);
    auto *pane = qobject_cast<ui::review::LearningsPaneView *>(view->paneContent());
    ASSERT_TRUE(pane);
    // Section heads fill in asynchronously, so the test spins until the Home's one section
    // appears.
    ASSERT_TRUE(spinUntil([&] { return pane->sectionHeads() == QStringList({"POSTS · 1"}); }));

    // After the switch the same pane object must drop Home's posts section and show Other's
    // outlines section.
    ASSERT_TRUE(view->setHome(other));
    ASSERT_TRUE(spinUntil([&] { return pane->sectionHeads() == QStringList({"OUTLINES · 1"}); }));
    EXPECT_EQ(pane->state().home(), other);
}

TEST_F(ReviewMounts, TrendsChartTheLibrarysCaptures)
{
    view->select(Pane::trends);
    auto *pane = qobject_cast<ui::review::TrendsPaneView *>(view->paneContent());
    ASSERT_TRUE(pane);
    // A single captured post gives the singular wording.
    EXPECT_EQ(pane->countLabel()->text(), "1 capture");
    EXPECT_EQ(pane->cards().front()->verdictLine()->text(), "0.200 · one capture");
}

} // namespace

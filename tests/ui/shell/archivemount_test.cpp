// The archive pane in the workspace's Archive place over the real root
// state: a click on a row opens the piece in the posts pane, while moving a
// piece back or renaming the open one opens it behind the archive.

#include "app/state/appgatestate.h"
#include "library/homelocation.h"
#include "model/postsmodel.h"
#include "ui/library/archivepaneview.h"
#include "ui/library/librarycolumnmodel.h"
#include "ui/library/librarylistview.h"
#include "ui/library/renamepostsheet.h"
#include "ui/shell/panemounts.h"
#include "ui/shell/workspaceview.h"

#include "gatehome.h"
#include "testutil.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using ui::shell::WorkspaceView;
using Pane = WorkspaceView::Pane;
using testsupport::spinUntil;

class ArchiveMount : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const auto &[root, id] : {std::pair{"archive", "road"}, {"archive", "old"}, {"projects", "live"}})
            testsupport::writeFile(home + "/" + root + "/Essays/" + id + "/post.md",
                                   QByteArray("---\ntype: post\n---\n# ") + id + "\n\nWords.\n");
        testsupport::settleHomeFromSettings(gate, dir.filePath("settings.ini"), home);
        view = std::make_unique<WorkspaceView>(gate, ui::shell::mountPanes());
        view->resize(1100, 720);
        view->show();
        ASSERT_TRUE(spinUntil([&] {
            return gate.posts().library().watchedHome() == home && gate.posts().library().posts().size() == 3;
        }));
        // A piece is open, so that opening another moves the selection while
        // a session is open: the case that brings the posts pane forward.
        gate.posts().piece().selectPiece("live");
        view->select(Pane::archive);
    }
    void TearDown() override
    {
        view.reset();
        gate.posts().library().settleBackgroundWork();
    }
    ui::library::ArchivePaneView *pane() const
    {
        return qobject_cast<ui::library::ArchivePaneView *>(view->paneContent());
    }
    library::Post post(const QString &id) const
    {
        for (const library::Post &p : gate.posts().library().posts()) {
            if (p.id == id)
                return p;
        }
        ADD_FAILURE() << "no piece " << id.toStdString();
        return {};
    }
    void choose(const QString &id, const QString &title)
    {
        QMenu host;
        for (QAction *action : pane()->rowMenu(post(id), &host)->actions()) {
            if (action->text() == title)
                return action->trigger();
        }
        ADD_FAILURE() << "no item " << title.toStdString();
    }

    QTemporaryDir dir;
    QString home = dir.filePath("Home");
    app::AppGateState gate;
    std::unique_ptr<WorkspaceView> view;
};

TEST_F(ArchiveMount, MovingBackAndRenamingOpenThePieceBehindTheArchive)
{
    const QPointer<ui::library::ArchivePaneView> shown = pane();
    ASSERT_NE(shown, nullptr);
    choose("road", "Move Back to Essays");
    EXPECT_EQ(gate.posts().library().lastError(), std::nullopt);
    EXPECT_EQ(gate.posts().piece().selectedPostID(), "road");
    EXPECT_TRUE(gate.posts().piece().isSessionOpen("road"));
    EXPECT_EQ(view->selection(), Pane::archive);
    EXPECT_EQ(pane(), shown.data());

    // Renaming the open archived piece gives it a new id behind the archive.
    gate.posts().piece().selectPiece("old");
    view->select(Pane::archive);
    choose("old", "Rename…");
    ui::library::RenamePostSheet *sheet = pane()->renameSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->titleField()->setText("Older");
    sheet->submit();
    EXPECT_EQ(gate.posts().piece().selectedPostID(), "older");
    EXPECT_EQ(view->selection(), Pane::archive);

    // Opening a piece by a click on its row shows it in the posts pane.
    ASSERT_TRUE(spinUntil([&] { return pane()->itemModel()->rowOfPiece("older") >= 0; }));
    gate.posts().piece().selectPiece("live");
    view->select(Pane::archive);
    const QPointer<ui::library::ArchivePaneView> before = pane();
    const QRect row =
        pane()->listView()->visualRect(pane()->itemModel()->index(pane()->itemModel()->rowOfPiece("older")));
    QTest::mouseClick(pane()->listView()->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(spinUntil([&] { return view->selection() == Pane::posts; }));
    EXPECT_EQ(gate.posts().piece().selectedPostID(), "older");
    EXPECT_TRUE(gate.posts().piece().isSessionOpen("older"));
    // The archive pane waits behind the posts pane, not rebuilt.
    view->select(Pane::archive);
    EXPECT_EQ(pane(), before.data());
}

} // namespace

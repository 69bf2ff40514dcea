// The sessions pane in the workspace's sessions place over the real root
// state: the one mentor's roster and the library's open piece.

#include "app/state/appgatestate.h"
#include "library/homelocation.h"
#include "library/poststore.h"
#include "model/postsmodel.h"
#include "ui/mentor/newpostfromsessionsheet.h"
#include "ui/mentor/sessionentryrow.h"
#include "ui/mentor/sessionspaneview.h"
#include "ui/mentor/sessiontranscriptview.h"
#include "ui/shell/panemounts.h"
#include "ui/shell/workspaceview.h"

#include "gatehome.h"
#include "testutil.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using testsupport::spinUntil;
using ui::shell::WorkspaceView;

TEST(SessionsMount, ThePaneShowsTheOneMentorAndOffersTheOpenPiece)
{
    QTemporaryDir dir;
    const QString home = dir.filePath("Home");
    testsupport::writeFile(home + "/projects/Essays/harbour/post.md", "---\ntype: post\n---\n# Harbour\n\nWords.\n");
    app::AppGateState gate;
    testsupport::settleHomeFromSettings(gate, dir.filePath("settings.ini"), home);
    WorkspaceView view(gate, ui::shell::mountPanes());
    view.resize(1100, 720);
    view.show();
    // The library's scan must finish before openPiece("harbour"), so that the ID names a post the
    // library already knows.
    ASSERT_TRUE(spinUntil([&] { return gate.posts().library().posts().size() == 1; }));
    gate.posts().piece().openPiece("harbour");

    view.select(WorkspaceView::Pane::sessions);
    auto *pane = qobject_cast<ui::mentor::SessionsPaneView *>(view.paneContent());
    ASSERT_TRUE(pane);
    // The row count is checked against whatever the gate's roster holds rather than against a
    // fixed number.
    EXPECT_EQ(pane->rosterModel()->rowCount(), gate.mentor().sessionRoster().entries().size());
    // The detail state depends on the roster: an empty roster gives emptyRoster, any entries give
    // starting.
    EXPECT_EQ(pane->detail(), gate.mentor().sessionRoster().entries().isEmpty()
                                  ? ui::mentor::SessionsPaneView::Detail::emptyRoster
                                  : ui::mentor::SessionsPaneView::Detail::starting);
    // The menu's items are read only after its aboutToShow signal. Emitting it here yields the
    // actions without opening the menu.
    emit pane->plusMenu()->aboutToShow();
    QStringList items;
    for (QAction *action : pane->plusMenu()->actions())
        items << action->text();
    // The middle entry names the open piece by its title, Harbour, from the heading in post.md.
    EXPECT_EQ(items, QStringList({"New Session", "New Session on Harbour", "New Brainstorm"}));

    // A draft in the composer is there again when the writer comes back.
    pane->transcriptView()->setDraft("Half a thought");
    // Leaving the sessions place and coming back fetches the pane again through paneContent; the
    // draft must survive the round trip.
    view.select(WorkspaceView::Pane::posts);
    view.select(WorkspaceView::Pane::sessions);
    pane = qobject_cast<ui::mentor::SessionsPaneView *>(view.paneContent());
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->transcriptView()->draft(), "Half a thought");
    // Waits for the library's background work before the temporary folder is removed.
    gate.posts().library().settleBackgroundWork();
}

// Create Post makes the piece, and opening it brings the posts pane forward
// while the sheet's own button is still being handled: the sessions pane and
// its sheet go once that is through, and the piece is on disk and open.
TEST(SessionsMount, CreatePostFromTheSheetOpensThePieceInThePostsPane)
{
    QTemporaryDir dir;
    const QString home = dir.filePath("Home");
    testsupport::writeFile(home + "/projects/Essays/harbour/post.md", "---\ntype: post\n---\n# Harbour\n\nWords.\n");
    app::AppGateState gate;
    testsupport::settleHomeFromSettings(gate, dir.filePath("settings.ini"), home);
    WorkspaceView view(gate, ui::shell::mountPanes());
    view.resize(1100, 720);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return gate.posts().library().posts().size() == 1; }));

    view.select(WorkspaceView::Pane::sessions);
    // QPointer turns null if the object is deleted, so the later checks can tell whether the pane
    // and sheet still exist.
    QPointer<ui::mentor::SessionsPaneView> pane = qobject_cast<ui::mentor::SessionsPaneView *>(view.paneContent());
    ASSERT_TRUE(pane);
    pane->openNewPostSheet();
    QPointer<ui::mentor::NewPostFromSessionSheet> sheet = pane->newPostSheet();
    ASSERT_TRUE(sheet);
    sheet->setDraft("# Tide Line\n\nWhat the mentor said.\n");
    // The click is handled synchronously, so by the time it returns the posts pane is already
    // selected.
    sheet->createButton()->click();

    EXPECT_EQ(view.selection(), WorkspaceView::Pane::posts);
    // The sheet is deleted only after the click's handling has finished, so the test spins until
    // its QPointer is null.
    ASSERT_TRUE(spinUntil([&] { return sheet.isNull(); }));
    // The sessions pane is the same object as before; it is kept rather than rebuilt.
    EXPECT_EQ(view.builtPane(WorkspaceView::Pane::sessions), pane.data());
    const std::optional<QString> opened = gate.posts().piece().selectedPostID();
    ASSERT_TRUE(opened.has_value());
    // The opened post's ID is resolved to its folder under Home to check the draft text was
    // written to disk.
    const std::optional<QString> folder = library::PostStore::folderPath(*opened, home);
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(testsupport::readText(*folder + "/post.md").contains("What the mentor said."));
    gate.posts().library().settleBackgroundWork();
}

} // namespace

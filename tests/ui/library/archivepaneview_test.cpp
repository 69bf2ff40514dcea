// The archive pane offscreen over the real library model: groups in natural
// order, folding, the rows' clicks, menus and rename sheet, moving pieces and
// whole projects back, the selection mark, refusals left to the model, and
// the empty state.

#include "ui/library/archivepaneview.h"

#include "fixturehome.h"
#include "menutexts.h"
#include "screenshot.h"
#include "ui/library/archiveitemdelegate.h"
#include "ui/library/groupfolding.h"
#include "ui/library/librarycolumnmodel.h"
#include "ui/library/librarylistview.h"
#include "ui/library/renamepostsheet.h"

#include <QAbstractAnimation>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using library::Post;
using panes::LibraryColumnItem;
using testsupport::menuAction;
using testsupport::menuTitles;
using testsupport::spinUntil;
using testsupport::writePiece;
using ui::library::ArchivePaneView;
using ui::library::LibraryColumnModel;
using Kind = LibraryColumnItem::Kind;

// "PROJECT · n" for each header, "row:id" for each row.
QStringList shape(const LibraryColumnModel &model)
{
    // Walks the column model's items in display order and flattens each one to a string, so a
    // whole list can be compared in one expectation; for example, the Drafts header with one piece
    // reads "DRAFTS · 1".
    QStringList out;
    for (const LibraryColumnItem &item : model.items()) {
        // Any item that is not a group header is treated as a piece row and keyed by its post id
        // alone.
        if (item.kind == Kind::groupHeader)
            out.append(panes::ArchivePaneState::headerName(item.project) + u' '
                       + panes::LibraryGroups::countText(item.count));
        else
            out.append(u"row:"_s + item.post.id);
    }
    return out;
}

// Three archived projects whose names sort differently by case and by
// number, an outline among them, a project with live pieces only, and one
// with both live and archived pieces.
class ArchiveTest : public testsupport::PostsHomeTest {
protected:
    // "essays 2" and "Essays 10" differ in case and in the number's digit count, so natural order
    // must ignore case and compare 2 below 10. Notes holds only a live piece, so it gets no
    // archive group.
    void writeLibrary() override
    {
        writePiece(home, "archive", "Essays 10", "zeta", "Zeta");
        writePiece(home, "archive", "Essays 10", "list", "List of Ten", "Pass-1 Done", "outline", "writer",
                   "- one\n- two");
        writePiece(home, "archive", "Essays 10", "alpha", "Alpha Notes", "Pass-1 Done", "post", "ai");
        writePiece(home, "archive", "essays 2", "road", "Road Not Taken");
        writePiece(home, "archive", "Drafts", "old", "Old Morning");
        // This live piece shares a project with three archived ones, so unarchiving "Essays 10"
        // has to merge into an existing projects folder rather than create one.
        writePiece(home, "projects", "Essays 10", "live", "Live One");
        writePiece(home, "projects", "Notes", "note", "A Note");
    }
    void SetUp() override
    {
        PostsHomeTest::SetUp();
        // The second callback counts each action handed to it in kept and runs it at once, so a
        // test sees the action's effect right after the trigger and can tell which actions went
        // through it.
        pane = std::make_unique<ArchivePaneView>(
            &model, [this] { ++opened; },
            [this](const std::function<void()> &call) {
                ++kept;
                call();
            });
        // Fatal mode aborts the test as soon as the item model breaks a consistency rule while
        // rows are inserted, removed or resized during folding and rescans.
        tester = std::make_unique<QAbstractItemModelTester>(pane->itemModel(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        pane->resize(760, 640);
        // The pane gets real geometry and visibility without a window appearing on screen.
        pane->setAttribute(Qt::WA_DontShowOnScreen);
        pane->show();
        // Lets layout finish so that visual rects and button geometry read below are final.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The tester watches the pane's item model and the pane holds a pointer to model, so both
        // go before the base class's teardown.
        tester.reset();
        pane.reset();
        PostsHomeTest::TearDown();
    }
    LibraryColumnModel &items() { return *pane->itemModel(); }
    // The rect is in viewport coordinates, and its height follows the folding animation, down to
    // zero for a fully folded row.
    QRect itemRect(int row) { return pane->listView()->visualRect(items().index(row)); }
    int headerRow(const QString &project) { return items().rowOfHeader(project); }
    void clickAt(const QPoint &pos) { QTest::mouseClick(pane->listView()->viewport(), Qt::LeftButton, {}, pos); }
    // The delegate's hit region for a header's chevron and name; the clicks below are placed
    // relative to it.
    QRect toggleArea(const QString &project)
    {
        const int row = headerRow(project);
        return pane->delegate()->toggleArea(itemRect(row), items().index(row));
    }
    // Waits for the library watcher's rescan to reach the pane after files change on disk.
    bool rescanned(const std::function<bool()> &done) { return spinUntil(done); }

    std::unique_ptr<ArchivePaneView> pane;
    std::unique_ptr<QAbstractItemModelTester> tester;
    int opened = 0;
    int kept = 0;
};

TEST_F(ArchiveTest, GroupsTheArchivedPiecesByProjectInNaturalOrder)
{
    // Groups run Drafts, essays 2, Essays 10: case is ignored and the digit runs compare by value.
    // Inside a group the rows are in alphabetical order.
    EXPECT_EQ(shape(items()), QStringList({
                                  "DRAFTS · 1",
                                  "row:old",
                                  "ESSAYS 2 · 1",
                                  "row:road",
                                  "ESSAYS 10 · 3",
                                  "row:alpha",
                                  "row:list",
                                  "row:zeta",
                              }));
    EXPECT_FALSE(pane->showsEmptyState());
    // Each group has its button, with its tooltip and label.
    for (const QString &project : {u"Drafts"_s, u"essays 2"_s, u"Essays 10"_s}) {
        QPushButton *button = pane->unarchiveButton(project);
        ASSERT_NE(button, nullptr) << project.toStdString();
        EXPECT_EQ(button->text(), "Unarchive Group");
        EXPECT_EQ(button->toolTip(), "Move the whole project back to projects/");
        EXPECT_EQ(button->accessibleName(), u"Unarchive "_s + project);
        EXPECT_TRUE(button->isVisible());
        // On the header's line, at its trailing end inside the 720 column.
        const QRect header = itemRect(headerRow(project));
        EXPECT_TRUE(header.contains(button->geometry())) << project.toStdString();
        EXPECT_EQ(button->geometry().right(), 720 - 14 - 1);
    }
    // Notes has no archived piece, so no group and no button exist for it.
    EXPECT_EQ(pane->unarchiveButton("Notes"), nullptr);
    const QModelIndex header = items().index(headerRow("Essays 10"));
    EXPECT_EQ(header.data(Qt::AccessibleTextRole).toString(), "Toggle Essays 10");
    EXPECT_EQ(header.data(Qt::AccessibleDescriptionRole).toString(), "Expanded");
    // For an outline the tooltip joins the title and the type with a dash.
    EXPECT_EQ(items().index(items().rowOfPiece("list")).data(Qt::ToolTipRole).toString(), "List of Ten — outline");
    EXPECT_EQ(items().index(items().rowOfPiece("alpha")).data(Qt::AccessibleTextRole).toString(),
              "Alpha Notes, Pass-1 Done, origin ai");
    QStringList labels;
    for (QLabel *label : pane->findChildren<QLabel *>())
        labels.append(label->text());
    EXPECT_TRUE(labels.contains("Archive"));
}

TEST_F(ArchiveTest, TheChevronAndTheNameFoldAGroupTheCountDoesNot)
{
    // Snapshot taken so that the state after reopening can be compared with the original.
    const QStringList open = shape(items());
    const int rows = items().rowCount();
    // The count, just after the name, does nothing.
    const QRect area = toggleArea("Essays 10");
    // Twelve pixels past the toggle area's right edge falls on the count text, outside the region
    // that folds.
    clickAt(QPoint(area.right() + 12, area.center().y()));
    EXPECT_FALSE(pane->collapsed().contains("Essays 10"));
    EXPECT_EQ(items().rowCount(), rows);

    // The chevron folds: the rows shrink away, the header keeps its count and
    // button.
    clickAt(QPoint(area.left() + 4, area.center().y()));
    EXPECT_TRUE(pane->collapsed().contains("Essays 10"));
    // Read before the animation advances, while the row still has its full height.
    const int fullRow = itemRect(items().rowOfPiece("zeta")).height();
    QAbstractAnimation *fold = pane->folding()->animation("Essays 10");
    ASSERT_NE(fold, nullptr);
    // The animation is driven by hand. At half its duration both the row height and the delegate's
    // openness read half; a 40-pixel row, for example, shows 20.
    fold->setCurrentTime(fold->duration() / 2);
    EXPECT_EQ(itemRect(items().rowOfPiece("zeta")).height(), std::lround(fullRow * 0.5));
    EXPECT_DOUBLE_EQ(pane->delegate()->openness(items().index(headerRow("Essays 10"))), 0.5);
    testsupport::saveScreenshot(*pane, "archive-pane-folding", QSize(760, 520));
    fold->setCurrentTime(fold->duration());
    // The first four entries belong to Drafts and essays 2; once the animation ends, only the
    // folded header is left after them.
    EXPECT_EQ(shape(items()).mid(4), QStringList{"ESSAYS 10 · 3"});
    const QModelIndex header = items().index(headerRow("Essays 10"));
    EXPECT_TRUE(header.data(LibraryColumnModel::CollapsedRole).toBool());
    EXPECT_EQ(header.data(Qt::AccessibleDescriptionRole).toString(), "Collapsed");
    // Lets the button be placed again after the rows went away.
    QApplication::processEvents();
    ASSERT_NE(pane->unarchiveButton("Essays 10"), nullptr);
    EXPECT_TRUE(pane->unarchiveButton("Essays 10")->isVisible());
    EXPECT_TRUE(itemRect(headerRow("Essays 10")).contains(pane->unarchiveButton("Essays 10")->geometry()));

    // The name opens it again.
    clickAt(toggleArea("Essays 10").adjusted(14, 0, 0, 0).center());
    EXPECT_FALSE(pane->collapsed().contains("Essays 10"));
    // Reopening starts the rows at zero height, and they grow as the animation runs.
    EXPECT_EQ(itemRect(items().rowOfPiece("zeta")).height(), 0);
    fold = pane->folding()->animation("Essays 10");
    ASSERT_NE(fold, nullptr);
    fold->setCurrentTime(fold->duration());
    EXPECT_EQ(itemRect(items().rowOfPiece("zeta")).height(), fullRow);
    EXPECT_EQ(shape(items()), open);
    // Folding and unfolding never go through the keep callback.
    EXPECT_EQ(kept, 0);
}

TEST_F(ArchiveTest, ClickingARowOpensThePieceThenThePostsPane)
{
    const QRect row = itemRect(items().rowOfPiece("road"));
    clickAt(row.center());
    // Not from inside the click: the workspace may drop the pane.
    EXPECT_EQ(opened, 0);
    ASSERT_TRUE(spinUntil([&] { return opened == 1; }));
    EXPECT_EQ(model.piece().selectedPostID(), "road");
    EXPECT_TRUE(model.piece().isSessionOpen("road"));
    // Exactly one row, the opened piece's, carries the selection mark.
    for (int r = 0; r < items().rowCount(); ++r) {
        const bool marked = items().index(r).data(LibraryColumnModel::SelectedRole).toBool();
        EXPECT_EQ(marked, r == items().rowOfPiece("road")) << r;
    }
    EXPECT_EQ(kept, 0);
    // A piece selected elsewhere moves the mark; a live one leaves none here.
    model.piece().selectPiece("alpha");
    EXPECT_TRUE(items().index(items().rowOfPiece("alpha")).data(LibraryColumnModel::SelectedRole).toBool());
    EXPECT_FALSE(items().index(items().rowOfPiece("road")).data(LibraryColumnModel::SelectedRole).toBool());
    // The note is a live piece in Notes, which has no row in the archive, so no row is marked.
    model.piece().selectPiece("note");
    for (int r = 0; r < items().rowCount(); ++r)
        EXPECT_FALSE(items().index(r).data(LibraryColumnModel::SelectedRole).toBool()) << r;
}

TEST_F(ArchiveTest, TheMenuOffersConvertOnlyForOutlines)
{
    // The host menu is given to rowMenu as the parent of each menu it builds.
    QMenu host;
    EXPECT_EQ(menuTitles(pane->rowMenu(post("zeta"), &host)), QStringList({"Move Back to Essays 10", "Rename…"}));
    QMenu *outline = pane->rowMenu(post("list"), &host);
    EXPECT_EQ(menuTitles(outline), QStringList({"Move Back to Essays 10", "Rename…", "Convert to Post…"}));
    testsupport::saveScreenshot(*outline, "archive-row-menu");
    // Converting only queues a pending conversion on the model's writes and opens nothing.
    menuAction(outline, "Convert to Post…")->trigger();
    ASSERT_TRUE(model.writes().pendingConversion().has_value());
    EXPECT_EQ(model.writes().pendingConversion()->id, "list");
    EXPECT_EQ(opened, 0);
}

TEST_F(ArchiveTest, MoveBackOpensThePieceButLeavesThePaneInFrontAndDropsAnEmptiedGroup)
{
    QMenu host;
    // The action's title uses the project name as it is stored, here lowercase.
    menuAction(pane->rowMenu(post("road"), &host), "Move Back to essays 2")->trigger();
    // An empty lastError means that the model accepted the move.
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    EXPECT_EQ(kept, 1);
    EXPECT_TRUE(QFile::exists(postFile("essays 2", "road")));
    // The piece's folder has left the archive, and its project folder no longer holds it.
    EXPECT_FALSE(QFile::exists(home + "/archive/essays 2/road"));
    EXPECT_EQ(model.piece().selectedPostID(), "road");
    EXPECT_TRUE(model.piece().isSessionOpen("road"));
    // The group whose last piece left is dropped, with its button.
    ASSERT_TRUE(rescanned([&] { return headerRow("essays 2") < 0; }));
    EXPECT_EQ(shape(items()).first(2), QStringList({"DRAFTS · 1", "row:old"}));
    EXPECT_EQ(shape(items()).at(2), "ESSAYS 10 · 3");
    QApplication::processEvents();
    EXPECT_EQ(pane->unarchiveButton("essays 2"), nullptr);
    // Every button still sits on its own header.
    for (const QString &project : {u"Drafts"_s, u"Essays 10"_s})
        EXPECT_TRUE(itemRect(headerRow(project)).contains(pane->unarchiveButton(project)->geometry()));
    QApplication::processEvents();
    EXPECT_EQ(opened, 0);
}

TEST_F(ArchiveTest, ATakenNameIsRefusedWithTheModelsErrorAndNothingIsOverwritten)
{
    // A live piece with the same id now takes the target path, so the move back must be refused.
    writePiece(home, "projects", "Drafts", "old", "Old Morning", "First Draft", "post", "writer", "The live words.");
    QMenu host;
    menuAction(pane->rowMenu(post("old"), &host), "Move Back to Drafts")->trigger();
    ASSERT_TRUE(model.library().lastError().has_value());
    EXPECT_TRUE(testsupport::readText(postFile("Drafts", "old")).contains("The live words."));
    EXPECT_TRUE(testsupport::readText(home + "/archive/Drafts/old/post.md").contains("Some words."));
    // The refused piece keeps its row in the archive.
    EXPECT_GE(items().rowOfPiece("old"), 0);

    // The same for the whole group: nothing moves over the live piece.
    pane->unarchiveButton("Drafts")->click();
    ASSERT_TRUE(model.library().lastError().has_value());
    EXPECT_TRUE(testsupport::readText(postFile("Drafts", "old")).contains("The live words."));
    EXPECT_TRUE(QFile::exists(home + "/archive/Drafts/old/post.md"));
}

TEST_F(ArchiveTest, UnarchiveGroupMovesTheWholeProjectBackAtOnce)
{
    // The three archived pieces merge into the projects folder that already holds "live".
    pane->unarchiveButton("Essays 10")->click();
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    EXPECT_EQ(kept, 1);
    for (const char *id : {"alpha", "list", "zeta", "live"})
        EXPECT_TRUE(QFile::exists(postFile("Essays 10", id))) << id;
    // Once the project is emptied, its folder in the archive is removed as well.
    EXPECT_FALSE(QFile::exists(home + "/archive/Essays 10"));
    ASSERT_TRUE(rescanned([&] { return headerRow("Essays 10") < 0; }));
    EXPECT_EQ(shape(items()), QStringList({"DRAFTS · 1", "row:old", "ESSAYS 2 · 1", "row:road"}));
    EXPECT_EQ(opened, 0);

    // The last groups leave: the empty state comes up.
    pane->unarchiveGroup("Drafts");
    pane->unarchiveGroup("essays 2");
    ASSERT_TRUE(rescanned([&] { return pane->showsEmptyState(); }));
    EXPECT_TRUE(pane->emptyState()->isVisible());
    // The empty state takes the list's place, and the list is hidden.
    EXPECT_FALSE(pane->listView()->isVisible());
}

TEST_F(ArchiveTest, TheRenameSheetRenamesTheArchivedPiece)
{
    QMenu host;
    menuAction(pane->rowMenu(post("zeta"), &host), "Rename…")->trigger();
    ui::library::RenamePostSheet *sheet = pane->renameSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->titleField()->text(), "Zeta");
    EXPECT_EQ(pane->renamingPost()->id, "zeta");
    sheet->titleField()->setText("Omega Point");
    // Return commits the rename, and the sheet closes synchronously.
    QTest::keyClick(sheet->titleField(), Qt::Key_Return);
    EXPECT_EQ(pane->renameSheet(), nullptr);
    EXPECT_EQ(pane->renamingPost(), std::nullopt);
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    EXPECT_EQ(kept, 1);
    // The new id comes from the title, "Omega Point" giving "omega-point", and the piece stays in
    // the archive.
    EXPECT_TRUE(QFile::exists(home + "/archive/Essays 10/omega-point/post.md"));
    ASSERT_TRUE(rescanned([&] { return items().rowOfPiece("omega-point") >= 0; }));
    // The renamed row sorts after list by its new id.
    EXPECT_EQ(shape(items()).mid(4), QStringList({"ESSAYS 10 · 3", "row:alpha", "row:list", "row:omega-point"}));
}

TEST_F(ArchiveTest, AFoldOutlivesItsGroup)
{
    // The fold is keyed by project name, so it is set before the group disappears.
    pane->toggleCollapsed("essays 2");
    pane->unarchiveGroup("essays 2");
    ASSERT_TRUE(rescanned([&] { return headerRow("essays 2") < 0; }));
    // The project comes back to the archive: its group comes up folded.
    writePiece(home, "archive", "essays 2", "path", "Path");
    // An explicit rescan is awaited here instead of waiting for the watcher.
    QCoro::waitFor(model.rescan());
    ASSERT_GE(headerRow("essays 2"), 0);
    // The header returns with a count, but the piece has no row because its group comes back
    // folded.
    EXPECT_EQ(items().rowOfPiece("path"), -1);
    EXPECT_TRUE(items().index(headerRow("essays 2")).data(LibraryColumnModel::CollapsedRole).toBool());
}

TEST_F(ArchiveTest, ThreeGroupsOneFoldedScreenshot)
{
    // The screenshot shows the selection mark on the outline alongside a folded group.
    model.piece().selectPiece("list");
    pane->toggleCollapsed("essays 2");
    QApplication::processEvents();
    const QString path = testsupport::saveScreenshot(*pane, "archive-pane", QSize(760, 520));
    EXPECT_FALSE(path.isEmpty());
}

class EmptyArchiveTest : public testsupport::PostsHomeTest {
protected:
    // Only a live piece exists, so the archive has nothing to group.
    void writeLibrary() override { writePiece(home, "projects", "Essays", "live", "Live One"); }
};

TEST_F(EmptyArchiveTest, AHomeWithNothingArchivedShowsTheEmptyState)
{
    // Built on the stack with only the open callback, which does nothing here.
    ArchivePaneView pane(&model, [] {});
    pane.setAttribute(Qt::WA_DontShowOnScreen);
    pane.resize(760, 520);
    pane.show();
    EXPECT_TRUE(pane.showsEmptyState());
    EXPECT_TRUE(pane.emptyState()->isVisible());
    // With no archived piece there are no headers and no rows at all.
    EXPECT_EQ(pane.itemModel()->rowCount(), 0);
    QStringList texts;
    for (QLabel *label : pane.findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains("Archive"));
    EXPECT_TRUE(texts.contains("Nothing archived"));
    EXPECT_TRUE(texts.contains("Finished projects and pieces fold away here. Move things here from their context "
                               "menu; they stay openable and editable."));
    testsupport::saveScreenshot(pane, "archive-pane-empty", QSize(760, 520));
}

TEST(ArchiveNoHome, UnarchiveGroupWithNoHomeChangesNothingAndLeavesTheModelsError)
{
    // An empty directory used afterwards to check that nothing was written there.
    QTemporaryDir dir;
    model::PostsModel model;
    // The model was never given a home, so no library is open.
    ArchivePaneView pane(&model, [] {});
    EXPECT_TRUE(pane.showsEmptyState());
    pane.unarchiveGroup("Essays");
    // The pane passes the model's refusal through without adding a message of its own.
    EXPECT_EQ(model.library().lastError(), model::PostsLibrary::noLibraryMessage);
    EXPECT_EQ(model.library().lastError(), u"No library is open yet — nothing was changed."_s);
    EXPECT_TRUE(testsupport::entries(dir.path()).isEmpty());
}

} // namespace

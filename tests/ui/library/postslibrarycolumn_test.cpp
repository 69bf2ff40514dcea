// The library column offscreen over the real library model: groups and
// captions, folding, clicks, the context menu and the sheets it brings up,
// the search's states, single-row updates and the launch focus reset.

#include "ui/library/glyphbutton.h"
#include "ui/library/librarysearchrow.h"
#include "ui/library/postslibrarycolumn.h"

#include "capturedlog.h"
#include "fixturehome.h"
#include "library/poststore.h"
#include "menutexts.h"
#include "screenshot.h"
#include "ui/library/groupfolding.h"
#include "ui/library/launchfocusreset.h"
#include "ui/library/librarycolumnmodel.h"
#include "ui/library/libraryglyphs.h"
#include "ui/library/libraryitemdelegate.h"
#include "ui/library/movetoprojectsheet.h"
#include "ui/library/renamepostsheet.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <cmath>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using library::Post;
using panes::LibraryColumnItem;
using testsupport::menuAction;
using testsupport::menuTitles;
using testsupport::spinUntil;
using ui::library::LibraryColumnModel;
using ui::library::PostsLibraryColumn;
using Kind = LibraryColumnItem::Kind;
using ListArea = PostsLibraryColumn::ListArea;

// "header:name", "caption:TEXT" and "row:id" for each item.
QStringList shape(const LibraryColumnModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        // The item's kind picks the prefix: headers and captions give their display text through
        // the index, rows their post id from the item, so a row's title never appears in the
        // shape. The expectations below show header text in lower case, as "header:essays" for the
        // project Essays.
        switch (model.item(row).kind) {
        case Kind::groupHeader: out.append(u"header:"_s + index.data().toString()); break;
        case Kind::caption: out.append(u"caption:"_s + index.data().toString()); break;
        case Kind::row: out.append(u"row:"_s + model.item(row).post.id); break;
        }
    }
    return out;
}

// Builds one column over the base fixture's home and library model, with a fatal-mode model tester
// on each of its two lists, and adds helpers that click, type and measure through the real views.
class ColumnTest : public testsupport::PostsHomeTest {
protected:
    void SetUp() override
    {
        // The base setup runs first, since the column is built from its home and model.
        PostsHomeTest::SetUp();
        column = std::make_unique<PostsLibraryColumn>(home, &model);
        // A 40 ms debounce keeps each search wait short; the tests poll with spinUntil rather than
        // rely on a fixed delay.
        column->search().setDebounce(std::chrono::milliseconds(40));
        // Every change the lists report must add up to the items they hold.
        for (LibraryColumnModel *m : {column->groupedModel(), column->resultsModel()})
            testers.push_back(
                std::make_unique<QAbstractItemModelTester>(m, QAbstractItemModelTester::FailureReportingMode::Fatal));
        column->resize(PostsLibraryColumn::columnWidth, 720);
        // With this attribute show() runs the real layout and painting, so visual rectangles are
        // valid, without a window appearing on screen.
        column->setAttribute(Qt::WA_DontShowOnScreen);
        column->show();
        // Lets the layout that show() queues run before any test measures rows.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The testers go first, while the models they watch still exist, then the column, then the
        // base teardown: the reverse of SetUp's order.
        testers.clear();
        column.reset();
        PostsHomeTest::TearDown();
    }
    LibraryColumnModel &grouped() { return *column->groupedModel(); }
    // Runs the group's fold to its end at once.
    void finishFold(const QString &project)
    {
        // animation() gives null when no fold of that group is under way, and then nothing
        // happens; moving to the duration ends the animation, after which the fold tests find
        // animation() null again.
        if (QAbstractAnimation *fold = column->folding()->animation(project))
            fold->setCurrentTime(fold->duration());
    }
    // Reads the height the view laid out, so mid-fold it is the shrunken height rather than the
    // full one.
    int itemHeight(int row) { return column->groupedView()->visualRect(grouped().index(row)).height(); }
    // Where the group after Essays starts.
    int nextGroupTop()
    {
        // Two rows above "two" sit its caption and the "essays 2" header. In the fixture list
        // "two" is row 11, so this measures row 9, the header that directly follows the Essays
        // group.
        return column->groupedView()->visualRect(grouped().index(grouped().rowOfPiece("two") - 2)).top();
    }
    void click(QListView *view, int row)
    {
        // Rows folded away or not yet laid out have no valid rectangle; the assertion ends this
        // helper, so no click is sent for them.
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        ASSERT_TRUE(rect.isValid()) << row;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    }
    void type(const QString &text)
    {
        QLineEdit *field = column->searchRow()->field();
        // Focus first, so the key events reach the field; keyClicks sends each character as its
        // own key press, each restarting the search's debounce.
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    bool searchSettled()
    {
        // Only results and noMatch count as done; waiting means the debounce or the search is
        // still under way.
        const ListArea area = column->listArea();
        return area == ListArea::results || area == ListArea::noMatch;
    }

    std::unique_ptr<PostsLibraryColumn> column;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

TEST_F(ColumnTest, GroupsInNaturalOrderWithTheirCaptionsAndCounts)
{
    // Natural order: "essays 2" comes before "essays 10", which a plain string sort would reverse.
    // Within a group each caption heads the pieces of one stage, so Harbour and Tides share PASS 2
    // DONE.
    EXPECT_EQ(shape(grouped()), QStringList({
                                    "header:drafts",
                                    "caption:FIRST DRAFT",
                                    "row:morning",
                                    "header:essays",
                                    "caption:FIRST DRAFT",
                                    "row:plans",
                                    "caption:PASS 2 DONE",
                                    "row:harbour",
                                    "row:tides",
                                    "header:essays 2",
                                    "caption:FIRST DRAFT",
                                    "row:two",
                                    "header:essays 10",
                                    "caption:PASS 1 DONE",
                                    "row:ten",
                                }));
    // The accessible text counts every piece of the group, with no singular form: one piece reads
    // "Drafts, 1 pieces".
    const QModelIndex essays = grouped().index(grouped().rowOfHeader("Essays"));
    EXPECT_EQ(essays.data(Qt::AccessibleTextRole).toString(), "Essays, 3 pieces");
    EXPECT_EQ(essays.data(Qt::AccessibleDescriptionRole).toString(), "Expanded");
    EXPECT_EQ(grouped().index(grouped().rowOfHeader("Drafts")).data(Qt::AccessibleTextRole).toString(),
              "Drafts, 1 pieces");
    // Rows carry the row's texts; the archived piece is nowhere.
    const QModelIndex ten = grouped().index(grouped().rowOfPiece("ten"));
    // An outline's tooltip adds " — outline" after its title.
    EXPECT_EQ(ten.data(Qt::ToolTipRole).toString(), "Ten Things — outline");
    EXPECT_EQ(ten.data(Qt::AccessibleTextRole).toString(), "Ten Things, Pass-1 Done, origin writer");
    EXPECT_EQ(grouped().index(grouped().rowOfPiece("plans")).data(Qt::AccessibleTextRole).toString(),
              "Plans, First Draft, origin ai");
    // Gone lives under the archive and never enters the list.
    EXPECT_EQ(grouped().rowOfPiece("gone"), -1);
    EXPECT_EQ(column->listArea(), ListArea::groupedList);
    EXPECT_EQ(column->width(), 232);
    testsupport::saveScreenshot(*column, "library-column", QSize(232, 720));
}

TEST_F(ColumnTest, AFoldedGroupStaysFoldedThroughASearchAndARescan)
{
    // No fold, search or rescan in this test may reset the grouped list; each must arrive as row
    // changes.
    QSignalSpy resets(&grouped(), &QAbstractItemModel::modelReset);
    // A click on a header toggles its group; the collapsed set changes at once, before any
    // animation runs.
    click(column->groupedView(), grouped().rowOfHeader("Essays"));
    EXPECT_TRUE(column->collapsed().contains("Essays"));
    // Rows stay in the list until the fold ends, so it is run to the end before checking that
    // Plans is gone.
    finishFold("Essays");
    const QModelIndex header = grouped().index(grouped().rowOfHeader("Essays"));
    EXPECT_TRUE(header.data(LibraryColumnModel::CollapsedRole).toBool());
    EXPECT_EQ(header.data(Qt::AccessibleDescriptionRole).toString(), "Collapsed");
    EXPECT_EQ(header.data(Qt::AccessibleTextRole).toString(), "Essays, 3 pieces");
    EXPECT_EQ(grouped().rowOfPiece("plans"), -1);
    testsupport::saveScreenshot(*column, "library-column-folded", QSize(232, 520));

    // A search lists the folded group's pieces all the same.
    type("plans");
    ASSERT_TRUE(spinUntil([&] { return searchSettled(); }));
    EXPECT_EQ(shape(*column->resultsModel()), QStringList({"caption:1 match", "row:plans"}));
    // The clear button returns to the grouped list synchronously, with the fold as it was.
    column->searchRow()->clearButton()->click();
    EXPECT_EQ(column->listArea(), ListArea::groupedList);
    EXPECT_EQ(grouped().rowOfPiece("plans"), -1);

    // A rescan that adds a piece to the folded project keeps it folded and
    // counts the piece.
    testsupport::writePiece(home, "projects", "Essays", "fresh", "Fresh");
    QCoro::waitFor(model.rescan());
    // The header counts the new piece even though its row stays hidden: 3 pieces before, 4 now.
    EXPECT_EQ(grouped().index(grouped().rowOfHeader("Essays")).data(Qt::AccessibleTextRole).toString(),
              "Essays, 4 pieces");
    EXPECT_EQ(grouped().rowOfPiece("fresh"), -1);
    // Opening puts the rows back at once, with no need to run the unfold to its end.
    click(column->groupedView(), grouped().rowOfHeader("Essays"));
    EXPECT_GE(grouped().rowOfPiece("fresh"), 0);
    EXPECT_EQ(resets.count(), 0);
}

// Folding moves with the platform's default ease-in-out: the header says
// folded at once and its chevron turns while the group's captions and rows
// shrink and fade, then leave the list; opened, they come back at no height
// and grow. A fold caught halfway turns back from where it is.
TEST_F(ColumnTest, FoldingTurnsTheChevronWhileTheRowsShrinkAwayAndTurnsBackFromWhereItIs)
{
    ui::library::GroupFolding &folding = *column->folding();
    auto *delegate = static_cast<ui::library::LibraryItemDelegate *>(column->groupedView()->itemDelegate());
    const int headerRow = grouped().rowOfHeader("Essays");
    const QModelIndex header = grouped().index(headerRow);
    const int plans = grouped().rowOfPiece("plans");
    // Full heights are taken before the fold; plans - 1 is the FIRST DRAFT caption just above
    // Plans.
    const int fullRow = itemHeight(plans);
    const int fullCaption = itemHeight(plans - 1);
    const int belowBefore = nextGroupTop();

    click(column->groupedView(), headerRow);
    EXPECT_TRUE(header.data(LibraryColumnModel::CollapsedRole).toBool());
    EXPECT_EQ(header.data(Qt::AccessibleDescriptionRole).toString(), "Collapsed");
    auto *fold = qobject_cast<QPropertyAnimation *>(folding.animation("Essays"));
    ASSERT_NE(fold, nullptr);
    // The fold lasts 350 ms, so 175 below is its midpoint, where the test expects openness of
    // exactly 0.5.
    EXPECT_EQ(fold->duration(), 350);
    EXPECT_EQ(fold->easingCurve(), ui::chrome::Motion::easeInOutCurve());
    // Halfway: half the height, the chevron turned by half; the next group
    // has come up by half of what the fold takes away.
    fold->setCurrentTime(175);
    EXPECT_DOUBLE_EQ(delegate->openness(header), 0.5);
    // chevronAngle turns openness into the header chevron's angle; the checks pin 0.5 to -45
    // degrees here and a finished fold to -90 below.
    EXPECT_DOUBLE_EQ(ui::library::GroupFolding::chevronAngle(delegate->openness(header)), -45);
    // Items shrink in step with openness: a row of full height h measures lround(h * 0.5) halfway,
    // so a 27 px row would measure 14.
    EXPECT_EQ(itemHeight(plans), std::lround(fullRow * 0.5));
    EXPECT_EQ(itemHeight(plans - 1), std::lround(fullCaption * 0.5));
    // The group below moves up as the fold takes height away, before any row leaves the model.
    EXPECT_LT(nextGroupTop(), belowBefore);
    testsupport::saveScreenshot(*column, "library-column-folding", QSize(232, 520));

    // Opened again halfway: the rows never left, and grow from half.
    click(column->groupedView(), headerRow);
    // A second click mid-fold flips the state at once but keeps openness at 0.5: the reverse
    // starts from where the fold was, not from fully closed.
    EXPECT_FALSE(header.data(LibraryColumnModel::CollapsedRole).toBool());
    EXPECT_DOUBLE_EQ(delegate->openness(header), 0.5);
    EXPECT_EQ(grouped().rowOfPiece("plans"), plans);
    // One millisecond into the reverse, openness must not have fallen below 0.5, which it would if
    // the opening restarted from zero.
    folding.animation("Essays")->setCurrentTime(1);
    EXPECT_GE(delegate->openness(header), 0.5);
    finishFold("Essays");
    // A finished fold removes its animation, so animation() gives null.
    EXPECT_EQ(folding.animation("Essays"), nullptr);
    EXPECT_EQ(itemHeight(plans), fullRow);

    // Folded to the end, the rows leave; opened, they come back with no
    // height and grow to their own.
    click(column->groupedView(), headerRow);
    finishFold("Essays");
    EXPECT_EQ(grouped().rowOfPiece("plans"), -1);
    EXPECT_DOUBLE_EQ(ui::library::GroupFolding::chevronAngle(delegate->openness(header)), -90);
    // Essays loses its three rows and two captions while its header stays, so the next group rises
    // by exactly that sum, e.g. with 40 px rows and 24 px captions by 120 + 48 = 168 px.
    EXPECT_EQ(nextGroupTop(), belowBefore - 3 * fullRow - 2 * fullCaption);
    click(column->groupedView(), headerRow);
    ASSERT_EQ(grouped().rowOfPiece("plans"), plans);
    // Reopened from fully folded, the rows return to their old positions at zero height and grow
    // as the unfold runs.
    EXPECT_EQ(itemHeight(plans), 0);
    finishFold("Essays");
    EXPECT_EQ(itemHeight(plans), fullRow);
    EXPECT_DOUBLE_EQ(delegate->openness(header), 1);

    // Off screen a fold is done at once.
    column->hide();
    // Hidden, the toggle applies at once: no animation is made and the rows leave straight away.
    column->toggleCollapsed("Essays");
    EXPECT_EQ(folding.animation("Essays"), nullptr);
    EXPECT_EQ(grouped().rowOfPiece("plans"), -1);
}

TEST_F(ColumnTest, ARescanUpdatesTheChangedRowInPlace)
{
    QSignalSpy resets(&grouped(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&grouped(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&grouped(), &QAbstractItemModel::dataChanged);
    const int row = grouped().rowOfPiece("two");
    // The rewrite keeps Two's project, id and First Draft stage, so its place in the list is
    // unchanged and only its shown data differs.
    testsupport::writePiece(home, "projects", "essays 2", "two", "Two Roads", "First Draft", "post", "ai");
    QCoro::waitFor(model.rescan());
    // Exactly one change covering only that row, with no insertion and no reset.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), row);
    EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), row);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(resets.count(), 0);
    // A new selection repaints the two rows concerned, nothing else.
    changed.clear();
    model.piece().selectPiece("morning");
    model.piece().selectPiece("two");
    // Three signals: one as Morning is marked, then one each as the mark leaves Morning and lands
    // on Two; the last is Two's row.
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changed[2][0].value<QModelIndex>().row(), row);
}

TEST_F(ColumnTest, ARowThatTurnsIntoACaptionInPlaceIsLaidOutAgain)
{
    QListView *view = column->groupedView();
    const int first = grouped().rowOfPiece("plans");
    // Tides moves up under the first caption: the two items after Plans swap
    // kinds, a caption and a row, in place.
    testsupport::writePiece(home, "projects", "Essays", "tides", "Tides", "First Draft");
    QCoro::waitFor(model.rescan());
    // Tides now sits right after Plans, and the PASS 2 DONE caption takes the next slot, first +
    // 2, where a row was before.
    ASSERT_EQ(grouped().rowOfPiece("tides"), first + 1);
    ASSERT_EQ(grouped().item(first + 2).kind, Kind::caption);
    // Lets the view run its delayed relayout for the changed items before they are measured.
    QApplication::processEvents();
    for (int row = 0; row < grouped().rowCount(); ++row) {
        const QModelIndex index = grouped().index(row);
        // Each item must be as tall as the delegate now asks for its kind, and each must start
        // right below the one before, with no gap or overlap left from the old kinds.
        EXPECT_EQ(view->visualRect(index).height(), view->sizeHintForIndex(index).height()) << row;
        if (row > 0) {
            EXPECT_EQ(view->visualRect(index).top(), view->visualRect(grouped().index(row - 1)).bottom() + 1) << row;
        }
    }
}

TEST_F(ColumnTest, ClickingARowOpensThePieceAndMarksIt)
{
    // Clicking a row both selects the piece and opens an editing session for it.
    click(column->groupedView(), grouped().rowOfPiece("harbour"));
    EXPECT_EQ(model.piece().selectedPostID(), "harbour");
    ASSERT_NE(model.piece().session(), nullptr);
    EXPECT_TRUE(model.piece().isSessionOpen("harbour"));
    // Only Harbour's row reports SelectedRole; every other item, headers and captions included,
    // reports false.
    for (int row = 0; row < grouped().rowCount(); ++row) {
        const bool marked = grouped().index(row).data(LibraryColumnModel::SelectedRole).toBool();
        EXPECT_EQ(marked, row == grouped().rowOfPiece("harbour")) << row;
    }
    testsupport::saveScreenshot(*column, "library-column-selected", QSize(232, 720));

    // New Post starts a draft and clears the selection: no row is marked.
    column->newPostButton()->click();
    ASSERT_TRUE(model.piece().draft().has_value());
    EXPECT_EQ(model.piece().selectedPostID(), std::nullopt);
    for (int row = 0; row < grouped().rowCount(); ++row)
        EXPECT_FALSE(grouped().index(row).data(LibraryColumnModel::SelectedRole).toBool()) << row;
    EXPECT_EQ(column->newPostButton()->toolTip(), "New Post");
    EXPECT_EQ(column->newPostButton()->accessibleName(), "New Post");
}

TEST_F(ColumnTest, TheContextMenuOffersTheActionsInOrderAndActsAtOnce)
{
    // host outlives every row menu built from it here, so items taken from earlier menus can still
    // be triggered later in the test.
    QMenu host;
    QMenu *postMenu = column->rowMenu(post("harbour"), &host);
    EXPECT_EQ(menuTitles(postMenu), QStringList({"Rename…", "Move to Project…", "Move to Archive", "Move to Trash"}));
    EXPECT_TRUE(menuAction(postMenu, "Move to Trash")->property("destructive").toBool());
    QMenu *outlineMenu = column->rowMenu(post("ten"), &host);
    // An outline's menu adds Convert to Post… second, between Rename… and Move to Project….
    EXPECT_EQ(menuTitles(outlineMenu),
              QStringList({"Rename…", "Convert to Post…", "Move to Project…", "Move to Archive", "Move to Trash"}));
    testsupport::saveScreenshot(*outlineMenu, "library-row-menu");

    menuAction(outlineMenu, "Convert to Post…")->trigger();
    // Convert does not convert at once: it leaves a pending conversion for the piece, here id
    // "ten", in the writes model.
    ASSERT_TRUE(model.writes().pendingConversion().has_value());
    EXPECT_EQ(model.writes().pendingConversion()->id, "ten");

    // Archive and Trash act without a question.
    menuAction(postMenu, "Move to Archive")->trigger();
    // Archive moves the piece's folder from projects to archive under the same project and id,
    // with no question asked.
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    EXPECT_TRUE(QFile::exists(home + "/archive/Essays/harbour/post.md"));

    // Trash flushes the open piece first: the Trash has the last words.
    model.piece().selectPiece("tides");
    // Text given to the open session and not yet saved; Trash must write it out before the folder
    // moves.
    model.piece().session()->textDidChange("# Tides\n\nThe very last words.\n");
    QMenu *tidesMenu = column->rowMenu(post("tides"), &host);
    menuAction(tidesMenu, "Move to Trash")->trigger();
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    EXPECT_FALSE(QFile::exists(postFile("Essays", "tides")));
    // The piece lands in the freedesktop trash under XDG_DATA_HOME, filed by its id, with the last
    // words saved.
    EXPECT_TRUE(testsupport::readText(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/tides/post.md")
                    .contains("The very last words."));
    QCoro::waitFor(model.rescan());
    // After the rescan neither the trashed Tides nor the archived Harbour appears in the grouped
    // list.
    EXPECT_EQ(grouped().rowOfPiece("tides"), -1);
    EXPECT_EQ(grouped().rowOfPiece("harbour"), -1);
}

TEST_F(ColumnTest, TheRenameSheetRenamesThePieceItWasOpenedFor)
{
    QMenu host;
    // Rename… opens the sheet at once; the column holds both the sheet and the post it renames
    // until the sheet is done.
    menuAction(column->rowMenu(post("plans"), &host), "Rename…")->trigger();
    ui::library::RenamePostSheet *sheet = column->renameSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->titleField()->text(), "Plans");
    EXPECT_EQ(column->renamingPost()->id, "plans");
    testsupport::saveScreenshot(*sheet, "rename-sheet");

    // A rescan while the sheet is up does not change the piece it holds.
    testsupport::writePiece(home, "projects", "Essays", "other", "Other");
    QCoro::waitFor(model.rescan());
    // Leading and trailing spaces are trimmed, so the title becomes "Better Plans" and the folder
    // "better-plans".
    sheet->titleField()->setText("  Better Plans  ");
    QTest::keyClick(sheet->titleField(), Qt::Key_Return);
    // Submitting closes the sheet, and the column drops both the sheet and the post it held.
    EXPECT_EQ(column->renameSheet(), nullptr);
    EXPECT_EQ(column->renamingPost(), std::nullopt);
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    EXPECT_TRUE(QFile::exists(postFile("Essays", "better-plans")));
    EXPECT_TRUE(testsupport::readText(postFile("Essays", "better-plans")).contains("# Better Plans"));
}

TEST(RenamePostSheet, SubmitTrimsRefusesBlankAndRenamesAnUnchangedTitle)
{
    QStringList calls;
    {
        // The callback records each title the sheet submits; each block builds a fresh sheet in
        // its own scope.
        ui::library::RenamePostSheet sheet("Plans", [&](const QString &title) { calls.append(title); });
        sheet.open();
        // The unchanged title is renamed all the same.
        QTest::keyClick(sheet.titleField(), Qt::Key_Return);
        // Return submitted the title even though it equals the old one, and the sheet closed.
        EXPECT_EQ(calls, QStringList{"Plans"});
        EXPECT_FALSE(sheet.isVisible());
    }
    {
        ui::library::RenamePostSheet sheet("Plans", [&](const QString &title) { calls.append(title); });
        sheet.open();
        // A whitespace-only title trims to empty: the button turns off and Return leaves the sheet
        // open.
        sheet.titleField()->setText(" \t ");
        EXPECT_FALSE(sheet.renameButton()->isEnabled());
        QTest::keyClick(sheet.titleField(), Qt::Key_Return);
        EXPECT_TRUE(sheet.isVisible());
        // Escape rejects without a call, so calls still holds only the first block's "Plans".
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
    }
    EXPECT_EQ(calls, QStringList{"Plans"});
}

TEST(MoveToProjectSheet, TheOwnProjectCannotBeChosenAsTheTarget)
{
    Post post;
    post.title = "Harbour Lights";
    post.project = "Essays";
    QStringList moves;
    {
        // The post's own project is offered and checked, but the move button stays off while it is
        // the choice.
        ui::library::MoveToProjectSheet sheet(post, {"Drafts", "Essays", "posts"},
                                              [&](const QString &project) { moves.append(project); });
        sheet.open();
        EXPECT_EQ(sheet.offeredProjects(), QStringList({"Drafts", "Essays", "posts"}));
        EXPECT_EQ(sheet.checkedProject(), "Essays");
        EXPECT_FALSE(sheet.moveButton()->isEnabled());
        sheet.choose("Drafts");
        EXPECT_TRUE(sheet.moveButton()->isEnabled());
        sheet.choose("Essays");
        EXPECT_FALSE(sheet.moveButton()->isEnabled());
        // With the button off, Return leaves the sheet open; Escape then closes it without a move.
        QTest::keyClick(&sheet, Qt::Key_Return);
        EXPECT_TRUE(sheet.isVisible());
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_FALSE(sheet.isVisible());
    }
    {
        // Its own project not offered: nothing is chosen until one is.
        ui::library::MoveToProjectSheet sheet(post, {"Drafts", "posts"}, [&](const QString &p) { moves.append(p); });
        sheet.open();
        // With the own project not offered, nothing is checked, read as an empty string, and the
        // button stays off.
        EXPECT_EQ(sheet.checkedProject(), "");
        EXPECT_FALSE(sheet.moveButton()->isEnabled());
        sheet.choose("posts");
        EXPECT_EQ(sheet.checkedProject(), "posts");
        // Return on an enabled button moves and closes: "posts" is the only move either block
        // makes.
        QTest::keyClick(&sheet, Qt::Key_Return);
        EXPECT_FALSE(sheet.isVisible());
    }
    EXPECT_EQ(moves, QStringList{"posts"});
}

TEST_F(ColumnTest, TheMoveSheetMovesThePieceIntoTheChosenProject)
{
    QMenu host;
    menuAction(column->rowMenu(post("morning"), &host), "Move to Project…")->trigger();
    ui::library::MoveToProjectSheet *sheet = column->moveSheet();
    ASSERT_NE(sheet, nullptr);
    // The sheet offers the library's project names and checks the piece's own project, Drafts for
    // Morning, with the button off until another is chosen.
    EXPECT_EQ(sheet->offeredProjects(), model.library().projectNames());
    EXPECT_EQ(sheet->checkedProject(), "Drafts");
    EXPECT_FALSE(sheet->moveButton()->isEnabled());
    testsupport::saveScreenshot(*sheet, "move-sheet");
    sheet->choose("essays 2");
    sheet->moveButton()->click();
    // After the move the column no longer holds a sheet, and the folder sits under the chosen
    // project.
    EXPECT_EQ(column->moveSheet(), nullptr);
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    EXPECT_TRUE(QFile::exists(postFile("essays 2", "morning")));
}

TEST_F(ColumnTest, TheSearchWaitsForTheLastKeystrokeAndFollowsRescans)
{
    QSignalSpy started(&column->search(), &panes::LibrarySearchRunner::searchStarted);
    QSignalSpy resets(column->resultsModel(), &QAbstractItemModel::modelReset);
    // Spaces only are no search.
    type("   ");
    // A query that trims to empty never leaves the grouped list, and the clear button stays
    // hidden.
    EXPECT_EQ(column->listArea(), ListArea::groupedList);
    EXPECT_FALSE(column->searchRow()->clearButton()->isVisibleTo(column.get()));
    column->searchRow()->field()->clear();

    type("dra");
    // The first keystrokes switch to the waiting state at once; the search itself waits for the
    // debounce.
    EXPECT_EQ(column->listArea(), ListArea::waiting);
    type("ft");
    EXPECT_TRUE(column->searchRow()->clearButton()->isVisibleTo(column.get()));
    ASSERT_TRUE(spinUntil([&] { return searchSettled(); }));
    // The five letters, typed in two bursts within the debounce, give one search.
    EXPECT_EQ(started.count(), 1);
    // "draft" is in the title Gone Draft (archived, never found) and in
    // the body of Plans.
    EXPECT_EQ(shape(*column->resultsModel()), QStringList({"caption:1 match", "row:plans"}));
    testsupport::saveScreenshot(*column, "library-column-search", QSize(232, 520));

    // A trailing space changes nothing.
    type(" ");
    // "draft " trims to the same query, so the results stay and no search starts: the count
    // reaches only 2, after the rescan below.
    EXPECT_EQ(column->listArea(), ListArea::results);

    // A rescan that changes the library searches again.
    testsupport::writePiece(home, "projects", "Drafts", "second", "Second Draft");
    // Dated in the past, as the fixture's pieces are.
    testsupport::settle(home + "/projects/Drafts/second/post.md");
    QCoro::waitFor(model.rescan());
    // A rescan that changes the library puts the search back to waiting and runs it again over the
    // new pieces.
    EXPECT_EQ(column->listArea(), ListArea::waiting);
    ASSERT_TRUE(spinUntil([&] { return searchSettled(); }));
    EXPECT_EQ(started.count(), 2);
    EXPECT_EQ(shape(*column->resultsModel()), QStringList({"caption:2 matches", "row:second", "row:plans"}));
    // The results list is updated by row changes, never reset.
    EXPECT_EQ(resets.count(), 0);

    // Clearing brings the grouped list back at once.
    column->searchRow()->clearButton()->click();
    EXPECT_EQ(column->searchRow()->field()->text(), "");
    EXPECT_EQ(column->listArea(), ListArea::groupedList);
}

TEST_F(ColumnTest, AQueryThatMatchesNothingSaysSo)
{
    type(u"zebra"_s);
    // insert adds the accented letter straight into the field, making the query "zebraé".
    column->searchRow()->field()->insert(u"\u00e9"_s);
    ASSERT_TRUE(spinUntil([&] { return searchSettled(); }));
    EXPECT_EQ(column->listArea(), ListArea::noMatch);
    EXPECT_EQ(column->noMatchMessage()->text(), u"No piece's title or body contains \u201czebra\u00e9\u201d."_s);
    testsupport::saveScreenshot(*column, "library-column-no-match", QSize(232, 520));
}

class EmptyColumnTest : public ColumnTest {
protected:
    // Replaces the fixture library with a single archived piece, so no project holds any piece.
    void writeLibrary() override { testsupport::writePiece(home, "archive", "Essays", "gone", "Gone"); }
};

TEST_F(EmptyColumnTest, ALibraryOfArchivedPiecesShowsTheEmptyState)
{
    // With only archived pieces the column shows its empty area and the grouped list holds no
    // items at all.
    EXPECT_EQ(column->listArea(), ListArea::empty);
    EXPECT_EQ(grouped().rowCount(), 0);
    testsupport::saveScreenshot(*column, "library-column-empty", QSize(232, 520));
}

// A thousand pieces in four projects: more rows than one batch of the list's
// layout.
class LargeColumnTest : public ColumnTest {
protected:
    void writeLibrary() override
    {
        // i % 4 spreads the pieces over Project 0 to Project 3, 250 each; ids and titles are
        // zero-padded to four digits, as piece-0803 and Piece 0803.
        for (int i = 0; i < 1000; ++i)
            testsupport::writePiece(home, "projects", u"Project %1"_s.arg(i % 4),
                                    u"piece-%1"_s.arg(i, 4, 10, QChar(u'0')), u"Piece %1"_s.arg(i, 4, 10, QChar(u'0')));
    }
    // Until the batched layout has placed every row.
    void settleLayout(QListView *view)
    {
        // The view places rows in batches; this waits until the last row has a rectangle and the
        // scroll range reaches its bottom.
        const QModelIndex last = view->model()->index(view->model()->rowCount() - 1, 0);
        ASSERT_TRUE(spinUntil([&] {
            QApplication::processEvents();
            return view->visualRect(last).isValid()
                   && view->visualRect(last).bottom() - view->viewport()->height()
                          <= view->verticalScrollBar()->maximum() + 1;
        }));
    }
};

TEST_F(LargeColumnTest, ClickingARowFarDownKeepsTheListWhereItWas)
{
    QListView *view = column->groupedView();
    settleLayout(view);
    QScrollBar *bar = view->verticalScrollBar();
    // 803 mod 4 is 3, so piece-0803 is in Project 3, the last group, after the 750 pieces of the
    // first three; its row is well past 600.
    const int row = grouped().rowOfPiece(u"piece-0803"_s);
    ASSERT_GT(row, 600);
    // Centring brings the row into the viewport with the list scrolled away from the top; the
    // scroll value and rectangle taken next are the reference.
    view->scrollTo(grouped().index(row), QAbstractItemView::PositionAtCenter);
    QApplication::processEvents();
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);
    const QRect before = view->visualRect(grouped().index(row));
    ASSERT_TRUE(view->viewport()->rect().contains(before)) << before.y();

    click(view, row);
    ASSERT_EQ(model.piece().selectedPostID(), u"piece-0803"_s);
    // The repaint and whatever layout follows the selection run their course.
    testsupport::spinUntil([] { return false; }, 300);
    // A predicate that never holds turns spinUntil into a plain wait that processes events for the
    // whole timeout. Selecting must then not have scrolled the list or moved the row.
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(view->visualRect(grouped().index(row)), before);
    EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(grouped().index(row))));
    testsupport::saveScreenshot(*column, "library-column-large-selected", QSize(232, 720));

    // A rescan that changes the row in place (its title edited) keeps it too.
    testsupport::writePiece(home, "projects", "Project 3", "piece-0803", "Piece 0803 revised");
    // Same project and id with a new title, so the rescan changes the row in place and it keeps
    // its index.
    QCoro::waitFor(model.rescan());
    testsupport::spinUntil([] { return false; }, 300);
    EXPECT_EQ(grouped().rowOfPiece(u"piece-0803"_s), row);
    EXPECT_EQ(bar->value(), scrolled);
}

// The first piece opened far down a long list: nothing for the log, not a
// painter's complaint about the selection strip.
TEST_F(LargeColumnTest, OpeningAPieceFarDownLogsNothing)
{
    QListView *view = column->groupedView();
    settleLayout(view);
    const int row = grouped().rowOfPiece(u"piece-0901"_s);
    view->scrollTo(grouped().index(row), QAbstractItemView::PositionAtCenter);
    // The list is painted once at its new position before capture starts, so the log covers only
    // the click and the frames after it.
    view->viewport()->repaint();
    // Captures log output from here until it goes out of scope; any captured line fails the test
    // below.
    testsupport::CapturedLog log;
    click(view, row);
    ASSERT_EQ(model.piece().selectedPostID(), u"piece-0901"_s);
    // Ten repaints with short waits between them paint the selected row over several frames.
    for (int frame = 0; frame < 10; ++frame) {
        view->viewport()->repaint();
        testsupport::spinUntil([] { return false; }, 30);
    }
    for (const testsupport::CapturedLog::Line &line : log.lines)
        ADD_FAILURE() << line.category.toStdString() << ": " << line.text.toStdString();
}

TEST_F(ColumnTest, TheFirstActivationOfItsWindowTakesTheFocusAway)
{
    // The reset happens once per process; if another test already triggered it, this one has
    // nothing left to observe.
    if (ui::library::LaunchFocusReset::didReset())
        GTEST_SKIP() << "this process already had its launch reset";
    QWidget window;
    // The activation has to reach a window, so the column is placed in one for this test.
    column->setParent(&window);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QLineEdit *field = column->searchRow()->field();
    field->setFocus();
    ASSERT_EQ(window.focusWidget(), field);
    QEvent activate(QEvent::WindowActivate);
    // The first WindowActivate clears the window's focus widget and records that the reset
    // happened.
    QApplication::sendEvent(&window, &activate);
    EXPECT_EQ(window.focusWidget(), nullptr);
    EXPECT_TRUE(ui::library::LaunchFocusReset::didReset());
    QApplication::processEvents();
    // Later activations leave the focus where the writer put it.
    field->setFocus();
    QApplication::sendEvent(&window, &activate);
    QApplication::processEvents();
    EXPECT_EQ(window.focusWidget(), field);
    // Taking the column out before window is destroyed keeps the window from deleting it as a
    // child; the fixture's unique_ptr still owns it.
    column->setParent(nullptr);
}

} // namespace

namespace {

QList<LibraryColumnItem> rows(const QString &ids)
{
    QList<LibraryColumnItem> items;
    // One item per character, with that character as the post id and every other field left
    // default; "aaaa" thus gives four items with the same id.
    for (const QChar id : ids) {
        LibraryColumnItem item;
        item.post.id = id;
        items.append(item);
    }
    return items;
}

TEST(LibraryColumnModel, LaysAnyNewListOverTheOldOneWithoutAReset)
{
    // Insert in the middle, remove, replace a run, append, clear, fill from empty, reverse, and
    // shrink a run of duplicate ids.
    const std::pair<const char *, const char *> cases[] = {
        {"abcde", "abXcde"}, {"abcde", "abde"}, {"abcde", "aXYe"}, {"abc", "abcdef"},
        {"abc", ""},         {"", "abc"},       {"abcd", "dcba"},  {"aaaa", "aa"},
    };
    for (const auto &[before, after] : cases) {
        LibraryColumnModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The tester watches from the first setItems, so every signal of the second must agree
        // with the rows before and after.
        model.setItems(rows(before));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setItems(rows(after));
        // The items must equal the new list exactly, reached through row signals alone.
        EXPECT_EQ(model.items(), rows(after)) << before << " -> " << after;
        EXPECT_EQ(resets.count(), 0);
    }
}

// What a tool tip shows for text: Qt takes anything that looks like markup
// as rich text.
// A selected row handed a rectangle too small to hold it (as a list mid-way
// through a layout does) is drawn without a word to the log.
TEST(LibraryItemDelegate, ASelectedRowInAnEmptyRectangleLogsNothing)
{
    LibraryColumnModel model;
    model.setItems(rows(u"ab"_s));
    // Marks the first item as selected through its place key; the second stays unselected, so both
    // kinds are painted.
    model.setSelectedPlace(library::PostStore::placeKey(model.item(0).post));
    ui::library::LibraryItemDelegate delegate(10);
    QImage canvas(232, 80, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    testsupport::CapturedLog log;
    // A null rectangle, a zero-height one, one 6 px tall and a zero-width one, each painted for
    // the selected and the unselected item.
    for (const QRect rect : {QRect(), QRect(0, 0, 232, 0), QRect(0, 0, 232, 6), QRect(0, 0, 0, 65)}) {
        QStyleOptionViewItem option;
        option.rect = rect;
        delegate.paint(&painter, option, model.index(0));
        delegate.paint(&painter, option, model.index(1));
    }
    for (const testsupport::CapturedLog::Line &line : log.lines)
        ADD_FAILURE() << line.category.toStdString() << ": " << line.text.toStdString();
}

// Plain text stays as it is; text that Qt::mightBeRichText takes for markup is parsed as HTML and
// read back as plain text, as a tooltip would show it.
QString shownAsToolTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

TEST(LibraryColumnModel, RowToolTipsShowTitlesAsTyped)
{
    const struct {
        QString title;
        Post::ContentType type;
        QString shown;
    } cases[] = {
        {u"Plain Title"_s, Post::ContentType::post, u"Plain Title"_s},
        {u"Why <b> tags matter"_s, Post::ContentType::post, u"Why <b> tags matter"_s},
        {u"<i>Notes</i>  on  spacing"_s, Post::ContentType::post, u"<i>Notes</i>  on  spacing"_s},
        {u"Fish &lt; chips"_s, Post::ContentType::post, u"Fish &lt; chips"_s},
        {u"<em>Ten</em> Things"_s, Post::ContentType::outline, u"<em>Ten</em> Things \u2014 outline"_s},
    };
    LibraryColumnModel model;
    QList<LibraryColumnItem> items;
    for (const auto &c : cases) {
        LibraryColumnItem item;
        // Ids are the item's position, "0" to "4", so each is distinct.
        item.post.id = QString::number(items.size());
        item.post.title = c.title;
        item.post.type = c.type;
        items.append(item);
    }
    model.setItems(items);
    // Each tooltip, run through Qt's handling, must read exactly as typed: tags and entities stay
    // literal and the double spaces survive.
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_EQ(shownAsToolTip(model.index(row).data(Qt::ToolTipRole).toString()), cases[row].shown)
            << cases[row].title.toStdString();
}

} // namespace

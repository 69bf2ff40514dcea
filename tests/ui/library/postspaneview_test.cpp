// The posts pane offscreen over the real library model: the columns by
// width, the focused layout, the editor area's content and identity keys,
// the injectable editor, the publish sheet and the error line.

#include "ui/library/postspaneview.h"

#include "fixturehome.h"
#include "panestandins.h"
#include "screenshot.h"
#include "ui/library/librarysearchrow.h"
#include "ui/library/postslibrarycolumn.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QUrl>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using panes::PostsEditorContent;
using ui::library::PostsEditorRequest;
using ui::library::PostsPaneView;
using Case = PostsEditorContent::Case;

class PaneTest : public testsupport::PostsHomeTest {
protected:
    void SetUp() override
    {
        PostsHomeTest::SetUp();
        pane = std::make_unique<PostsPaneView>(home, &model);
        pane->setMentorFactory(&testsupport::mentorStandIn);
        pane->setPublishSheetFactory(&testsupport::publishStandIn);
        pane->setEditorFactory([this](const PostsEditorRequest &request) {
            requests.append(request);
            return PostsPaneView::editorPlaceholder(request);
        });
        requests.clear();
        pane->setAttribute(Qt::WA_DontShowOnScreen);
        pane->resize(1100, 700);
        pane->setAvailableWidth(1100);
        pane->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        pane.reset();
        PostsHomeTest::TearDown();
    }
    QString shownTitle() const
    {
        auto *title = pane->editor() ? pane->editor()->findChild<QLabel *>("title") : nullptr;
        return title ? title->text() : QString();
    }

    std::unique_ptr<PostsPaneView> pane;
    QList<PostsEditorRequest> requests;
};

TEST_F(PaneTest, TheColumnsFollowTheWidthThresholds)
{
    struct Case {
        double width;
        bool column;
        bool mentor;
    };
    const Case cases[] = {
        {800, false, false},   {863.5, false, false}, {864, false, true}, {900, false, true},
        {1043.5, false, true}, {1044, true, true},    {1100, true, true}, {800, false, false},
    };
    const auto shows = [this](QWidget *part) { return part && part->isVisibleTo(pane.get()); };
    for (const Case &c : cases) {
        pane->setAvailableWidth(c.width);
        EXPECT_EQ(shows(pane->libraryColumn()), c.column) << c.width;
        EXPECT_EQ(shows(pane->mentorPlace()), c.mentor) << c.width;
        if (shows(pane->mentorPlace())) {
            EXPECT_EQ(pane->mentorPlace()->width(), 356) << c.width;
        }
    }
    // Crossing a threshold hides the column, and it comes back with fresh
    // view state.
    pane->setAvailableWidth(1100);
    pane->libraryColumn()->toggleCollapsed("Essays");
    pane->setAvailableWidth(1000);
    pane->setAvailableWidth(1100);
    EXPECT_FALSE(pane->libraryColumn()->collapsed().contains("Essays"));
}

// The column keeps its folds and search while it stays, and starts afresh
// where a new column would stand in its place: the pane chosen again on the
// rail, its width threshold crossed, focus mode entered or left, a new Home.
TEST_F(PaneTest, TheColumnStartsAfreshOnlyWhereANewOneWouldStand)
{
    ui::library::PostsLibraryColumn *column = pane->libraryColumn();
    ASSERT_NE(column, nullptr);
    QLineEdit *search = column->searchRow()->field();
    const auto foldAndSearch = [&] {
        if (!column->collapsed().contains("Essays"))
            column->toggleCollapsed("Essays");
        search->setText("harbour");
    };
    const auto kept = [&] { return column->collapsed().contains("Essays") && search->text() == "harbour"; };
    const auto fresh = [&] { return column->collapsed().size() == 0 && search->text().isEmpty(); };

    foldAndSearch();
    pane->setAvailableWidth(1080);
    model.piece().selectPiece("harbour");
    EXPECT_TRUE(kept()) << "a new width on the same side of the threshold";

    pane->hide();
    pane->show();
    EXPECT_TRUE(fresh()) << "the pane chosen again";

    struct Step {
        const char *name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"threshold crossed", [&] { pane->setAvailableWidth(1000), pane->setAvailableWidth(1100); }},
        {"focus mode entered", [&] { pane->setFocusMode(true); }},
        {"focus mode left", [&] { pane->setFocusMode(false); }},
        {"a new Home", [&] { pane->setHome(home + "-other"); }},
    };
    for (const Step &step : steps) {
        foldAndSearch();
        step.act();
        EXPECT_TRUE(fresh()) << step.name;
    }
    EXPECT_EQ(pane->libraryColumn(), column) << "one column all along";
}

TEST_F(PaneTest, FocusModeShowsTheEditorAloneAndTheMentorOnlyWhileUnlocked)
{
    QSignalSpy left(pane.get(), &PostsPaneView::focusedLayoutLeft);
    model.piece().selectPiece("harbour");
    QWidget *regularEditor = pane->editor();
    pane->setFocusMode(true);
    EXPECT_FALSE(pane->libraryColumn()->isVisibleTo(pane.get()));
    ASSERT_NE(pane->mentorPlace(), nullptr);
    EXPECT_FALSE(pane->mentorPlace()->isVisible()); // until the pointer reaches the edge
    // The editor moves to the focused layout under its key, and back.
    EXPECT_EQ(pane->editor(), regularEditor);
    EXPECT_TRUE(regularEditor->isVisible());
    EXPECT_EQ(pane->editorContent().identityKey, "harbour");
    pane->setWritingLocked(true);
    EXPECT_EQ(pane->mentorPanel(), nullptr);
    EXPECT_FALSE(pane->mentorPlace()->isVisibleTo(pane.get()));
    pane->setWritingLocked(false);
    pane->setAvailableWidth(800);
    EXPECT_EQ(pane->mentorPanel(), nullptr);
    EXPECT_FALSE(pane->mentorPlace()->isVisibleTo(pane.get()));
    EXPECT_EQ(left.count(), 0);
    pane->setFocusMode(false);
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(pane->editor(), regularEditor);
    EXPECT_TRUE(regularEditor->isVisible());
}

TEST_F(PaneTest, TheEditorAreaShowsTheFirstCaseThatApplies)
{
    // Nothing open.
    EXPECT_EQ(pane->editor(), nullptr);
    ASSERT_NE(pane->emptyStateMessage(), nullptr);
    EXPECT_EQ(pane->emptyStateMessage()->text(), "Select a post, or start a new one.");
    testsupport::saveScreenshot(*pane, "posts-pane-nothing-open", QSize(1100, 700));

    // The open piece, with publishing, under its id.
    model.piece().selectPiece("harbour");
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last().content.which, Case::openPiece);
    EXPECT_EQ(requests.last().content.identityKey, "harbour");
    EXPECT_EQ(requests.last().session, model.piece().session());
    EXPECT_TRUE(bool(requests.last().publish));
    EXPECT_EQ(shownTitle(), "Harbour Lights");
    testsupport::saveScreenshot(*pane, "posts-pane-wide", QSize(1100, 700));

    // A draft wins over the open piece and lives under its mount id.
    model.piece().newPostDraft();
    ASSERT_TRUE(model.piece().draft().has_value());
    const QString draftKey = u"draft-"_s + model.piece().draft()->mountID.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(pane->editorContent().which, Case::draft);
    EXPECT_EQ(pane->editorContent().identityKey, draftKey);
    EXPECT_FALSE(bool(requests.last().publish));
    EXPECT_TRUE(bool(requests.last().draftEdited));
    // Typing into the draft keeps its editor.
    QWidget *draftEditor = pane->editor();
    const qsizetype built = requests.size();
    requests.last().draftEdited(u"# Typed\n"_s);
    EXPECT_EQ(model.piece().draft()->text, "# Typed\n");
    EXPECT_EQ(pane->editor(), draftEditor);
    EXPECT_EQ(requests.size(), built);
    // Another draft never shares the editor.
    model.piece().newOutlineDraft();
    EXPECT_NE(pane->editorContent().identityKey, draftKey);
    EXPECT_TRUE(pane->editorContent().outline);
}

// The model opens a new session for a piece it moved or renamed; the editor
// shown must work on that one, or what the writer types next goes nowhere.
TEST_F(PaneTest, TheEditorFollowsTheSessionTheModelReopensForTheOpenPiece)
{
    const struct {
        const char *name;
        std::function<void()> act;
        QString key;
    } cases[] = {
        {"moved into another project", [&] { model.writes().movePiece(post("harbour"), u"Drafts"_s); }, u"harbour"_s},
        {"renamed", [&] { model.writes().renamePiece(post("harbour"), u"Harbour Nights"_s); }, u"harbour-nights"_s},
    };
    for (const auto &c : cases) {
        model.piece().selectPiece(post("harbour").id);
        c.act();
        ASSERT_EQ(model.library().lastError(), std::nullopt) << c.name;
        QCoro::waitFor(model.rescan());
        ASSERT_NE(model.piece().session(), nullptr) << c.name;
        EXPECT_EQ(pane->editorContent().identityKey, c.key) << c.name;
        ASSERT_FALSE(requests.isEmpty());
        EXPECT_EQ(requests.last().session, model.piece().session()) << c.name;
        // While the session stays, a rescan keeps the editor.
        QWidget *editor = pane->editor();
        QCoro::waitFor(model.rescan());
        EXPECT_EQ(pane->editor(), editor) << c.name;
    }
}

TEST_F(PaneTest, AnOutsideFileShowsUnderItsAddressWithoutPublishing)
{
    model.piece().selectPiece("harbour");
    const QString outside = dir.path() + "/notes.md";
    testsupport::writeFile(outside, "# Notes\n");
    model.piece().openExternalFile(QUrl::fromLocalFile(outside));
    ASSERT_NE(model.piece().externalSession(), nullptr);
    EXPECT_EQ(pane->editorContent().which, Case::outsideFile);
    EXPECT_EQ(pane->editorContent().identityKey, QUrl::fromLocalFile(outside).toString());
    EXPECT_FALSE(bool(requests.last().publish));
    EXPECT_EQ(requests.last().session, model.piece().externalSession());
    EXPECT_EQ(shownTitle(), "notes.md");
}

TEST_F(PaneTest, TheOutlineFlagFollowsTheOverrideAndTheLastDraft)
{
    model.piece().selectPiece("ten");
    EXPECT_EQ(pane->editorContent().which, Case::openPiece);
    EXPECT_TRUE(pane->editorContent().outline);
    model.piece().setProseOverridePostID(u"ten"_s);
    EXPECT_FALSE(PostsEditorContent::of(model).outline);

    model.piece().setProseOverridePostID(std::nullopt);

    // Right after an outline draft is saved, before a rescan lists it, the
    // model's last draft says it is an outline.
    model.piece().newOutlineDraft();
    model.piece().setDraftText(u"- first\n- second\n"_s);
    model.piece().saveDraft();
    ASSERT_EQ(pane->editorContent().which, Case::openPiece) << model.library().lastError().value_or("").toStdString();
    EXPECT_TRUE(pane->editorContent().outline);
}

TEST_F(PaneTest, TheEmptyStatesFollowTheOutlineGuard)
{
    model.piece().selectPiece("harbour");
    model.piece().setOutlineGuardPieceID(u"ten"_s);
    // The held outline's state only when no editor applies.
    EXPECT_EQ(pane->editorContent().which, Case::openPiece);
    model.writes().archivePiece(post("harbour"));
    EXPECT_EQ(pane->editorContent().which, Case::heldOutline);
    ASSERT_NE(pane->emptyStateMessage(), nullptr);
    EXPECT_EQ(pane->emptyStateMessage()->text(), "This outline has lines the outliner can't show.");
    model.piece().setOutlineGuardPieceID(std::nullopt);
    EXPECT_EQ(pane->editorContent().which, Case::nothingOpen);
}

TEST_F(PaneTest, ThePublishActionBringsUpTheSheetOnce)
{
    model.piece().selectPiece("harbour");
    ASSERT_TRUE(bool(requests.last().publish));
    EXPECT_FALSE(pane->showingPublish());
    requests.last().publish();
    ASSERT_TRUE(pane->showingPublish());
    QDialog *sheet = pane->publishSheet();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    requests.last().publish();
    EXPECT_EQ(pane->publishSheet(), sheet);
    sheet->reject();
    QApplication::processEvents();
    EXPECT_FALSE(pane->showingPublish());
}

// Until the application gives the pane its mentor and its publish sheet, the
// mentor's place is empty and Publish opens nothing.
TEST_F(PaneTest, WithoutItsMountsThePaneShowsNoStandIns)
{
    PostsPaneView bare(home, &model);
    bare.setAttribute(Qt::WA_DontShowOnScreen);
    bare.resize(1100, 700);
    bare.setAvailableWidth(1100);
    bare.show();
    QApplication::processEvents();
    ASSERT_NE(bare.mentorPlace(), nullptr);
    EXPECT_TRUE(bare.mentorPlace()->findChildren<QWidget *>().isEmpty());
    bare.showPublish();
    EXPECT_FALSE(bare.showingPublish());
}

TEST_F(PaneTest, TheErrorLineShowsTheModelsLastError)
{
    model.piece().selectPiece("harbour");
    EXPECT_FALSE(pane->errorLine()->isVisibleTo(pane.get()));
    // A refused write: the open piece cannot be flushed.
    model.piece().session()->textDidChange("# Harbour Lights\n\nTyped.\n");
    QFile::remove(postFile("Essays", "harbour"));
    QDir().mkpath(postFile("Essays", "harbour"));
    model.writes().archivePiece(post("harbour"));
    ASSERT_TRUE(model.library().lastError().has_value());
    EXPECT_TRUE(pane->errorLine()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->errorLine()->text(), *model.library().lastError());
    EXPECT_EQ(pane->errorLine()->palette().color(QPalette::WindowText), QColor(201, 100, 66));
    // It stays under the editor while the writer goes on.
    EXPECT_NE(pane->editor(), nullptr);
    testsupport::saveScreenshot(*pane, "posts-pane-error", QSize(1100, 700));
    model.library().setLastError(std::nullopt);
    EXPECT_FALSE(pane->errorLine()->isVisibleTo(pane.get()));
}

// A write the library refused because the disk changed underneath is
// reported beneath the editor until the conflict is answered, by either
// answer, and not a moment longer; focus mode in between changes nothing.
TEST_F(PaneTest, TheConflictsErrorGoesWithTheConflict)
{
    model.piece().selectPiece("harbour");
    const QString file = postFile("Essays", "harbour");
    int round = 0;
    for (const bool keepLocal : {true, false, true}) {
        SCOPED_TRACE(round);
        const QString typed = u"Typed %1."_s.arg(round);
        model.piece().session()->textDidChange(u"# Harbour Lights\n\n"_s + typed + u"\n"_s);
        QString disk = QString::fromUtf8(testsupport::readFile(file));
        disk.replace(disk.indexOf(u"\n\n"_s) + 2, disk.size(), u"Theirs %1.\n"_s.arg(round++));
        testsupport::writeFile(file, disk.toUtf8());
        EXPECT_FALSE(model.piece().flushAll());
        ASSERT_TRUE(model.piece().session()->conflictAlert());
        ASSERT_TRUE(model.library().lastError().has_value());
        EXPECT_TRUE(pane->errorLine()->isVisibleTo(pane.get()));
        pane->setFocusMode(round == 2);
        EXPECT_TRUE(pane->errorLine()->isVisibleTo(pane.get()));
        if (keepLocal)
            model.piece().session()->keepLocal();
        else
            model.piece().session()->reloadFromDisk();
        EXPECT_FALSE(model.piece().session()->conflictAlert());
        EXPECT_EQ(model.library().lastError(), std::nullopt);
        EXPECT_FALSE(pane->errorLine()->isVisibleTo(pane.get()));
        EXPECT_EQ(model.piece().session()->text().contains(typed), keepLocal);
    }
    // An error with no conflict standing is left alone by a conflict that
    // comes and goes without one.
    model.library().setLastError(u"Something else."_s);
    model.piece().session()->diskDidChange(u"# Harbour Lights\n\nElsewhere.\n"_s);
    ASSERT_TRUE(model.piece().session()->conflictAlert());
    model.piece().session()->keepLocal();
    EXPECT_EQ(model.library().lastError(), u"Something else."_s);
}

TEST_F(PaneTest, NarrowLayoutsScreenshots)
{
    model.piece().selectPiece("plans");
    pane->setAvailableWidth(900);
    testsupport::saveScreenshot(*pane, "posts-pane-medium", QSize(900, 700));
    pane->setAvailableWidth(700);
    testsupport::saveScreenshot(*pane, "posts-pane-narrow", QSize(700, 700));
    EXPECT_FALSE(pane->libraryColumn()->isVisibleTo(pane.get()));
    EXPECT_FALSE(pane->mentorPlace()->isVisibleTo(pane.get()));
}

} // namespace

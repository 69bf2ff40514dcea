// The outline editor where the application puts it: in the editor screen of
// the posts pane for an outline piece. What is typed survives switching panes
// away and back and focus mode, and is on disk.

#include "app/state/appgatestate.h"
#include "library/homelocation.h"
#include "library/poststore.h"
#include "model/postsmodel.h"
#include "ui/editor/posteditorview.h"
#include "ui/library/postspaneview.h"
#include "ui/outline/outlineeditorview.h"
#include "ui/shell/panemounts.h"
#include "ui/shell/workspaceview.h"

#include "gatehome.h"
#include "screenshot.h"
#include "showactive.h"
#include "testutil.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using library::Post;
using ui::outline::OutlineEditorView;
using ui::outline::RowTextView;
using ui::shell::WorkspaceView;
using Pane = WorkspaceView::Pane;
namespace PostStore = library::PostStore;
using testsupport::spinUntil;

// Fixture that gives each test its own home folder under a temporary directory. Member order
// matters: home is built from dir, so dir must be declared first, and members are destroyed in
// reverse, so dir is removed after gate.
class OutlineWorkspace : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(home);
        // The settings file path lies inside the temporary directory, next to the home folder it
        // names.
        testsupport::settleHomeFromSettings(gate, dir.filePath("settings.ini"), home);
        view = std::make_unique<WorkspaceView>(gate, ui::shell::mountPanes());
        ASSERT_TRUE(testsupport::showActive(*view));
        // Later steps create pieces in this home, so setup waits until the library reports it as
        // the watched home.
        ASSERT_TRUE(spinUntil([&] { return gate.posts().library().watchedHome() == home; }));
    }
    void TearDown() override
    {
        // The view is destroyed first, and only then does the test wait for the library's
        // background work to settle.
        view.reset();
        gate.posts().library().settleBackgroundWork();
    }
    ui::editor::PostEditorView *screen() const
    {
        // Returns null while the posts pane or its editor screen is not present, so callers can
        // poll it inside spinUntil.
        auto *pane = qobject_cast<ui::library::PostsPaneView *>(view->paneContent());
        return pane ? qobject_cast<ui::editor::PostEditorView *>(pane->editor()) : nullptr;
    }
    OutlineEditorView *outline() const
    {
        ui::editor::PostEditorView *editor = screen();
        return editor ? qobject_cast<OutlineEditorView *>(editor->outlineEditor()) : nullptr;
    }
    // True only when keyboard focus is in the outline's current row editor and that row's whole
    // text equals text.
    bool keyboardInRow(const QString &text) const
    {
        auto *row = qobject_cast<RowTextView *>(QApplication::focusWidget());
        return row && outline() && row == outline()->rowEditor() && row->wholeText() == text;
    }
    // Waits until no autosave is pending, then requires the session to report saved; a failed
    // ASSERT leaves only this helper, not the test.
    void saved()
    {
        ASSERT_TRUE(spinUntil([&] { return !gate.posts().piece().session()->autosavePending(); }));
        ASSERT_EQ(gate.posts().piece().session()->saveState(), model::SaveState::saved);
    }

    QTemporaryDir dir;
    QString home = dir.filePath("Home");
    app::AppGateState gate;
    std::unique_ptr<WorkspaceView> view;
};

TEST_F(OutlineWorkspace, NoTypedWordIsLostThroughPaneSwitchesAndFocusMode)
{
    // The piece has a heading and two rows, pack and go; selecting it should put the keyboard in
    // the pack row.
    const Post made = PostStore::createPiece("# Trip\n\n- pack\n- go", "Essays", Post::ContentType::outline,
                                             Post::Origin::writer, home);
    QCoro::waitFor(gate.posts().rescan());
    gate.posts().piece().selectPiece(made.id);
    ASSERT_TRUE(spinUntil([&] { return keyboardInRow("pack"); }));
    EXPECT_EQ(screen()->proseTextView(), nullptr);
    // folderPath is dereferenced, so the piece's folder must be found.
    const QString file = *PostStore::folderPath(made.id, home) + "/post.md";

    // " bags" extends pack, Return opens a new row under it, and "lock up" fills that row, giving
    // pack bags, lock up, go.
    QTest::keyClicks(QApplication::focusWidget(), " bags");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClicks(QApplication::focusWidget(), "lock up");
    saved();
    // Only the end of the file is compared.
    EXPECT_TRUE(testsupport::readFile(file).endsWith("# Trip\n\n- pack bags\n- lock up\n- go"));
    testsupport::saveScreenshot(*view, "outline-editor-workspace");

    // Kept to check that the same editor instance survives every move below.
    OutlineEditorView *editor = outline();
    const std::function<void()> moves[] = {
        [&] { view->select(Pane::trends); },
        [&] { view->select(Pane::posts); },
        [&] { gate.setIsFocused(true); },
        [&] { gate.setIsFocused(false); },
    };
    int step = 0;
    for (const auto &move : moves) {
        SCOPED_TRACE(step++);
        move();
        // Checks are skipped while another pane is selected, as after the switch to trends.
        if (view->selection() != Pane::posts)
            continue;
        ASSERT_TRUE(spinUntil([&] { return outline() && outline()->isVisible(); }));
        EXPECT_EQ(outline(), editor);
        EXPECT_EQ(outline()->state().outlineText(), "# Trip\n\n- pack bags\n- lock up\n- go");
    }
    // The keyboard comes back to a row, and the next words land there.
    ASSERT_TRUE(spinUntil([&] { return outline()->rowEditor() != nullptr; }));
    // Focus is set explicitly; the "!" lands at the end of the lock up row, which is the row
    // editor after the moves.
    outline()->rowEditor()->setFocus();
    QTest::keyClicks(outline()->rowEditor(), "!");
    saved();
    EXPECT_TRUE(testsupport::readFile(file).endsWith("# Trip\n\n- pack bags\n- lock up!\n- go"));
}

// A new outline draft is edited in the outline editor; what is typed becomes
// the draft's text and is saved with it as a piece.
TEST_F(OutlineWorkspace, ANewOutlineDraftKeepsWhatIsTyped)
{
    gate.posts().piece().newOutlineDraft();
    // A new draft must open in the outline editor with a row ready for typing.
    ASSERT_TRUE(spinUntil([&] { return outline() && outline()->rowEditor(); }));
    outline()->rowEditor()->setFocus();
    QTest::keyClicks(outline()->rowEditor(), "first thought");
    ASSERT_TRUE(gate.posts().piece().draft().has_value());
    EXPECT_TRUE(gate.posts().piece().draft()->text.contains("- first thought"))
        << gate.posts().piece().draft()->text.toStdString();
    // The editor screen's draftMirror must match the draft text exactly.
    EXPECT_EQ(screen()->draftMirror(), gate.posts().piece().draft()->text);
}

} // namespace

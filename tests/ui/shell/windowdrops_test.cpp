// Images dropped on the window reach only the prose editor the writer sees,
// through the real workspace and its panes: with the rendered page shown, or
// with the open piece's editor put away behind the Archive pane, a drop is
// refused and copies nothing.

#include "app/state/appgatestate.h"
#include "library/homelocation.h"
#include "model/postsmodel.h"
#include "ui/editor/posteditorview.h"
#include "ui/editor/proselisttextview.h"
#include "ui/editor/prosetextview.h"
#include "ui/editor/readingview.h"
#include "ui/library/archivepaneview.h"
#include "ui/library/postspaneview.h"
#include "ui/shell/panemounts.h"
#include "ui/shell/workspaceview.h"

#include "gatehome.h"
#include "showactive.h"
#include "testutil.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using ui::shell::WorkspaceView;
using Pane = WorkspaceView::Pane;
using testsupport::entries;
using testsupport::spinUntil;

// The smallest GIF there is: one pixel.
const QByteArray kGif = QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");

// A page that shows nothing: the web engine is not what is tried here.
class BlankPage : public ui::editor::ReadingView {
public:
    using ReadingView::ReadingView;
    void setInputs(ui::editor::ReadingInputs) override {}
    void setRunner(editor::ReadingPresenter::Runner) override {}
};

class WindowDrops : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factory is swapped before the workspace is built so that every editor made from here
        // on gets the blank page; TearDown puts the real loader back.
        ui::editor::PostEditorView::setReadingViewFactory([](QWidget *parent) { return new BlankPage(parent); });
        // Two pieces are written: "road" under archive and "live" under projects, each a post.md
        // whose body is a heading of its id, so "live" reads "# live\n\nWords.\n".
        for (const auto &[root, id] : {std::pair{"archive", "road"}, {"projects", "live"}})
            testsupport::writeFile(home + "/" + root + "/Essays/" + id + "/post.md",
                                   QByteArray("---\ntype: post\n---\n# ") + id + "\n\nWords.\n");
        // The image is kept outside the home folder, so both assets folders start out empty and
        // any entry in them comes from a drop.
        image = testsupport::writeFile(dir.filePath("drops/leaf.gif"), kGif);
        testsupport::settleHomeFromSettings(gate, dir.filePath("settings.ini"), home);
        view = std::make_unique<WorkspaceView>(gate, ui::shell::mountPanes());
        ASSERT_TRUE(testsupport::showActive(*view));
        // The library has to be watching this home and have found both posts before "live" can be
        // selected.
        ASSERT_TRUE(spinUntil([&] {
            return gate.posts().library().watchedHome() == home && gate.posts().library().posts().size() == 2;
        }));
        gate.posts().piece().selectPiece("live");
        // The prose editor may not exist yet, or may still be hidden, right after selection, so
        // the wait covers both.
        ASSERT_TRUE(spinUntil([&] { return textView() && textView()->isVisible(); }));
    }
    void TearDown() override
    {
        // The view goes first, then the library's background work is let finish while the
        // temporary folder still exists.
        view.reset();
        gate.posts().library().settleBackgroundWork();
        ui::editor::PostEditorView::setReadingViewFactory(
            [](QWidget *parent) { return ui::editor::loadReadingView(parent); });
    }
    ui::editor::PostEditorView *editorView() const
    {
        // This gives null whenever the pane in front is not the posts pane, as when the Archive is
        // shown.
        auto *pane = qobject_cast<ui::library::PostsPaneView *>(view->paneContent());
        return pane ? qobject_cast<ui::editor::PostEditorView *>(pane->editor()) : nullptr;
    }
    ui::editor::ProseListTextView *textView() const
    {
        ui::editor::PostEditorView *editor = editorView();
        return editor && editor->proseTextView() ? editor->proseTextView()->textView() : nullptr;
    }
    // The image dropped on the window where at lies (a place that takes no
    // drops of its own); answers whether the drop was taken.
    bool dropOn(QWidget *at) const
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(image)});
        // Both events go to the workspace itself, not to at, so the point is mapped into the
        // workspace's coordinates and the window's own handling decides by place.
        const QPoint point = at->mapTo(view.get(), at->rect().center());
        QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &enter);
        QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The flag is cleared so that only the window's handling can mark the drop as taken.
        drop.setAccepted(false);
        QApplication::sendEvent(view.get(), &drop);
        return drop.isAccepted();
    }
    QString assets(const QString &root, const QString &id) const
    {
        // For example, assets("projects", "live") gives Home/projects/Essays/live/assets.
        return home + "/" + root + "/Essays/" + id + "/assets";
    }

    QTemporaryDir dir;
    QString home = dir.filePath("Home");
    QString image;
    app::AppGateState gate;
    std::unique_ptr<WorkspaceView> view;
};

TEST_F(WindowDrops, WhileTheReadingViewShowsADropIsRefused)
{
    ui::editor::PostEditorView *editor = editorView();
    ui::editor::ProseListTextView *text = textView();
    const QString before = text->rawText();
    // Toggling swaps the text for the reading page, and the two asserts check that the swap really
    // happened.
    editor->toggleReading();
    ASSERT_TRUE(editor->isReading());
    ASSERT_FALSE(text->isVisible());
    // Both the header and the reading page itself must refuse the drop; each is tried in turn.
    for (QWidget *at : {editor->header(), static_cast<QWidget *>(editor->readingView())}) {
        SCOPED_TRACE(at->metaObject()->className());
        EXPECT_FALSE(dropOn(at));
        EXPECT_EQ(entries(assets("projects", "live")), QStringList());
        EXPECT_EQ(text->rawText(), before);
        // A refused drop must not throw the editor back out of reading.
        EXPECT_TRUE(editor->isReading());
    }
    // No pending autosave shows that the session was left untouched as well as the file.
    EXPECT_FALSE(gate.posts().piece().session()->autosavePending());

    // Back at the text, the same drop lands in it.
    editor->returnToEditing();
    ASSERT_TRUE(spinUntil([&] { return text->isVisible(); }));
    EXPECT_TRUE(dropOn(editor->header()));
    EXPECT_EQ(entries(assets("projects", "live")), QStringList{"leaf.gif"});
    // Once accepted, the copied file is linked from the text by a path relative to the piece.
    EXPECT_TRUE(text->rawText().contains("![alt](assets/leaf.gif)"));
}

TEST_F(WindowDrops, APieceOpenedBehindTheArchiveTakesNoDropIntoThePreviousOne)
{
    const QString before = textView()->rawText();
    view->select(Pane::archive);
    auto *archive = qobject_cast<ui::library::ArchivePaneView *>(view->paneContent());
    ASSERT_NE(archive, nullptr);
    // With the Archive in front nothing is there to take an image.
    ASSERT_FALSE(dropOn(archive));

    library::Post road;
    // The post is picked out by its id from what the library has found.
    for (const library::Post &p : gate.posts().library().posts()) {
        if (p.id == "road")
            road = p;
    }
    QMenu host;
    bool chosen = false;
    // Triggering the row's "Move Back to Essays" opens "road" in the session while the Archive
    // stays in front, as the next asserts check.
    for (QAction *action : archive->rowMenu(road, &host)->actions()) {
        if (action->text() == "Move Back to Essays") {
            action->trigger();
            chosen = true;
        }
    }
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(gate.posts().piece().isSessionOpen("road"));
    ASSERT_EQ(view->selection(), Pane::archive);

    // The live editor still exists but is hidden behind the Archive, so it must not take the drop.
    EXPECT_FALSE(dropOn(view->paneContent()));
    EXPECT_EQ(view->selection(), Pane::archive);
    EXPECT_EQ(entries(assets("projects", "live")), QStringList());
    EXPECT_EQ(entries(assets("projects", "road")), QStringList());
    // The open session is now road's, and its text is exactly what was written in SetUp.
    EXPECT_EQ(gate.posts().piece().session()->text(), "# road\n\nWords.\n");
    EXPECT_FALSE(testsupport::readFile(home + "/projects/Essays/live/post.md").contains("leaf.gif"));

    // The moved piece in the posts pane takes it.
    view->select(Pane::posts);
    ASSERT_TRUE(spinUntil([&] { return textView() && textView()->isVisible(); }));
    // The editor now holds road, so its text differs from live's.
    EXPECT_NE(textView()->rawText(), before);
    EXPECT_TRUE(dropOn(editorView()->header()));
    // The image lands in road's assets only, and live's stays empty.
    EXPECT_EQ(entries(assets("projects", "road")), QStringList{"leaf.gif"});
    EXPECT_EQ(entries(assets("projects", "live")), QStringList());
}

} // namespace

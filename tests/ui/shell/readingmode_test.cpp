// The application's "Toggle Reading Mode" (Ctrl+R) flips the open piece to its
// rendered page and back, through the real window, workspace and web view
// (offscreen); the writing lock holds the command.
#include "app/state/appgatestate.h"
#include "focus/writinglockstate.h"
#include "library/homelocation.h"
#include "library/poststore.h"
#include "model/postsmodel.h"
#include "ui/editor/posteditorview.h"
#include "ui/editor/proselisttextview.h"
#include "ui/editor/prosetextview.h"
#include "ui/library/postspaneview.h"
#include "ui/outline/outlineeditorview.h"
#include "ui/outline/rowtextview.h"
#include "ui/reading/readingsurface.h"
#include "ui/shell/contentview.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pennoraapp.h"
#include "ui/shell/workspaceview.h"

#include "gatehome.h"
#include "showactive.h"
#include "testutil.h"
#include "webtestenv.h"

#include <QAction>
#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

using app::AppGateState;
using library::Post;
namespace PostStore = library::PostStore;
using testsupport::spinUntil;

class ReadingMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("APEX_PATH", PENNORA_RENDER_BINARY);
        // The surface linked in; the application loads it as a module.
        ui::editor::PostEditorView::setReadingViewFactory(
            [](QWidget *parent) { return new ui::reading::ReadingSurface(parent); });
        QDir().mkpath(home);
        testsupport::settleHomeFromSettings(gate, dir.filePath("settings.ini"), home);
        window = std::make_unique<ui::shell::MainWindow>(gate);
        ASSERT_TRUE(testsupport::showActive(*window));
        ASSERT_TRUE(spinUntil([&] { return gate.posts().library().watchedHome() == home; }));
        const Post made = PostStore::createPiece("# Walk\n\nFirst.\n\nSecond.\n", "Essays", Post::ContentType::post,
                                                 Post::Origin::writer, home);
        QCoro::waitFor(gate.posts().rescan());
        gate.posts().piece().selectPiece(made.id);
        ASSERT_TRUE(spinUntil([&] { return editor() && editor()->proseTextView()->textView()->hasFocus(); }));
    }
    void TearDown() override
    {
        window.reset();
        gate.posts().library().settleBackgroundWork();
        qunsetenv("APEX_PATH");
    }
    ui::editor::PostEditorView *editor() const
    {
        auto *content = qobject_cast<ui::shell::ContentView *>(window->centralWidget());
        auto *pane =
            content ? qobject_cast<ui::library::PostsPaneView *>(content->workspace()->paneContent()) : nullptr;
        return pane ? qobject_cast<ui::editor::PostEditorView *>(pane->editor()) : nullptr;
    }
    QAction *toggle() const { return window->action("Toggle Reading Mode"); }
    static void ctrlR() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier); }

    QTemporaryDir dir;
    QString home = dir.filePath("Home");
    AppGateState gate;
    std::unique_ptr<ui::shell::MainWindow> window;
};

TEST_F(ReadingMode, TheMenuCommandAndCtrlRFlipTheOpenPiece)
{
    ui::editor::PostEditorView *screen = editor();
    toggle()->trigger();
    ASSERT_TRUE(screen->isReading());
    ui::reading::ReadingSurface *surface = static_cast<ui::reading::ReadingSurface *>(screen->readingView());
    ASSERT_NE(surface, nullptr);
    QSignalSpy loaded(surface, &ui::reading::ReadingSurface::pageLoaded);
    ASSERT_TRUE(loaded.wait(30000));
    EXPECT_FALSE(surface->rendererFailed());
    // The key reaches the command from the page, where the keyboard is now.
    ASSERT_TRUE(spinUntil([&] { return surface->isAncestorOf(QApplication::focusWidget()); }));
    ctrlR();
    ASSERT_TRUE(spinUntil([&] { return !screen->isReading(); }));
    EXPECT_TRUE(spinUntil([&] { return QApplication::focusWidget() == screen->proseTextView()->textView(); }));

    ctrlR();
    EXPECT_TRUE(screen->isReading());
    toggle()->trigger();
    EXPECT_FALSE(screen->isReading());
}

// An outline flipped to its page and back by Ctrl+R from the page: the
// keyboard is in the row it was in, and the words typed land there.
TEST_F(ReadingMode, CtrlRFromThePageGivesTheOutlineRowTheKeyboardBack)
{
    const Post plan =
        PostStore::createPiece("- Walk\n- Pier", "Essays", Post::ContentType::outline, Post::Origin::writer, home);
    QCoro::waitFor(gate.posts().rescan());
    gate.posts().piece().selectPiece(plan.id);
    const auto row = [&]() -> ui::outline::RowTextView * {
        auto *outline = editor() ? qobject_cast<ui::outline::OutlineEditorView *>(editor()->outlineEditor()) : nullptr;
        return outline && QApplication::focusWidget() == outline->rowEditor() ? outline->rowEditor() : nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return row() && row()->rowText() == "Walk"; }));
    const auto keys = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QGuiApplication::focusWindow(), key, modifiers);
    };
    keys(Qt::Key_End);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ui::editor::PostEditorView *screen = editor();
        keys(Qt::Key_R, Qt::ControlModifier);
        ASSERT_TRUE(screen->isReading());
        auto *surface = static_cast<ui::reading::ReadingSurface *>(screen->readingView());
        ASSERT_TRUE(spinUntil([&] { return surface->isAncestorOf(QApplication::focusWidget()); }, 30000));
        keys(Qt::Key_R, Qt::ControlModifier);
        ASSERT_FALSE(screen->isReading());
        ASSERT_TRUE(spinUntil([&] { return row(); }));
        keys(Qt::Key_End);
        keys(round == 0 ? Qt::Key_X : Qt::Key_Y);
    }
    EXPECT_TRUE(gate.posts().piece().session()->flush());
    EXPECT_EQ(PostStore::readTextIn(*PostStore::folderPath(plan.id, home)), "- Walkxy\n- Pier");
}

TEST_F(ReadingMode, TheWritingLockHoldsTheCommand)
{
    gate.armWritingLock({focus::WritingGoal::Kind::words, 100});
    ASSERT_FALSE(toggle()->isEnabled());
    editor()->proseTextView()->textView()->setFocus();
    ctrlR();
    toggle()->trigger();
    QTest::qWait(50);
    EXPECT_FALSE(editor()->isReading());
    EXPECT_EQ(editor()->readingView(), nullptr) << "the web engine did not start";
}

// With the keyboard in the page, the File and View commands still answer
// their keys (Edit's go to the page itself).
TEST_F(ReadingMode, TheFileAndViewKeysWorkFromThePage)
{
    window->chooseMarkdownFiles = [](const QString &, bool) { return QList<QUrl>(); };
    const auto onThePage = [&] {
        if (!editor()->isReading())
            toggle()->trigger();
        auto *surface = static_cast<ui::reading::ReadingSurface *>(editor()->readingView());
        return surface && spinUntil([&] { return surface->isAncestorOf(QApplication::focusWidget()); }, 30000);
    };
    struct Command {
        const char *title;
        QKeyCombination keys;
    };
    const Command commands[] = {
        {"Open…", Qt::CTRL | Qt::Key_O},
        {"Import…", Qt::CTRL | Qt::SHIFT | Qt::Key_O},
        {"Quit", Qt::CTRL | Qt::Key_Q},
        {"Toggle Focus Mode", Qt::CTRL | Qt::ALT | Qt::Key_F},
        {"Toggle Focus Mode", Qt::CTRL | Qt::ALT | Qt::Key_F},
        {"New Project…", Qt::CTRL | Qt::ALT | Qt::Key_N},
        {"New Post", Qt::CTRL | Qt::Key_N},
        {"New Outline", Qt::CTRL | Qt::SHIFT | Qt::Key_N},
        {"Toggle Reading Mode", Qt::CTRL | Qt::Key_R},
    };
    const QString pieceID = gate.posts().piece().selectedPostID().value_or(QString());
    for (const Command &command : commands) {
        SCOPED_TRACE(command.title);
        if (!gate.posts().piece().session()) {
            gate.posts().piece().selectPiece(pieceID);
            ASSERT_TRUE(spinUntil([&] { return editor() && editor()->proseTextView()->textView()->hasFocus(); }));
        }
        ASSERT_TRUE(onThePage());
        QSignalSpy triggered(window->action(command.title), &QAction::triggered);
        QTest::keyClick(QGuiApplication::focusWindow(), command.keys.key(), command.keys.keyboardModifiers());
        EXPECT_EQ(triggered.count(), 1);
        // The sheet put away, the desktop gives the window the keyboard back.
        gate.posts().piece().setAskNewProject(false);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
}

// The page has the keyboard, and Ctrl+Q still quits, through the same guard
// as from the text: refused while another program's change stands
// unanswered, then, once answered, the typed words saved and the
// application ended.
TEST(ReadingModeQuit, CtrlQOnThePageQuitsThroughTheQuitGuard)
{
    qputenv("APEX_PATH", PENNORA_RENDER_BINARY);
    ui::editor::PostEditorView::setReadingViewFactory(
        [](QWidget *parent) { return new ui::reading::ReadingSurface(parent); });
    QTemporaryDir data;
    const QString home = data.filePath("Home");
    ASSERT_TRUE(QDir().mkpath(home));
    const Post walk =
        PostStore::createPiece("# Walk\n\nFirst.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    const QString post = *PostStore::folderPath(walk.id, home) + "/post.md";

    ui::shell::PennoraApp pennora(data.path());
    ASSERT_TRUE(pennora.start());
    ui::shell::MainWindow *window = pennora.mainWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    model::PostsModel &posts = pennora.gate()->posts();
    ASSERT_TRUE(pennora.gate()->changeHome(home));
    posts.library().startWatching(home);
    QCoro::waitFor(posts.rescan());
    posts.piece().selectPiece(walk.id);
    const auto screen = [&]() -> ui::editor::PostEditorView * {
        auto *content = qobject_cast<ui::shell::ContentView *>(window->centralWidget());
        auto *pane = qobject_cast<ui::library::PostsPaneView *>(content->workspace()->paneContent());
        return pane ? qobject_cast<ui::editor::PostEditorView *>(pane->editor()) : nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return screen() && screen()->proseTextView()->textView()->hasFocus(); }));
    const auto keys = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QGuiApplication::focusWindow(), key, modifiers);
    };
    keys(Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "Typed.");
    // Another program's save, not yet answered.
    testsupport::writeFile(post, testsupport::readFile(post).replace("First.", "Theirs."));
    ASSERT_TRUE(posts.piece().session()->diskChangedUnderneath());

    keys(Qt::Key_R, Qt::ControlModifier);
    auto *surface = static_cast<ui::reading::ReadingSurface *>(screen()->readingView());
    ASSERT_NE(surface, nullptr);
    QSignalSpy loaded(surface, &ui::reading::ReadingSurface::pageLoaded);
    ASSERT_TRUE(loaded.wait(30000));
    ASSERT_TRUE(spinUntil([&] { return surface->isAncestorOf(QApplication::focusWidget()); }));
    QSignalSpy asked(window, &ui::shell::MainWindow::quitRequested);

    // Refused: the event loop goes on to the next event.
    QTimer::singleShot(0, [&] { keys(Qt::Key_Q, Qt::ControlModifier); });
    QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 7);
    EXPECT_EQ(asked.count(), 1);
    EXPECT_TRUE(screen()->isReading());

    posts.piece().session()->keepLocal();
    QTimer::singleShot(0, [&] { keys(Qt::Key_Q, Qt::ControlModifier); });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(1); }); // never quit
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(asked.count(), 2);
    EXPECT_EQ(PostStore::readTextIn(QFileInfo(post).path()), "# Walk\n\nFirst.\nTyped.");
    qunsetenv("APEX_PATH");
}

} // namespace

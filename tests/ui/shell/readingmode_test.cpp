// The application's "Toggle Reading Mode" (Ctrl+R) flips the open piece to its
// rendered page and back, through the real window, workspace and web view
// (offscreen); the writing lock holds the command.
#include "app/state/appgatestate.h"
#include "editor/prose/readingpresenter.h"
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
#include "pagescript.h"
#include "showactive.h"
#include "testutil.h"
#include "webtestenv.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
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
using namespace Qt::StringLiterals;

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
    ASSERT_TRUE(spinUntil([&] { return row() && row()->wholeText() == "Walk"; }));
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

// --- The way back from the page, by keys as the window delivers them --------

// A piece opened in the mounted window, typed into by keys, flipped to its
// page and back, and read back from post.md.
class ReadingReturn : public ReadingMode {
protected:
    library::Post openPiece(const QString &body, Post::ContentType type = Post::ContentType::post)
    {
        const Post made = PostStore::createPiece(body, "Essays", type, Post::Origin::writer, home);
        QCoro::waitFor(gate.posts().rescan());
        gate.posts().piece().selectPiece(made.id);
        EXPECT_TRUE(spinUntil([&] { return textHasKeyboard() && session()->target().id() == made.id; }));
        return made;
    }
    model::EditorSession *session() const { return gate.posts().piece().session(); }
    ui::reading::ReadingSurface *surface() const
    {
        return editor() ? static_cast<ui::reading::ReadingSurface *>(editor()->readingView()) : nullptr;
    }
    // The open text's editor (the prose editor or an outline's row) holds
    // the keyboard.
    bool textHasKeyboard() const
    {
        ui::editor::PostEditorView *screen = editor();
        if (!screen || screen->isReading() || !session())
            return false;
        QWidget *focused = QApplication::focusWidget();
        if (screen->proseTextView())
            return focused == screen->proseTextView()->textView();
        auto *outline = qobject_cast<ui::outline::OutlineEditorView *>(screen->outlineEditor());
        return outline && focused == outline->rowEditor();
    }
    QTextCursor textCursor() const { return editor()->proseTextView()->textView()->textCursor(); }
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(QGuiApplication::focusWindow(), key, modifiers);
    }
    static void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(QGuiApplication::focusWindow(), c.toLatin1());
    }
    // Ctrl+S, then the body post.md holds.
    QString savedBody()
    {
        press(Qt::Key_S, Qt::ControlModifier);
        if (!session() || session()->saveState() != model::SaveState::saved)
            return u"<not saved>"_s;
        return PostStore::readTextIn(session()->folderPath()).value_or(u"<unreadable>"_s);
    }
    // Ctrl+R from the text: the page, loaded when its text was painted anew,
    // with the keyboard.
    void read()
    {
        const int paintsBefore = surface() ? surface()->paints() : 0;
        std::unique_ptr<QSignalSpy> loaded;
        press(Qt::Key_R, Qt::ControlModifier);
        ASSERT_TRUE(editor()->isReading());
        ASSERT_NE(surface(), nullptr);
        if (surface()->paints() != paintsBefore) {
            QSignalSpy spy(surface(), &ui::reading::ReadingSurface::pageLoaded);
            ASSERT_TRUE(spy.wait(30000));
            ASSERT_TRUE(spy.last().at(0).toBool());
        }
        ASSERT_TRUE(spinUntil([&] { return surface()->isAncestorOf(QApplication::focusWidget()); }, 30000));
    }
    enum class Back { editButton, ctrlR };
    void back(Back how)
    {
        if (how == Back::editButton)
            QTest::mouseClick(editor()->readButton(), Qt::LeftButton);
        else
            press(Qt::Key_R, Qt::ControlModifier);
        ASSERT_FALSE(editor()->isReading());
        ASSERT_TRUE(spinUntil([&] { return textHasKeyboard(); }));
    }
    QVariant js(const QString &script) { return testsupport::runPageScript(*surface()->page(), script); }
    // The block of line stands whole in the page's viewport.
    bool inView(qint64 line)
    {
        return js(u"(function(){var e=document.querySelector('[data-source-line=\"%1\"]');"
                  "if(!e)return false;var r=e.getBoundingClientRect();"
                  "return r.top >= 0 && r.bottom <= window.innerHeight;})()"_s.arg(line))
            .toBool();
    }
    static qint64 lineOf(const QString &text, qsizetype start)
    {
        for (const editor::ReadingPresenter::Block &block : editor::ReadingPresenter::blocks(text)) {
            if (block.sourceRange.start == start)
                return block.sourceLine;
        }
        return -1;
    }
};

QString paragraphs(int count, const QString &word)
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += u"%1 %2 goes on for a few words.\n\n"_s.arg(word).arg(i);
    return text;
}

// The caret at the very end of a long piece: the page opens at the last
// paragraph, and back in the text the next words follow the writer's own,
// not the title's "# ", each time.
TEST_F(ReadingReturn, FromTheEndOfTheTextThePageShowsTheLastParagraphAndTheWordsGoOnThere)
{
    QString body = u"# Keys\n\n"_s;
    for (int i = 1; i <= 30; ++i)
        body += u"Line %1.\n"_s.arg(i) + (i < 30 ? u"\n"_s : QString());
    openPiece(body);
    press(Qt::Key_End, Qt::ControlModifier);
    type(u" TYPED"_s);
    ASSERT_EQ(savedBody(), body + u" TYPED"_s);
    QString expected = body + u" TYPED"_s;
    int round = 0;
    for (const Back how : {Back::editButton, Back::ctrlR, Back::editButton}) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(read());
        const qint64 last = editor::ReadingPresenter::blocks(session()->text()).last().sourceLine;
        EXPECT_TRUE(spinUntil([&] { return inView(last) && js(u"window.scrollY"_s).toDouble() > 0; }, 10000))
            << "the page shows the last paragraph";
        ASSERT_NO_FATAL_FAILURE(back(how));
        const QString words = round++ == 0 ? u" EDITED"_s : u" AGAIN"_s;
        type(words);
        expected += words;
        EXPECT_EQ(savedBody(), expected);
    }
}

// A piece that fits one page, flipped and back with no scroll and no
// click: the caret, and a selection, stay exactly where they were.
TEST_F(ReadingReturn, WithNoScrollNorClickTheCaretAndSelectionStayAsTheyWere)
{
    openPiece(u"# Keys\n\nFirst.\n\nSecond.\n"_s);
    press(Qt::Key_End, Qt::ControlModifier);
    press(Qt::Key_Up, Qt::NoModifier, 3);
    press(Qt::Key_End);
    type(u" TYPED"_s);
    ASSERT_EQ(savedBody(), u"# Keys\n\nFirst. TYPED\n\nSecond.\n"_s);
    ASSERT_NO_FATAL_FAILURE(read());
    ASSERT_NO_FATAL_FAILURE(back(Back::editButton));
    type(u" EDITED"_s);
    EXPECT_EQ(savedBody(), u"# Keys\n\nFirst. TYPED EDITED\n\nSecond.\n"_s);

    // The line selected, backwards: both its ends come back.
    press(Qt::Key_Home, Qt::ShiftModifier);
    const QTextCursor before = textCursor();
    ASSERT_TRUE(before.hasSelection());
    for (const Back how : {Back::ctrlR, Back::editButton}) {
        ASSERT_NO_FATAL_FAILURE(read());
        ASSERT_NO_FATAL_FAILURE(back(how));
        EXPECT_EQ(textCursor().anchor(), before.anchor());
        EXPECT_EQ(textCursor().position(), before.position());
    }
    type(u"Replaced"_s);
    EXPECT_EQ(savedBody(), u"# Keys\n\nReplaced\n\nSecond.\n"_s);
}

// After the writer scrolled, the caret goes to the block at the top of the
// page, where its words start: a heading stays a heading and a list item an
// item.
TEST_F(ReadingReturn, AfterAScrollTheWordsLandWhereTheTopBlocksWordsStart)
{
    const QString body = u"# Keys\n\n"_s + paragraphs(20, u"Before"_s) + u"## Middle of it\n\n"_s
                         + paragraphs(20, u"Between"_s) + u"- item one\n- item two\n\n"_s + paragraphs(20, u"After"_s)
                         + u"Plain words here.\n\n"_s + paragraphs(20, u"Last"_s);
    openPiece(body);
    struct Case {
        QString block;
        QString typed;
        QString after;
    };
    const Case cases[] = {
        {u"## Middle of it"_s, u"New "_s, u"## New Middle of it"_s},
        {u"- item one"_s, u"first "_s, u"- first item one"_s},
        {u"Plain words here."_s, u"Some "_s, u"Some Plain words here."_s},
    };
    QString expected = body;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.block.toStdString());
        press(Qt::Key_Home, Qt::ControlModifier);
        ASSERT_NO_FATAL_FAILURE(read());
        const QString text = session()->text();
        const qint64 line = lineOf(text, text.indexOf(c.block));
        ASSERT_GT(line, 0);
        js(u"window.scrollTo(0, document.querySelector('[data-source-line=\"%1\"]').offsetTop - 30)"_s.arg(line));
        ASSERT_TRUE(spinUntil([&] { return editor()->readingState().topSourceLocation.has_value(); }, 10000));
        ASSERT_NO_FATAL_FAILURE(back(Back::ctrlR));
        type(c.typed);
        expected.replace(c.block, c.after);
        EXPECT_EQ(savedBody(), expected);
    }
}

// Ctrl+R reaches the page's widget, the window's own keyboard, while the
// application's focus widget is none (another window has the keyboard, as
// on X without a window manager): it still goes back to the text, the
// prose editor's and an outline's, and the next words land there.
TEST_F(ReadingReturn, CtrlRToThePageGoesBackWhateverTheApplicationsFocusWidget)
{
    struct Case {
        Post::ContentType type;
        QString body;
        QString saved;
    };
    const Case cases[] = {
        {Post::ContentType::post, u"# Keys\n\nFirst.\n"_s, u"# Keys\n\nFirst. X\n"_s},
        {Post::ContentType::outline, u"- Walk\n- Pier"_s, u"- Walk\n- Pier X"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        openPiece(c.body, c.type);
        if (c.type == Post::ContentType::post) {
            press(Qt::Key_End, Qt::ControlModifier);
            press(Qt::Key_Up);
        } else {
            press(Qt::Key_Down);
        }
        press(Qt::Key_End);
        ASSERT_NO_FATAL_FAILURE(read());
        QWidget *pageWidget = window->focusWidget();
        ASSERT_TRUE(surface()->isAncestorOf(pageWidget));

        QWidget elsewhere;
        elsewhere.setFocusPolicy(Qt::NoFocus);
        ASSERT_TRUE(testsupport::showActive(elsewhere));
        ASSERT_EQ(QApplication::focusWidget(), nullptr);
        ASSERT_EQ(window->focusWidget(), pageWidget);
        QTest::keyClick(window->windowHandle(), Qt::Key_R, Qt::ControlModifier);
        EXPECT_FALSE(editor()->isReading());

        elsewhere.hide();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_TRUE(spinUntil([&] { return textHasKeyboard(); }));
        type(u" X"_s);
        EXPECT_EQ(savedBody(), c.saved);
    }
}

// Last in the binary: the quit ends the web engine for the process.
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

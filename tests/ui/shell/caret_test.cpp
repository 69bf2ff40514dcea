// The writer types, the program puts another text or another editor under
// them (a draft saved as a piece, a reload, an applied card, a retitle, a
// conversion, a folder gone from the Home), and the writer types on without
// clicking: through the real window and its keys, every word lands where the
// writer was typing, and post.md says so.

#include "app/state/appgatestate.h"
#include "library/homelocation.h"
#include "library/poststore.h"
#include "model/postsmodel.h"
#include "review/fixcardstore.h"
#include "ui/chrome/sheet.h"
#include "ui/editor/posteditorview.h"
#include "ui/editor/proselisttextview.h"
#include "ui/editor/prosetextview.h"
#include "ui/library/librarycolumnmodel.h"
#include "ui/library/postslibrarycolumn.h"
#include "ui/library/postspaneview.h"
#include "ui/outline/outlineeditorview.h"
#include "ui/outline/rowtextview.h"
#include "ui/shell/contentview.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/workspaceview.h"

#include "gatehome.h"
#include "screenshot.h"
#include "showactive.h"
#include "testutil.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

namespace {

using library::Post;
namespace PostStore = library::PostStore;
using testsupport::spinUntil;
using namespace Qt::StringLiterals;

class CaretPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(home);
        testsupport::settleHomeFromSettings(gate, dir.filePath("settings.ini"), home);
        window = std::make_unique<ui::shell::MainWindow>(gate);
        ASSERT_TRUE(testsupport::showActive(*window));
        ASSERT_TRUE(spinUntil([&] { return gate.posts().library().watchedHome() == home; }));
    }
    void TearDown() override
    {
        window.reset();
        gate.posts().library().settleBackgroundWork();
    }

    ui::library::PostsPaneView *pane() const
    {
        auto *content = qobject_cast<ui::shell::ContentView *>(window->centralWidget());
        return content ? qobject_cast<ui::library::PostsPaneView *>(content->workspace()->paneContent()) : nullptr;
    }
    ui::editor::PostEditorView *editor() const
    {
        ui::library::PostsPaneView *posts = pane();
        return posts ? qobject_cast<ui::editor::PostEditorView *>(posts->editor()) : nullptr;
    }
    ui::editor::ProseListTextView *prose() const
    {
        ui::editor::PostEditorView *screen = editor();
        return screen && screen->proseTextView() ? screen->proseTextView()->textView() : nullptr;
    }
    ui::outline::OutlineEditorView *outline() const
    {
        ui::editor::PostEditorView *screen = editor();
        return screen ? qobject_cast<ui::outline::OutlineEditorView *>(screen->outlineEditor()) : nullptr;
    }
    model::EditorSession *session() const { return gate.posts().piece().session(); }
    // The prose editor of the open piece holds the keyboard, its caret
    // revealed.
    bool proseHasKeyboard() const { return prose() && editor()->session() && QApplication::focusWidget() == prose(); }

    // Keys as the system delivers them: to the window that has the keyboard.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            if (QWindow *focused = QGuiApplication::focusWindow())
                QTest::keyClick(focused, key, modifiers);
        }
    }
    static void type(const QString &text)
    {
        for (const QChar c : text) {
            if (QWindow *focused = QGuiApplication::focusWindow()) {
                if (c == u'\n')
                    QTest::keyClick(focused, Qt::Key_Return);
                else
                    QTest::keyClick(focused, c.toLatin1());
            }
        }
    }
    // Ctrl+S, then the open piece's body as post.md holds it.
    QString savedBody()
    {
        press(Qt::Key_S, Qt::ControlModifier);
        model::EditorSession *open = session();
        if (!open || open->saveState() != model::SaveState::saved)
            return u"<not saved>"_s;
        return PostStore::readTextIn(open->folderPath()).value_or(u"<unreadable>"_s);
    }
    Post piece(const QString &body, Post::ContentType type = Post::ContentType::post)
    {
        const Post made = PostStore::createPiece(body, "Essays", type, Post::Origin::writer, home);
        QCoro::waitFor(gate.posts().rescan());
        return made;
    }
    // The open piece selected, its editor holding the keyboard.
    void open(const Post &made)
    {
        gate.posts().piece().selectPiece(made.id);
        ASSERT_TRUE(spinUntil([&] { return proseHasKeyboard() && editor()->session()->target().id() == made.id; }));
    }
    // The caret to the end of the text's last line (the text ends in a line
    // feed).
    static void toEndOfLastLine()
    {
        press(Qt::Key_End, Qt::ControlModifier);
        press(Qt::Key_Up);
        press(Qt::Key_End);
    }
    // Another program rewrites post.md in place, keeping its front matter.
    void rewriteBody(const QString &body) const
    {
        const QString file = session()->folderPath() + "/post.md";
        const QByteArray text = testsupport::readFile(file);
        const qsizetype end = text.indexOf("\n---\n", 4) + 5;
        testsupport::writeFile(file, text.left(end) + body.toUtf8());
    }
    // The question the change raises, answered with Reload by a click; then
    // the prose editor has the keyboard again.
    void answerReload(bool prose = true)
    {
        ASSERT_TRUE(spinUntil([&] { return editor()->conflictAlert() && editor()->conflictAlert()->isVisible(); }));
        QTest::mouseClick(editor()->conflictAlert()->reloadButton(), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !session()->conflictAlert() && !editor()->conflictAlert(); }));
        if (prose) {
            ASSERT_TRUE(spinUntil([&] { return proseHasKeyboard(); }));
        }
    }
    // The outline's focused row editor, when it has the keyboard.
    ui::outline::RowTextView *rowEditor() const
    {
        ui::outline::OutlineEditorView *view = outline();
        return view && view->rowEditor() && QApplication::focusWidget() == view->rowEditor() ? view->rowEditor()
                                                                                             : nullptr;
    }
    // The caret's line from the top of the visible text, once the typewriter
    // glide is through.
    int caretTop() const
    {
        spinUntil([&] { return !editor()->proseTextView()->centringGlide(); });
        testsupport::drainPosted();
        return prose()->cursorRect().top();
    }

    QTemporaryDir dir;
    QString home = dir.filePath("Home");
    app::AppGateState gate;
    std::unique_ptr<ui::shell::MainWindow> window;
};

TEST_F(CaretPaths, SavingANewDraftKeepsTheCaretSelectionAndScroll)
{
    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return prose() && QApplication::focusWidget() == prose(); }));
    ui::editor::ProseListTextView *draft = prose();
    type("one two");
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return proseHasKeyboard() && prose() != draft; }));
    type(" three four");
    EXPECT_EQ(savedBody(), "# Untitled\n\none two three four");

    // A draft long enough to scroll, a word selected near its end.
    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return prose() && !editor()->session() && QApplication::focusWidget() == prose(); }));
    draft = prose();
    QString typed = "# Untitled\n\n";
    for (int line = 1; line <= 40; ++line) {
        const QString words = "line " + QString::number(line) + (line < 40 ? "\n" : "");
        type(words);
        typed += words;
    }
    press(Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
    const int anchor = draft->textCursor().anchor();
    const int position = draft->textCursor().position();
    ASSERT_NE(anchor, position);
    const int top = caretTop();
    const int scrolled = draft->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return proseHasKeyboard() && prose() != draft; }));
    EXPECT_EQ(prose()->textCursor().anchor(), anchor);
    EXPECT_EQ(prose()->textCursor().position(), position);
    EXPECT_NEAR(caretTop(), top, 2);
    EXPECT_NEAR(prose()->verticalScrollBar()->value(), scrolled, 2);
    testsupport::saveScreenshot(*window, "caret-kept-after-saving-a-draft");
    type("forty");
    EXPECT_EQ(savedBody(), typed.chopped(2) + "forty");
}

TEST_F(CaretPaths, SavingANewOutlineKeepsTheRowAndItsCaret)
{
    press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(spinUntil([&] { return rowEditor(); }));
    type("alpha\n");
    ASSERT_TRUE(spinUntil([&] { return rowEditor() && rowEditor()->rowText().isEmpty(); }));
    press(Qt::Key_Tab);
    type("beta");
    press(Qt::Key_Left, Qt::NoModifier, 2);
    ui::outline::OutlineEditorView *draft = outline();
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return outline() != draft && editor()->session() && rowEditor(); }));
    EXPECT_EQ(rowEditor()->rowText(), "beta");
    type("X");
    EXPECT_EQ(savedBody(), "- alpha\n  - beXta");
}

// Another program changes the piece before, after and around the caret; the
// writer answers Reload and types on.
TEST_F(CaretPaths, AReloadKeepsTheCaretOnTheWritersWords)
{
    struct Case {
        const char *name;
        QString theirs;
        QString expected;
    };
    const Case cases[] = {
        {"before", u"# Walk\n\nTHEIRS. One two three. mine\n\nLast.\n"_s,
         u"# Walk\n\nTHEIRS. One two three. mine on\n\nLast.\n"_s},
        {"after", u"# Walk\n\nOne two three. mine\n\nLast, and theirs.\n"_s,
         u"# Walk\n\nOne two three. mine on\n\nLast, and theirs.\n"_s},
        // The caret stood inside what they replaced: after their words.
        {"around", u"# Walk\n\nOne two 3, yours\n\nFinal.\n"_s, u"# Walk\n\nOne two 3, yours\n\nFinal on.\n"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Post made = piece(u"# Walk\n\nOne two three.\n\nLast.\n"_s);
        open(made);
        press(Qt::Key_Home, Qt::ControlModifier);
        press(Qt::Key_Down, Qt::NoModifier, 2);
        press(Qt::Key_End);
        type(" mine");
        ASSERT_EQ(savedBody(), "# Walk\n\nOne two three. mine\n\nLast.\n");
        const int top = caretTop();
        rewriteBody(c.theirs);
        answerReload();
        EXPECT_EQ(prose()->rawText(), c.theirs);
        EXPECT_NEAR(caretTop(), top, 2) << "the caret's line stays where it was on screen";
        EXPECT_EQ(session()->cursor().selectionLocation, prose()->textCursor().position());
        testsupport::saveScreenshot(*window, QString("caret-after-reload-") + c.name);
        type(" on");
        EXPECT_EQ(savedBody(), c.expected);
    }
}

// The same in an outline: another program adds a row above the writer's.
TEST_F(CaretPaths, AReloadKeepsTheOutlinesRowAndCaret)
{
    const Post made = piece(u"- Walk\n  - the pier\n  - gulls"_s, Post::ContentType::outline);
    gate.posts().piece().selectPiece(made.id);
    ASSERT_TRUE(spinUntil([&] { return rowEditor(); }));
    press(Qt::Key_Down);
    ASSERT_TRUE(spinUntil([&] { return rowEditor() && rowEditor()->rowText() == "the pier"; }));
    press(Qt::Key_Down);
    ASSERT_TRUE(spinUntil([&] { return rowEditor() && rowEditor()->rowText() == "gulls"; }));
    press(Qt::Key_End);
    press(Qt::Key_Left, Qt::NoModifier, 2);
    ASSERT_EQ(savedBody(), "- Walk\n  - the pier\n  - gulls");
    rewriteBody("- Walk\n  - the boats\n  - the pier\n  - gulls");
    answerReload(false);
    ASSERT_TRUE(spinUntil([&] { return rowEditor() && rowEditor()->rowText() == "gulls"; }));
    type("X");
    testsupport::saveScreenshot(*window, "caret-outline-row-after-reload");
    EXPECT_EQ(savedBody(), "- Walk\n  - the boats\n  - the pier\n  - gulXls");
}

// The writer saves, another program adds a line near the top, the writer
// answers Reload and types the next word: a hundred times over.
TEST_F(CaretPaths, AHundredOutsideInsertionsKeepTheWritersWordsInOrder)
{
    const Post made = piece(u"# Walk\n\n"_s);
    open(made);
    press(Qt::Key_End, Qt::ControlModifier);
    QString theirs;
    QString mine;
    for (int round = 1; round <= 100; ++round) {
        const QString word = "w" + QString::number(round) + " ";
        type(word);
        mine += word;
        const QString saved = savedBody();
        ASSERT_EQ(saved, "# Walk\n\n" + theirs + mine) << round;
        theirs += "o" + QString::number(round) + "\n";
        rewriteBody("# Walk\n\n" + theirs + mine);
        answerReload();
        if (HasFatalFailure())
            return;
    }
    type("end");
    EXPECT_EQ(savedBody(), "# Walk\n\n" + theirs + mine + "end");
}

TEST_F(CaretPaths, ApplyingAFixCardKeepsTheCaret)
{
    const QString start = u"# A Photo from the Pier\n\nWe walked quite far along the pier.\n"_s;
    const Post made = piece(start);
    open(made);
    const auto apply = [&](const QString &quote, const QString &fix) {
        review::FixCardStore::Input input;
        input.pattern = "Filler";
        input.problem = "Hedges";
        input.fix = fix;
        input.anchor.quote = quote;
        input.lane = review::FixCardStore::StoredFixCard::Lane::mechanical;
        const review::FixCardStore::StoredFixCard card =
            review::FixCardStore::write(session()->folderPath(), {input}).first().card;
        return gate.posts().cards().applyCard(card) == model::OpenPieceCards::ApplyOutcome::applied();
    };
    // Before the caret: the caret moves with the words.
    toEndOfLastLine();
    type(" Then home.");
    ASSERT_TRUE(apply("quite far", "a long way"));
    type(" AFTERAPPLY");
    EXPECT_EQ(savedBody(), "# A Photo from the Pier\n\nWe walked a long way along the pier. Then home. AFTERAPPLY\n");
    // Around the caret: after the new words, also where they end as the
    // old ones did.
    press(Qt::Key_Home, Qt::ControlModifier);
    press(Qt::Key_Down, Qt::NoModifier, 2);
    press(Qt::Key_Right, Qt::NoModifier, 14);
    ASSERT_TRUE(apply("walked a long way", "strolled a long way"));
    type("X");
    EXPECT_EQ(savedBody(),
              "# A Photo from the Pier\n\nWe strolled a long wayX along the pier. Then home. AFTERAPPLY\n");
}

// The row's menu by keys (right-click, Down, Return): the Rename sheet takes
// the typed title in its field; the piece reopens under it with the caret
// where the writer left it, moved along with the longer heading.
TEST_F(CaretPaths, ARetitleFromTheRowsMenuKeepsTheCaret)
{
    const Post made = piece(u"# Walk\n\nOne two.\n"_s);
    open(made);
    toEndOfLastLine();
    type(" three");
    model::EditorSession *before = session();

    ui::library::PostsLibraryColumn *column = pane()->libraryColumn();
    QListView *rows = column->groupedView();
    const QRect row = rows->visualRect(column->groupedModel()->index(column->groupedModel()->rowOfPiece(made.id)));
    ASSERT_TRUE(row.isValid());
    // The right-click's menu request, as the window delivers it.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, row.center(), rows->viewport()->mapToGlobal(row.center()));
    QApplication::sendEvent(rows->viewport(), &rightClick);
    ASSERT_TRUE(spinUntil([&] { return QApplication::activePopupWidget(); }));
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(spinUntil(
        [&] { return column->renameSheet() && QApplication::focusWidget() == column->renameSheet()->titleField(); }));
    EXPECT_EQ(column->renameSheet()->titleField()->selectedText(), "Walk");
    type("A Longer Walk\n");
    ASSERT_TRUE(spinUntil([&] { return !column->renameSheet(); }));
    // The sheet gone, the desktop gives the window the keyboard back.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(spinUntil([&] { return session() != before && proseHasKeyboard(); }));
    type(" four");
    EXPECT_EQ(savedBody(), "# A Longer Walk\n\nOne two. three four\n");
}

TEST_F(CaretPaths, ConvertingAnOutlinePutsTheCaretAtTheStartOfItsLine)
{
    const Post made = piece(u"- Walk\n  - the pier\n  - gulls"_s, Post::ContentType::outline);
    gate.posts().piece().selectPiece(made.id);
    ASSERT_TRUE(spinUntil(
        [&] { return outline() && outline()->rowEditor() && QApplication::focusWidget() == outline()->rowEditor(); }));
    press(Qt::Key_Down);
    ASSERT_TRUE(spinUntil([&] { return outline()->rowEditor() && outline()->rowEditor()->rowText() == "the pier"; }));
    press(Qt::Key_Down);
    ASSERT_TRUE(spinUntil([&] { return outline()->rowEditor() && outline()->rowEditor()->rowText() == "gulls"; }));
    press(Qt::Key_End);
    // The row's "Convert to Post…", answered "Headings" on the sheet.
    gate.posts().writes().requestConvertToPost(*gate.posts().library().postWithID(made.id));
    auto *content = qobject_cast<ui::shell::ContentView *>(window->centralWidget());
    ASSERT_TRUE(spinUntil([&] { return content->workspace()->presentedSheet(); }));
    auto *sheet = qobject_cast<ui::chrome::Sheet *>(content->workspace()->presentedSheet());
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->button("Headings"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !content->workspace()->presentedSheet(); }));
    // The sheet gone, the desktop gives the window the keyboard back.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(spinUntil([&] { return proseHasKeyboard(); }));
    type("noisy ");
    EXPECT_EQ(savedBody(), "## Walk\n### the pier\n### noisy gulls");
}

// Another program takes the folder out of the Home while the writer has
// words not yet saved: the draft they stay in keeps the writer's place.
TEST_F(CaretPaths, AFolderLeavingTheHomeKeepsThePlaceInTheDraft)
{
    const Post made = piece(u"# Walk\n\nOne two.\n"_s);
    open(made);
    toEndOfLastLine();
    type(" three");
    // Not yet saved when the folder goes.
    session()->cancelAutosave();
    press(Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
    const int anchor = prose()->textCursor().anchor();
    const int position = prose()->textCursor().position();
    const int top = caretTop();
    ASSERT_TRUE(QDir().rename(session()->folderPath(), dir.filePath("elsewhere")));
    ASSERT_TRUE(spinUntil([&] {
        return prose() && !editor()->session() && gate.posts().piece().draft()
               && QApplication::focusWidget() == prose();
    }));
    EXPECT_EQ(prose()->textCursor().anchor(), anchor);
    EXPECT_EQ(prose()->textCursor().position(), position);
    EXPECT_NEAR(caretTop(), top, 2);
    type("3");
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return proseHasKeyboard(); }));
    type("!");
    EXPECT_EQ(savedBody(), "# Walk\n\nOne two. 3!\n");
}

} // namespace

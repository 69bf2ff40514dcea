#pragma once
// The whole window over a Home of its own, driven by keys as the system
// delivers them: pieces made and opened, sheets answered, other programs'
// changes made and the disk-change question answered, and the body post.md
// holds read back.

#include "app/state/appgatestate.h"
#include "library/poststore.h"
#include "model/postsmodel.h"
#include "ui/chrome/sheet.h"
#include "ui/editor/conflictalert.h"
#include "ui/editor/posteditorview.h"
#include "ui/editor/proselisttextview.h"
#include "ui/editor/prosetextview.h"
#include "ui/library/librarycolumnmodel.h"
#include "ui/library/postslibrarycolumn.h"
#include "ui/library/postspaneview.h"
#include "ui/library/renamepostsheet.h"
#include "ui/outline/outlineeditorview.h"
#include "ui/outline/rowtextview.h"
#include "ui/shell/contentview.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/workspaceview.h"

#include "gatehome.h"
#include "showactive.h"
#include "testutil.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace testsupport {

class CaretPaths : public ::testing::Test {
protected:
    using Post = library::Post;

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
    // Another session than before is open. Held by a guarded pointer: a new
    // session may be made at the address the old one was freed from.
    bool newSession(const QPointer<model::EditorSession> &before) const
    {
        return session() && session() != before.data();
    }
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
            return QStringLiteral("<not saved>");
        return library::PostStore::readTextIn(open->folderPath()).value_or(QStringLiteral("<unreadable>"));
    }
    Post piece(const QString &body, Post::ContentType type = Post::ContentType::post)
    {
        const Post made = library::PostStore::createPiece(body, "Essays", type, Post::Origin::writer, home);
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
    // The same by saving a new file over post.md, as sync clients and many
    // editors do.
    void replaceBody(const QString &body) const
    {
        const QString file = session()->folderPath() + "/post.md";
        const QByteArray text = testsupport::readFile(file);
        const qsizetype end = text.indexOf("\n---\n", 4) + 5;
        const QString saved = session()->folderPath() + "/.post.md.sync";
        testsupport::writeFile(saved, text.left(end) + body.toUtf8());
        ASSERT_EQ(std::rename(QFile::encodeName(saved).constData(), QFile::encodeName(file).constData()), 0);
    }
    // The workspace's question answered by a click on answer; then the
    // window has the keyboard again, as the desktop gives it back.
    void answerSheet(const QString &answer)
    {
        auto *content = qobject_cast<ui::shell::ContentView *>(window->centralWidget());
        ASSERT_TRUE(spinUntil([&] { return content->workspace()->presentedSheet(); }));
        auto *sheet = qobject_cast<ui::chrome::Sheet *>(content->workspace()->presentedSheet());
        ASSERT_NE(sheet, nullptr);
        ASSERT_NE(sheet->button(answer), nullptr) << answer.toStdString();
        QTest::mouseClick(sheet->button(answer), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !content->workspace()->presentedSheet(); }));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // The piece's "Convert to Post…", answered on the sheet; then the
    // converted piece's prose editor has the keyboard.
    void convert(const Post &made, const QString &answer)
    {
        const QPointer<model::EditorSession> before = session();
        gate.posts().writes().requestConvertToPost(*gate.posts().library().postWithID(made.id));
        answerSheet(answer);
        ASSERT_TRUE(spinUntil([&] { return newSession(before) && proseHasKeyboard(); }));
    }
    // The row's context menu by keys (the right-click's menu request, as
    // the window delivers it, then Down to item and Return).
    void chooseFromRowMenu(const Post &made, const QString &item)
    {
        ui::library::PostsLibraryColumn *column = pane()->libraryColumn();
        QListView *rows = column->groupedView();
        const QRect row = rows->visualRect(column->groupedModel()->index(column->groupedModel()->rowOfPiece(made.id)));
        ASSERT_TRUE(row.isValid());
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, row.center(),
                                     rows->viewport()->mapToGlobal(row.center()));
        QApplication::sendEvent(rows->viewport(), &rightClick);
        ASSERT_TRUE(spinUntil([&] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }));
        const auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        for (int step = 0; step < 8 && !(menu->activeAction() && menu->activeAction()->text() == item); ++step)
            press(Qt::Key_Down);
        ASSERT_TRUE(menu->activeAction() && menu->activeAction()->text() == item) << item.toStdString();
        press(Qt::Key_Return);
    }
    // The Rename sheet from the row's menu, the title typed into its field
    // (which holds the old one, selected) and Return; then the window has
    // the keyboard again, as the desktop gives it back.
    void renameBySheet(const Post &made, const QString &title)
    {
        ui::library::PostsLibraryColumn *column = pane()->libraryColumn();
        chooseFromRowMenu(made, QStringLiteral("Rename\u2026"));
        ASSERT_TRUE(spinUntil([&] {
            return column->renameSheet() && QApplication::focusWidget() == column->renameSheet()->titleField();
        }));
        EXPECT_EQ(column->renameSheet()->titleField()->selectedText(), made.title);
        type(title + QStringLiteral("\n"));
        ASSERT_TRUE(spinUntil([&] { return !column->renameSheet(); }));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // A new outline piece opened, its row holding the keyboard at text, the
    // caret at the row's end.
    Post openOutlineAtEndOf(const QString &outline, const QString &text)
    {
        const Post made = piece(outline, Post::ContentType::outline);
        gate.posts().piece().selectPiece(made.id);
        focusRow(text);
        press(Qt::Key_End);
        return made;
    }
    // The writer scrolls the open outline to visible row index and clicks its
    // text; then that row holds the keyboard.
    void clickRow(int index)
    {
        QListView *rows = outline()->listView();
        rows->scrollTo(rows->model()->index(index, 0), QAbstractItemView::PositionAtCenter);
        testsupport::drainPosted();
        const QUuid id = outline()->state().visibleRows().at(index).id;
        const auto parts = outline()->partsOf(id);
        ASSERT_TRUE(parts.has_value());
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, parts->text.center());
        ASSERT_TRUE(spinUntil([&] { return rowEditor() && outline()->state().focusedID() == id; }));
    }
    // The outline of the open piece, its row holding the keyboard at text.
    void focusRow(const QString &text)
    {
        ASSERT_TRUE(spinUntil([&] { return rowEditor(); }));
        for (int row = 0; row < 10 && rowEditor() && rowEditor()->wholeText() != text; ++row) {
            press(Qt::Key_Down);
            testsupport::drainPosted();
        }
        ASSERT_TRUE(spinUntil([&] { return rowEditor() && rowEditor()->wholeText() == text; }));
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

} // namespace testsupport

// Another program rewrites the open piece while the writer types, through the
// real workspace, its library watcher and the keyboard: the question it
// raises stands beside the text and takes none of the keys the writer types.

#include "app/state/appgatestate.h"
#include "library/homelocation.h"
#include "library/poststore.h"
#include "model/postsmodel.h"
#include "ui/editor/posteditorview.h"
#include "ui/editor/proselisttextview.h"
#include "ui/editor/prosetextview.h"
#include "ui/library/postspaneview.h"
#include "ui/shell/panemounts.h"
#include "ui/shell/workspaceview.h"

#include "gatehome.h"
#include "screenshot.h"
#include "showactive.h"
#include "testutil.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using library::Post;
namespace PostStore = library::PostStore;
using testsupport::spinUntil;

// How the other program puts its text in place.
enum class Rewrite { byRename, inPlace };

class DiskChangeWhileTyping : public ::testing::TestWithParam<Rewrite> {
protected:
    void SetUp() override
    {
        QDir().mkpath(home);
        testsupport::settleHomeFromSettings(gate, dir.filePath("settings.ini"), home);
        view = std::make_unique<ui::shell::WorkspaceView>(gate, ui::shell::mountPanes());
        ASSERT_TRUE(testsupport::showActive(*view));
        ASSERT_TRUE(spinUntil([&] { return gate.posts().library().watchedHome() == home; }));
    }
    void TearDown() override
    {
        view.reset();
        gate.posts().library().settleBackgroundWork();
    }
    ui::editor::PostEditorView *editorView() const
    {
        auto *pane = qobject_cast<ui::library::PostsPaneView *>(view->paneContent());
        return pane ? qobject_cast<ui::editor::PostEditorView *>(pane->editor()) : nullptr;
    }
    ui::editor::ProseListTextView *textView() const
    {
        ui::editor::PostEditorView *editor = editorView();
        return editor && editor->proseTextView() ? editor->proseTextView()->textView() : nullptr;
    }
    // The other program: a shell writing text over post.md.
    static void rewrite(const QString &file, const QByteArray &text, Rewrite how)
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("F", file);
        environment.insert("TEXT", QString::fromUtf8(text));
        program.setProcessEnvironment(environment);
        program.start("/bin/sh",
                      {"-c", how == Rewrite::byRename ? R"(printf '%s' "$TEXT" > "$F.part" && mv -f "$F.part" "$F")"
                                                      : R"(printf '%s' "$TEXT" > "$F")"});
        ASSERT_TRUE(program.waitForStarted());
        ASSERT_TRUE(program.waitForFinished(30000));
        ASSERT_EQ(program.exitCode(), 0);
    }
    // One key as the system delivers it: to the window that has the keyboard.
    static void key(char c)
    {
        QWindow *window = QGuiApplication::focusWindow();
        if (window)
            QTest::keyClick(window, c);
    }

    QTemporaryDir dir;
    QString home = dir.filePath("Home");
    app::AppGateState gate;
    std::unique_ptr<ui::shell::WorkspaceView> view;
};

TEST_P(DiskChangeWhileTyping, EveryWordLandsAtTheCaretAndKeepLocalSavesThemAll)
{
    const Post made =
        PostStore::createPiece("# Walk\n\nText.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    QCoro::waitFor(gate.posts().rescan());
    gate.posts().piece().selectPiece(made.id);
    ASSERT_TRUE(spinUntil([&] { return textView() && QApplication::focusWidget() == textView(); }));
    const QString postFile = *PostStore::folderPath(made.id, home) + "/post.md";
    ui::editor::PostEditorView *editor = editorView();
    ui::editor::ProseListTextView *text = textView();
    QTextCursor end = text->textCursor();
    end.movePosition(QTextCursor::End);
    text->setTextCursor(end);

    // Enough words for a slow watcher; a few more are typed after the answer.
    QStringList words;
    for (int i = 1; i <= 300; ++i)
        words << "word" + QString::number(i);
    QString typed = "# Walk\n\nText.\n";
    qsizetype next = 0;
    qsizetype stopAt = words.size();
    // What went wrong at a word, and the words typed while the question stood.
    QStringList faults;
    int typedWhileAsked = 0;
    QTimer feed;
    feed.setInterval(100);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        if (next == stopAt)
            return feed.stop();
        const QString word = words[next++] + ' ';
        for (const QChar c : word)
            key(c.toLatin1());
        typed += word;
        if (!textView() || textView() != text) {
            faults << "no editor after " + word;
            return;
        }
        if (text->rawText() != typed)
            faults << "after " + word + ": " + text->rawText();
        else if (text->textCursor().position() != typed.size() || text->textCursor().hasSelection())
            faults << "caret away from the end after " + word;
        if (editor->conflictAlert() && editor->conflictAlert()->isVisible())
            ++typedWhileAsked;
    });
    feed.start();

    ASSERT_TRUE(spinUntil([&] { return next >= 3; }));
    QByteArray theirs = testsupport::readFile(postFile);
    theirs.replace("Text.", "Theirs.");
    rewrite(postFile, theirs, GetParam());
    // The watcher brings the change in; the question comes up while the
    // writer goes on typing, and stays up.
    ASSERT_TRUE(spinUntil([&] { return editor->conflictAlert() && editor->conflictAlert()->isVisible(); }))
        << faults.join('\n').toStdString();
    ASSERT_TRUE(spinUntil([&] { return typedWhileAsked >= 4 || next == stopAt; }));
    ASSERT_GE(typedWhileAsked, 4) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    EXPECT_TRUE(gate.posts().piece().session()->conflictAlert());
    // Nothing of the question holds the keyboard or answers a key.
    EXPECT_EQ(QApplication::focusWidget(), text);
    EXPECT_FALSE(editor->conflictAlert()->keepLocalButton()->isDefault());
    EXPECT_FALSE(editor->conflictAlert()->reloadButton()->isDefault());
    EXPECT_EQ(testsupport::readFile(postFile), theirs);

    // The writer answers with a click, between two words.
    const qsizetype answeredAt = next;
    QTest::mouseClick(editor->conflictAlert()->keepLocalButton(), Qt::LeftButton);
    stopAt = std::min(next + 3, words.size());
    ASSERT_TRUE(spinUntil([&] { return !editor->conflictAlert(); }));
    EXPECT_FALSE(gate.posts().piece().session()->conflictAlert());
    ASSERT_TRUE(spinUntil([&] { return next == stopAt && !feed.isActive(); }));
    EXPECT_GT(next, answeredAt) << "no word typed after the answer";
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    EXPECT_EQ(text->rawText(), typed);

    // Every word on disk, over the other program's text.
    ASSERT_TRUE(spinUntil([&] {
        return !gate.posts().piece().session()->autosavePending()
               && gate.posts().piece().session()->saveState() == model::SaveState::saved;
    }));
    EXPECT_EQ(PostStore::readText(made.id, home), typed);
    EXPECT_TRUE(testsupport::readFile(postFile).endsWith(typed.toUtf8()));
}

// Another program appends bytes that are no UTF-8 text to the open piece
// while the writer types: the question comes (not a failed save), Reload
// cannot read the file and leaves all as it was, Keep Local keeps those
// bytes beside the piece and saves every typed word; the writer then opens
// another piece and quits as usual.
using NotUtf8WhileTyping = DiskChangeWhileTyping;

TEST_F(NotUtf8WhileTyping, KeepLocalKeepsTheirBytesBesideAndEveryTypedWord)
{
    const Post made =
        PostStore::createPiece("# Walk\n\nText.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    const Post other =
        PostStore::createPiece("# Other\n\nThere.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    QCoro::waitFor(gate.posts().rescan());
    gate.posts().piece().selectPiece(made.id);
    ASSERT_TRUE(spinUntil([&] { return textView() && QApplication::focusWidget() == textView(); }));
    const QString folder = *PostStore::folderPath(made.id, home);
    const QString postFile = folder + "/post.md";
    ui::editor::PostEditorView *editor = editorView();
    ui::editor::ProseListTextView *text = textView();
    QTextCursor end = text->textCursor();
    end.movePosition(QTextCursor::End);
    text->setTextCursor(end);
    model::EditorSession *session = gate.posts().piece().session();
    QString typed = "# Walk\n\nText.\n";
    const auto type = [&](const QString &words) {
        for (const QChar c : words)
            key(c.toLatin1());
        typed += words;
    };
    const auto isListed = [&](const QString &id) {
        const QList<Post> &posts = gate.posts().library().posts();
        return std::any_of(posts.cbegin(), posts.cend(), [&](const Post &post) { return post.id == id; });
    };

    type("one two ");
    ASSERT_TRUE(spinUntil([&] { return session->saveState() == model::SaveState::saved; }));
    QProcess program;
    program.start("/bin/sh", {"-c", R"(printf '\nCaf\351 outside line.\n' >> "$0")", postFile});
    ASSERT_TRUE(program.waitForFinished(30000));
    const QByteArray theirs = testsupport::readFile(postFile);
    ASSERT_TRUE(theirs.endsWith("Caf\xe9 outside line.\n"));
    type("three four ");
    ASSERT_TRUE(spinUntil([&] { return editor->conflictAlert() && editor->conflictAlert()->isVisible(); }));
    EXPECT_TRUE(editor->conflictAlert()->message().contains("not UTF-8 text"))
        << editor->conflictAlert()->message().toStdString();
    EXPECT_NE(session->saveState(), model::SaveState::failed);
    EXPECT_EQ(QApplication::focusWidget(), text);

    // Reload cannot read it: the question stays, saying so, and nothing moves.
    QTest::mouseClick(editor->conflictAlert()->reloadButton(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(editor->conflictAlert());
    EXPECT_TRUE(editor->conflictAlert()->isVisible());
    EXPECT_TRUE(editor->conflictAlert()->message().startsWith("Reload could not read post.md"))
        << editor->conflictAlert()->message().toStdString();
    EXPECT_EQ(text->rawText(), typed);
    EXPECT_EQ(testsupport::readFile(postFile), theirs);
    EXPECT_EQ(QApplication::focusWidget(), text);
    testsupport::saveScreenshot(*editor, "disk-change-not-utf8-reload-refused");
    type("five ");
    EXPECT_EQ(text->rawText(), typed);

    QTest::mouseClick(editor->conflictAlert()->keepLocalButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !editor->conflictAlert(); }));
    EXPECT_EQ(QApplication::focusWidget(), text);
    type("six seven");
    EXPECT_EQ(text->rawText(), typed);
    ASSERT_TRUE(spinUntil([&] { return isListed(made.id); }));

    // Another piece, then the quit: nothing stands in the way.
    gate.posts().piece().selectPiece(other.id);
    ASSERT_TRUE(spinUntil(
        [&] { return gate.posts().piece().session() && gate.posts().piece().session()->target().id() == other.id; }));
    EXPECT_TRUE(gate.quitGuard().applicationShouldTerminate());
    EXPECT_EQ(PostStore::readText(made.id, home), typed);
    QStringList kept = QDir(folder).entryList({"post.not-utf8-*.md"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(testsupport::readFile(folder + "/" + kept[0]), theirs);
}

INSTANTIATE_TEST_SUITE_P(Outside, DiskChangeWhileTyping, ::testing::Values(Rewrite::byRename, Rewrite::inPlace),
                         [](const ::testing::TestParamInfo<Rewrite> &info) {
                             return info.param == Rewrite::byRename ? "ByRename" : "InPlace";
                         });

} // namespace

// The prose view hands its session each edit as the change it made, not the
// whole text: the session's text must be the view's after every key, delete,
// paste, undo, redo, input method commit, drop and replaced text, and what
// reaches the disk the writer's words.

#include "ui/editor/texthandover.h"

#include "model/editorsession.h"
#include "ui/editor/proselisttextview.h"
#include "ui/editor/prosetextview.h"

#include "piecehome.h"
#include "testutil.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

namespace {

using model::EditorSession;
using testsupport::readFile;
using ui::editor::ProseListTextView;
using ui::editor::ProseTextView;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TextHandOverTest : public ::testing::Test, protected testsupport::PieceHome {
protected:
    static void caretAt(ProseTextView &view, int position, int anchor = -1)
    {
        QTextCursor cursor = view.textView()->textCursor();
        cursor.setPosition(anchor < 0 ? position : anchor);
        if (anchor >= 0)
            cursor.setPosition(position, QTextCursor::KeepAnchor);
        view.textView()->setTextCursor(cursor);
    }
    static QString shown(ProseTextView &view) { return ProseListTextView::rawTextOf(*view.textView()->document()); }
    // Typed key by key, letters beyond ASCII too.
    static void typeKeys(QWidget *target, const QString &text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &release);
        }
    }
};

// A writer's pass, word by word, with every kind of edit; the session's text
// is compared with the document's after each step, and the file with both at
// the end.
TEST_F(TextHandOverTest, TheSessionHasTheViewsTextAfterEveryEdit)
{
    piece(u"pass"_s, "# Pass\n\nThe first line of the piece.\n\n- one\n- two\n\nNo\xC2\xA0"
                     "break\xE2\x80\xA8same line \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 e\xCC\x81.\n");
    auto session = open(u"pass"_s, 10s);
    ProseTextView view;
    show(view, session.get());
    ProseListTextView &text = *view.textView();
    QWidget *target = &text;
    int steps = 0;
    const auto same = [&](const std::string &step) {
        testsupport::drainPosted();
        ++steps;
        ASSERT_EQ(session->text(), shown(view)) << step;
    };

    // Typed word by word in the middle of a line, and at the very end.
    caretAt(view, int(shown(view).indexOf(u"line of"_s)));
    const auto type = [&](const QString &words) {
        typeKeys(target, words);
        same("typed " + words.toStdString());
    };
    const auto key = [&](Qt::Key which, Qt::KeyboardModifiers modifiers, const std::string &step) {
        QTest::keyClick(target, which, modifiers);
        same(step);
    };
    for (const QString &word : {u"long "_s, u"winding "_s, u"café "_s})
        type(word);
    caretAt(view, int(shown(view).size()));
    key(Qt::Key_Return, Qt::NoModifier, "return at the end");
    for (const QString &word : {u"A "_s, u"last "_s, u"line."_s})
        type(word);

    // Deleted: letters either way, a word, a selection typed over.
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Backspace, Qt::NoModifier, "backspace");
    caretAt(view, int(shown(view).indexOf(u"first"_s)));
    key(Qt::Key_Delete, Qt::NoModifier, "delete");
    key(Qt::Key_Backspace, Qt::ControlModifier, "a word back");
    const int word = int(shown(view).indexOf(u"same"_s));
    caretAt(view, word + 4, word);
    type(u"other"_s);
    // Across line ends.
    const int two = int(shown(view).indexOf(u"two"_s));
    caretAt(view, two + 5, two - 3);
    key(Qt::Key_Backspace, Qt::NoModifier, "lines joined");

    // Pasted: lines, over a selection, with a line separator and NBSP.
    QApplication::clipboard()->setText(u"pasted one\npasted\u00A0two\u2028three\n"_s);
    caretAt(view, 2);
    key(Qt::Key_V, Qt::ControlModifier, "paste");
    caretAt(view, 12, 6);
    key(Qt::Key_V, Qt::ControlModifier, "paste over a selection");

    // List keys: each one edit of several lines.
    caretAt(view, int(shown(view).indexOf(u"- one"_s)) + 5);
    key(Qt::Key_Return, Qt::NoModifier, "a new item");
    type(u"half"_s);
    key(Qt::Key_Tab, Qt::NoModifier, "indented");
    key(Qt::Key_Up, Qt::AltModifier, "moved up");

    // Undone and redone step by step, then typed on.
    for (int i = 0; i < 8 && text.document()->isUndoAvailable(); ++i)
        key(Qt::Key_Z, Qt::ControlModifier, "undo " + std::to_string(i));
    for (int i = 0; i < 5 && text.document()->isRedoAvailable(); ++i)
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "redo " + std::to_string(i));
    type(u"after "_s);

    // An input method: the composition is no text until it is committed.
    const QString before = session->text();
    {
        QInputMethodEvent compose(u"ka"_s, {});
        QApplication::sendEvent(target, &compose);
    }
    testsupport::drainPosted();
    EXPECT_EQ(session->text(), before);
    {
        QInputMethodEvent commit;
        commit.setCommitString(u"か"_s);
        QApplication::sendEvent(target, &commit);
    }
    same("committed");
    EXPECT_TRUE(session->text().contains(u"か"_s));
    {
        QInputMethodEvent replace;
        replace.setCommitString(u"漢字"_s, -1, 1);
        QApplication::sendEvent(target, &replace);
    }
    same("committed over the letter before");

    // A text dropped from another program.
    {
        QMimeData words;
        words.setText(u"dropped\nwords"_s);
        const QPoint at = text.cursorRect(QTextCursor(text.document()->firstBlock())).center();
        QDragEnterEvent enter(at, Qt::CopyAction, &words, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(text.viewport(), &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &words, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(text.viewport(), &drop);
    }
    same("dropped");
    EXPECT_TRUE(session->text().contains(u"dropped\nwords"_s));

    // The text replaced by the program (an applied card), then typed on.
    ASSERT_TRUE(session->replaceText(u"# Pass\n\nA new text.\n"_s));
    same("replaced");
    caretAt(view, int(shown(view).indexOf(u"new"_s)));
    type(u"whole "_s);
    key(Qt::Key_Z, Qt::ControlModifier, "the typing undone");
    type(u"fresh "_s);

    ASSERT_TRUE(session->flush());
    EXPECT_EQ(readFile(postPath(u"pass"_s)), frontMatter + shown(view).toUtf8());
    EXPECT_EQ(shown(view), u"# Pass\n\nA fresh new text.\n"_s);
    EXPECT_GT(steps, 40);
}

// Keys, lines, pastes, deletions, selections typed over, undos and redos at
// random places of a text of many kinds of character.
TEST_F(TextHandOverTest, RandomEditsLeaveTheSessionWithTheViewsText)
{
    piece(u"r"_s, "# R\n\n- a\n  - b\n\nNo\xC2\xA0space\xE2\x80\xA8here and e\xCC\x81 \xF0\x9F\x99\x82.\n\nEnd.\n");
    auto session = open(u"r"_s, 10s);
    ProseTextView view;
    show(view, session.get());
    ProseListTextView &text = *view.textView();
    const QStringList pastes{u"- x\n  - y\n"_s, u"```\n"_s, u"\u2028"_s, u"\n\n"_s, u"lazy"_s, u"\u00A0🙂"_s};
    QRandomGenerator random(61);
    for (int step = 0; step < 400; ++step) {
        const int length = text.document()->characterCount() - 1;
        const int at = random.bounded(length + 1);
        caretAt(view, at, random.bounded(4) == 0 ? random.bounded(length + 1) : -1);
        switch (random.bounded(6)) {
        case 0: typeKeys(&text, u"a -é"_s.mid(random.bounded(4), 1)); break;
        case 1: QTest::keyClick(&text, random.bounded(2) ? Qt::Key_Return : Qt::Key_Backspace); break;
        case 2: text.insertPlainText(pastes[random.bounded(int(pastes.size()))]); break;
        case 3: QTest::keyClick(&text, Qt::Key_Delete); break;
        case 4: text.undo(); break;
        default: text.redo(); break;
        }
        ASSERT_EQ(session->text(), shown(view)) << "step " << step;
    }
    ASSERT_TRUE(session->flush());
    EXPECT_EQ(readFile(postPath(u"r"_s)), frontMatter + shown(view).toUtf8());
}

// A file the view cannot hold as it is (a lone CR and a paragraph separator
// are line ends there) is taken whole at the first edit, and by change after.
TEST_F(TextHandOverTest, ATextTheViewChangesOnLoadIsTakenWholeAtTheFirstEdit)
{
    piece(u"cr"_s, "# CR\n\none\rtwo\xE2\x80\xA9three\n");
    auto session = open(u"cr"_s, 10s);
    ProseTextView view;
    show(view, session.get());
    EXPECT_EQ(session->text(), u"# CR\n\none\rtwo\u2029three\n"_s);
    EXPECT_EQ(shown(view), u"# CR\n\none\ntwo\nthree\n"_s);
    caretAt(view, int(shown(view).size()));
    QTest::keyClicks(view.textView(), u"four"_s);
    EXPECT_EQ(session->text(), u"# CR\n\none\ntwo\nthree\nfour"_s);
    caretAt(view, 6);
    QTest::keyClicks(view.textView(), u"zero "_s);
    EXPECT_EQ(session->text(), shown(view));
}

// Two views on one session: a restyle in the view behind takes nothing from
// the text the other has typed; the view that typed goes on by change.
TEST_F(TextHandOverTest, ARestyleInAViewBehindTheSessionHandsNothingOver)
{
    piece(u"two"_s, "# Two\n\nWords here.\n");
    auto session = open(u"two"_s, 10s);
    ProseTextView first;
    ProseTextView second;
    show(first, session.get());
    show(second, session.get());
    caretAt(first, 7);
    QTest::keyClicks(first.textView(), u"More "_s);
    const QString typed = u"# Two\n\nMore Words here.\n"_s;
    ASSERT_EQ(session->text(), typed);
    // Restyled: a change notice over the whole text that leaves every
    // character as it was.
    QSignalSpy notices(second.textView()->document(), &QTextDocument::contentsChange);
    QTextCursor all(second.textView()->document());
    all.select(QTextCursor::Document);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    all.mergeCharFormat(bold);
    testsupport::drainPosted();
    EXPECT_GT(notices.count(), 0);
    EXPECT_EQ(session->text(), typed);
    QTest::keyClicks(first.textView(), u"and "_s);
    EXPECT_EQ(session->text(), shown(first));
}

// The session goes while the view stays (the piece left the Home, a draft
// takes over): the view's words are what it knows, so the draft of the same
// words leaves the caret where the writer had it.
TEST_F(TextHandOverTest, AViewWhoseSessionWentKnowsItsOwnWords)
{
    piece(u"gone"_s, "# Gone\n\nWords here.\n");
    auto session = open(u"gone"_s, 10s);
    ProseTextView view;
    show(view, session.get());
    caretAt(view, int(shown(view).size()) - 1);
    QTest::keyClicks(view.textView(), u" more"_s);
    const QString typed = shown(view);
    const int caret = view.textView()->textCursor().position();
    session.reset();
    view.setSession(nullptr);
    view.setDraft(typed);
    EXPECT_EQ(shown(view), typed);
    EXPECT_EQ(view.textView()->textCursor().position(), caret);
}

} // namespace

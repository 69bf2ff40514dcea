// The editor screen offscreen over real sessions on a temporary Home: the
// header, Ctrl+S, saving when a window closes, the three ways out of a
// conflict, drafts through the library model, focus mode, and screenshots.

#include "ui/editor/posteditorview.h"
#include "ui/editor/savestatedot.h"

#include "editor/prose/prosedocumentlayout.h"
#include "library/poststore.h"
#include "model/editorsession.h"
#include "model/postsmodel.h"
#include "ui/chrome/motion.h"
#include "ui/chrome/palette.h"
#include "ui/editor/proselisttextview.h"
#include "ui/editor/prosetextview.h"

#include "paintcounter.h"
#include "piecehome.h"
#include "screenshot.h"
#include "testutil.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using model::EditorSession;
using model::SaveState;
using model::SessionTarget;
using ui::editor::PostEditorView;
using ui::editor::ProseListTextView;
using ui::editor::SaveStateDot;
namespace PostStore = library::PostStore;
using testsupport::readFile;
using testsupport::spinUntil;
using testsupport::writeFile;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

const QByteArray kBlock = testsupport::PieceHome::frontMatter;

const QByteArray kSample = "# Spring notes\n\n"
                           "The first warm morning came late this year, and the garden woke all at once.\n\n"
                           "## What came up\n\n"
                           "- Crocuses under the **old** apple tree\n"
                           "  - purple ones first, then *white*\n"
                           "- Two rows of garlic\n"
                           "1. Sow the peas\n\n"
                           "> The best time to plant a tree was twenty years ago.\n\n"
                           "---\n\n"
                           "### Notes to self\n\n"
                           "Keep the `seed-log.md` file up to date, and read [the almanac](https://example.com).\n\n"
                           "```\nsow --rows 2 --depth 3cm\n```\n\n"
                           "#### Later\n\nMulch after the last frost.\n";

class PostEditorViewTest : public ::testing::Test, protected testsupport::PieceHome {
protected:
    std::unique_ptr<EditorSession> open(const QString &id, std::chrono::milliseconds debounce = 10s)
    {
        return PieceHome::open(id, debounce);
    }
    static void show(QWidget &view, QSize size = QSize(900, 640))
    {
        view.resize(size);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        testsupport::drainPosted();
    }
    static void type(PostEditorView &view, const QString &text)
    {
        QTest::keyClicks(view.proseTextView()->textView(), text);
    }
    static void caretAtEnd(PostEditorView &view)
    {
        QTextCursor cursor = view.proseTextView()->textView()->textCursor();
        cursor.movePosition(QTextCursor::End);
        view.proseTextView()->textView()->setTextCursor(cursor);
    }
    // Shortcuts go to the active window: a closed dialog or another window
    // may have taken that away.
    static void saveKey(PostEditorView &view)
    {
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        view.proseTextView()->textView()->setFocus();
        QTest::keyClick(view.proseTextView()->textView(), Qt::Key_S, Qt::ControlModifier);
    }
    // An outside edit the watcher reports.
    void changeOutside(EditorSession &session, const QString &id, const QByteArray &body)
    {
        writeFile(postPath(id), kBlock + body);
        session.diskDidChange(*PostStore::readText(id, home));
    }

    // A piece "Mine." with "Typed" added in its editor, changed outside to
    // "Theirs.": the alert is up.
    struct Conflict {
        std::unique_ptr<EditorSession> session;
        std::unique_ptr<PostEditorView> view;
    };
    Conflict conflictOn(const QString &id, std::chrono::milliseconds debounce = 10s)
    {
        piece(id, "Mine.\n");
        Conflict c{open(id, debounce), nullptr};
        c.view = std::make_unique<PostEditorView>(PostEditorView::Inputs{.session = c.session.get()});
        show(*c.view);
        caretAtEnd(*c.view);
        type(*c.view, u"Typed"_s);
        changeOutside(*c.session, id, "Theirs.\n");
        EXPECT_TRUE(spinUntil([&] { return c.view->conflictAlert() && c.view->conflictAlert()->isVisible(); }));
        return c;
    }
};

TEST_F(PostEditorViewTest, TheHeaderNamesTheTextAndItsSaveState)
{
    piece(u"spring"_s, kSample);
    auto session = open(u"spring"_s);
    int published = 0;
    PostEditorView view({.session = session.get(), .publish = [&] { ++published; }});
    show(view, QSize(900, 1150));
    // The text from its first line, below the typewriter room above it.
    QTextEdit *text = view.proseTextView()->textView();
    const QTextBlock first = text->document()->firstBlock();
    text->verticalScrollBar()->setValue(int(view.proseTextView()->documentLayout()->blockBoundingRect(first).top())
                                        - 24);
    testsupport::saveScreenshot(view, u"post-editor-styled-piece"_s, QSize(900, 1150));
    EXPECT_EQ(view.locationLabelWidget()->toolTip(), QDir(home).dirName() + u" / projects / Essays / spring"_s);
    ASSERT_NE(view.publishButton(), nullptr);
    EXPECT_EQ(view.publishButton()->text(), u"Publish"_s);
    EXPECT_EQ(view.publishButton()->toolTip(), u"Send to Micro.blog — draft first, then publish"_s);
    QTest::mouseClick(view.publishButton(), Qt::LeftButton);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(view.draftHint(), nullptr);
    EXPECT_EQ(view.saveStateDot()->look().label, u"Saved"_s);
    EXPECT_EQ(view.saveStateDot()->accessibleName(), u"Save state: Saved"_s);
    // The save state is set in the system's face, never the text's serif.
    EXPECT_EQ(view.saveStateDot()->font().family(), QApplication::font().family());
    EXPECT_NE(view.saveStateDot()->font().family(), ui::chrome::Typeface::serif());
    EXPECT_EQ(view.saveStateDot()->font().pixelSize(), 12);

    const QRect dotPlace = view.saveStateDot()->geometry();
    const QRect publishPlace = view.publishButton()->geometry();
    caretAtEnd(view);
    type(view, u"Done."_s);
    EXPECT_EQ(view.saveStateDot()->look().label, u"Changed"_s);
    // The flip moves nothing in the header.
    QApplication::processEvents();
    EXPECT_EQ(view.saveStateDot()->geometry(), dotPlace);
    EXPECT_EQ(view.publishButton()->geometry(), publishPlace);

    // An outside file: its name, no Publish, no image folder.
    const QString outside = writeFile(dir.path() + "/elsewhere/notes.md", "Notes\n");
    EditorSession outsideSession(SessionTarget::externalFile(outside), 10s);
    PostEditorView outsideView({.session = &outsideSession});
    EXPECT_EQ(outsideView.locationLabelWidget()->toolTip(), u"notes.md"_s);
    EXPECT_EQ(outsideView.publishButton(), nullptr);
    EXPECT_FALSE(outsideView.proseTextView()->textView()->ingestFolder);
    ASSERT_TRUE(view.proseTextView()->textView()->ingestFolder);
    EXPECT_EQ(view.proseTextView()->textView()->ingestFolder(),
              library::PieceFolder::at(home + "/projects/Essays/spring"));
    EXPECT_TRUE(PostEditorView::conflictMessage(outsideSession).startsWith(u"notes.md changed outside Pennora. "_s));
}

// Another program wrote into the file the save had just put in place: the
// question names the copy its words are kept in.
TEST(PostEditorViewConflictMessage, NamesTheCopyKeptBesideTheFile)
{
    QTemporaryDir dir;
    const QString file = writeFile(dir.path() + "/notes.md", "Notes\n");
    EditorSession session(SessionTarget::externalFile(file), 1ms);
    {
        testsupport::SaveIntoOurFileWhileItHadTheName outside(
            file, "First\n", "Second\n", testsupport::SaveIntoOurFileWhileItHadTheName::Then::close, false);
        session.textDidChange(u"Notes, typed on.\n"_s);
        ASSERT_TRUE(testsupport::spinUntil([&] { return !session.autosavePending(); }));
    }
    ASSERT_TRUE(session.conflictAlert());
    ASSERT_FALSE(session.keptCopy().isEmpty());
    const QString message = PostEditorView::conflictMessage(session);
    EXPECT_TRUE(message.startsWith(u"notes.md changed outside Pennora."_s)) << message.toStdString();
    EXPECT_TRUE(message.contains(QFileInfo(session.keptCopy()).fileName())) << message.toStdString();
}

TEST(SaveStateDotLooks, EachStateAndTheConflict)
{
    using Look = SaveStateDot::Look;
    const QColor grey(107, 105, 100);
    const QColor brick(201, 100, 66);
    EXPECT_EQ(SaveStateDot::lookOf(SaveState::saved, false), (Look{u"Saved"_s, grey}));
    EXPECT_EQ(SaveStateDot::lookOf(SaveState::changed, false), (Look{u"Changed"_s, grey}));
    EXPECT_EQ(SaveStateDot::lookOf(SaveState::failed, false), (Look{u"Save failed"_s, brick}));
    EXPECT_EQ(SaveStateDot::lookOf(SaveState::changed, true), (Look{u"Changed on disk"_s, brick}));
}

TEST_F(PostEditorViewTest, ASaveStateFlipPaintsTheDotAloneOverWhatIsBehindIt)
{
    piece(u"d"_s, "# D\n\nBody.\n");
    auto session = open(u"d"_s);
    PostEditorView view({.session = session.get()});
    show(view);
    caretAtEnd(view);
    SaveStateDot *dot = view.saveStateDot();
    ASSERT_TRUE(dot && dot->isVisible());
    // Typing flips the state on keys that return to the saved text: the
    // widgets behind the dot are not painted for it.
    testsupport::PaintCounter behind, ofDot;
    view.installEventFilter(&behind);
    dot->installEventFilter(&ofDot);
    type(view, u"x"_s);
    ASSERT_EQ(dot->look().label, u"Changed"_s);
    ASSERT_TRUE(spinUntil([&] { return ofDot.count > 0; }));
    QTest::keyClick(view.proseTextView()->textView(), Qt::Key_Backspace);
    ASSERT_EQ(dot->look().label, u"Saved"_s);
    ASSERT_TRUE(spinUntil([&] { return ofDot.count > 1; }));
    EXPECT_EQ(behind.count, 0);

    // What it paints behind itself is what shows there without it.
    const QRect at(dot->mapTo(&view, QPoint()), dot->size());
    const QImage own = view.grab(at).toImage();
    dot->setBackdrop(QColor());
    EXPECT_FALSE(dot->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(view.grab(at).toImage(), own);
}

TEST_F(PostEditorViewTest, CtrlSSavesAtOnceAndClosingAnyWindowSaves)
{
    piece(u"s"_s, "# S\n\nBody.\n");
    auto session = open(u"s"_s);
    PostEditorView view({.session = session.get()});
    show(view);
    caretAtEnd(view);
    type(view, u"One"_s);
    EXPECT_TRUE(session->autosavePending());
    saveKey(view);
    EXPECT_EQ(readFile(postPath(u"s"_s)), kBlock + "# S\n\nBody.\nOne");
    EXPECT_FALSE(session->autosavePending());
    EXPECT_EQ(view.saveStateDot()->look().label, u"Saved"_s);

    // Another window of the application closing saves the open text.
    type(view, u" two"_s);
    QWidget other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.close();
    EXPECT_EQ(readFile(postPath(u"s"_s)), kBlock + "# S\n\nBody.\nOne two");

    // A tooltip or menu popping down is no window closing.
    type(view, u" three"_s);
    QWidget popup(nullptr, Qt::Popup);
    popup.show();
    popup.close();
    EXPECT_EQ(readFile(postPath(u"s"_s)), kBlock + "# S\n\nBody.\nOne two");
}

TEST_F(PostEditorViewTest, ReloadTakesTheDiskText)
{
    auto [session, view] = conflictOn(u"r"_s);
    EXPECT_EQ(view->conflictAlert()->windowTitle(), u"File on Disk changed"_s);
    EXPECT_EQ(view->saveStateDot()->look().label, u"Changed on disk"_s);
    testsupport::saveScreenshot(*view->conflictAlert(), u"post-editor-conflict-alert"_s);
    testsupport::saveScreenshot(*view, u"post-editor-conflict"_s, QSize(900, 400));

    QTest::mouseClick(view->conflictAlert()->reloadButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !view->conflictAlert(); }));
    EXPECT_FALSE(session->conflictAlert());
    EXPECT_EQ(view->proseTextView()->textView()->rawText(), u"Theirs.\n"_s);
    EXPECT_EQ(session->saveState(), SaveState::saved);
    EXPECT_EQ(session->text(), u"Theirs.\n"_s);
    EXPECT_EQ(view->saveStateDot()->look().label, u"Saved"_s);
    EXPECT_EQ(readFile(postPath(u"r"_s)), kBlock + "Theirs.\n");
}

TEST_F(PostEditorViewTest, KeepLocalWritesTheEditorsTextOnTheNextSave)
{
    auto [session, view] = conflictOn(u"k"_s);
    QTest::mouseClick(view->conflictAlert()->keepLocalButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !view->conflictAlert(); }));
    EXPECT_FALSE(session->conflictAlert());
    EXPECT_EQ(view->proseTextView()->textView()->rawText(), u"Mine.\nTyped"_s);
    EXPECT_EQ(readFile(postPath(u"k"_s)), kBlock + "Theirs.\n");
    saveKey(*view);
    EXPECT_EQ(readFile(postPath(u"k"_s)), kBlock + "Mine.\nTyped");
}

TEST_F(PostEditorViewTest, EscapeLeavesTheConflictStandingAndTheDotAsksAgain)
{
    auto [session, view] = conflictOn(u"e"_s, 20ms);
    QTest::keyClick(view->conflictAlert(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !view->conflictAlert(); }));

    // Nothing resolved and nothing written: not by typing and its autosave,
    // not by Ctrl+S, not by a window closing.
    EXPECT_TRUE(session->conflictAlert());
    EXPECT_EQ(view->saveStateDot()->look().label, u"Changed on disk"_s);
    type(*view, u" more"_s);
    ASSERT_TRUE(spinUntil([&] { return !session->autosavePending(); }));
    QWidget other;
    other.show();
    other.close();
    EXPECT_EQ(readFile(postPath(u"e"_s)), kBlock + "Theirs.\n");
    EXPECT_EQ(view->proseTextView()->textView()->rawText(), u"Mine.\nTyped more"_s);

    // Ctrl+S and the dot both ask again.
    saveKey(*view);
    ASSERT_TRUE(spinUntil([&] { return view->conflictAlert() != nullptr; }));
    QTest::keyClick(view->conflictAlert(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !view->conflictAlert(); }));
    EXPECT_EQ(readFile(postPath(u"e"_s)), kBlock + "Theirs.\n");
    QTest::mouseClick(view->saveStateDot(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return view->conflictAlert() != nullptr; }));
    QTest::mouseClick(view->conflictAlert()->keepLocalButton(), Qt::LeftButton);
    saveKey(*view);
    EXPECT_EQ(readFile(postPath(u"e"_s)), kBlock + "Mine.\nTyped more");
}

// The question stands beside the text: it holds no key and no default, the
// writer's words go on into the text, and only Reload moves the caret (with
// the writer's words into the disk's text); Keep Local and closing it leave
// the caret, the selection and the scroll where they are.
TEST_F(PostEditorViewTest, OnlyReloadMovesTheCaret)
{
    enum class Answer { keepLocal, dismiss, reload };
    for (const Answer answer : {Answer::keepLocal, Answer::dismiss, Answer::reload}) {
        SCOPED_TRACE(int(answer));
        const QString id = u"answer"_s + QString::number(int(answer));
        piece(id, kSample + kSample);
        auto session = open(id);
        PostEditorView view({.session = session.get()});
        show(view, QSize(900, 400));
        ProseListTextView *text = view.proseTextView()->textView();
        // Saved with the caret after a word at the second heading.
        const qsizetype saved = text->rawText().indexOf(u"## What"_s) + 1;
        QTextCursor cursor = text->textCursor();
        cursor.setPosition(int(saved));
        text->setTextCursor(cursor);
        type(view, u"#"_s);
        saveKey(view);
        ASSERT_EQ(session->saveState(), SaveState::saved);
        // Then more typed further down, a word selected and the page scrolled.
        caretAtEnd(view);
        type(view, u"Typed"_s);
        const qsizetype at = text->rawText().indexOf(u"last frost"_s, text->rawText().size() / 2);
        cursor.setPosition(int(at));
        cursor.setPosition(int(at + 4), QTextCursor::KeepAnchor);
        text->setTextCursor(cursor);
        // The page at rest first: the glide to the caret would move it on.
        ASSERT_TRUE(spinUntil([&] {
            QPropertyAnimation *glide = view.proseTextView()->centringGlide();
            return !glide || glide->state() != QAbstractAnimation::Running;
        }));
        text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum() / 2);
        testsupport::drainPosted();
        const int scroll = text->verticalScrollBar()->value();

        const QByteArray theirs = QByteArray(kSample + kSample).replace("warm", "cold");
        changeOutside(*session, id, theirs);
        ASSERT_TRUE(spinUntil([&] { return view.conflictAlert() && view.conflictAlert()->isVisible(); }));
        // Nothing of it took the keyboard, nothing in it answers a key.
        EXPECT_EQ(QApplication::focusWidget(), text);
        EXPECT_FALSE(view.conflictAlert()->isAncestorOf(QApplication::focusWidget()));
        EXPECT_FALSE(view.conflictAlert()->reloadButton()->isDefault());
        EXPECT_FALSE(view.conflictAlert()->keepLocalButton()->isDefault());
        EXPECT_EQ(text->textCursor().selectedText(), u"last"_s);
        // It stands clear of the caret, wherever the page puts that.
        const auto clearOfCaret = [&] {
            const QRect caret = text->cursorRect().translated(text->viewport()->mapTo(&view, QPoint(0, 0)));
            return !view.conflictAlert()->geometry().intersects(caret);
        };
        EXPECT_TRUE(clearOfCaret());
        const int caretY = text->cursorRect().center().y();
        text->verticalScrollBar()->setValue(scroll + caretY - text->viewport()->height() + 20);
        EXPECT_TRUE(clearOfCaret());
        text->verticalScrollBar()->setValue(scroll + caretY - 20);
        EXPECT_TRUE(clearOfCaret());
        text->verticalScrollBar()->setValue(scroll);

        switch (answer) {
        case Answer::keepLocal: QTest::mouseClick(view.conflictAlert()->keepLocalButton(), Qt::LeftButton); break;
        case Answer::dismiss: QTest::keyClick(view.conflictAlert(), Qt::Key_Escape); break;
        case Answer::reload: QTest::mouseClick(view.conflictAlert()->reloadButton(), Qt::LeftButton); break;
        }
        ASSERT_TRUE(spinUntil([&] { return !view.conflictAlert(); }));
        testsupport::drainPosted();
        EXPECT_EQ(session->conflictAlert(), answer == Answer::dismiss);
        EXPECT_TRUE(spinUntil([&] { return QApplication::focusWidget() == text; }));
        if (answer == Answer::reload) {
            EXPECT_EQ(text->rawText(), QString::fromUtf8(theirs));
            // Their text differs from the writer's in several places, the
            // typed "#" before the selection and "Typed" after it: the
            // selection stays on its word.
            EXPECT_EQ(text->textCursor().selectionStart(), at - 1);
            EXPECT_EQ(text->textCursor().selectedText(), u"last"_s);
            EXPECT_EQ(session->cursor().selectionLocation, at - 1);
            EXPECT_EQ(session->cursor().selectionLength, 4);
        } else {
            EXPECT_TRUE(text->rawText().endsWith(u"Typed"_s));
            EXPECT_EQ(text->textCursor().selectionStart(), at);
            EXPECT_EQ(text->textCursor().selectedText(), u"last"_s);
            EXPECT_EQ(text->verticalScrollBar()->value(), scroll);
        }
    }
}

TEST_F(PostEditorViewTest, ACtrlSOverAnUnnoticedOutsideChangeAsksFirst)
{
    piece(u"u"_s, "# U\n\nMine.\n");
    auto session = open(u"u"_s);
    PostEditorView view({.session = session.get()});
    show(view);
    caretAtEnd(view);
    type(view, u"Typed"_s);
    writeFile(postPath(u"u"_s), kBlock + "# U\n\nTheirs.\n");
    saveKey(view);
    EXPECT_TRUE(session->conflictAlert());
    ASSERT_TRUE(spinUntil([&] { return view.conflictAlert() != nullptr; }));
    EXPECT_EQ(readFile(postPath(u"u"_s)), kBlock + "# U\n\nTheirs.\n");
}

class PostEditorDraftTest : public PostEditorViewTest {
protected:
    void SetUp() override
    {
        PostEditorViewTest::SetUp();
        model.library().startWatching(home);
        QCoro::waitFor(model.rescan());
    }
    void TearDown() override { model.library().settleBackgroundWork(); }
    model::PostsModel model;
};

TEST_F(PostEditorDraftTest, ADraftShowsTheSaveHintAndCtrlSMakesItAPiece)
{
    model.piece().newPostDraft();
    ASSERT_TRUE(model.piece().draft());
    QStringList words;
    PostEditorView view({.draftText = model.piece().draft()->text,
                         .draftEdited = [&](const QString &text) { model.piece().setDraftText(text); },
                         .draftSave = [&] { model.piece().saveDraft(); },
                         .onTextChange = [&](const std::function<const QString &()> &text) { words << text(); }});
    show(view);
    EXPECT_EQ(view.locationLabelWidget()->toolTip(), u"unsaved draft — no folder until first save"_s);
    EXPECT_EQ(view.draftHint()->text(), u"Ctrl+S saves"_s);
    EXPECT_EQ(view.saveStateDot(), nullptr);
    EXPECT_EQ(view.publishButton(), nullptr);
    EXPECT_EQ(view.proseTextView()->textView()->rawText(), u"# Untitled\n\n"_s);

    caretAtEnd(view);
    type(view, u"Fresh start."_s);
    EXPECT_EQ(model.piece().draft()->text, u"# Untitled\n\nFresh start."_s);
    EXPECT_EQ(view.draftMirror(), u"# Untitled\n\nFresh start."_s);
    EXPECT_EQ(words.last(), u"# Untitled\n\nFresh start."_s);
    // Once the caret line has glided back to the middle.
    QTest::qWait(300);
    testsupport::saveScreenshot(view, u"post-editor-draft"_s, QSize(900, 360));

    // In focus mode the header goes and the notice says the draft is unsaved.
    view.setFocused(true);
    EXPECT_FALSE(view.header()->isVisible());
    EXPECT_TRUE(view.focusNotice()->isVisible());
    view.noticeMotion()->setCurrentTime(view.noticeMotion()->duration());
    testsupport::saveScreenshot(view, u"post-editor-draft-focus"_s, QSize(900, 360));
    view.setFocused(false);

    saveKey(view);
    EXPECT_FALSE(model.piece().draft());
    ASSERT_NE(model.piece().session(), nullptr);
    EXPECT_EQ(model.piece().session()->text(), u"# Untitled\n\nFresh start."_s);
    EXPECT_TRUE(QFileInfo::exists(model.piece().session()->folderPath() + "/post.md"));
}

TEST_F(PostEditorViewTest, FocusModeShowsAFailedSaveOverTheText)
{
    piece(u"f"_s, "# F\n\nBody.\n");
    auto session = open(u"f"_s);
    PostEditorView view({.session = session.get()});
    show(view);
    view.setFocused(true);
    EXPECT_FALSE(view.header()->isVisible());
    EXPECT_FALSE(view.focusNotice()->isVisible());
    // The piece folder becomes a symbolic link to where it went, out of the
    // Home, which no write goes through.
    caretAtEnd(view);
    type(view, u"x"_s);
    const QString folder = home + "/projects/Essays/f";
    const QString moved = QFileInfo(home).path() + "/f-moved";
    ASSERT_TRUE(QDir().rename(folder, moved));
    ASSERT_TRUE(QFile::link(moved, folder));
    saveKey(view);
    EXPECT_EQ(session->saveState(), SaveState::failed);
    EXPECT_TRUE(view.focusNotice()->isVisible());
}

// The focus-mode notice moves in from above the top edge with a fade, in the
// platform's default motion, over a text that takes every key meanwhile; it
// goes out the same way saying what it said, and a change caught halfway
// turns back from where it is. Only the notice itself fades: nothing between
// the text view and the screen carries an effect.
TEST_F(PostEditorViewTest, TheFocusNoticeMovesInFromTheTopWithAFadeAndTurnsBackFromWhereItIs)
{
    const QString start = u"# Draft\n\nFirst line."_s;
    PostEditorView view({.draftText = start});
    show(view, QSize(900, 360));
    view.setFocused(true);
    QWidget *notice = view.focusNotice();
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(view.noticeMotion(), nullptr);

    caretAtEnd(view);
    type(view, u" A"_s);
    auto *in = qobject_cast<QPropertyAnimation *>(view.noticeMotion());
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->duration(), 350);
    EXPECT_EQ(in->easingCurve(), ui::chrome::Motion::easeInOutCurve());
    EXPECT_EQ(in->endValue().toDouble(), 1);
    const int top = PostEditorView::noticeTop;
    struct Frame {
        const char *name;
        int ms;
    };
    for (const Frame &frame : {Frame{"start", 0}, Frame{"middle", 175}, Frame{"end", 350}}) {
        SCOPED_TRACE(frame.name);
        in->setCurrentTime(frame.ms);
        const qreal presence = ui::chrome::Motion::easeInOutCurve().valueForProgress(frame.ms / 350.0);
        EXPECT_DOUBLE_EQ(view.noticePresence(), presence);
        EXPECT_EQ(notice->pos(), QPoint((900 - notice->width()) / 2,
                                        top - int(std::lround((1 - presence) * (top + notice->height())))));
        EXPECT_DOUBLE_EQ(ui::chrome::Motion::fadeOf(notice), presence);
        for (QWidget *w = view.proseTextView()->textView(); w; w = w->parentWidget())
            EXPECT_EQ(w->graphicsEffect(), nullptr) << w->metaObject()->className();
        // Grabbed without turning the event loop, which would move the
        // entrance on by the time that passed meanwhile.
        testsupport::saveScreenshot(view.grab().toImage(), u"post-editor-notice-entrance-%1"_s.arg(frame.name));
        if (frame.ms == 175) {
            // Keys go into the text at once; the entrance goes on as it was.
            type(view, u"B"_s);
            EXPECT_EQ(view.draftMirror(), start + u" AB"_s);
            EXPECT_EQ(view.noticeMotion(), in);
            EXPECT_EQ(in->currentTime(), 175);
        }
    }
    EXPECT_EQ(view.noticeMotion(), nullptr);
    EXPECT_EQ(notice->graphicsEffect(), nullptr);
    auto *hint = notice->findChild<QLabel *>();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), u"Ctrl+S saves"_s);

    // Out of focus mode: it goes up saying what it said, and clicks go
    // through it to the text.
    view.setFocused(false);
    QAbstractAnimation *out = view.noticeMotion();
    ASSERT_NE(out, nullptr);
    out->setCurrentTime(175);
    const qreal midway = view.noticePresence();
    EXPECT_GT(midway, 0.2);
    EXPECT_LT(midway, 0.8);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(notice->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Back into focus mode halfway: on from where it is, never from the top.
    view.setFocused(true);
    EXPECT_EQ(view.noticePresence(), midway);
    EXPECT_FALSE(notice->testAttribute(Qt::WA_TransparentForMouseEvents));
    view.noticeMotion()->setCurrentTime(1);
    EXPECT_GE(view.noticePresence(), midway);
    view.noticeMotion()->setCurrentTime(350);
    EXPECT_EQ(notice->y(), top);

    // Out to the end, it leaves the screen; off screen it moves no more.
    view.setFocused(false);
    view.noticeMotion()->setCurrentTime(350);
    EXPECT_FALSE(notice->isVisible());
    view.hide();
    view.setFocused(true);
    EXPECT_EQ(view.noticeMotion(), nullptr);
    EXPECT_EQ(view.noticePresence(), 1);
}

} // namespace

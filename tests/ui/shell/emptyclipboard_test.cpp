// Ctrl+V on a real X display whose clipboard has no owner (the program that
// copied has quit, or the desktop session has only begun): every text field
// the writer types in takes nothing, the application goes on, and the words
// typed before and after are in post.md.

#include "engine/enginegatemodel.h"
#include "ui/mentor/mentorpaneview.h"
#include "ui/mentor/newpostfromsessionsheet.h"
#include "ui/mentor/sessionspaneview.h"
#include "ui/mentor/sessiontranscriptview.h"

#include "caretpaths.h"
#include "faketransport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace {

using foundation::JSONValue;
using testsupport::spinUntil;
using ui::shell::WorkspaceView;
using namespace Qt::StringLiterals;

class EmptyClipboard : public testsupport::CaretPaths {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "no X server (bash scripts/deps.sh test installs Xvfb)";
        // Nobody has copied on this display.
        const QMimeData *offered = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(offered && offered->formats().isEmpty());
        // The mentor's engines in memory.
        gate.mentor().chatEngine().host().recordedVersionProvider = [] { return std::optional<QString>(); };
        gate.mentor().chatEngine().host().makeTransport = [this](const QString &profile) {
            testsupport::FakeTransport::Script script;
            script.answers.insert("session/new", JSONValue::parse(R"({"sessionId":"5e6f7a8b-new"})").value());
            made.push_back(std::make_shared<testsupport::FakeTransport>(profile, script));
            return made.back();
        };
        CaretPaths::SetUp();
    }
    void TearDown() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            return;
        CaretPaths::TearDown();
        gate.mentor().chatEngine().shutdown();
        testsupport::drainPosted();
    }
    WorkspaceView &workspace() const { return *window->findChild<WorkspaceView *>(); }
    // Ctrl+V and Shift+Insert, as the writer pastes.
    static void pasteNothing()
    {
        press(Qt::Key_V, Qt::ControlModifier);
        press(Qt::Key_Insert, Qt::ShiftModifier);
        testsupport::drainPosted();
    }

    std::vector<std::shared_ptr<testsupport::FakeTransport>> made;
};

TEST_F(EmptyClipboard, APasteInTheProseEditorTakesNothing)
{
    const Post made = piece(u"# Walk\n\nOne two.\n"_s);
    open(made);
    toEndOfLastLine();
    type(" S1");
    pasteNothing();
    type(" S2");
    EXPECT_EQ(savedBody(), "# Walk\n\nOne two. S1 S2\n");
}

TEST_F(EmptyClipboard, APasteInAnOutlineRowTakesNothing)
{
    openOutlineAtEndOf(u"- Walk\n  - the pier\n  - gulls"_s, u"the pier"_s);
    type(" S1");
    pasteNothing();
    type(" S2");
    EXPECT_EQ(savedBody(), "- Walk\n  - the pier S1 S2\n  - gulls");
}

// The words typed in the piece stay while the writer asks the mentor.
TEST_F(EmptyClipboard, APasteInTheMentorsComposerTakesNothing)
{
    window->resize(1400, 860);
    const Post made = piece(u"# Walk\n\nOne two.\n"_s);
    open(made);
    toEndOfLastLine();
    type(" S1");
    gate.mentor().chatEngine().setBinaryPath(u"hermes"_s);
    QCoro::waitFor(gate.startChatEngine());
    auto *mentor = qobject_cast<ui::mentor::MentorPaneView *>(pane()->mentorPlace());
    ASSERT_NE(mentor, nullptr);
    // A session on the piece, as the column offers.
    ASSERT_TRUE(spinUntil([&] { return mentor->newSessionButton()->isVisible(); }));
    mentor->newSessionButton()->click();
    ASSERT_TRUE(spinUntil([&] { return mentor->transcript()->composerField()->isVisible(); })) << int(mentor->body());
    QPlainTextEdit *composer = mentor->transcript()->composerField();
    QTest::mouseClick(composer->viewport(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == composer; }));
    type("Does it hold");
    pasteNothing();
    type("?");
    EXPECT_EQ(composer->toPlainText(), "Does it hold?");
    // The piece's autosave goes on.
    EXPECT_TRUE(spinUntil(
        [&] { return library::PostStore::readTextIn(session()->folderPath()) == u"# Walk\n\nOne two. S1\n"_s; }));
}

// The draft typed into the sheet is the new piece.
TEST_F(EmptyClipboard, APasteInTheNewPostFromSessionEditorTakesNothing)
{
    workspace().select(WorkspaceView::Pane::sessions);
    auto *sessions = qobject_cast<ui::mentor::SessionsPaneView *>(workspace().paneContent());
    ASSERT_NE(sessions, nullptr);
    sessions->openNewPostSheet();
    const QPointer<ui::mentor::NewPostFromSessionSheet> sheet = sessions->newPostSheet();
    ASSERT_TRUE(sheet);
    sheet->setDraft(QString());
    QTest::mouseClick(sheet->editor()->viewport(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == sheet->editor(); }));
    type("# Tide\n\nS1");
    pasteNothing();
    type(" S2");
    sheet->createButton()->click();
    ASSERT_TRUE(spinUntil([&] { return sheet.isNull() && session(); }));
    EXPECT_EQ(library::PostStore::readTextIn(session()->folderPath()), "# Tide\n\nS1 S2");
}

// A one-line field reads the clipboard another way, which never failed: a
// line field over the window, as a check.
TEST_F(EmptyClipboard, APasteInALineFieldTakesNothing)
{
    // Once the window has given the keyboard to an open piece.
    open(piece(u"# Walk\n\nOne two.\n"_s));
    QLineEdit field(window.get());
    field.setGeometry(20, 20, 300, 30);
    field.show();
    field.setFocus();
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == &field; }));
    type("pier");
    pasteNothing();
    type("s");
    EXPECT_EQ(field.text(), "piers");
}

} // namespace

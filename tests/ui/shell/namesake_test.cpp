// The main window over a Home where the writer has projects/B/essay open and
// is typing when projects/A/essay arrives from outside (a copied project, a
// sync client): the list shows A's, unmarked, and says which folder it leaves
// out; the writer's rename, trash, Pass and Publish reach B's folder, never
// A's.

#include "app/state/appgatestate.h"
#include "library/homelocation.h"
#include "library/poststore.h"
#include "model/postsmodel.h"
#include "publish/senddraft.h"
#include "review/fixcardstore.h"
#include "ui/editor/posteditorview.h"
#include "ui/editor/proselisttextview.h"
#include "ui/editor/prosetextview.h"
#include "ui/library/librarycolumnmodel.h"
#include "ui/library/postslibrarycolumn.h"
#include "ui/library/postspaneview.h"
#include "ui/library/renamepostsheet.h"
#include "ui/mentor/mentorpaneview.h"
#include "ui/mentor/passbarview.h"
#include "ui/publish/micropubpublishsheet.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/workspaceview.h"

#include "fakeblogservice.h"
#include "faketransport.h"
#include "gatehome.h"
#include "memorysecretstore.h"
#include "screenshot.h"
#include "testutil.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using foundation::JSONValue;
using library::Post;
using testsupport::drainPosted;
using testsupport::FakeTransport;
using testsupport::pieceFolders;
using testsupport::readFile;
using testsupport::readText;
using testsupport::spinUntil;
using ui::shell::WorkspaceView;

const QByteArray front = "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n";
const QByteArray aFile = front + "# A's essay\n\nA's words, copied in from elsewhere.\n";

class NamesakeWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::writeFile(b + "/post.md", front + "# B's essay\n\nThe boats came in before the light did.");
        testsupport::settleHomeFromSettings(gate, dir.filePath("settings.ini"), home);
        engine::EngineHost &host = gate.mentor().chatEngine().host();
        host.recordedVersionProvider = [] { return std::optional<QString>(); };
        host.makeTransport = [this](const QString &profile) {
            FakeTransport::Script script;
            script.answers.insert("session/new", JSONValue::parse(R"({"sessionId":"chat-1"})").value());
            made.push_back(std::make_shared<FakeTransport>(profile, script));
            return made.back();
        };
        window.resize(1400, 860);
        window.show();
        ASSERT_TRUE(spinUntil([&] { return column() && listed(b).has_value(); }));

        // The writer clicks B's row and types on.
        const int row = column()->groupedModel()->rowOfPlace("projects/B/essay");
        ASSERT_GE(row, 0);
        const QRect rect = column()->groupedView()->visualRect(column()->groupedModel()->index(row));
        QTest::mouseClick(column()->groupedView()->viewport(), Qt::LeftButton, {}, rect.center());
        ASSERT_TRUE(spinUntil([&] { return textView() && QApplication::focusWidget() == textView(); }));
        bRow = *listed(b);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
        type(" Nobody on the quay said much.");
    }
    void TearDown() override
    {
        gate.posts().library().settleBackgroundWork();
        gate.mentor().chatEngine().shutdown();
        if (auto *manager = QCoreApplication::instance()->findChild<QNetworkAccessManager *>())
            manager->clearConnectionCache();
        drainPosted();
    }

    WorkspaceView &workspace() const { return *window.findChild<WorkspaceView *>(); }
    ui::library::PostsPaneView *postsPane() const
    {
        return qobject_cast<ui::library::PostsPaneView *>(workspace().builtPane(WorkspaceView::Pane::posts));
    }
    ui::library::PostsLibraryColumn *column() const { return window.findChild<ui::library::PostsLibraryColumn *>(); }
    ui::editor::PostEditorView *editorView() const
    {
        ui::library::PostsPaneView *pane = postsPane();
        return pane ? qobject_cast<ui::editor::PostEditorView *>(pane->editor()) : nullptr;
    }
    QWidget *textView() const
    {
        ui::editor::PostEditorView *editor = editorView();
        return editor ? editor->proseTextView()->textView() : nullptr;
    }
    std::optional<Post> listed(const QString &folder) const { return gate.posts().library().postAt(folder); }
    // Keys go where the keyboard is, as the writer's do; after a sheet the
    // writer puts the caret back at the end of the text.
    void type(const QString &text) const
    {
        if (QApplication::focusWidget() != textView()) {
            ASSERT_TRUE(spinUntil([&] { return textView() && textView()->isVisible(); }));
            textView()->setFocus();
            QTest::keyClick(textView(), Qt::Key_End, Qt::ControlModifier);
        }
        QTest::keyClicks(textView(), text);
    }
    // The row the list marks as the open piece, if any.
    std::optional<Post> markedRow() const
    {
        const ui::library::LibraryColumnModel &rows = *column()->groupedModel();
        for (int row = 0; row < rows.rowCount(); ++row) {
            if (rows.index(row).data(ui::library::LibraryColumnModel::SelectedRole).toBool())
                return rows.item(row).post;
        }
        return std::nullopt;
    }
    QAction *menuAction(QMenu *menu, const QString &title) const
    {
        for (QAction *action : menu->actions()) {
            if (action->text() == title)
                return action;
        }
        ADD_FAILURE() << "no item " << title.toStdString();
        return nullptr;
    }

    // A arrives from outside; the list shows it in B's place, and B stays
    // open with every typed word.
    void aArrives()
    {
        // B's words saved first: a save that goes through clears the library's
        // error line, the report of A's arrival with it.
        ASSERT_TRUE(spinUntil([&] {
            const model::EditorSession *session = gate.posts().piece().session();
            return session && session->saveState() == model::SaveState::saved
                   && session->lastFlushedText() == session->text()
                   && readText(b + "/post.md").contains("Nobody on the quay said much.");
        }));
        testsupport::writeFile(a + "/post.md", aFile);
        ASSERT_TRUE(spinUntil([&] { return listed(a).has_value() && !listed(b).has_value(); }, 10000));
        ASSERT_NE(gate.posts().piece().session(), nullptr);
        EXPECT_EQ(gate.posts().piece().session()->folderPath(), b);
        EXPECT_EQ(markedRow(), std::nullopt) << "A's row is not the open piece";
        EXPECT_EQ(gate.mentorStart().openTitle(), "B's essay");
        ASSERT_TRUE(spinUntil([&] { return postsPane()->errorLine()->isVisible(); }));
        EXPECT_EQ(postsPane()->errorLine()->text(),
                  model::PostsLibrary::hiddenDuplicatesMessage({{"projects/B/essay", "projects/A/essay"}}));
    }
    void expectAUntouched() const
    {
        EXPECT_EQ(readFile(a + "/post.md"), aFile);
        EXPECT_EQ(testsupport::entries(a), QStringList{"post.md"});
    }

    QTemporaryDir dir;
    QString home = dir.filePath("Home");
    QString a = home + "/projects/A/essay";
    QString b = home + "/projects/B/essay";
    app::AppGateState gate;
    ui::shell::MainWindow window{gate};
    std::vector<std::shared_ptr<FakeTransport>> made;
    Post bRow; // B's row as the writer clicked it
};

// The rename sheet and the row menu were opened on B's row before A
// arrived; what the writer chooses afterwards reaches B. A's own row,
// trashed, takes A away and leaves B open.
TEST_F(NamesakeWindow, RenameAndTrashReachTheRowsOwnFolder)
{
    column()->openRenameSheet(bRow);
    ui::library::RenamePostSheet *sheet = column()->renameSheet();
    ASSERT_NE(sheet, nullptr);
    QMenu host;
    QMenu *bMenu = column()->rowMenu(bRow, &host);
    aArrives();
    testsupport::saveScreenshot(*postsPane(), "namesake-a-arrives-b-open");

    sheet->titleField()->setText("Harbour Essay");
    sheet->submit();
    EXPECT_EQ(gate.posts().library().lastError(), std::nullopt);
    const QString renamed = home + "/projects/B/harbour-essay";
    ASSERT_NE(gate.posts().piece().session(), nullptr);
    EXPECT_EQ(gate.posts().piece().session()->folderPath(), renamed);
    ASSERT_TRUE(gate.posts().piece().selectedFolder());
    EXPECT_EQ(gate.posts().piece().selectedFolder()->path(), renamed);
    expectAUntouched();
    EXPECT_EQ(readText(renamed + "/post.md"), front
                                                  + "# Harbour Essay\n\nThe boats came in before the light did. "
                                                    "Nobody on the quay said much.");
    ASSERT_TRUE(spinUntil([&] { return markedRow() && markedRow()->id == "harbour-essay"; }, 10000));

    // The writer goes on typing; A's row, trashed, leaves B open.
    type(" The nets said enough.");
    gate.posts().writes().trashPiece(*listed(a));
    EXPECT_FALSE(QFileInfo::exists(a));
    ASSERT_NE(gate.posts().piece().session(), nullptr);
    EXPECT_EQ(gate.posts().piece().session()->folderPath(), renamed);
    EXPECT_TRUE(textView()->isVisible());
    type(" By noon the gulls had given up.");
    EXPECT_TRUE(gate.posts().piece().flushAll());
    EXPECT_TRUE(readText(renamed + "/post.md").endsWith("The nets said enough. By noon the gulls had given up."));

    // A arrives again, under a name of its own now; B's row menu: Move to
    // Trash takes B, its last words with it, and closes its editor.
    testsupport::writeFile(a + "/post.md", aFile);
    ASSERT_TRUE(spinUntil([&] { return listed(a).has_value(); }, 10000));
    ASSERT_TRUE(listed(renamed));
    QMenu *heldMenu = column()->rowMenu(*listed(renamed), &host);
    type(" Last words.");
    menuAction(heldMenu, "Move to Trash")->trigger();
    EXPECT_EQ(gate.posts().library().lastError(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(renamed));
    EXPECT_EQ(gate.posts().piece().session(), nullptr);
    expectAUntouched();
    EXPECT_EQ(pieceFolders(home), QStringList{"projects/A/essay"});
    // The menu opened on B's first row names a folder no longer there: it
    // moves nothing, A least of all.
    menuAction(bMenu, "Move to Trash")->trigger();
    EXPECT_TRUE(gate.posts().library().lastError().has_value());
    expectAUntouched();
}

// Pass 1 from the pass bar: the snapshot, the statistics, the lint's cards
// and the pass state are B's, and the mentor runs it under B's title.
TEST_F(NamesakeWindow, APassFromThePassBarWorksTheOpenFolder)
{
    gate.mentor().chatEngine().setBinaryPath(QStringLiteral("hermes"));
    QCoro::waitFor(gate.startChatEngine());
    aArrives();
    auto *pane = qobject_cast<ui::mentor::MentorPaneView *>(postsPane()->mentorPlace());
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(spinUntil([&] { return pane->passBar()->runButton()->isEnabled(); }));
    type(" It was, in the realm of harbours, a rich tapestry and a testament.");
    pane->passBar()->runButton()->click();
    ASSERT_TRUE(spinUntil([&] { return gate.posts().passes().runningPass().has_value(); }));
    ASSERT_TRUE(spinUntil([&] {
        return gate.mentor().chatEngine().host().oneShot()
               && made.back()->answer("session/new", JSONValue::parse(R"({"sessionId":"pass-1"})").value());
    }));
    ASSERT_TRUE(spinUntil([&] { return made.back()->waiting("session/prompt") == 1; }));
    EXPECT_EQ(gate.mentor().turns().activeEntry()->name, "Pass 1 · B's essay");
    const QString prompt =
        made.back()->requests.back().params->member("prompt")->toArray().value(0).member("text")->toString();
    EXPECT_TRUE(prompt.contains(b + "/post.md")) << prompt.toStdString();
    EXPECT_FALSE(prompt.contains(a + "/post.md"));
    ASSERT_TRUE(made.back()->answer("session/prompt", JSONValue::parse(R"({"stopReason":"end_turn"})").value()));
    ASSERT_TRUE(spinUntil([&] { return !gate.posts().passes().runningPass(); }));

    EXPECT_TRUE(readText(b + "/passes/pass-1.md").endsWith("a rich tapestry and a testament."));
    const QString file = readText(b + "/post.md");
    EXPECT_TRUE(file.contains("pass_state: Pass-1 Done")) << file.toStdString();
    EXPECT_TRUE(file.contains("stats_burstiness: "));
    EXPECT_FALSE(review::FixCardStore::cardsForPiece(b).isEmpty()) << "the lint's cards";
    expectAUntouched();
    testsupport::saveScreenshot(*postsPane(), "namesake-pass-on-b");
}

// Publish from the editor's button: B's text goes to the blog under B's
// title, and B records the draft's address.
TEST_F(NamesakeWindow, PublishSendsAndRecordsTheOpenFolder)
{
    testsupport::FakeBlogService service;
    testsupport::MemorySecretStore store;
    store.secrets.insert(
        {QString::fromUtf8(publish::Micropub::kTokenService), QString::fromUtf8(publish::Micropub::kTokenAccount)},
        "token");
    postsPane()->setPublishSheetFactory([&](QWidget *parent) -> QDialog * {
        return new ui::publish::MicropubPublishSheet(
            gate.posts(), store,
            publish::Micropub::Client({service.endpoint(), {testsupport::FakeBlogService::certificate()}, 10'000}),
            parent);
    });
    aArrives();
    QTest::mouseClick(editorView()->publishButton(), Qt::LeftButton);
    ui::publish::MicropubPublishSheet *sheet = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        sheet = qobject_cast<ui::publish::MicropubPublishSheet *>(postsPane()->publishSheet());
        return sheet && sheet->isVisible() && sheet->state().tokenStored().has_value();
    }));
    EXPECT_EQ(sheet->state().pieceTitle(), "B's essay");
    testsupport::saveScreenshot(*sheet, "namesake-publish-b");
    sheet->sendButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !sheet->state().busy() && !service.received().isEmpty(); }, 10000));
    ASSERT_EQ(service.received().size(), 1);
    const QByteArray sent = service.received().first().body;
    EXPECT_TRUE(sent.contains("The boats came in before the light did. Nobody on the quay said much."))
        << sent.toStdString();
    EXPECT_TRUE(sent.contains("B's essay"));
    EXPECT_FALSE(sent.contains("A's"));
    EXPECT_TRUE(readText(b + "/post.md").contains("micropub_url: https://"));
    expectAUntouched();
}

} // namespace

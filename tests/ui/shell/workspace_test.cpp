// The workspace over the real root state and library model: the rail, the
// panes' places, the focus panel, the library task keyed by the Home, the
// guarded Home change, drops, the settings model, and the four sheets on
// their own and as the library model raises them.

#include "app/state/appgatestate.h"
#include "editor/prose/prosedocumentlayout.h"
#include "engine/mentorsessionmodel.h"
#include "focus/writinglockstate.h"
#include "library/homelocation.h"
#include "library/poststore.h"
#include "model/postsmodel.h"
#include "profiles/settingsmodel.h"
#include "ui/chrome/elidedlabel.h"
#include "ui/editor/posteditorview.h"
#include "ui/editor/proselisttextview.h"
#include "ui/editor/prosetextview.h"
#include "ui/library/focusoverlaypanel.h"
#include "ui/library/librarysearchrow.h"
#include "ui/library/postslibrarycolumn.h"
#include "ui/library/postspaneview.h"
#include "ui/outline/outlineeditorview.h"
#include "ui/publish/micropubpublishsheet.h"
#include "ui/shell/contentview.h"
#include "ui/shell/convertsheet.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/newprojectsheet.h"
#include "ui/shell/originasksheet.h"
#include "ui/shell/outlineguardsheet.h"
#include "ui/shell/panemounts.h"
#include "ui/shell/railbutton.h"
#include "ui/shell/workspacesheet.h"
#include "ui/shell/workspaceview.h"

#include "fakehermesscenario.h"
#include "gatehome.h"
#include "pointer.h"
#include "screenshot.h"
#include "showactive.h"
#include "testutil.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QDirIterator>
#include <QEnterEvent>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

namespace {

using app::AppGateState;
using library::Post;
using ui::shell::WorkspaceView;
using Pane = WorkspaceView::Pane;
namespace PostStore = library::PostStore;
namespace Layout = ui::shell::WorkspaceLayout;
using testsupport::spinUntil;

// --- Rules --------------------------------------------------------------------------

TEST(WorkspaceRules, WidthsOfThePostsPaneAndTheFocusPanel)
{
    EXPECT_EQ(Layout::availableWidth(1000), 944);
    struct Case {
        int width;
        bool focused;
        bool locked;
        std::optional<int> panel;
    };
    const Case cases[] = {
        {1099, true, false, 57},          {1100, true, false, 289},           {1400, true, false, 289},
        {1100, true, true, std::nullopt}, {1100, false, false, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Layout::focusPanelWidth(c.width, c.focused, c.locked), c.panel) << c.width << c.focused << c.locked;
    EXPECT_FALSE(Layout::focusPanelShowsLibrary(1099));
    EXPECT_TRUE(Layout::focusPanelShowsLibrary(1100));

    using V = app::EngineStatusSurface::Visibility;
    EXPECT_TRUE(Layout::cardShown(V::failed, true, false));
    EXPECT_FALSE(Layout::cardShown(V::failed, true, true));
    EXPECT_FALSE(Layout::cardShown(V::failed, false, false));
    EXPECT_FALSE(Layout::cardShown(V::pulsing, true, false));

    EXPECT_EQ(Layout::homeNotChangedInformative(QString("“Walk” has unsaved changes — tend to it first.")),
              "“Walk” has unsaved changes — tend to it first.");
    EXPECT_EQ(Layout::homeNotChangedInformative(std::nullopt),
              "An open piece could not be saved. Tend to it, then choose the folder again.");
    EXPECT_EQ(Layout::homeNotChangedInformative(QString()),
              "An open piece could not be saved. Tend to it, then choose the folder again.");
    EXPECT_STREQ(Layout::homeNotChangedMessage, "Home not changed — a piece needs you first");
    EXPECT_STREQ(Layout::homeNotChangedButton, "Back to Pennora");
}

// --- The workspace -----------------------------------------------------------------

class Workspace : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(home);
        testsupport::settleHomeFromSettings(gate, dir.filePath("settings.ini"), home);
        view = std::make_unique<WorkspaceView>(gate);
        view->runAlert = [this](const QString &message, const QString &, const QString &) { alerts << message; };
        view->resize(1100, 720);
        view->show();
        ASSERT_TRUE(spinUntil([&] { return gate.posts().library().watchedHome() == home; }));
    }
    void TearDown() override
    {
        view.reset();
        gate.posts().library().settleBackgroundWork();
    }

    Post piece(const QString &title, const QString &project = "Essays")
    {
        Post made = PostStore::createPiece("# " + title + "\n\nText.\n", project, Post::ContentType::post,
                                           Post::Origin::writer, home);
        QCoro::waitFor(gate.posts().rescan());
        return made;
    }
    QString sheetTitle() const
    {
        QDialog *sheet = view->presentedSheet();
        return sheet ? sheet->findChild<QLabel *>("title")->text() : QString("<none>");
    }

    QTemporaryDir dir;
    QString home = dir.filePath("Home");
    AppGateState gate;
    std::unique_ptr<WorkspaceView> view;
    QStringList alerts;
};

TEST_F(Workspace, TheRailInOrderWithTooltipsAndSelection)
{
    QStringList order;
    QList<int> tops;
    for (const WorkspaceView::RailEntry &entry : WorkspaceView::railEntries()) {
        ui::shell::RailButton *button = view->railButton(entry.pane);
        order << button->toolTip();
        tops << button->mapTo(view->rail(), QPoint()).y();
        EXPECT_EQ(button->accessibleName(), entry.label);
    }
    EXPECT_EQ(order, (QStringList{"Posts", "Sessions", "Learnings", "Trends", "Archive", "Settings"}));
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()));
    // Trends at the top, archive and settings at the bottom.
    EXPECT_LT(tops.at(3), 300);
    EXPECT_GT(tops.at(4), 600);
    EXPECT_EQ(view->rail()->width(), 56);

    EXPECT_EQ(WorkspaceView::symbolWeight(QFont::Light, true), QFont::Normal);
    EXPECT_EQ(WorkspaceView::symbolWeight(QFont::Normal, true), QFont::Medium);
    EXPECT_EQ(WorkspaceView::symbolWeight(QFont::Light, false), QFont::Light);

    EXPECT_EQ(view->selection(), Pane::posts);
    EXPECT_TRUE(view->railButton(Pane::posts)->isSelected());
    EXPECT_EQ(view->paneContent()->objectName(), "placeholder:Posts");
    testsupport::saveScreenshot(*view, "workspace-rail", QSize(1100, 720));

    // The pointer over a button gives it the hover look.
    ui::shell::RailButton *trends = view->railButton(Pane::trends);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(trends, &enter);
    EXPECT_TRUE(trends->isHovered());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(trends, &leave);
    EXPECT_FALSE(trends->isHovered());

    // Changing the pane puts the Dedu Duvodo arm bar away.
    gate.writingLock().setShowsArmBar(true);
    view->railButton(Pane::learnings)->click();
    EXPECT_EQ(view->selection(), Pane::learnings);
    EXPECT_FALSE(view->railButton(Pane::posts)->isSelected());
    EXPECT_TRUE(view->railButton(Pane::learnings)->isSelected());
    EXPECT_EQ(view->paneContent()->objectName(), "placeholder:Learnings");
    EXPECT_FALSE(gate.writingLock().showsArmBar());

    // A mounted factory replaces the placeholder of the pane shown.
    int built = 0;
    view->setPaneFactory(Pane::learnings, [&](WorkspaceView &workspace) {
        ++built;
        EXPECT_EQ(&workspace.gate(), &gate);
        auto *pane = new QWidget;
        pane->setObjectName("learnings pane");
        return pane;
    });
    EXPECT_EQ(view->paneContent()->objectName(), "learnings pane");
    view->railButton(Pane::learnings)->click(); // the same pane: nothing is rebuilt
    EXPECT_EQ(built, 1);
}

TEST_F(Workspace, AvailableWidthAndTheFocusPanel)
{
    QSignalSpy widths(view.get(), &WorkspaceView::availableWidthChanged);
    view->resize(1000, 720);
    EXPECT_EQ(view->availableWidth(), 944);
    ASSERT_FALSE(widths.isEmpty());
    EXPECT_EQ(widths.last().at(0).toInt(), 944);
    EXPECT_EQ(view->focusPanel(), nullptr);

    gate.setIsFocused(true);
    EXPECT_EQ(view->availableWidth(), 944);
    EXPECT_FALSE(view->rail()->isVisibleTo(view.get()) && view->rail()->parentWidget()->parentWidget() == view.get());
    ASSERT_NE(view->focusPanel(), nullptr);
    EXPECT_TRUE(view->focusPanel()->isAncestorOf(view->rail()));
    EXPECT_EQ(view->focusPanel()->findChild<QWidget *>("placeholder:PostsLibraryColumn"), nullptr);

    view->resize(1099, 720);
    EXPECT_EQ(view->focusPanel()->findChild<QWidget *>("placeholder:PostsLibraryColumn"), nullptr);
    view->resize(1100, 720);
    QWidget *column = view->focusPanel()->findChild<QWidget *>("placeholder:PostsLibraryColumn");
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->width(), 232);
    // Hidden until the pointer reaches the leading edge; gone again a moment
    // after it leaves.
    EXPECT_FALSE(view->focusPanel()->isVisible());
    testsupport::pointerMove(*view, {2, 300});
    EXPECT_EQ(view->focusPanel()->width(), 289);
    EXPECT_TRUE(view->rail()->isVisible());
    testsupport::pointerMove(*view, {700, 300});
    QWidget *panel = view->focusPanel();
    ASSERT_TRUE(testsupport::waitForEvent(*panel, QEvent::Hide, [&] { return !panel->isVisible(); }));

    // The panel holds its width once revealed: 289 wide, 57 narrow.
    int panelWidth = 0;
    view->setFocusPanelFactory([&](WorkspaceView &, QWidget *content, int width) {
        panelWidth = width;
        return content;
    });
    view->resize(1099, 720);
    EXPECT_EQ(panelWidth, 57);
    view->resize(1100, 720);
    EXPECT_EQ(panelWidth, 289);

    // While the lock holds there is no panel, so no rail to reach.
    gate.writingLock().arm(focus::WritingGoal{focus::WritingGoal::Kind::words, 50}, "", QDateTime::currentDateTime(),
                           false);
    ASSERT_TRUE(gate.writingLock().isLocked());
    EXPECT_EQ(view->focusPanel(), nullptr);
    EXPECT_FALSE(view->rail()->isVisible());

    gate.setIsFocused(false);
    EXPECT_EQ(view->focusPanel(), nullptr);
    EXPECT_TRUE(view->rail()->isVisible());
    EXPECT_EQ(view->rail()->mapTo(view.get(), QPoint()), QPoint(0, 0));
}

TEST_F(Workspace, TheLibraryTaskRunsOnceForEachHomeShown)
{
    EXPECT_EQ(view->libraryTaskRuns(), 1);
    EXPECT_EQ(gate.posts().library().watchedHome(), home);

    const QString other = dir.filePath("Other");
    QDir().mkpath(other);
    PostStore::createPiece("# Elsewhere\n", "Notes", Post::ContentType::post, Post::Origin::writer, other);
    EXPECT_TRUE(view->setHome(other));
    EXPECT_EQ(view->home(), other);
    EXPECT_EQ(view->libraryTaskRuns(), 2);
    EXPECT_EQ(gate.posts().library().watchedHome(), other);
    // The scan it started, never awaited, lands by itself.
    ASSERT_TRUE(spinUntil([&] { return gate.posts().library().posts().size() == 1; }));

    // The same folder again changes no key.
    EXPECT_TRUE(view->setHome(other + "/"));
    EXPECT_EQ(view->libraryTaskRuns(), 2);
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(Workspace, ARefusedHomeChangeKeepsTheHomeAndShowsNoAlertInATestRun)
{
    const Post walk = piece("Walk");
    gate.posts().piece().openPiece(walk.id);
    gate.posts().piece().session()->textDidChange("# Walk\n\nTyped.\n");
    const QString postFile = *PostStore::folderPath(walk.id, home) + "/post.md";
    ASSERT_TRUE(QFile::remove(postFile));
    ASSERT_TRUE(QDir().mkpath(postFile));

    EXPECT_FALSE(view->setHome(dir.filePath("Other")));
    EXPECT_EQ(view->home(), home);
    EXPECT_EQ(view->libraryTaskRuns(), 1);
    ASSERT_FALSE(gate.runBehaviours().showsAlerts);
    EXPECT_TRUE(alerts.isEmpty());
    // What the alert would say: the library's own message.
    ASSERT_TRUE(gate.posts().library().lastError());
    EXPECT_EQ(Layout::homeNotChangedInformative(gate.posts().library().lastError()),
              *gate.posts().library().lastError());
    QDir(postFile).removeRecursively();
}

TEST_F(Workspace, DropsOpenMarkdownAndBringThePostsPaneForwardUnlessLocked)
{
    const QUrl first = QUrl::fromLocalFile(testsupport::writeFile(dir.filePath("out/a.md"), "# A\n"));
    const QUrl second = QUrl::fromLocalFile(testsupport::writeFile(dir.filePath("out/b.md"), "# B\n"));
    view->select(Pane::trends);
    EXPECT_TRUE(view->handleDrop({first, second}));
    EXPECT_EQ(view->selection(), Pane::posts);
    ASSERT_NE(gate.posts().piece().externalSession(), nullptr);

    view->select(Pane::trends);
    gate.writingLock().arm(focus::WritingGoal{focus::WritingGoal::Kind::words, 50}, "", QDateTime::currentDateTime(),
                           false);
    EXPECT_FALSE(view->handleDrop({second}));
    EXPECT_EQ(view->selection(), Pane::trends);
}

TEST_F(Workspace, OpeningAnythingBringsThePostsPaneForward)
{
    const Post walk = piece("Walk");
    const Post swim = piece("Swim");
    // A draft.
    view->select(Pane::archive);
    gate.posts().piece().newPostDraft();
    EXPECT_EQ(view->selection(), Pane::posts);
    gate.posts().piece().saveDraft();

    // A piece opened while a session is open.
    gate.posts().piece().openPiece(walk.id);
    view->select(Pane::sessions);
    gate.posts().piece().openPiece(swim.id);
    EXPECT_EQ(view->selection(), Pane::posts);

    // An outside file.
    view->select(Pane::settings);
    gate.posts().piece().openExternalFile(QUrl::fromLocalFile(testsupport::writeFile(dir.filePath("x.md"), "# X\n")));
    EXPECT_EQ(view->selection(), Pane::posts);
}

TEST_F(Workspace, TheSettingsPaneGetsAFreshModelWhoseChatWritesRestartTheChatEngine)
{
    EXPECT_EQ(view->settingsModel(), nullptr);
    view->select(Pane::settings);
    const std::shared_ptr<profiles::SettingsModel> first = view->settingsModel();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->onChatSurfaceWrite);
    view->select(Pane::posts);
    EXPECT_EQ(view->settingsModel(), nullptr);
    view->select(Pane::settings);
    EXPECT_NE(view->settingsModel(), first);

    // A chat engine on the stand-in, ready: a chat write restarts it.
    QJsonObject initialize{{"result", QJsonObject{{"agentInfo", QJsonObject{{"version", "0.5.1"}}}}}};
    testsupport::FakeHermesScenario fake(QJsonObject{
        {"acp", QJsonObject{{"answers", QJsonObject{{"initialize", initialize},
                                                    {"session/new",
                                                     QJsonObject{{"result", QJsonObject{{"sessionId", "s-1"}}}}}}}}}});
    gate.mentor().chatEngine().setBinaryPath(testsupport::fakeHermesBinary());
    QCoro::waitFor(gate.mentor().chatEngine().start());
    ASSERT_EQ(gate.mentor().chatEngine().phase().which(), engine::MentorSessionModel::Phase::Case::ready)
        << gate.mentor().chatEngine().stderrTail().join("\n").toStdString();
    QStringList phases;
    QObject::connect(&gate.mentor().chatEngine(), &engine::MentorEngine::phaseChanged, view.get(),
                     [&] { phases << QString::number(int(gate.mentor().chatEngine().phase().which())); });
    view->settingsModel()->onChatSurfaceWrite();
    ASSERT_TRUE(spinUntil([&] { return fake.events("run").size() == 2; }));
    ASSERT_TRUE(spinUntil(
        [&] { return gate.mentor().chatEngine().phase().which() == engine::MentorSessionModel::Phase::Case::ready; }));
    EXPECT_TRUE(phases.contains(QString::number(int(engine::MentorSessionModel::Phase::Case::starting))));
    gate.mentor().chatEngine().shutdown();
}

TEST_F(Workspace, TheMainWindowShowsTheWorkspace)
{
    ui::shell::MainWindow window(gate);
    auto *content = qobject_cast<ui::shell::ContentView *>(window.centralWidget());
    ASSERT_NE(content, nullptr);
    ASSERT_NE(content->workspace(), nullptr);
    EXPECT_EQ(&content->workspace()->gate(), &gate);
}

// --- The real panes ------------------------------------------------------------------

// The workspace as the application mounts it, its window active, with a piece
// open in the prose editor.
class MountedWorkspace : public Workspace {
protected:
    void SetUp() override
    {
        Workspace::SetUp();
        view = std::make_unique<WorkspaceView>(gate, ui::shell::mountPanes());
        ASSERT_TRUE(testsupport::showActive(*view));
    }
    ui::editor::PostEditorView *editorView() const
    {
        auto *pane = qobject_cast<ui::library::PostsPaneView *>(view->paneContent());
        return pane ? qobject_cast<ui::editor::PostEditorView *>(pane->editor()) : nullptr;
    }
    ui::editor::ProseListTextView *textView() const
    {
        ui::editor::PostEditorView *editor = editorView();
        return editor ? editor->proseTextView()->textView() : nullptr;
    }
    // Opens a piece and waits until its editor is on screen with the keyboard.
    QString openPiece(const QString &title, const QString &body)
    {
        const Post made = PostStore::createPiece("# " + title + "\n\n" + body, "Essays", Post::ContentType::post,
                                                 Post::Origin::writer, home);
        QCoro::waitFor(gate.posts().rescan());
        gate.posts().piece().selectPiece(made.id);
        EXPECT_TRUE(spinUntil([&] { return textView() && QApplication::focusWidget() == textView(); }));
        return *PostStore::folderPath(made.id, home) + "/post.md";
    }
    // Keys go where the keyboard is, as the writer's do.
    static void typeHere(const QString &text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    void saved()
    {
        ASSERT_TRUE(spinUntil([&] { return !gate.posts().piece().session()->autosavePending(); }));
        ASSERT_EQ(gate.posts().piece().session()->saveState(), model::SaveState::saved);
    }
    // Where the title's first line stands in the window.
    int titleTop() const
    {
        ui::editor::ProseListTextView *text = textView();
        const QTextBlock title = text->document()->firstBlock();
        const double top = editorView()->proseTextView()->documentLayout()->blockBoundingRect(title).top()
                           - text->verticalScrollBar()->value();
        return text->viewport()->mapTo(view.get(), QPoint(0, int(top))).y();
    }
};

// The editor's Publish button opens the real publish sheet over the pane,
// for the open piece.
TEST_F(MountedWorkspace, ThePublishButtonOpensThePublishSheetOfTheOpenPiece)
{
    openPiece("Walk", "We walked quite far.\n");
    auto *pane = qobject_cast<ui::library::PostsPaneView *>(view->paneContent());
    ASSERT_NE(pane, nullptr);
    QPushButton *publish = editorView()->publishButton();
    ASSERT_NE(publish, nullptr);
    ASSERT_TRUE(publish->isVisible());
    EXPECT_FALSE(pane->showingPublish());
    QTest::mouseClick(publish, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return pane->publishSheet() && pane->publishSheet()->isVisible(); }));
    auto *sheet = qobject_cast<ui::publish::MicropubPublishSheet *>(pane->publishSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->state().pieceTitle(), "Walk");
    EXPECT_EQ(sheet->parentWidget(), pane);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
}

// Switching the rail away and back and going in and out of focus mode move
// the open piece's editor, never rebuild it: what was typed before stays on
// disk and in the editor, the keyboard comes back to the text, the next
// letter lands after it, and every step can still be undone.
TEST_F(MountedWorkspace, TheEditorOfTheOpenPieceIsKeptThroughRailSwitchesAndFocusMode)
{
    const QString postFile = openPiece("Walk", "Text.\n");
    ui::editor::PostEditorView *editor = editorView();
    QTextCursor end = textView()->textCursor();
    end.movePosition(QTextCursor::End);
    textView()->setTextCursor(end);
    typeHere("We walked far.");
    saved();
    ASSERT_TRUE(testsupport::readFile(postFile).endsWith("# Walk\n\nText.\nWe walked far."));

    const std::function<void()> moves[] = {
        [&] { view->select(Pane::trends); }, [&] { view->select(Pane::posts); }, [&] { view->select(Pane::settings); },
        [&] { view->select(Pane::posts); },  [&] { gate.setIsFocused(true); },   [&] { gate.setIsFocused(false); },
    };
    int step = 0;
    for (const auto &move : moves) {
        SCOPED_TRACE(step++);
        move();
        if (view->selection() != Pane::posts)
            continue;
        ASSERT_EQ(editorView(), editor);
        ASSERT_TRUE(spinUntil([&] { return editor->isVisible(); }));
        EXPECT_EQ(textView()->rawText(), "# Walk\n\nText.\nWe walked far.");
        ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == textView(); }));
        EXPECT_EQ(editor->saveStateDot()->look().label, "Saved");
        if (gate.isFocused())
            testsupport::saveScreenshot(*view, "workspace-editor-focus-mode");
    }
    typeHere("x");
    saved();
    EXPECT_TRUE(testsupport::readFile(postFile).endsWith("# Walk\n\nText.\nWe walked far.x"));

    // The whole history is still there.
    QTextDocument *document = textView()->document();
    while (document->isUndoAvailable())
        document->undo();
    EXPECT_EQ(textView()->rawText(), "# Walk\n\nText.\n");
    EXPECT_EQ(gate.posts().piece().session()->text(), "# Walk\n\nText.\n");
}

// Every pane is built once: going through the whole rail twice finds the
// same views, and the posts pane keeps its library column through focus mode
// and a narrow window. What a pane built anew would start afresh still does:
// the column's search, and the settings pane's model on each entry.
TEST_F(MountedWorkspace, EveryPaneIsBuiltOnceAndSwitchingBackFindsTheSameViews)
{
    const QString postFile = openPiece("Walk", "Text.\n");
    const QPointer<ui::editor::PostEditorView> editor = editorView();
    QTextCursor caret = textView()->textCursor();
    caret.setPosition(2);
    textView()->setTextCursor(caret);
    typeHere("A ");
    auto *posts = qobject_cast<ui::library::PostsPaneView *>(view->paneContent());
    ASSERT_NE(posts, nullptr);
    const QPointer<ui::library::PostsLibraryColumn> column = posts->libraryColumn();
    ASSERT_TRUE(column);
    QTest::keyClicks(column->searchRow()->field(), "walk");

    const QList<Pane> rail{Pane::sessions, Pane::learnings, Pane::trends, Pane::archive, Pane::settings, Pane::posts};
    std::map<Pane, QPointer<QWidget>> built;
    std::shared_ptr<profiles::SettingsModel> lastSettings;
    for (int round = 0; round < 2; ++round) {
        for (const Pane pane : rail) {
            SCOPED_TRACE(QString("round %1, pane %2").arg(round).arg(int(pane)).toStdString());
            view->select(pane);
            testsupport::drainPosted();
            ASSERT_TRUE(view->paneContent());
            EXPECT_TRUE(view->paneContent()->isVisible());
            if (round == 0)
                built[pane] = view->paneContent();
            else
                EXPECT_EQ(view->paneContent(), built[pane].data());
            if (pane == Pane::settings) {
                ASSERT_TRUE(view->settingsModel());
                EXPECT_NE(view->settingsModel(), lastSettings);
                lastSettings = view->settingsModel();
            } else {
                EXPECT_FALSE(view->settingsModel());
            }
        }
    }
    EXPECT_EQ(view->paneContent(), posts);
    EXPECT_EQ(posts->libraryColumn(), column.data());
    EXPECT_EQ(column->searchRow()->field()->text(), "") << "a column back on screen starts without a search";

    for (const std::function<void()> &move : std::initializer_list<std::function<void()>>{
             [&] { gate.setIsFocused(true); }, [&] { gate.setIsFocused(false); }, [&] { view->resize(700, 720); },
             [&] { view->resize(1100, 720); }}) {
        move();
        testsupport::drainPosted();
        EXPECT_EQ(posts->libraryColumn(), column.data());
        EXPECT_EQ(editorView(), editor.data());
    }
    EXPECT_TRUE(column->isVisible());

    // The editor kept its text, its caret and its history.
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == textView(); }));
    EXPECT_EQ(textView()->textCursor().position(), 4);
    typeHere("B");
    saved();
    EXPECT_TRUE(testsupport::readFile(postFile).endsWith("# A BWalk\n\nText.\n"));
    QTextDocument *document = textView()->document();
    while (document->isUndoAvailable())
        document->undo();
    EXPECT_EQ(textView()->rawText(), "# Walk\n\nText.\n");
}

// A draft's editor is kept the same way, with what was typed into it.
TEST_F(MountedWorkspace, ADraftsEditorIsKeptThroughARailSwitch)
{
    gate.posts().piece().newPostDraft();
    ASSERT_TRUE(spinUntil([&] { return textView() && textView()->isVisible(); }));
    textView()->setFocus(); // the writer clicks into it
    ui::editor::PostEditorView *editor = editorView();
    QTextCursor end = textView()->textCursor();
    end.movePosition(QTextCursor::End);
    textView()->setTextCursor(end);
    typeHere("Fresh start.");
    view->select(Pane::learnings);
    view->select(Pane::posts);
    ASSERT_EQ(editorView(), editor);
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == textView(); }));
    typeHere(" Again.");
    EXPECT_TRUE(gate.posts().piece().draft()->text.endsWith("Fresh start. Again."));
    EXPECT_TRUE(textView()->document()->isUndoAvailable());
}

// A conflict that arises while another pane is shown is asked about when the
// writer is back at the text, not over the pane they are in.
TEST_F(MountedWorkspace, AConflictWhileAwayIsAskedAboutOnReturn)
{
    const QString postFile = openPiece("Walk", "Text.\n");
    ui::editor::PostEditorView *editor = editorView();
    QTextCursor end = textView()->textCursor();
    end.movePosition(QTextCursor::End);
    textView()->setTextCursor(end);
    typeHere("Mine");
    view->select(Pane::trends);
    QByteArray disk = testsupport::readFile(postFile);
    testsupport::writeFile(postFile, disk.replace("Text.", "Theirs."));
    EXPECT_FALSE(gate.posts().piece().flushAll());
    ASSERT_TRUE(gate.posts().piece().session()->conflictAlert());
    testsupport::drainPosted();
    EXPECT_EQ(editor->conflictAlert(), nullptr);

    view->select(Pane::posts);
    ASSERT_EQ(editorView(), editor);
    ASSERT_TRUE(spinUntil([&] { return editor->conflictAlert() && editor->conflictAlert()->isVisible(); }));
    auto *pane = qobject_cast<ui::library::PostsPaneView *>(view->paneContent());
    EXPECT_TRUE(pane->errorLine()->isVisible());
    testsupport::saveScreenshot(*view, "workspace-editor-conflict-on-return");
    QTest::mouseClick(editor->conflictAlert()->keepLocalButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !editor->conflictAlert(); }));
    // The line saying a write waits for the answer goes with the question.
    EXPECT_FALSE(pane->errorLine()->isVisible());
    EXPECT_EQ(gate.posts().library().lastError(), std::nullopt);
    EXPECT_TRUE(gate.posts().piece().flushAll());
    EXPECT_TRUE(testsupport::readFile(postFile).endsWith("# Walk\n\nText.\nMine"));
}

// The open piece's folder deleted by another program with nothing unsaved:
// the editor closes under the writer, and the keys typed next go to the
// list (or, in focus mode, the empty editor area), never into a search field
// they did not choose.
TEST_F(MountedWorkspace, KeysTypedAfterTheEditorClosesUnderTheWriterStayOutOfTheSearch)
{
    for (const bool focusMode : {false, true}) {
        SCOPED_TRACE(focusMode ? "focus mode" : "regular layout");
        piece(focusMode ? "Swim" : "Run");
        const QString postFile = openPiece(focusMode ? "Walk" : "Hike", "Text.\n");
        gate.setIsFocused(focusMode);
        ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == textView(); }));
        typeHere(" More.");
        saved();

        ASSERT_TRUE(QDir(QFileInfo(postFile).path()).removeRecursively());
        QCoro::waitFor(gate.posts().rescan());
        ASSERT_TRUE(spinUntil([&] { return !editorView(); }));
        EXPECT_EQ(gate.posts().piece().draft(), std::nullopt);
        for (const QChar letter : QStringLiteral("next"))
            QTest::keyClick(QGuiApplication::focusWindow(), letter.toLatin1());
        testsupport::drainPosted();

        const QWidget *focused = QApplication::focusWidget();
        EXPECT_EQ(qobject_cast<const QLineEdit *>(focused), nullptr)
            << (focused ? focused->metaObject()->className() : "nothing");
        for (const auto *search : view->findChildren<ui::library::LibrarySearchRow *>())
            EXPECT_EQ(search->field()->text(), "");
        auto *pane = qobject_cast<ui::library::PostsPaneView *>(view->paneContent());
        ASSERT_NE(pane, nullptr);
        if (!focusMode) {
            EXPECT_EQ(focused, static_cast<const QWidget *>(pane->libraryColumn()->groupedView()));
        } else {
            EXPECT_TRUE(focused && pane->isAncestorOf(focused)) << "on the editor area";
        }
        gate.setIsFocused(false);
    }
}

// An outline held on a reload that would lose lines (another program wrote a
// paragraph into it, and the writer chose Reload): Open in Prose shows the piece in the prose editor at
// once, with the paragraph, and what is typed there reaches the file.
TEST_F(MountedWorkspace, OpenInProseOnAHeldOutlineShowsTheProseEditorAtOnce)
{
    const Post made =
        PostStore::createPiece("- one\n- two\n", "Essays", Post::ContentType::outline, Post::Origin::writer, home);
    QCoro::waitFor(gate.posts().rescan());
    gate.posts().piece().selectPiece(made.id);
    ui::outline::OutlineEditorView *outline = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        outline =
            editorView() ? qobject_cast<ui::outline::OutlineEditorView *>(editorView()->outlineEditor()) : nullptr;
        return outline != nullptr;
    }));
    const QString postFile = *PostStore::folderPath(made.id, home) + "/post.md";
    QByteArray disk = testsupport::readFile(postFile);
    testsupport::writeFile(postFile, disk.append("plain paragraph\n"));
    ui::editor::PostEditorView *screen = editorView();
    ASSERT_TRUE(spinUntil([&] { return screen->conflictAlert() && screen->conflictAlert()->isVisible(); }));
    QTest::mouseClick(screen->conflictAlert()->reloadButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return outline->heldState()->isVisible(); }));

    auto *open = outline->heldState()->findChild<QPushButton *>("openInProse");
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_NE(editorView(), nullptr);
    EXPECT_EQ(editorView()->outlineEditor(), nullptr);
    ASSERT_NE(editorView()->proseTextView(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return textView()->isVisible(); }));
    EXPECT_TRUE(textView()->rawText().endsWith("- one\n- two\nplain paragraph\n"));

    QTextCursor end = textView()->textCursor();
    end.movePosition(QTextCursor::End);
    textView()->setTextCursor(end);
    QTest::keyClicks(textView(), "More.");
    saved();
    EXPECT_TRUE(testsupport::readFile(postFile).endsWith("- two\nplain paragraph\nMore."));
}

// Focus mode comes on wherever the pointer rests: the mentor's panel waits
// for the pointer to reach the trailing edge.
TEST_F(MountedWorkspace, FocusModeShowsNoMentorWhereThePointerRests)
{
    openPiece("Walk", "Text.\n");
    for (const QPoint at : {QPoint(8, 8), QPoint(90, 20), QPoint(600, 300)}) {
        QCursor::setPos(view->mapToGlobal(at));
        gate.setIsFocused(true);
        QApplication::processEvents();
        auto *pane = qobject_cast<ui::library::PostsPaneView *>(view->paneContent());
        ASSERT_NE(pane->mentorPlace(), nullptr);
        EXPECT_FALSE(pane->mentorPlace()->isVisible()) << at.x() << "," << at.y();
        gate.setIsFocused(false);
    }
}

// Focus mode's two panels over the real posts pane: a click at the edge
// reaches the text; the pointer at the leading edge brings the rail and the
// library column, at the trailing edge the mentor, and each goes again once
// the pointer has left; nothing typed around it is lost.
TEST_F(MountedWorkspace, FocusPanelsComeAtTheEdgesAndEveryTypedWordIsKept)
{
    const QString postFile = openPiece("Walk", "Text.\n");
    QTextCursor end = textView()->textCursor();
    end.movePosition(QTextCursor::End);
    textView()->setTextCursor(end);
    typeHere("We walked far.");

    gate.setIsFocused(true);
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == textView(); }));
    auto *leading = qobject_cast<ui::library::FocusOverlayPanel *>(view->focusPanel());
    auto *pane = qobject_cast<ui::library::PostsPaneView *>(view->paneContent());
    ASSERT_NE(leading, nullptr);
    ASSERT_NE(pane->mentorPanel(), nullptr);
    ui::library::FocusOverlayPanel *trailing = pane->mentorPanel();
    EXPECT_FALSE(leading->isVisible());
    EXPECT_FALSE(trailing->isVisible());
    testsupport::saveScreenshot(*view, "focus-mode-plain");

    // A click in the leading strip puts the caret on the title's line.
    testsupport::pointerClick(*view, {5, titleTop() + 4});
    EXPECT_LE(textView()->textCursor().position(), 2);
    EXPECT_FALSE(leading->isRevealed());
    end.movePosition(QTextCursor::End);
    textView()->setTextCursor(end);
    typeHere(" Then home.");

    // The leading panel slides in: its start, middle and end.
    testsupport::pointerMove(*view, {3, 300});
    ASSERT_TRUE(leading->isRevealed());
    QPropertyAnimation *slide = leading->shown().animation();
    ASSERT_NE(slide, nullptr);
    slide->pause();
    for (const auto &[ms, name] : {std::pair{0, "start"}, std::pair{100, "middle"}, std::pair{200, "end"}}) {
        slide->setCurrentTime(ms);
        testsupport::saveScreenshot(*view, QString("focus-mode-leading-panel-reveal-") + name);
    }
    EXPECT_EQ(leading->geometry(), QRect(0, 0, 289, 720));
    EXPECT_TRUE(leading->isAncestorOf(view->rail()));
    testsupport::saveScreenshot(*view, "focus-mode-leading-panel");

    // Across to the trailing edge: the leading panel goes, the mentor comes.
    testsupport::pointerMove(*view, {1096, 300});
    EXPECT_TRUE(trailing->isRevealed());
    ASSERT_TRUE(testsupport::waitForEvent(*leading, QEvent::Hide, [&] { return !leading->isVisible(); }));
    ASSERT_TRUE(spinUntil([&] { return trailing->shown().value() == 1; }, testsupport::kSlowWorkLimitMs));
    EXPECT_EQ(trailing->geometry(), QRect(1100 - 356, 0, 356, 720));
    EXPECT_TRUE(trailing->isAncestorOf(pane->mentorPlace()));
    testsupport::saveScreenshot(*view, "focus-mode-mentor-panel");
    testsupport::pointerMove(*view, {600, 300});
    ASSERT_TRUE(testsupport::waitForEvent(*trailing, QEvent::Hide, [&] { return !trailing->isVisible(); }));

    // The keyboard never left the text.
    typeHere(" The end.");
    saved();
    EXPECT_TRUE(testsupport::readFile(postFile).endsWith("# Walk\n\nText.\nWe walked far. Then home. The end."));
}

// The focus panel's library column slides out and in with its panel and
// keeps its search and folds all the while; a panel built anew (focus mode
// entered again, the wide window's width crossed) holds it afresh.
TEST_F(MountedWorkspace, TheFocusPanelsColumnKeepsItsSearchAndFoldsThroughSlides)
{
    openPiece("Walk", "Text.\n");
    gate.setIsFocused(true);
    const auto leading = [&] { return qobject_cast<ui::library::FocusOverlayPanel *>(view->focusPanel()); };
    ASSERT_NE(leading(), nullptr);
    auto *column = leading()->findChild<ui::library::PostsLibraryColumn *>();
    ASSERT_NE(column, nullptr);
    QLineEdit *search = column->searchRow()->field();
    const auto slide = [&](bool in) {
        testsupport::pointerMove(*view, in ? QPoint(3, 300) : QPoint(600, 300));
        return spinUntil([&] { return in ? leading()->shown().value() == 1 : !leading()->isVisible(); });
    };
    const auto foldAndSearch = [&] {
        column->toggleCollapsed("Essays");
        search->setText("walk");
    };
    const auto kept = [&] { return column->collapsed().contains("Essays") && search->text() == "walk"; };
    const auto fresh = [&] { return column->collapsed().size() == 0 && search->text().isEmpty(); };

    ASSERT_TRUE(slide(true));
    foldAndSearch();
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(slide(false)) << round;
        ASSERT_TRUE(slide(true)) << round;
        EXPECT_TRUE(kept()) << "slide " << round;
    }
    testsupport::saveScreenshot(*view, "focus-mode-leading-panel-kept-search");

    gate.setIsFocused(false);
    gate.setIsFocused(true);
    ASSERT_NE(leading(), nullptr);
    EXPECT_EQ(leading()->findChild<ui::library::PostsLibraryColumn *>(), column);
    EXPECT_TRUE(fresh()) << "focus mode entered again";

    foldAndSearch();
    view->resize(1000, 720);
    view->resize(1100, 720);
    EXPECT_TRUE(fresh()) << "the wide window's width crossed";
}

// The title opens in the middle of the text's view from the first paint (the
// typewriter's room of half the view lies above it): a key typed on it moves
// nothing; a line typed further down comes to the middle, and a resize keeps
// it there.
TEST_F(MountedWorkspace, TheTitleOpensInTheMiddleAndTheTypedLineStaysThere)
{
    openPiece("Harbour Lights", "The ferry comes in at six, and the whole quay leans toward it.\n");
    QWidget *viewport = textView()->viewport();
    const auto middle = [&] { return viewport->mapTo(view.get(), QPoint(0, viewport->height() / 2)).y(); };
    const int opened = titleTop() - middle();
    testsupport::saveScreenshot(*view, "workspace-editor-opened");
    EXPECT_LE(std::abs(opened), 1);
    QTextCursor cursor = textView()->textCursor();
    cursor.setPosition(textView()->document()->firstBlock().length() - 1);
    textView()->setTextCursor(cursor);
    typeHere("s");
    EXPECT_EQ(titleTop() - middle(), opened);

    cursor.movePosition(QTextCursor::End);
    textView()->setTextCursor(cursor);
    typeHere("Gulls.");
    QTest::qWait(300); // the glide has ended
    const auto caretOffMiddle = [&] {
        return std::abs(textView()->cursorRect().center().y() - viewport->height() / 2.0);
    };
    EXPECT_LE(caretOffMiddle(), 1.0);
    testsupport::saveScreenshot(*view, "workspace-editor-typed");
    for (const QSize size : {QSize(900, 480), QSize(1300, 900)}) {
        view->resize(size);
        QApplication::processEvents();
        EXPECT_LE(caretOffMiddle(), 1.0) << size.height();
    }
    testsupport::saveScreenshot(*view, "workspace-editor-resized");
}

// Another program (a sync client, a file manager) renames the open piece's
// folder inside its project while the writer types a word every 100 ms: the
// editor stays with its text, caret, scroll and history, every word lands at
// the caret and in post.md of the renamed folder, dropped images go there,
// and quitting makes no second piece.
TEST_F(MountedWorkspace, TheOpenPieceFollowsItsFolderRenamedWhileTheWriterTypes)
{
    QString body;
    for (int i = 1; i <= 40; ++i)
        body += QString("Paragraph %1 of the long walk.\n\n").arg(i);
    body += "We walked";
    const QString postFile = openPiece("Walk", body);
    const QString folder = QFileInfo(postFile).path();
    testsupport::writeFile(folder + "/assets/map.png", "not really a png");
    ui::editor::PostEditorView *editor = editorView();
    QTextCursor end = textView()->textCursor();
    end.movePosition(QTextCursor::End);
    textView()->setTextCursor(end);
    QTest::qWait(300); // the scroll's glide to the caret has ended
    ASSERT_GT(textView()->verticalScrollBar()->value(), 0);

    const QString renamed = QFileInfo(folder).path() + "/walk-renamed";
    ASSERT_TRUE(QDir().rename(folder, renamed));
    QString typed;
    const QStringList words = {" far,", " and",   " then", " further", " along", " the",  " shore", " until",
                               " the",  " light", " went", " grey,",   " and",   " then", " dark."};
    const qint64 loads = gate.posts().piece().session()->loadGeneration();
    // Every word, and on (a busy machine scans late) until the piece was
    // followed.
    const auto followed = [&] { return gate.posts().piece().selectedPostID() == "walk-renamed"; };
    for (qsizetype i = 0; i < words.size() || (!followed() && i < 20 * words.size()); ++i) {
        const QString &word = words[i % words.size()];
        typeHere(word);
        typed += word;
        QTest::qWait(100);
    }
    EXPECT_EQ(gate.posts().piece().selectedPostID(), "walk-renamed");
    typeHere(" Home.");
    typed += " Home.";

    const QString expected = "# Walk\n\n" + body + typed;
    EXPECT_EQ(editorView(), editor);
    EXPECT_EQ(textView()->rawText(), expected);
    EXPECT_EQ(textView()->textCursor().position(), expected.size());
    // Never loaded anew: the view still shows the end where the caret is,
    // not the top.
    ASSERT_NE(gate.posts().piece().session(), nullptr);
    EXPECT_EQ(gate.posts().piece().session()->loadGeneration(), loads);
    EXPECT_GT(textView()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(textView()->viewport()->rect().contains(textView()->cursorRect()));
    ASSERT_TRUE(textView()->ingestFolder);
    EXPECT_EQ(textView()->ingestFolder(), library::PieceFolder::at(renamed));
    auto *location = dynamic_cast<ui::chrome::ElidedLabel *>(editor->locationLabelWidget());
    ASSERT_NE(location, nullptr);
    EXPECT_TRUE(location->fullText().endsWith("Essays / walk-renamed")) << location->fullText().toStdString();
    testsupport::saveScreenshot(*view, "workspace-editor-folder-renamed");
    EXPECT_EQ(gate.posts().piece().draft(), std::nullopt);
    saved();
    EXPECT_TRUE(testsupport::readText(renamed + "/post.md").endsWith(expected));
    EXPECT_TRUE(QFileInfo::exists(renamed + "/assets/map.png"));

    EXPECT_TRUE(gate.posts().piece().flushAll());
    QStringList pieces;
    QDirIterator it(home, {"post.md"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        pieces << QDir(home).relativeFilePath(it.next());
    EXPECT_EQ(pieces, QStringList{"projects/Essays/walk-renamed/post.md"});

    // The whole history is still there.
    QTextDocument *document = textView()->document();
    while (document->isUndoAvailable())
        document->undo();
    EXPECT_EQ(textView()->rawText(), "# Walk\n\n" + body);
}

// --- The sheets on their own ---------------------------------------------------------

TEST(WorkspaceSheets, OriginAskTextsDefaultAndKeys)
{
    EXPECT_EQ(ui::shell::OriginAskSheet::countText(1), "Importing 1 file as a Post — the original is untouched.");
    EXPECT_EQ(ui::shell::OriginAskSheet::countText(2), "Importing 2 files as Posts — the originals are untouched.");
    EXPECT_EQ(ui::shell::OriginAskSheet::countText(0), "Importing 0 files as Posts — the originals are untouched.");

    QList<Post::Origin> answers;
    ui::shell::OriginAskSheet sheet(2, [&](Post::Origin origin) { answers << origin; });
    sheet.open();
    EXPECT_EQ(sheet.origin(), Post::Origin::writer);
    EXPECT_TRUE(sheet.findChild<QRadioButton *>("I wrote it (writer)")->isChecked());
    EXPECT_EQ(sheet.explanatoryTexts().at(1), "Origin is stamped once and never asked again — it decides whether the "
                                              "draft's stats can measure you.");
    EXPECT_EQ(sheet.width(), 380);
    testsupport::saveScreenshot(sheet, "sheet-origin");
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(answers, QList<Post::Origin>{Post::Origin::writer});
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_FALSE(sheet.isVisible());

    ui::shell::OriginAskSheet cancelled(1, [&](Post::Origin origin) { answers << origin; });
    cancelled.open();
    cancelled.findChild<QRadioButton *>("AI-assisted (ai)")->click();
    QTest::keyClick(&cancelled, Qt::Key_Escape);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_EQ(answers.size(), 1);
}

TEST(WorkspaceSheets, NewProjectTrimsRefusesBlanksAndKeepsAFailure)
{
    QStringList asked;
    std::optional<QString> answer = QString("No library is open yet — nothing was changed.");
    ui::shell::NewProjectSheet sheet([&](const QString &name) {
        asked << name;
        return answer;
    });
    sheet.open();
    EXPECT_EQ(sheet.width(), 360);
    QPushButton *create = sheet.button("Create");
    EXPECT_FALSE(create->isEnabled());
    QTest::keyClicks(sheet.nameField(), "  \t ");
    EXPECT_FALSE(create->isEnabled());
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(sheet.isVisible());

    sheet.nameField()->setText("  Field Notes \n");
    EXPECT_TRUE(create->isEnabled());
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_EQ(asked, QStringList{"Field Notes"});
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.failure(), answer);
    EXPECT_EQ(sheet.findChild<QLabel *>("failure")->text(), *answer);
    EXPECT_EQ(sheet.nameField()->text(), "  Field Notes \n");
    testsupport::saveScreenshot(sheet, "sheet-new-project-failed");

    // Typing keeps the message; a successful create closes the sheet.
    sheet.nameField()->setText("Notes");
    EXPECT_EQ(sheet.failure(), answer);
    answer = std::nullopt;
    create->click();
    EXPECT_EQ(asked.last(), "Notes");
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_FALSE(sheet.isVisible());
}

TEST(WorkspaceSheets, OutlineGuardAndConvertDefaultToTheAnswerThatLosesNothing)
{
    QStringList calls;
    ui::shell::OutlineGuardSheet guard([&] { calls << "prose"; }, [&] { calls << "outline"; });
    guard.open();
    EXPECT_EQ(guard.width(), 420);
    EXPECT_EQ(guard.explanatoryTexts().size(), 2);
    testsupport::saveScreenshot(guard, "sheet-outline-guard");
    QTest::keyClick(&guard, Qt::Key_Return);
    guard.button("Open as Outline")->click();
    EXPECT_EQ(calls, (QStringList{"prose", "outline"}));
    // The answers leave closing to the workspace.
    EXPECT_TRUE(guard.isVisible());
    QTest::keyClick(&guard, Qt::Key_Escape);
    EXPECT_FALSE(guard.isVisible());
    EXPECT_EQ(calls.size(), 2);

    QList<bool> converted;
    ui::shell::ConvertSheet lossy(true, [&](bool headings) { converted << headings; });
    ui::shell::ConvertSheet plain(false, [&](bool headings) { converted << headings; });
    EXPECT_EQ(lossy.explanatoryTexts().size(), 3);
    EXPECT_EQ(lossy.explanatoryTexts().at(1), "This outline has paragraph lines between its bullets. The headings "
                                              "ladder drops them; verbatim keeps every line.");
    EXPECT_EQ(plain.explanatoryTexts().size(), 2);
    lossy.open();
    EXPECT_EQ(lossy.width(), 440);
    testsupport::saveScreenshot(lossy, "sheet-convert-lossy");
    QTest::keyClick(&lossy, Qt::Key_Return);
    lossy.button("Headings")->click();
    EXPECT_EQ(converted, (QList<bool>{false, true}));
    EXPECT_TRUE(lossy.isVisible());
}

// --- The sheets as the library raises them --------------------------------------------

TEST_F(Workspace, OriginSheetImportsWithTheChosenOriginOrClearsThePendingFiles)
{
    const QUrl file = QUrl::fromLocalFile(testsupport::writeFile(dir.filePath("in/Walk.md"), "# Walk\n\nText.\n"));
    gate.posts().piece().setPendingImportURLs(QList<QUrl>{file});
    ASSERT_NE(view->presentedSheet(), nullptr);
    EXPECT_EQ(sheetTitle(), "Who wrote this?");
    EXPECT_EQ(view->presentedSheet()->windowModality(), Qt::WindowModal);
    testsupport::saveScreenshot(*view->presentedSheet(), "workspace-sheet-origin");
    QTest::keyClick(view->presentedSheet(), Qt::Key_Escape);
    EXPECT_FALSE(gate.posts().piece().pendingImportURLs());
    EXPECT_EQ(view->presentedSheet(), nullptr);

    gate.posts().piece().setPendingImportURLs(QList<QUrl>{file});
    view->presentedSheet()->findChild<QRadioButton *>("AI-assisted (ai)")->click();
    static_cast<ui::shell::WorkspaceSheet *>(view->presentedSheet())->button("Import")->click();
    EXPECT_EQ(view->presentedSheet(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return gate.posts().library().posts().size() == 1; }));
    EXPECT_EQ(gate.posts().library().posts().first().origin, Post::Origin::ai);
}

TEST_F(Workspace, NewProjectSheetCreatesTheProjectAndStartsADraftInIt)
{
    view->select(Pane::archive);
    gate.posts().piece().setAskNewProject(true);
    auto *sheet = qobject_cast<ui::shell::NewProjectSheet *>(view->presentedSheet());
    ASSERT_NE(sheet, nullptr);
    // Refused by the library: the sheet stays up with its message, and no
    // draft is started.
    sheet->nameField()->setText("Notes/2026");
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_EQ(view->presentedSheet(), sheet);
    ASSERT_TRUE(sheet->failure());
    EXPECT_EQ(sheet->findChild<QLabel *>("failure")->text(), *sheet->failure());
    EXPECT_FALSE(gate.posts().piece().draft());
    EXPECT_TRUE(gate.posts().piece().askNewProject());
    EXPECT_FALSE(QFileInfo::exists(home + "/projects/Notes"));

    sheet->nameField()->setText(" Field Notes ");
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(QFileInfo(home + "/projects/Field Notes").isDir());
    EXPECT_EQ(gate.posts().piece().pendingProject(), "Field Notes");
    EXPECT_TRUE(gate.posts().piece().draft());
    EXPECT_EQ(view->selection(), Pane::posts);
    ASSERT_TRUE(spinUntil([&] { return view->presentedSheet() == nullptr; }));
    EXPECT_FALSE(gate.posts().piece().askNewProject());

    // Closed without a name: the question is put away.
    gate.posts().piece().setAskNewProject(true);
    QTest::keyClick(view->presentedSheet(), Qt::Key_Escape);
    EXPECT_FALSE(gate.posts().piece().askNewProject());
}

TEST_F(Workspace, OutlineGuardAndConvertSheetsAnswerThroughTheLibrary)
{
    const Post walk = piece("Walk");
    // Dismissed with no piece open: the guard and the selection go.
    gate.posts().piece().setSelectedPostID(walk.id);
    gate.posts().piece().setOutlineGuardPieceID(walk.id);
    EXPECT_EQ(sheetTitle(), "Open as outline or prose?");
    testsupport::saveScreenshot(*view->presentedSheet(), "workspace-sheet-outline-guard");
    QTest::keyClick(view->presentedSheet(), Qt::Key_Escape);
    EXPECT_FALSE(gate.posts().piece().outlineGuardPieceID());
    EXPECT_FALSE(gate.posts().piece().selectedPostID());

    // "Open in Prose" opens the piece with the prose override; the cleared
    // question takes the sheet down.
    gate.posts().piece().setOutlineGuardPieceID(walk.id);
    view->select(Pane::trends);
    QTest::keyClick(view->presentedSheet(), Qt::Key_Return);
    EXPECT_FALSE(gate.posts().piece().outlineGuardPieceID());
    EXPECT_EQ(gate.posts().piece().proseOverridePostID(), walk.id);
    EXPECT_TRUE(gate.posts().piece().isSessionOpen(walk.id));
    EXPECT_EQ(view->selection(), Pane::posts);
    EXPECT_EQ(view->presentedSheet(), nullptr);

    gate.posts().writes().setPendingConversion(
        model::PendingConversion{walk.id, true, library::PieceFolder(QString())});
    EXPECT_EQ(sheetTitle(), "Convert to Post");
    EXPECT_EQ(static_cast<ui::shell::WorkspaceSheet *>(view->presentedSheet())->explanatoryTexts().size(), 3);
    testsupport::saveScreenshot(*view->presentedSheet(), "workspace-sheet-convert");
    QTest::keyClick(view->presentedSheet(), Qt::Key_Escape);
    EXPECT_FALSE(gate.posts().writes().pendingConversion());
}

} // namespace

#include "ui/shell/panemounts.h"

#include "app/state/appgatestate.h"
#include "ui/editor/posteditorview.h"
#include "ui/editor/prosetextview.h"
#include "ui/focus/writinglockdot.h"
#include "ui/focus/writinglockseat.h"
#include "ui/library/archivepaneview.h"
#include "ui/library/postslibrarycolumn.h"
#include "ui/library/postspaneview.h"
#include "ui/mentor/mentorpaneview.h"
#include "ui/mentor/sessionspaneview.h"
#include "ui/mentor/sessiontranscriptview.h"
#include "ui/outline/outlineeditorview.h"
#include "ui/publish/micropubpublishsheet.h"
#include "ui/review/learningspaneview.h"
#include "ui/review/trendspaneview.h"
#include "ui/settings/settingspaneview.h"
#include "ui/shell/mentorenginestatus.h"
#include "ui/shell/workspaceview.h"

#include <QPointer>

#include <utility>

namespace ui::shell {

namespace {

// The app token's store, for the life of the process: a send outlives the
// sheet that started it.
::publish::Micropub::SecretStore &publishTokenStore()
{
    static ::publish::Micropub::KeyringSecretStore store;
    return store;
}

// The outline editor in the editor screen's text place. A piece the outline
// can no longer show opens in prose from its held state.
outline::OutlineEditorView *buildOutline(const ui::library::PostsEditorRequest &request, model::EditorSession *session,
                                         const std::optional<QString> &draftText,
                                         std::function<void(const QString &text)> draftEdited)
{
    outline::OutlineEditorView::Inputs inputs;
    inputs.session = session;
    inputs.draftText = draftText;
    inputs.onDraftEdit = std::move(draftEdited);
    model::PostsModel *posts = request.model;
    if (posts && session && session->target().kind() == model::SessionTarget::Kind::post) {
        // The folder the session reads when the writer asks, wherever it
        // went meanwhile.
        inputs.openInProse = [posts, open = QPointer<model::EditorSession>(session)] {
            if (open)
                posts->piece().setProseOverrideFolder(open->pieceFolder());
        };
        inputs.lossChosen = session == posts->piece().session() && posts->piece().outlineLossChosen();
    }
    return new outline::OutlineEditorView(std::move(inputs));
}

// The model put another text or session under the writer within one turn of
// events (a draft saved, a piece opened anew, its folder gone): the new
// editor takes up where the one it replaces left the writer.
void carryWriterPlace(const ui::library::PostsEditorRequest &request, ui::editor::PostEditorView &view)
{
    const auto *before = qobject_cast<const ui::editor::PostEditorView *>(request.departing.data());
    if (!before)
        return;
    const std::optional<::editor::WriterPlace> place = before->writerPlace();
    const std::optional<::editor::WriterPlace> here = view.writerPlace();
    if (!place || !here)
        return;
    if (panes::PostsEditorContent::continues(request.departingContent, request.content, place->text == here->text))
        view.takeWriterPlace(*place);
}

// The editor screen for the pane's open text: prose, or the outline editor
// for an outline.
QWidget *buildEditor(app::AppGateState &gate, const ui::library::PostsEditorRequest &request)
{
    ui::editor::PostEditorView::Inputs inputs;
    inputs.session = request.session;
    if (request.content.which == panes::PostsEditorContent::Case::draft && request.model
        && request.model->piece().draft())
        inputs.draftText = request.model->piece().draft()->text;
    inputs.draftEdited = request.draftEdited;
    inputs.draftSave = request.draftSave;
    inputs.publish = request.publish;
    inputs.routeDrop = [&gate](const QList<QUrl> &urls) { return gate.acceptDroppedFiles(urls); };
    inputs.dropBridge = &gate.proseDrop();
    inputs.onTextChange = [&gate](const std::function<const QString &()> &text) {
        if (gate.writingLock().countsWords())
            gate.writingLock().updateGoalWords(text());
    };
    inputs.openTexts = &gate.posts().piece();
    if (request.content.outline)
        inputs.outlineEditor = [request](model::EditorSession *session, const std::optional<QString> &draftText,
                                         std::function<void(const QString &text)> draftEdited) {
            return buildOutline(request, session, draftText, std::move(draftEdited));
        };
    auto *view = new ui::editor::PostEditorView(std::move(inputs));
    view->setSpellChecking(gate.spellChecking());
    view->setFocused(gate.isFocused());
    QObject::connect(&gate, &app::AppGateState::spellCheckingChanged, view,
                     [view, &gate] { view->setSpellChecking(gate.spellChecking()); });
    QObject::connect(&gate, &app::AppGateState::isFocusedChanged, view,
                     [view, &gate] { view->setFocused(gate.isFocused()); });
    // Only the editor on screen flips; one behind another pane waits.
    QObject::connect(&gate, &app::AppGateState::toggleReadingMode, view, [view] {
        if (view->isVisible())
            view->toggleReading();
    });
    carryWriterPlace(request, *view);
    return view;
}

// In focus mode the Dedu Duvodo seat and dot lie over the pane's writing
// area, which is then the whole pane.
void layFocusChrome(ui::library::PostsPaneView *pane, app::AppGateState &gate)
{
    delete pane->findChild<ui::focus::WritingLockSeat *>(QString(), Qt::FindDirectChildrenOnly);
    delete pane->findChild<ui::focus::WritingLockDot *>(QString(), Qt::FindDirectChildrenOnly);
    if (!gate.isFocused())
        return;
    new ui::focus::WritingLockSeat(
        gate.writingLock(), [&gate](const ::focus::WritingGoal &goal) { gate.armWritingLock(goal); }, pane);
    new ui::focus::WritingLockDot(gate.writingLock(), gate.posts(), pane);
}

// Where the mentor views keep research notes: the root state's Home at the
// moment of each keep, none before the first (the views add the open
// piece's folder for the session it follows).
mentor::NoteHome noteHome(app::AppGateState &gate)
{
    return mentor::NoteHome([&gate] {
        const QString &home = gate.pennoraHome();
        return home.isEmpty() ? std::nullopt : std::optional<QString>(home);
    });
}

// The mentor's column beside the editor, over the one mentor and its start;
// it follows the Home.
QWidget *buildMentorPane(WorkspaceView &workspace, const OpenWindow &openWindow)
{
    app::AppGateState &gate = workspace.gate();
    mentor::MentorPaneView::Inputs inputs;
    inputs.model = &gate.mentor();
    inputs.start = &gate.mentorStart();
    inputs.gateModel = &gate.gateModel();
    inputs.posts = &gate.posts();
    inputs.home = noteHome(gate);
    inputs.onOpenSettings = [&workspace] { workspace.select(WorkspaceView::Pane::settings); };
    inputs.openFixCards = [openWindow] {
        if (openWindow)
            openWindow(QStringLiteral("fix-cards"));
    };
    inputs.engineStatus = [&gate] { return new MentorEngineStatus(&gate, gate.mentor()); };
    auto *pane = new mentor::MentorPaneView(std::move(inputs));
    QObject::connect(&gate, &app::AppGateState::pennoraHomeChanged, pane, &mentor::MentorPaneView::homeChanged);
    return pane;
}

QWidget *buildPostsPane(WorkspaceView &workspace, const OpenWindow &openWindow)
{
    app::AppGateState &gate = workspace.gate();
    ::focus::WritingLockState &lock = gate.writingLock();
    auto *pane = new ui::library::PostsPaneView(gate.pennoraHome(), &gate.posts());
    pane->setAvailableWidth(workspace.availableWidth());
    pane->setFocusMode(gate.isFocused());
    pane->setWritingLocked(lock.isLocked());
    pane->setEditorFactory(
        [&gate](const ui::library::PostsEditorRequest &request) { return buildEditor(gate, request); });
    pane->setMentorFactory([&workspace, pane, openWindow] {
        auto *mentor = static_cast<mentor::MentorPaneView *>(buildMentorPane(workspace, openWindow));
        QObject::connect(pane, &ui::library::PostsPaneView::mentorCameOnScreen, mentor,
                         &mentor::MentorPaneView::cameOnScreen);
        QObject::connect(pane, &ui::library::PostsPaneView::mentorLeftScreen, mentor,
                         &mentor::MentorPaneView::leftScreen);
        return mentor;
    });
    pane->setPublishSheetFactory([&gate](QWidget *parent) -> QDialog * {
        return new ui::publish::MicropubPublishSheet(gate.posts(), publishTokenStore(), ::publish::Micropub::Client(),
                                                     parent);
    });
    QObject::connect(&workspace, &WorkspaceView::availableWidthChanged, pane,
                     [pane](int width) { pane->setAvailableWidth(width); });
    QObject::connect(&gate, &app::AppGateState::isFocusedChanged, pane, [pane, &gate] {
        pane->setFocusMode(gate.isFocused());
        layFocusChrome(pane, gate);
    });
    layFocusChrome(pane, gate);
    QObject::connect(&lock, &::focus::WritingLockState::isLockedChanged, pane,
                     [pane, &lock] { pane->setWritingLocked(lock.isLocked()); });
    QObject::connect(pane, &ui::library::PostsPaneView::focusedLayoutLeft, &lock,
                     [&lock] { lock.setShowsArmBar(false); });
    QObject::connect(&gate, &app::AppGateState::pennoraHomeChanged, pane,
                     [pane, &gate] { pane->setHome(gate.pennoraHome()); });
    return pane;
}

// The library column of the wide focus panel, over the same library model as
// the posts pane; it follows the Home.
QWidget *buildLibraryColumn(WorkspaceView &workspace)
{
    app::AppGateState &gate = workspace.gate();
    auto *column = new ui::library::PostsLibraryColumn(gate.pennoraHome(), &gate.posts());
    QObject::connect(&gate, &app::AppGateState::pennoraHomeChanged, column,
                     [column, &gate] { column->setHome(gate.pennoraHome()); });
    return column;
}

// Over the app's library model, which outlives every Home: a click on a row
// brings the posts pane forward, while moving a piece back, renaming and
// unarchiving open what they open behind the archive.
QWidget *buildArchivePane(WorkspaceView &workspace)
{
    return new ui::library::ArchivePaneView(
        &workspace.gate().posts(), [&workspace] { workspace.select(WorkspaceView::Pane::posts); },
        [&workspace](const std::function<void()> &call) { workspace.keepPaneInFront(call); });
}

// Built on each entry into settings, over the fresh settings model the
// workspace made for it.
QWidget *buildSettingsPane(WorkspaceView &workspace)
{
    auto *pane = new settings::SettingsPaneView(
        workspace.settingsModel(), [&workspace] { return workspace.home(); },
        [&workspace](const QString &folder) { workspace.setHome(folder); });
    QObject::connect(&workspace.gate(), &app::AppGateState::pennoraHomeChanged, pane, [pane] { pane->refreshHome(); });
    return pane;
}

// Over the Home; a new Home goes to the same pane, which drops a scan still
// running for the old one.
QWidget *buildLearningsPane(WorkspaceView &workspace)
{
    app::AppGateState &gate = workspace.gate();
    auto *pane = new ui::review::LearningsPaneView(gate.pennoraHome());
    QObject::connect(&gate, &app::AppGateState::pennoraHomeChanged, pane,
                     [pane, &gate] { pane->state().setHome(gate.pennoraHome()); });
    return pane;
}

QWidget *buildTrendsPane(WorkspaceView &workspace)
{
    return new ui::review::TrendsPaneView(workspace.gate().posts().library());
}

// Over the one mentor and its start; it follows the Home.
QWidget *buildSessionsPane(WorkspaceView &workspace)
{
    app::AppGateState &gate = workspace.gate();
    auto *pane = new mentor::SessionsPaneView(gate.mentor(), &gate.posts(), &gate.mentorStart(), noteHome(gate),
                                              &gate.gateModel());
    QObject::connect(&gate, &app::AppGateState::pennoraHomeChanged, pane, &mentor::SessionsPaneView::homeChanged);
    return pane;
}

} // namespace

WorkspaceView::Mount mountPanes(OpenWindow openWindow)
{
    return [openWindow = std::move(openWindow)](WorkspaceView &workspace) {
        workspace.setPaneFactory(WorkspaceView::Pane::posts, [openWindow](WorkspaceView &workspace) {
            return buildPostsPane(workspace, openWindow);
        });
        workspace.setPaneFactory(WorkspaceView::Pane::sessions, &buildSessionsPane);
        workspace.setPaneFactory(WorkspaceView::Pane::learnings, &buildLearningsPane);
        workspace.setPaneFactory(WorkspaceView::Pane::trends, &buildTrendsPane);
        workspace.setPaneFactory(WorkspaceView::Pane::archive, &buildArchivePane);
        workspace.setPaneFactory(WorkspaceView::Pane::settings, &buildSettingsPane);
        workspace.setLibraryColumnFactory(&buildLibraryColumn);
    };
}

} // namespace ui::shell

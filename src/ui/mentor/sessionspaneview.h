#pragma once
// The Sessions pane of the workspace: the mentor's roster in a fixed column
// on the left, under a header whose plus menu starts sessions, and on the
// right the active session (its title, the engine version, New Post, Fork,
// Compact and its transcript), or the empty state, the engine's banners or
// the starting spinner. It owns no session data: everything is read from the
// one mentor model, whose active session the mentor pane shows too. Its own
// state is the draft of the new-post sheet. It tells the mentor's start when
// it comes on screen and when it leaves.

#include "app/state/mentorstart.h"
#include "engine/enginegatemodel.h"
#include "engine/mentorsessionmodel.h"
#include "model/postsmodel.h"
#include "ui/mentor/newpostfromsessionsheet.h"
#include "ui/mentor/notehome.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace ui::mentor {

class SessionEntryRowDelegate;
class SessionRosterModel;
class SessionTranscriptView;

class SessionsPaneView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rosterWidth = 232;
    enum class Detail { emptyRoster, engineMissing, starting, session, engineStopped };

    // start none: the pane only shows the mentor. home: where the
    // transcript's research notes are kept, read at each keep; without the
    // sessions' pieces, the start's.
    SessionsPaneView(engine::MentorSessionModel &model, model::PostsModel *posts, app::MentorStart *start,
                     NoteHome home, engine::EngineGateModel *gate, QWidget *parent = nullptr);
    ~SessionsPaneView() override;

    // Opens the new-post sheet seeded with the active session's last reply.
    void openNewPostSheet();
    // The sheet's create action: none once the piece is made.
    std::optional<QString> createPieceFromDraft();
    const std::optional<QString> &sessionDraft() const { return m_sessionDraft; }
    NewPostFromSessionSheet *newPostSheet() const { return m_sheet; }

    // Resumes the roster's entry at row (what a click on it does).
    void selectRow(int row);
    // The Home changed (or came): the transcript's notes follow it.
    void homeChanged();

    // For tests and the host: what shows and the parts.
    Detail detail() const;
    QListView *rosterList() const { return m_list; }
    SessionRosterModel *rosterModel() const { return m_rosterModel; }
    SessionEntryRowDelegate *rowDelegate() const { return m_delegate; }
    QToolButton *plusButton() const { return m_plus; }
    QMenu *plusMenu() const { return m_menu; }
    QWidget *headerTitle() const { return m_title; }
    QLabel *versionBadge() const { return m_badge; }
    QPushButton *newPostButton() const { return m_newPost; }
    QPushButton *forkButton() const { return m_fork; }
    QPushButton *compactButton() const { return m_compact; }
    SessionTranscriptView *transcriptView() const { return m_transcript; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildRosterColumn();
    QWidget *buildDetailBody();
    void updateDetail();
    void updateHeader();
    void updateCommands();
    void rebuildPlusMenu();
    void setSessionDraft(const std::optional<QString> &draft);
    // A session the writer picks (sessionID) or starts (none) by op: the
    // start keeps it beside the open piece.
    void choose(std::optional<QString> sessionID, std::function<QCoro::Task<void>()> op);

    engine::MentorSessionModel &m_model;
    QPointer<model::PostsModel> m_posts;
    QPointer<app::MentorStart> m_start;
    NoteHome m_home;
    QPointer<engine::EngineGateModel> m_gate;

    std::optional<QString> m_sessionDraft;
    QPointer<NewPostFromSessionSheet> m_sheet;
    bool m_onScreen = false;

    QListView *m_list = nullptr;
    SessionRosterModel *m_rosterModel = nullptr;
    SessionEntryRowDelegate *m_delegate = nullptr;
    QToolButton *m_plus = nullptr;
    QMenu *m_menu = nullptr;
    QStackedWidget *m_detail = nullptr;
    QWidget *m_emptyState = nullptr;
    QWidget *m_missingBanner = nullptr;
    QWidget *m_startingState = nullptr;
    QWidget *m_sessionBody = nullptr;
    QWidget *m_stoppedBanner = nullptr;
    QWidget *m_title = nullptr;
    QLabel *m_badge = nullptr;
    QPushButton *m_newPost = nullptr;
    QPushButton *m_fork = nullptr;
    QPushButton *m_compact = nullptr;
    SessionTranscriptView *m_transcript = nullptr;
};

} // namespace ui::mentor

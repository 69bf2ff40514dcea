#pragma once
// The mentor's column beside the open piece. It tells the mentor's start
// when it comes on screen and when it leaves (the start brings the mentor up
// and keeps it on the open piece), and shows the mentor's state under a
// header: the engine missing, starting, stopped (with Restart and the
// engine's last words) or ready, with the pass bar, the Fix Cards button and
// the open piece's session. It keeps no session data: the active session is
// the mentor model's.
//
// The open piece's session shows, or the prompt to start one, as the start
// decides from the open piece's folder; without a start, the active session.
//
// Each body is a page made once, and so is the transcript with its composer:
// the draft, its caret and its undo last as long as the column. What starts
// again does so on purpose: the pass bar at Pass 1 when another piece opens
// (the writer's choice stays while the piece does), and "Technical details"
// collapsed with each crash notice.

#include "app/state/mentorstart.h"
#include "engine/enginegatemodel.h"
#include "engine/mentorpanerules.h"
#include "engine/mentorsessionmodel.h"
#include "library/post.h"
#include "model/postsmodel.h"
#include "ui/mentor/monobutton.h"
#include "ui/mentor/notehome.h"
#include "ui/mentor/passbarview.h"
#include "ui/mentor/sessiontranscriptview.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <optional>

namespace ui::mentor {

class MentorPaneView : public QWidget {
    Q_OBJECT
public:
    static constexpr int paneWidth = 356;
    static inline const QString debugRowsKey = QStringLiteral("mentorDebugRows");

    struct Inputs {
        engine::MentorSessionModel *model = nullptr;
        // Brings the mentor up while the pane is on screen; none: the pane
        // only shows the mentor.
        app::MentorStart *start = nullptr;
        // The engine check; none in views that have no root.
        engine::EngineGateModel *gateModel = nullptr;
        model::PostsModel *posts = nullptr;
        // The Home research notes are kept in, read at each keep; without
        // the sessions' pieces, the start's.
        NoteHome home;
        std::function<void()> onOpenSettings;
        // Opens the fix-cards window.
        std::function<void()> openFixCards;
        // The header's engine status line; nothing when unset.
        std::function<QWidget *()> engineStatus;
    };

    explicit MentorPaneView(Inputs inputs, QWidget *parent = nullptr);
    ~MentorPaneView() override;

    std::optional<QString> openTitle() const;

    // The stored debug-rows choice; false when unset.
    static bool debugRows();
    static void setDebugRows(bool shows);

    engine::MentorPaneRules::Body body() const { return m_body; }
    // The parts, for tests: every body's, made once (hidden while its body
    // or its part is not shown).
    QLabel *sessionCaption() const { return m_caption; }
    QWidget *bodyWidget() const;
    PassBarView *passBar() const { return m_passBar; }
    // The pane came on screen again where a new one would have been built
    // (another layout, the posts pane chosen again): the start runs when the
    // pane was away.
    void cameOnScreen();
    // The host took the pane off screen (its pane hidden, no room for it):
    // the start under way is dropped. A hidden focus panel is not away.
    void leftScreen();
    // The Home changed (or came): the transcript's notes follow it.
    void homeChanged();
    QPushButton *fixCardsButton() const { return m_fixCards; }
    // Made once; shown while the column shows the active session.
    SessionTranscriptView *transcript() const { return m_transcript; }
    QLabel *followMessage() const { return m_followMessage; }
    QPushButton *newSessionButton() const { return m_newSession; }
    MonoButton *restartButton() const { return m_restart; }
    QLabel *lastPromptLabel() const { return m_lastPrompt; }
    QToolButton *detailsToggle() const { return m_detailsToggle; }
    QLabel *detailsText() const { return m_details; }

    void restart();
    void newSessionForPiece();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onScreen();
    // phaseChanged: the mentor's phase moved (not the engine check's).
    void refreshBody(bool phaseChanged);
    void showBody(engine::MentorPaneRules::Body body);
    QWidget *noticeColumn(int spacing, const QMargins &margins);
    QLabel *warningGlyph();
    QWidget *engineMissingNotice();
    QWidget *startingNotice();
    QWidget *crashNotice();
    QWidget *readyBody();
    QWidget *newSessionPrompt();
    bool showsActiveSession() const;
    void refreshHeader();
    // The crash notice's prompt line and details; a new notice starts with
    // its details collapsed.
    void refreshCrash(bool newNotice);
    void refreshReady();
    void refreshSessionArea();
    bool gateFailed() const;

    Inputs m_in;
    engine::MentorSessionModel &m_model;
    QPointer<model::PostsModel> m_posts;
    QPointer<engine::EngineGateModel> m_gate;
    QPointer<app::MentorStart> m_start;
    bool m_onScreen = false;

    QVBoxLayout *m_column;
    QLabel *m_caption;
    engine::MentorPaneRules::Body m_body = engine::MentorPaneRules::Body::starting;
    // The four bodies, in the order of Body.
    QStackedWidget *m_bodies = nullptr;
    PassBarView *m_passBar = nullptr;
    QPushButton *m_fixCards = nullptr;
    QStackedWidget *m_sessionArea = nullptr;
    SessionTranscriptView *m_transcript = nullptr;
    QWidget *m_prompt = nullptr;
    QLabel *m_followMessage = nullptr;
    QPushButton *m_newSession = nullptr;
    MonoButton *m_restart = nullptr;
    QLabel *m_lastPrompt = nullptr;
    QToolButton *m_detailsToggle = nullptr;
    QLabel *m_details = nullptr;
};

} // namespace ui::mentor

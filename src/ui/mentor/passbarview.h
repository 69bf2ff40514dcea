#pragma once
// The strip at the top of the mentor pane's ready body: the choice of Pass,
// the caption with the piece's pass state, the estimate of the prompt's size,
// Blind Read and Run (or Cancel while a run goes on) and, when the chosen
// Pass lacks its provider key, a notice with a way to the settings. It runs
// nothing itself: runs go to the library model, which makes its own checks.

#include "engine/mentorsessionmodel.h"
#include "engine/passbarrules.h"
#include "model/postsmodel.h"

#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;

namespace ui::mentor {

class MonoButton;
class PassTab;

class PassBarView : public QWidget {
    Q_OBJECT
public:
    PassBarView(model::PostsModel *posts, engine::MentorSessionModel &model, std::function<void()> onOpenSettings,
                QWidget *parent = nullptr);

    engine::PassKind kind() const { return m_kind; }
    void setKind(engine::PassKind kind);

    // Redraws from the models now (the estimate included), instead of at the
    // next turn of the event loop.
    void refresh();
    // The open piece's session, when a library piece is open.
    model::EditorSession *openSession() const;
    engine::PassBarRules::BarState barState() const;

    // The parts, for tests.
    PassTab *tab(engine::PassKind kind) const { return kind == engine::PassKind::pass1 ? m_tab1 : m_tab2; }
    QLabel *caption() const { return m_caption; }
    QLabel *estimate() const { return m_estimate; }
    MonoButton *blindReadButton() const { return m_blindRead; }
    MonoButton *runButton() const { return m_run; }
    MonoButton *cancelButton() const { return m_cancel; }
    QWidget *missingKeyNotice() const { return m_missingKey; }
    QLabel *missingKeyText() const { return m_missingKeyText; }
    QPushButton *openSettingsButton() const { return m_openSettings; }

    void runPass();
    void runBlindRead();
    void cancel();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The text's count is kept for the next estimate; the check for the
    // research folder is made afresh each time.
    QString estimateText();
    // Sets the estimate now; one still scheduled is dropped.
    void showEstimate();
    void scheduleEstimate();
    // Brings m_textCount up to session's text.
    void countText(model::EditorSession *session);
    void followSession();
    void refreshButtons();

    QPointer<model::PostsModel> m_posts;
    engine::MentorSessionModel &m_model;
    std::function<void()> m_onOpenSettings;
    engine::PassKind m_kind = engine::PassKind::pass1;

    PassTab *m_tab1;
    PassTab *m_tab2;
    QLabel *m_caption;
    QLabel *m_estimate;
    MonoButton *m_blindRead;
    MonoButton *m_run;
    MonoButton *m_cancel;
    QWidget *m_missingKey;
    QLabel *m_missingKeyText;
    QPushButton *m_openSettings;

    QPointer<model::EditorSession> m_session;
    QMetaObject::Connection m_textWatch;
    bool m_estimatePending = false;
    // Changes came while the bar was out of sight.
    bool m_estimateStale = false;
    engine::GraphemeTally m_textCount;
    // The session and its text revision m_textCount last counted.
    QPointer<model::EditorSession> m_countedSession;
    std::optional<quint64> m_countedRevision;
    QString m_instruction;
    qsizetype m_instructionCount = 0;
    // What the instruction was made for: it is made again only when one of
    // these changes, not at every keystroke.
    engine::PassBarRules::EstimatePiece m_instructionPiece;
    std::optional<engine::PassKind> m_instructionKind;
};

} // namespace ui::mentor

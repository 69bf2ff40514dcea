#pragma once
// One session's transcript as the writer and the mentor see it, with the
// composer under it. Everything shown is read from the mentor model; the view
// keeps only the draft, the pointer's hover and the note waiting for its keep
// sheet. It follows the active session (a change rebinds it to the new
// transcript, the composer untouched) and the Home, which it reads at each
// keep. The rows column is lazy: a row gets its widget only once it comes
// near the part shown, and until then takes a height guessed from its text.
// A widget, once built, stays with its row's id, so a thinking block the
// writer opened stays open while rows arrive.

#include "engine/mentorsessionmodel.h"
#include "ui/chrome/heldpart.h"
#include "ui/mentor/notehome.h"
#include "ui/mentor/researchkeepsheet.h"

#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

namespace ui::mentor {

class ThinkingBlock;
class TranscriptRowWidget;

class SessionTranscriptView : public QWidget {
    Q_OBJECT
public:
    // A two-way binding to the stored "debug rows" choice; the host redraws
    // through setShowsDebugRows when it changes.
    struct DebugBinding {
        std::function<bool()> value;
        std::function<void(bool)> setValue;
    };

    SessionTranscriptView(engine::MentorSessionModel &model, bool showsDebugRows,
                          std::optional<DebugBinding> debugBinding, NoteHome notes, QWidget *parent = nullptr);
    ~SessionTranscriptView() override;

    void setShowsDebugRows(bool shows);
    bool showsDebugRows() const { return m_showsDebugRows; }

    // The composer's draft; setting it is what typing does.
    QString draft() const;
    void setDraft(const QString &draft);
    // The Home changed (or came): each research note shows Keep, or kept,
    // as the new one holds it.
    void homeChanged();
    // Sends the trimmed draft unless it is blank or a turn streams.
    void send();
    // Opens a link of a row; only web links go anywhere.
    static void openLink(const QUrl &url);
    // Opens the keep sheet for a research-note row.
    void keep(const QUuid &rowID, const ::review::ResearchCandidate &candidate);
    // The keep sheet while it is open.
    ResearchKeepSheet *keepSheet() const { return m_keepSheet; }

    // For tests: the row widget of a row (once built), the composer's parts.
    TranscriptRowWidget *rowWidget(const QUuid &id) const { return m_rowWidgets.value(id); }
    QWidget *streamingRow() const;
    QString streamingText() const;
    chrome::HeldPlainTextField *composerField() const { return m_field; }
    QPushButton *sendButton() const { return m_send; }
    QWidget *workingPill() const { return m_pill; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // Whether new rows keep the end of the transcript in sight.
    bool followsEnd() const { return m_followsEnd; }

    // Replaces how links open (tests record them instead).
    static void setLinkOpener(std::function<void(const QUrl &)> opener);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // A row of the transcript in the column: its place is worked out from
    // the heights of the rows shown before it.
    struct Slot {
        bool shown = false; // passes the debug-rows filter
        bool near = false;  // its widget is shown, near the part shown
        int height = 0;     // its widget's, or guessed until it is built
        int top = 0;
        TranscriptRowWidget *widget = nullptr;
    };

    QString activeKey() const;
    const engine::MentorSessionModel::SessionTranscript *transcript() const;
    void rebuildRows();
    void appendRows(qsizetype first, qsizetype count);
    TranscriptRowWidget *makeRow(const engine::SessionRow &stored);
    void updateRow(qsizetype index);
    void updateStreaming();
    void updateEmphasis();
    void updateComposer();
    void updateDebugVisibility();
    void placePill();
    void finishSend(bool appendedUserRow, const QString &sent);
    // The column: guessed or measured heights, the places they give, the
    // widgets of the rows near the part shown built, and the scroll kept on
    // the end or on the row being read.
    static int bottom(const Slot &slot);
    const engine::SessionRow *previousVisible(const QUuid &id) const;
    int guessHeight(const engine::SessionRow &row) const;
    bool buildNearView();
    void placeRows();
    void relayout();
    void remeasure(QWidget *widget);

    engine::MentorSessionModel &m_model;
    bool m_showsDebugRows;
    std::optional<DebugBinding> m_debugBinding;
    NoteHome m_notes;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    ThinkingBlock *m_liveThought = nullptr;
    QWidget *m_streamingText = nullptr;
    QList<QLabel *> m_streamingSegments;
    QTimer *m_streamFrame = nullptr;
    QWidget *m_composer = nullptr;
    chrome::HeldPlainTextField *m_field = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_debug = nullptr;
    QWidget *m_pill = nullptr;
    QPointer<ResearchKeepSheet> m_keepSheet;

    QList<Slot> m_slots; // one a transcript row, in its order
    QHash<QUuid, TranscriptRowWidget *> m_rowWidgets;
    int m_rowLeft = 0;
    int m_rowWidth = -1; // the width the rows were measured at
    int m_bottomPadding = 0;
    int m_tailTop = 0; // where the live thought and the streaming text go
    bool m_placing = false;
    bool m_placeAgain = false;
    bool m_replayPending = false;
    std::optional<QUuid> m_emphasized;
    bool m_followsEnd = true;
    // While a send runs: whether it appended the writer's row.
    bool m_sending = false;
    bool m_sendAppendedUserRow = false;
};

} // namespace ui::mentor

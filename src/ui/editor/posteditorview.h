#pragma once
// The editor screen of the open text: a header (the text's location, Publish
// for a piece, the save state or the draft's save hint), the prose text view
// in a centred column, and the "File on Disk changed" alert. Ctrl+S saves at
// once; closing any window of the application saves the open text.
//
// Read (or the application's "Toggle Reading Mode", Ctrl+R) puts the rendered
// page in the text's place, scrolled to the caret's block; a click on a
// block, Edit or Ctrl+R again comes back with the caret where that block's
// words start, or those of the block the writer scrolled to the top; when
// they did neither, the caret stays where it was. The text view stays as it
// was meanwhile, so its undo history and everything typed stay with it.
//
// A conflict is never resolved silently: closing the alert with Escape leaves
// it standing (nothing is written while it stands, the save-state dot says
// so, and clicking the dot opens the alert again); only "Reload" and "Keep
// Local" resolve it. The alert is a card over the screen, clear of the
// caret, not a window: it comes up while the writer types, so it takes no
// keys of theirs; they go on into the text until the writer clicks a button
// (or tabs to one).

#include "editor/prose/prosedropbridge.h"
#include "editor/prose/readingcoordinator.h"
#include "editor/prose/writerplace.h"
#include "model/editorsession.h"
#include "ui/editor/conflictalert.h"
#include "ui/editor/readingview.h"
#include "ui/editor/savestatedot.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractAnimation;
class QPushButton;
class QVBoxLayout;

namespace model {

class OpenPiece;

} // namespace model

namespace ui::chrome::Motion {

class AnimatedValue;

} // namespace ui::chrome::Motion

namespace ui::editor {

class ProseTextView;

class PostEditorView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        // The open piece or outside file; none for a draft.
        model::EditorSession *session = nullptr;
        // The draft's text, for a draft only.
        std::optional<QString> draftText = {};
        // Stores a draft's new text (the posts pane's draft).
        std::function<void(const QString &text)> draftEdited = {};
        // Saves the draft as a new piece (Ctrl+S on a draft).
        std::function<void()> draftSave = {};
        // Opens the publish sheet; the Publish button shows only when given.
        std::function<void()> publish = {};
        // Dropped files: the app's drop routing; answers whether it took them.
        std::function<bool(const QList<QUrl> &urls)> routeDrop = {};
        // The bridge the app routes drops to the live text view through.
        ::editor::ProseDropBridge *dropBridge = nullptr;
        // After every change of the text (the writing goal's word count),
        // with the text to ask for when it is needed.
        std::function<void(const std::function<const QString &()> &text)> onTextChange = {};
        // For an outline: builds the outline editor in the prose view's
        // place, over the session, or over the draft's text with the action
        // that takes its edits.
        std::function<QWidget *(model::EditorSession *session, const std::optional<QString> &draftText,
                                std::function<void(const QString &text)> draftEdited)>
            outlineEditor = {};
        // The library's open texts, flushed with this one before the web
        // engine starts.
        model::OpenPiece *openTexts = nullptr;
    };

    explicit PostEditorView(Inputs inputs, QWidget *parent = nullptr);
    ~PostEditorView() override;

    // The application's "Check Spelling While Typing".
    void setSpellChecking(bool on);
    // Focus mode: no header, the paper background, and the notice over the
    // text when a save failed or a draft has unsaved edits.
    void setFocused(bool focused);
    bool focused() const { return m_focused; }

    // The last four components of a piece's folder joined " / "; an outside
    // file's name; the draft's own words without a session.
    static QString locationLabel(const model::EditorSession *session);
    // The alert's message: the text's name (post.md for a piece) first;
    // reloadFailed after a Reload that could not read the file.
    static QString conflictMessage(const model::EditorSession &session, bool reloadFailed = false);

    // A new publish action for the same text (an editor kept while its pane
    // was rebuilt); the button shows only when the editor was made with one.
    void setPublish(std::function<void()> publish) { m_inputs.publish = std::move(publish); }

    // Ctrl+S: saves the session at once (a standing or new outside change
    // shows the alert instead), or saves the draft as a piece.
    void saveNow();
    // A draft's edit: mirrored, then handed to draftEdited.
    void draftDidEdit(const QString &text);
    // Opens the alert while a conflict stands.
    void showConflictAlert();

    // Between the text and its rendered page.
    void toggleReading();
    // Back to the text with the caret at location, or where the words of
    // the block the writer scrolled to the top start; when they did
    // neither, the caret and selection stay as they were.
    void returnToEditing(std::optional<qint64> location = std::nullopt);
    bool isReading() const { return m_reading; }
    const ::editor::ReadingStateBox &readingState() const { return m_readingState; }
    // The renderer run of the page (tests and benchmarks).
    void setReadingRunner(::editor::ReadingPresenter::Runner runner);
    // Makes the page's view; the web surface module by default (tests and
    // benchmarks link the surface in and make it themselves).
    static void setReadingViewFactory(ReadingViewFactory factory);
    // The page, once reading has begun.
    ReadingView *readingView() const { return m_surface; }
    QPushButton *readButton() const { return m_readButton; }
    // The one line that says why the page did not show, or hidden.
    QLabel *readingNotice() const { return m_readingNotice; }

    // Where the writer is in the text shown (prose or outline), for the
    // editor made in this one's place; none when the outline shows no rows.
    std::optional<::editor::WriterPlace> writerPlace() const;
    // Takes the place another editor held over the same text, or over a text
    // the program made from it (the draft it was, the piece before a retitle
    // or a conversion).
    void takeWriterPlace(const ::editor::WriterPlace &place);

    model::EditorSession *session() const { return m_session; }
    // Null when the screen shows an outline.
    ProseTextView *proseTextView() const { return m_prose; }
    // The outline editor, or null for prose.
    QWidget *outlineEditor() const { return m_outline; }
    QWidget *header() const { return m_header; }
    QLabel *locationLabelWidget() const { return m_location; }
    SaveStateDot *saveStateDot() const { return m_dot; }
    QLabel *draftHint() const { return m_draftHint; }
    QPushButton *publishButton() const { return m_publish; }
    // The open alert, or null.
    ConflictAlert *conflictAlert() const { return m_alert; }
    // The focus-mode notice. It moves in from above the top edge with a
    // fade and goes back out the same way, saying what it said, with the
    // platform's default motion; a change caught halfway turns back from
    // where it is.
    QWidget *focusNotice() const { return m_notice; }
    static constexpr int noticeTop = 12;
    // The notice's way in or out under way (null at rest), and how far in
    // it stands: 0 above the top edge and clear, 1 at rest below it.
    QAbstractAnimation *noticeMotion() const;
    qreal noticePresence() const;
    const QString &draftMirror() const { return m_draftMirror; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // An answer that settled nothing: the alert stays up, and a keyboard
    // the click moved onto it goes back to the text.
    void stayAsked(ConflictAlert *alert);
    // The keyboard on the text, or on the page while reading.
    void focusWriting();
    void buildProse(QVBoxLayout *column);
    void updateSaveState();
    void conflictChanged();
    void updateNotice();
    void placeNotice();
    // The alert centred over the top of the text, under the header.
    void placeAlert();
    // A window closed: save unless that would overwrite an outside change.
    void flushForClose();
    void updateReadButton();
    // The page's inputs from the open text.
    void feedReadingSurface(bool entering = false);
    // object is the reading view or lies inside it.
    bool inReadingView(const QObject *object) const;
    // Saves every open text that can be saved without overwriting an
    // outside change.
    void flushOpenTexts();
    // The web engine reported that surface could not show its page.
    void readingFailed(ReadingView *surface, const QString &reason);
    void showReadingFailure(const QString &reason);

    Inputs m_inputs;
    QPointer<model::EditorSession> m_session;
    QString m_draftMirror;
    bool m_focused = false;
    // The writer closed the alert without answering; it stays closed until
    // asked for again or a new conflict arises.
    bool m_alertDismissed = false;
    // A conflict arose while the screen was off (kept for a pane shown
    // again): asked about once it is back.
    bool m_askWhenShown = false;
    // A new outline takes the keyboard as it is shown.
    bool m_focusOutlineWhenShown = false;

    QWidget *m_header = nullptr;
    QLabel *m_location = nullptr;
    QPushButton *m_publish = nullptr;
    SaveStateDot *m_dot = nullptr;
    QLabel *m_draftHint = nullptr;
    ProseTextView *m_prose = nullptr;
    QWidget *m_outline = nullptr;
    QWidget *m_notice = nullptr;
    SaveStateDot *m_noticeDot = nullptr;
    QLabel *m_noticeHint = nullptr;
    chrome::Motion::AnimatedValue *m_noticePresence = nullptr;
    QPointer<ConflictAlert> m_alert;

    QPushButton *m_readButton = nullptr;
    bool m_reading = false;
    qint64 m_flipToken = 0;
    ::editor::ReadingStateBox m_readingState;
    ReadingView *m_surface = nullptr;
    QLabel *m_readingNotice = nullptr;
    // What the page stands in for while reading.
    QList<QPointer<QWidget>> m_hiddenForReading;
    ::editor::ReadingPresenter::Runner m_readingRunner;
};

} // namespace ui::editor

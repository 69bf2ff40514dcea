#pragma once
// The prose editor's text surface: a ProseListTextView on an editing session
// or a draft, styled by the highlighter and laid out by the prose layout.
// Text flows from the session into the view only when the session's load
// generation moves; between loads the view is the authority and hands every
// change the writer makes to the session (or the draft's owner). Text put in
// from code (a load, a reload, a replaced text) is never handed back.
// A view made over a session another view has shown (the same generation)
// takes up the writer's place: the session's text, caret and scroll. A new
// generation under the writer (a reload, an applied card) keeps their
// selection on their words and the caret's line where it stood on screen.
//
// The two selection rules and the centring rule are plain functions, usable
// without a window.

#include "editor/prose/prosedropbridge.h"
#include "editor/prose/writerplace.h"
#include "library/piecefolder.h"
#include "ui/chrome/motion.h"
#include "ui/editor/filedroptextview.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QLabel;
class QPropertyAnimation;

namespace model {
class EditorSession;
}

namespace editor {
class ProseDocumentLayout;
class ProseHighlighter;
} // namespace editor

namespace ui::editor {

class ProseListTextView;
class TextHandOver;

class ProseTextView : public QWidget {
    Q_OBJECT
public:
    // A one-time caret request: applied once per token.
    struct CaretHint {
        qsizetype location = 0;
        qint64 token = 0;
    };
    struct Selection {
        qsizetype location = 0;
        qsizetype length = 0;
        double scrollOffset = 0;
        bool operator==(const Selection &) const = default;
    };
    struct StoredCursor {
        qint64 location = 0;
        qint64 length = 0;
        double scrollOffset = 0;
    };
    using TextAction = std::function<void(const QString &text)>;
    // The text after a change, gathered whole only when asked for: most
    // listeners of a keystroke in a long piece never read it.
    using TextChangeAction = std::function<void(const std::function<const QString &()> &text)>;
    using FileDrop = std::function<bool(const QList<QUrl> &urls)>;

    static constexpr double kTypewriterSlack = 60;
    static constexpr int kCentringMs = 180;

    explicit ProseTextView(QWidget *parent = nullptr);
    ~ProseTextView() override;

    // The selection after a load: the stored cursor clamped to the text of
    // length length; an empty one moves on to the first content line when
    // that starts after it. No stored cursor: the top of the text.
    static Selection restoredSelection(qsizetype length, const std::optional<StoredCursor> &stored,
                                       std::optional<qsizetype> firstContentLine);
    // Where a caret request lands: at least 0 and the first content line,
    // at most the end.
    static qsizetype hintCaret(qsizetype length, qsizetype location, std::optional<qsizetype> firstContentLine);
    // The scroll value that puts the caret line's middle in the middle of the
    // view, when it is more than kTypewriterSlack away and the move is above
    // half a pixel; within 0 ... maximum.
    static std::optional<int> centringScroll(double caretMiddle, int scroll, int viewportHeight, int maximum);
    // The glide to the middle: 0.18 s, retargeted from where it stands.
    static chrome::Motion::Timing centringTiming();
    // The glide under way, or null.
    QPropertyAnimation *centringGlide() const;
    // Typewriter centring after each change; on unless turned off (the
    // benchmarks weigh typing against it off).
    void setTypewriterCentring(bool on) { m_centringOn = on; }

    // The session whose text is shown; its load generation drives reloads.
    void setSession(model::EditorSession *session);
    model::EditorSession *session() const { return m_session; }
    // Without a session: the draft text, loaded whenever it differs from the
    // view's text.
    void setDraft(const std::optional<QString> &draft);
    // Every change the writer makes without a session.
    void setOnEdit(TextAction action) { m_onEdit = std::move(action); }
    // Every change the writer makes.
    void setOnTextChange(TextChangeAction action) { m_onTextChange = std::move(action); }
    void setSpellChecking(bool on);
    bool spellChecking() const { return m_spellChecking; }
    // Focus mode: the paper background instead of the page.
    void setFocused(bool focused);
    void setCaretHint(const std::optional<CaretHint> &hint);
    // How the piece folder dropped images go into is found; empty for a
    // draft or an outside file.
    void setIngestFolder(FileDropTextView::FindFolder findFolder);
    // The folder of session's piece followed by the one rule to where it is
    // now, none once it left the library (or the session is gone).
    static FileDropTextView::FindFolder followedFolder(model::EditorSession *session);
    // The bridge that routed drops reach this view through, while it is on
    // screen.
    void setDropBridge(::editor::ProseDropBridge *bridge);
    // Dropped files (URLs); answers whether they were taken.
    void setRouteDrop(FileDrop route);

    ProseListTextView *textView() const { return m_text; }
    ::editor::ProseHighlighter *highlighter() const { return m_highlighter; }
    ::editor::ProseDocumentLayout *documentLayout() const { return m_layout; }
    qint64 loadedGeneration() const { return m_loadedGeneration; }

    // The find bar (Ctrl+F): shown, its field focused.
    void showFindBar();
    QWidget *findBar() const { return m_findBar; }
    // Finds text from the caret on (backwards when asked), wrapping at the
    // end; selects and reveals it. False when the text holds none.
    bool find(const QString &text, bool backwards = false);

    // Gives the text the keyboard, now when it is on screen, otherwise as
    // soon as it shows (a view moved to a new place has lost it).
    void focusText();

    // Where the writer is: the selection in the view's text and the caret
    // line's height on screen.
    ::editor::WriterPlace writerPlace() const;
    // Puts the writer's place from another view (or from this one before its
    // text was replaced, by edit when known, through made when that is the
    // diff the session followed its cursor by) into this view's text: the
    // selection follows the words, the caret's line comes to the same height
    // on screen once laid out, and the session's cursor takes it.
    void takePlace(const ::editor::WriterPlace &place,
                   const std::optional<foundation::text::Change> &edit = std::nullopt,
                   const foundation::text::TextDiff *made = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // A new load generation. With the place the writer had in the text it
    // replaces, the selection follows their words instead of the cursor
    // stored on disk.
    void load(const std::optional<::editor::WriterPlace> &place = std::nullopt);
    // Replaces the view's text from code: never forwarded as an edit.
    void replaceViewText(const QString &text);
    void applyCaretHint();
    void userChanged();
    void recordCursor();
    // The room above and below the text: half the visible height each, so
    // the first and the last line can both come to the middle. True when it
    // changed.
    bool applyInsets();
    void centreCaret();
    // An estimated block above the visible top was laid out and moved the
    // text below it: the scroll follows, so the words on screen (the caret's
    // line among them) stay where they are.
    void holdWordsStill(qreal oldBottom, qreal delta);
    // Scrolls the text to value, within the height the layout has now.
    void scrollWithin(int value);
    void revealLater(std::optional<double> scrollOffset);
    // Scrolls the caret's line to caretTop once the view is laid out.
    void keepCaretAtLater(int caretTop);
    void applyBackground();

    ProseListTextView *m_text = nullptr;
    ::editor::ProseDocumentLayout *m_layout = nullptr;
    ::editor::ProseHighlighter *m_highlighter = nullptr;
    QWidget *m_findBar = nullptr;
    QLineEdit *m_findField = nullptr;
    QLabel *m_findStatus = nullptr;

    QPointer<model::EditorSession> m_session;
    std::optional<QString> m_draft;
    TextAction m_onEdit;
    TextChangeAction m_onTextChange;
    bool m_spellChecking = false;
    bool m_focused = false;
    bool m_centringOn = true;
    std::optional<CaretHint> m_caretHint;
    ::editor::ProseDropBridge *m_dropBridge = nullptr;

    qint64 m_loadedGeneration = -1;
    // The deferred scroll of the last load has run: the scroll bar says
    // where the writer is.
    bool m_revealed = false;
    qreal m_room = -1;
    // What holdWordsStill could not scroll yet: the scroll moves in whole
    // pixels, the corrections in fractions.
    qreal m_heldShift = 0;
    // A focus asked for while off screen, given on the next show.
    bool m_focusOnShow = false;
    qint64 m_appliedCaretToken = -1;
    bool m_replacing = false;
    // The writer's edits on their way to the session (or the draft).
    std::unique_ptr<TextHandOver> m_handOver;
};

} // namespace ui::editor

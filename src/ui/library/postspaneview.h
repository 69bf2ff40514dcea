#pragma once
// The posts pane: the library column, the editor area and the mentor's place
// side by side, the column and then the mentor hidden as the pane narrows;
// in focus mode the editor area alone with the mentor in a panel at the
// trailing edge. Each part is built once and moved or hidden between the
// layouts, so it keeps its widgets' state. The editor area shows the open
// draft, outside file or piece through an editor made by an injectable
// factory, kept while its identity key holds, or one of two empty states,
// with the library model's last error beneath; an editor made for the text
// the one before held (a draft saved, a piece reopened) is handed that one,
// so the writer's place goes with the text. The pane also owns the publish
// sheet.

#include "model/postsmodel.h"
#include "panes/library/postspanecontent.h"
#include "ui/library/focusoverlaypanel.h"
#include "ui/library/postslibrarycolumn.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace ui::library {

// What the editor factory is asked to build.
struct PostsEditorRequest {
    panes::PostsEditorContent content;
    model::PostsModel *model = nullptr;
    // The outside file's or the open piece's session; none for a draft.
    model::EditorSession *session = nullptr;
    // A draft's text and save actions; empty otherwise.
    std::function<void(const QString &text)> draftEdited;
    std::function<void()> draftSave;
    // Brings up the publish sheet; only an open library piece has it.
    std::function<void()> publish;
    // The editor this one takes the place of, when the model replaced the
    // open text within the same turn of events (null otherwise), and what it
    // showed: the factory carries the writer's place over when the new
    // content continues that one (PostsEditorContent::continues).
    QPointer<QWidget> departing;
    panes::PostsEditorContent departingContent;
};

class PostsPaneView : public QWidget {
    Q_OBJECT
public:
    using EditorFactory = std::function<QWidget *(const PostsEditorRequest &request)>;
    using PlaceFactory = std::function<QWidget *()>;
    using SheetFactory = std::function<QDialog *(QWidget *parent)>;

    PostsPaneView(const QString &home, model::PostsModel *model, QWidget *parent = nullptr);
    ~PostsPaneView() override;

    // --- Inputs --------------------------------------------------------------
    // The width the workspace gives the pane; decides which columns show.
    void setAvailableWidth(double width);
    double availableWidth() const { return m_availableWidth; }
    void setFocusMode(bool focused);
    bool focusMode() const { return m_focused; }
    void setWritingLocked(bool locked);
    // The editor for a request; the default shows the open text's title and
    // location. Setting one rebuilds the shown editor.
    void setEditorFactory(EditorFactory factory);
    // A new Home: the library column lists it.
    void setHome(const QString &home);
    const QString &home() const { return m_home; }
    // The mentor pane (356 wide), built when first shown; until one is
    // given, an empty place. Setting one replaces the one built.
    void setMentorFactory(PlaceFactory factory);
    // The publish sheet; until one is given, Publish opens nothing.
    void setPublishSheetFactory(SheetFactory factory);

    // --- State and parts -------------------------------------------------------
    panes::PostsPaneColumns columns() const;
    const panes::PostsEditorContent &editorContent() const { return m_content; }
    PostsLibraryColumn *libraryColumn() const { return m_column; }
    QWidget *mentorPlace() const { return m_mentor; }
    // The mentor's panel in focus mode, while it has one.
    FocusOverlayPanel *mentorPanel() const { return m_mentorPanel; }
    // The shown editor, none while an empty state shows.
    QWidget *editor() const { return m_editor; }
    QWidget *emptyState() const { return m_emptyState; }
    QLabel *emptyStateMessage() const { return m_emptyMessage; }
    QLabel *errorLine() const { return m_errorLine; }
    bool showingPublish() const { return m_publishSheet; }
    QDialog *publishSheet() const { return m_publishSheet; }
    void showPublish();

    // The default editor.
    static QWidget *editorPlaceholder(const PostsEditorRequest &request);

signals:
    // The focused layout went away: the writing lock's arm bar is hidden.
    void focusedLayoutLeft();
    // The mentor's place came on screen again: in the other layout, past a
    // width threshold, or with the pane chosen again. What a new mentor pane
    // would start afresh is reset on this.
    void mentorCameOnScreen();
    // The mentor's place went (no room for it) or the pane was hidden.
    void mentorLeftScreen();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildEditorArea();
    void refreshColumns();
    void placeMentor(bool shown);
    void refreshContent(bool force);
    void refreshError();
    // An error the library reported while a disk conflict stood is that
    // conflict's (every write waits for its answer): it goes with it. The
    // open session's outline flag, which a reload may change, is watched
    // with it.
    void watchConflicts();
    void conflictSettled();
    bool conflictStands() const;
    PostsEditorRequest request() const;
    // The model's session behind an editor for that case, if any.
    model::EditorSession *sessionFor(panes::PostsEditorContent::Case which) const;
    QWidget *rule() const;

    QString m_home;
    QPointer<model::PostsModel> m_model;
    double m_availableWidth = 0;
    bool m_focused = false;
    bool m_locked = false;
    EditorFactory m_editorFactory;
    PlaceFactory m_mentorFactory;
    SheetFactory m_publishFactory;
    panes::PostsEditorContent m_content;

    QHBoxLayout *m_row;
    QPointer<PostsLibraryColumn> m_column;
    QPointer<QWidget> m_columnRule;
    QPointer<QWidget> m_mentor;
    QPointer<QWidget> m_mentorRule;
    QPointer<FocusOverlayPanel> m_mentorPanel;
    enum class MentorPlace { none, row, panel } m_mentorPlace = MentorPlace::none;
    QWidget *m_editorArea = nullptr;
    QVBoxLayout *m_editorLayout = nullptr;
    QPointer<QWidget> m_editor;
    // The editor last put away, until it is deleted once control is back in
    // the event loop, and what it showed: a model operation that replaces
    // the open text passes through empty states before the new editor.
    QPointer<QWidget> m_departing;
    panes::PostsEditorContent m_departingContent;
    // The session the editor was made with; the model may replace it under
    // the same key (a move reopens the piece's session).
    QPointer<model::EditorSession> m_editorSession;
    QPointer<QWidget> m_emptyState;
    QLabel *m_emptyMessage = nullptr;
    QLabel *m_errorLine = nullptr;
    QPointer<QDialog> m_publishSheet;
    std::optional<QString> m_conflictError;
    QList<QMetaObject::Connection> m_conflictWatches;
};

} // namespace ui::library

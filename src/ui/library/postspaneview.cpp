/*
 * Lays out the posts pane as one horizontal row: the library column and its rule at the front, the
 * editor area in the middle with all the stretch, and the mentor's place with its rule at the end,
 * or lent to an overlay panel in focus mode. Width, focus mode and the writing lock feed
 * columns(), and refreshColumns builds each part the first time a layout asks for it, then only
 * shows, hides or moves it. Model signals drive refreshContent, which keeps the editor while
 * content and session match and otherwise swaps in a new editor or an empty state. refreshError
 * and the conflict watches keep the error line beneath in step with the library's last error.
 */
#include "postspaneview.h"

#include "model/postsmodel.h"
#include "ui/chrome/borderedsecondarybuttonstyle.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/library/focusoverlaypanel.h"
#include "ui/library/glyphlabel.h"
#include "ui/library/libraryglyphs.h"
#include "ui/library/postslibrarycolumn.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace ui::library {

using chrome::Palette;
using chrome::Typeface;
using Case = panes::PostsEditorContent::Case;

namespace {

// The title a draft's text gives: its first line without a heading's marks.
QString draftTitle(const QString &text)
{
    // Every line is tried in turn, so leading blank lines are skipped: for "\n## Intro" the first
    // line is empty and the second gives "Intro".
    for (const QString &line : text.split(u'\n')) {
        QString title = line.trimmed();
        // Marks go one at a time with the space after each, so "- # Notes" gives "Notes"; a line
        // of marks alone strips to empty and the next line is tried.
        while (title.startsWith(u'#') || title.startsWith(u'-'))
            title = title.mid(1).trimmed();
        if (!title.isEmpty())
            return title;
    }
    // Reached when every line is empty or marks only; empty text also ends here, as it splits into
    // one empty line.
    return u"Untitled"_s;
}

// The mentor's place before one is given: the canvas alone.
QWidget *emptyMentorPlace()
{
    auto *place = new QWidget;
    chrome::fillBackground(place, Palette::canvas());
    return place;
}

} // namespace

// The placeholder editor and the empty mentor place serve until a factory is set; m_row is made on
// this, so it is the pane's own layout.
PostsPaneView::PostsPaneView(const QString &home, model::PostsModel *model, QWidget *parent)
    : QWidget(parent), m_home(home), m_model(model), m_editorFactory(&PostsPaneView::editorPlaceholder),
      m_mentorFactory(&emptyMentorPlace), m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    // Without a model nothing is connected and the editor area only ever gets a
    // default-constructed content.
    if (m_model) {
        // Every piece change that can alter what the editor area shows leads to a non-forced
        // refresh, which leaves the editor alone when nothing it depends on moved.
        for (auto signal :
             {&model::OpenPiece::draftChanged, &model::OpenPiece::sessionChanged,
              &model::OpenPiece::externalSessionChanged, &model::OpenPiece::selectedPostIDChanged,
              &model::OpenPiece::proseOverridePostIDChanged, &model::OpenPiece::outlineGuardPieceIDChanged,
              &model::OpenPiece::lastDraftWasOutlineChanged})
            connect(&m_model->piece(), signal, this, [this] { refreshContent(false); });
        connect(&m_model->library(), &model::PostsLibrary::postsChanged, this, [this] { refreshContent(false); });
        connect(&m_model->library(), &model::PostsLibrary::lastErrorChanged, this, &PostsPaneView::refreshError);
        // A session change renews the conflict watches, since the sessions they listen to may have
        // been replaced.
        connect(&m_model->piece(), &model::OpenPiece::sessionChanged, this, &PostsPaneView::watchConflicts);
        connect(&m_model->piece(), &model::OpenPiece::externalSessionChanged, this, &PostsPaneView::watchConflicts);
        // Run once here so sessions already open when the pane is made are watched too.
        watchConflicts();
    }
    // The editor area must exist before refreshColumns inserts the column ahead of it and
    // refreshContent fills its layout.
    buildEditorArea();
    refreshColumns();
    refreshContent(false);
    refreshError();
}

PostsPaneView::~PostsPaneView()
{
    // A pane deleted while focused still tells listeners the focused layout is gone, as leaving
    // focus mode would.
    if (m_focused)
        emit focusedLayoutLeft();
}

panes::PostsPaneColumns PostsPaneView::columns() const
{
    // The lock only matters to the focused layout; the regular one depends on width alone.
    return m_focused ? panes::PostsPaneLayout::focused(m_availableWidth, m_locked)
                     : panes::PostsPaneLayout::regular(m_availableWidth);
}

void PostsPaneView::setAvailableWidth(double width)
{
    // An unchanged width returns early and leaves the columns as they are.
    if (width == m_availableWidth)
        return;
    m_availableWidth = width;
    refreshColumns();
}

void PostsPaneView::setFocusMode(bool focused)
{
    if (focused == m_focused)
        return;
    // Read before m_focused changes: only a switch out of focus mode emits focusedLayoutLeft, and
    // only after the columns are rebuilt for the regular layout.
    const bool leaving = m_focused;
    m_focused = focused;
    refreshColumns();
    // Each layout has a column of its own, as far as the writer can tell.
    if (m_column)
        m_column->resetViewState();
    if (leaving)
        emit focusedLayoutLeft();
}

void PostsPaneView::setWritingLocked(bool locked)
{
    if (locked == m_locked)
        return;
    m_locked = locked;
    refreshColumns();
}

void PostsPaneView::setEditorFactory(EditorFactory factory)
{
    // An empty function falls back to the placeholder, so refreshContent always has a factory to
    // call.
    m_editorFactory = factory ? std::move(factory) : EditorFactory(&PostsPaneView::editorPlaceholder);
    // Forced, since content and session are unchanged and a plain refresh would keep the editor
    // the old factory made.
    refreshContent(true);
}

void PostsPaneView::setHome(const QString &home)
{
    if (home == m_home)
        return;
    m_home = home;
    // The column exists only once a layout has shown it; one made later is built with m_home, so
    // it gets the new Home either way.
    if (m_column)
        m_column->setHome(home);
}

void PostsPaneView::setMentorFactory(PlaceFactory factory)
{
    // An empty function falls back to the empty place, as with the editor factory.
    m_mentorFactory = factory ? std::move(factory) : PlaceFactory(&emptyMentorPlace);
    // The panel goes first, as it holds the mentor; deleting through the QPointers nulls them, so
    // refreshColumns builds a fresh mentor and rule from the new factory, and deleting an unbuilt
    // part does nothing.
    delete m_mentorPanel;
    delete m_mentor;
    delete m_mentorRule;
    // Reset without a signal: placeMentor then compares against none, so a new mentor that shows
    // emits mentorCameOnScreen.
    m_mentorPlace = MentorPlace::none;
    refreshColumns();
}

void PostsPaneView::setPublishSheetFactory(SheetFactory factory)
{
    m_publishFactory = std::move(factory);
}

QWidget *PostsPaneView::rule() const
{
    // A fresh vertical hairline on each call; the caller places and owns it.
    return chrome::hairline(Qt::Vertical);
}

void PostsPaneView::buildEditorArea()
{
    m_editorArea = new QWidget;
    chrome::fillBackground(m_editorArea, Palette::page());
    m_editorLayout = new QVBoxLayout(m_editorArea);
    m_editorLayout->setContentsMargins(0, 0, 0, 0);
    m_editorLayout->setSpacing(0);
    // The error line stays at the bottom: editors and empty states are inserted at index 0 above
    // it.
    m_errorLine = new QLabel;
    // Plain text, so an error containing markup characters shows as written.
    m_errorLine->setTextFormat(Qt::PlainText);
    m_errorLine->setWordWrap(true);
    m_errorLine->setAlignment(Qt::AlignHCenter);
    m_errorLine->setContentsMargins(12, 6, 12, 6);
    m_errorLine->setFont(Typeface::font(Typeface::mono(), 11));
    QPalette palette = m_errorLine->palette();
    palette.setColor(QPalette::WindowText, Palette::accent());
    m_errorLine->setPalette(palette);
    m_editorLayout->addWidget(m_errorLine);
    m_row->addWidget(m_editorArea, 1);
}

void PostsPaneView::refreshColumns()
{
    const panes::PostsPaneColumns shown = columns();
    // Made the first time a layout wants it, at index 0 with its rule at 1, ahead of the editor
    // area; after that it is only shown or hidden, so its widgets keep their state.
    if (shown.libraryColumn && !m_column) {
        m_column = new PostsLibraryColumn(m_home, m_model);
        m_columnRule = rule();
        m_row->insertWidget(0, m_column);
        m_row->insertWidget(1, m_columnRule);
    }
    if (m_column) {
        // Past the threshold the column comes back as a new one.
        if (shown.libraryColumn && m_column->isHidden())
            m_column->resetViewState();
        m_column->setVisible(shown.libraryColumn);
        m_columnRule->setVisible(shown.libraryColumn);
    }
    // Appended after the editor area, rule then mentor; the factory must return a widget, as its
    // width is set at once.
    if (shown.mentor && !m_mentor) {
        m_mentor = m_mentorFactory();
        m_mentor->setFixedWidth(panes::PostsPaneLayout::mentorWidth);
        m_mentorRule = rule();
        m_row->addWidget(m_mentorRule);
        m_row->addWidget(m_mentor);
    }
    // Once built, the mentor is placed on every refresh, also when it should not show, so
    // placeMentor can hide it and report it leaving.
    if (m_mentor)
        placeMentor(shown.mentor);
}

void PostsPaneView::placeMentor(bool shown)
{
    // The earlier place lets the signals at the end fire only on a real change.
    const MentorPlace was = m_mentorPlace;
    // The panel is used only when the layout shows the mentor in focus mode; every other case puts
    // the mentor back in the row.
    if (shown && m_focused) {
        // A panel at the trailing edge, shown while the pointer is there.
        if (!m_mentorPanel) {
            // Taken out of the row for the panel to hold; the rule stays in the row, hidden.
            m_row->removeWidget(m_mentor);
            m_mentorRule->hide();
            m_mentorPanel = new FocusOverlayPanel(panes::HoverZone::Edge::trailing, panes::PostsPaneLayout::mentorWidth,
                                                  m_mentor, this);
        }
        m_mentor->show();
        m_mentorPlace = MentorPlace::panel;
    } else {
        if (m_mentorPanel) {
            // The mentor outlives the panel it was lent to.
            m_mentor->setParent(this);
            delete m_mentorPanel;
        }
        // Re-added at the row's end, which puts it after its rule again, since the rule never
        // left.
        if (m_row->indexOf(m_mentor) < 0)
            m_row->addWidget(m_mentor);
        m_mentor->setVisible(shown);
        m_mentorRule->setVisible(shown);
        m_mentorPlace = shown ? MentorPlace::row : MentorPlace::none;
    }
    // For example, widening past the mentor's threshold takes none to row and entering focus mode
    // takes row to panel, both emitting mentorCameOnScreen; narrowing takes row to none and emits
    // mentorLeftScreen; none to none emits nothing.
    if (m_mentorPlace != MentorPlace::none && m_mentorPlace != was)
        emit mentorCameOnScreen();
    else if (m_mentorPlace == MentorPlace::none && was != MentorPlace::none)
        emit mentorLeftScreen();
}

void PostsPaneView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a window restored, and is no new
    // appearance of the pane.
    if (event->spontaneous())
        return;
    // The pane chosen again on the rail: its column as a new one.
    if (m_column)
        m_column->resetViewState();
    if (m_mentorPlace != MentorPlace::none)
        emit mentorCameOnScreen();
}

void PostsPaneView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The place is kept, so the next non-spontaneous show emits mentorCameOnScreen again.
    if (!event->spontaneous() && m_mentorPlace != MentorPlace::none)
        emit mentorLeftScreen();
}

model::EditorSession *PostsPaneView::sessionFor(Case which) const
{
    if (!m_model)
        return nullptr;
    // Only the outside file and the open piece have a session; the other cases give null, which
    // refreshContent compares with m_editorSession.
    switch (which) {
    case Case::outsideFile: return m_model->piece().externalSession();
    case Case::openPiece: return m_model->piece().session();
    case Case::draft:
    case Case::nothingOpen:
    case Case::heldOutline: break;
    }
    return nullptr;
}

PostsEditorRequest PostsPaneView::request() const
{
    PostsEditorRequest request;
    request.content = m_content;
    request.model = m_model;
    if (!m_model)
        return request;
    request.session = sessionFor(m_content.which);
    switch (m_content.which) {
    case Case::draft:
        // The lambdas hold a copy of the QPointer, so an editor that outlives the model calls
        // nothing.
        request.draftEdited = [model = m_model](const QString &text) {
            if (model)
                model->piece().setDraftText(text);
        };
        request.draftSave = [model = m_model] {
            if (model)
                model->piece().saveDraft();
        };
        break;
    case Case::openPiece:
        // A guarded pointer to the pane, so a Publish click after the pane is gone does nothing;
        // the const_cast is needed because request() is const.
        request.publish = [pane = QPointer<PostsPaneView>(const_cast<PostsPaneView *>(this))] {
            if (pane)
                pane->showPublish();
        };
        break;
    case Case::outsideFile:
    case Case::nothingOpen:
    case Case::heldOutline: break;
    }
    return request;
}

void PostsPaneView::refreshContent(bool force)
{
    // Recomputed on every call and compared field by field with what the editor area shows now.
    panes::PostsEditorContent content = m_model ? panes::PostsEditorContent::of(*m_model) : panes::PostsEditorContent();
    // An editor left on a session the model has replaced would send the
    // writer's words nowhere: a new session means a new editor. The same
    // session is the same piece, also under the new id its folder was
    // renamed to. The outline flag picks the editor itself (an outline
    // opened in prose).
    const bool followed = content.which == Case::openPiece && m_editorSession;
    // Example: a piece whose folder was renamed keeps its session, so with an editor session held
    // the identity key is not compared; a move that reopens the session makes sessionFor differ
    // from m_editorSession and forces a new editor. If the old session was deleted its QPointer is
    // null and the key decides.
    const bool same = content.which == m_content.which && (content.identityKey == m_content.identityKey || followed)
                      && content.outline == m_content.outline && sessionFor(content.which) == m_editorSession;
    // A match only updates m_content, so fields outside the comparison still reach
    // editorContent(); with neither an editor nor an empty state, as on the first call, one is
    // built anyway.
    if (!force && same && (m_editor || m_emptyState)) {
        m_content = content;
        return;
    }
    if (QWidget *old = m_editor) {
        // Hidden with the keyboard, the editor would hand it to the next
        // field in line, the library's search, and the writer's next words
        // would go there: it stays on the list, or on the editor area.
        const QWidget *focused = QApplication::focusWidget();
        const bool hadKeyboard = focused && (focused == old || old->isAncestorOf(focused));
        if (hadKeyboard && !(m_column && m_column->takeKeyboard()))
            m_editorArea->setFocus(Qt::OtherFocusReason);
        // The editor may be the caller: a Markdown file dropped on its text
        // opens in its place while the drop is still being handled. It goes
        // once control is back in the event loop.
        m_editor = nullptr;
        m_editorLayout->removeWidget(old);
        old->hide();
        old->deleteLater();
        // Kept through any empty states that follow, until an editor takes it or its deletion
        // nulls the QPointer.
        m_departing = old;
        m_departingContent = m_content;
    }
    m_content = content;
    // Deleting a null QPointer does nothing, so this holds whether an empty state showed or not;
    // the message label lived inside it.
    delete m_emptyState;
    m_emptyMessage = nullptr;
    if (content.showsEditor()) {
        PostsEditorRequest made = request();
        // Handed over once: the exchange clears m_departing so no later editor is given the same
        // one.
        made.departing = std::exchange(m_departing, nullptr);
        made.departingContent = m_departingContent;
        // Recorded so the next refresh can tell a replaced session from the same one.
        m_editorSession = made.session;
        m_editor = m_editorFactory(made);
        m_editorLayout->insertWidget(0, m_editor, 1);
        // On screen at once: a kept editor was hidden when it was put away.
        m_editor->show();
        return;
    }
    // Cleared so that going from an empty state back to a piece counts as a new session.
    m_editorSession = nullptr;
    m_emptyState = new QWidget;
    auto *layout = new QVBoxLayout(m_emptyState);
    layout->setSpacing(10);
    layout->addStretch(1);
    // A held outline shows a bullet glyph; every other empty case the pencil.
    const LibraryGlyph glyph =
        content.which == Case::heldOutline ? LibraryGlyph::listBullet : LibraryGlyph::squareAndPencil;
    layout->addWidget(new GlyphLabel(glyph, 30, Palette::inkMuted()), 0, Qt::AlignHCenter);
    m_emptyMessage = chrome::plainLabel(panes::PostsEditorContent::emptyMessage(content.which), Typeface::system(13),
                                        Palette::inkMuted());
    m_emptyMessage->setAlignment(Qt::AlignHCenter);
    m_emptyMessage->setWordWrap(true);
    layout->addWidget(m_emptyMessage);
    layout->addStretch(1);
    m_editorLayout->insertWidget(0, m_emptyState, 1);
}

void PostsPaneView::refreshError()
{
    // Without a model there is no error and the line hides.
    const std::optional<QString> error = m_model ? m_model->library().lastError() : std::nullopt;
    m_errorLine->setText(error.value_or(QString()));
    m_errorLine->setVisible(error.has_value());
    // An error that appears while a disk conflict stands is kept as that conflict's; an error with
    // no conflict standing leaves any kept one, and no error forgets it.
    if (!error)
        m_conflictError.reset();
    else if (conflictStands())
        m_conflictError = error;
}

bool PostsPaneView::conflictStands() const
{
    if (!m_model)
        return false;
    const model::EditorSession *piece = m_model->piece().session();
    const model::EditorSession *outside = m_model->piece().externalSession();
    return (piece && piece->conflictAlert()) || (outside && outside->conflictAlert());
}

void PostsPaneView::watchConflicts()
{
    // Old connections are dropped first, so a session that stays open is not watched twice.
    for (const QMetaObject::Connection &watch : std::as_const(m_conflictWatches))
        disconnect(watch);
    m_conflictWatches.clear();
    // Either session may be null; m_model is used unchecked, and this is only called from the
    // constructor's model branch and from model signals.
    for (model::EditorSession *session : {m_model->piece().session(), m_model->piece().externalSession()}) {
        if (session)
            m_conflictWatches << connect(session, &model::EditorSession::conflictAlertChanged, this,
                                         &PostsPaneView::conflictSettled);
    }
    // A reload may find the outline made a post, or the other way round.
    if (model::EditorSession *session = m_model->piece().session())
        m_conflictWatches << connect(session, &model::EditorSession::isOutlineChanged, this,
                                     [this] { refreshContent(false); });
    // Checked at once, since the new sessions may already have no conflict, which settles a kept
    // error.
    conflictSettled();
}

void PostsPaneView::conflictSettled()
{
    // Reload clears the error by itself; Keep Local leaves it to this.
    if (!m_conflictError || conflictStands())
        return;
    // The library's error is cleared only if it is still the kept message; a newer error stays.
    const std::optional<QString> error = std::exchange(m_conflictError, std::nullopt);
    if (m_model && m_model->library().lastError() == error)
        m_model->library().setLastError(std::nullopt);
}

void PostsPaneView::showPublish()
{
    // A second Publish while the sheet is open does nothing, and without a factory nothing opens.
    if (m_publishSheet || !m_publishFactory)
        return;
    m_publishSheet = m_publishFactory(this);
    // The sheet deletes itself on close, which nulls the QPointer and lets Publish open it again.
    m_publishSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_publishSheet->setWindowModality(Qt::WindowModal);
    // open() returns at once; window modality blocks only this window while the sheet is up.
    m_publishSheet->open();
}

QWidget *PostsPaneView::editorPlaceholder(const PostsEditorRequest &request)
{
    QString kind;
    QString title;
    QString location;
    const model::PostsModel *model = request.model;
    // Nothing open and a held outline leave kind, title and location all empty.
    switch (request.content.which) {
    case Case::draft:
        kind = request.content.outline ? u"New outline"_s : u"New post"_s;
        // The title comes from draftTitle, so a draft with no text shows "Untitled".
        title = model && model->piece().draft() ? draftTitle(model->piece().draft()->text) : QString();
        location = model && model->piece().draft()
                       ? u"projects/"_s + model->piece().draft()->project + u"/ — not saved yet"_s
                       : QString();
        break;
    case Case::outsideFile:
        kind = u"Outside file"_s;
        // The title is the file's name, the location its full path.
        title = request.session ? QFileInfo(request.session->target().filePath()).fileName() : QString();
        location = request.session ? request.session->target().filePath() : QString();
        break;
    case Case::openPiece:
        kind = request.content.outline ? u"Outline"_s : u"Post"_s;
        // With no open post, or no model, the title stays empty.
        if (const std::optional<::library::Post> open = model ? model->piece().openPost() : std::nullopt)
            title = open->title;
        location = request.session ? request.session->folderPath() : QString();
        break;
    case Case::nothingOpen:
    case Case::heldOutline: break;
    }
    auto *editor = new QWidget;
    editor->setObjectName(u"editorPlaceholder"_s);
    auto *layout = new QVBoxLayout(editor);
    layout->setContentsMargins(48, 48, 48, 48);
    layout->setSpacing(8);
    layout->addStretch(1);
    layout->addWidget(chrome::plainLabel(kind.toUpper(), Typeface::font(Typeface::mono(), 11), Palette::inkMuted()), 0,
                      Qt::AlignHCenter);
    auto *heading = new QLabel(title);
    heading->setObjectName(u"title"_s);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setAlignment(Qt::AlignHCenter);
    heading->setFont(Typeface::font(Typeface::serif(), 22, QFont::DemiBold));
    layout->addWidget(heading);
    auto *where = chrome::plainLabel(location, Typeface::font(Typeface::mono(), 11), Palette::inkMuted());
    where->setObjectName(u"location"_s);
    where->setWordWrap(true);
    where->setAlignment(Qt::AlignHCenter);
    layout->addWidget(where);
    // The button exists only when the request carries publish, which request() sets for an open
    // piece alone.
    if (request.publish) {
        auto *publish = new QPushButton(u"Publish…"_s);
        chrome::BorderedSecondaryButtonStyle::apply(publish, 28);
        // The editor is the connection's context, so the connection ends with the editor.
        QObject::connect(publish, &QPushButton::clicked, editor, request.publish);
        layout->addSpacing(8);
        layout->addWidget(publish, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    return editor;
}

} // namespace ui::library

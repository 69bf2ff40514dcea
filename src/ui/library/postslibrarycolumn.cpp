/*
 * Wires the library column: two model and list-view pairs (the grouped library and the search
 * results) and three state pages, stacked in one QStackedWidget of which refreshListArea shows
 * one. Library changes and fold toggles go through refreshGrouped, which rebuilds the grouped
 * items through GroupFolding and then picks the page. Search text goes to the LibrarySearchRunner,
 * whose snapshot and key signals drive refreshSearch and refreshListArea. Clicks toggle a group or
 * select a piece; context menus lead to model writes, or to rename and move sheets presented one
 * of each kind at a time. The model is held by a QPointer and checked before each use, so without
 * one the column still works, empty.
 */
#include "postslibrarycolumn.h"

#include "model/postsmodel.h"
#include "panes/library/librarycolumnitems.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/paneheader.h"
#include "ui/library/busyspinner.h"
#include "ui/library/glyphbutton.h"
#include "ui/library/groupfolding.h"
#include "ui/library/launchfocusreset.h"
#include "ui/library/librarycolumnmodel.h"
#include "ui/library/libraryglyphs.h"
#include "ui/library/libraryitemdelegate.h"
#include "ui/library/librarylistview.h"
#include "ui/library/librarysearchrow.h"
#include "ui/library/librarysheets.h"
#include "ui/library/movetoprojectsheet.h"
#include "ui/library/renamepostsheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::library {

using chrome::Palette;
using ::library::Post;
using Kind = panes::LibraryColumnItem::Kind;

PostsLibraryColumn::PostsLibraryColumn(const QString &home, model::PostsModel *model, QWidget *parent)
    : QWidget(parent), m_home(home), m_model(model), m_search(model ? &model->library() : nullptr, home),
      m_newPost(new GlyphButton(LibraryGlyph::plus, 12, Palette::inkMuted())), m_searchRow(new LibrarySearchRow),
      m_listArea(new QStackedWidget), m_groupedModel(new LibraryColumnModel(this)),
      m_resultsModel(new LibraryColumnModel(this))
{
    setFixedWidth(columnWidth);
    // Window and Base share the canvas colour, so the column and the list viewports fill alike.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Palette::canvas());
    palette.setColor(QPalette::Base, Palette::canvas());
    setPalette(palette);

    m_newPost->setToolTip(u"New Post"_s);
    m_newPost->setAccessibleName(u"New Post"_s);
    connect(m_newPost, &QAbstractButton::clicked, this, [this] {
        // Without a model New Post does nothing.
        if (m_model)
            m_model->piece().newPostDraft();
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new chrome::PaneHeader(u"Posts"_s, 14, std::nullopt, m_newPost));
    layout->addWidget(m_searchRow);
    layout->addWidget(m_listArea, 1);

    // Captions get 10 px of room above them in the grouped list and 12 above the match count in
    // the results.
    auto *groupedDelegate = new LibraryItemDelegate(10, this);
    m_groupedView = makeListView(m_groupedModel, groupedDelegate);
    // The folding gets the grouped view and refreshGrouped as its callback; the grouped delegate
    // reads the same folding, so rows are painted as the folds stand.
    m_folding = new GroupFolding(
        static_cast<LibraryListView *>(m_groupedView), [this] { refreshGrouped(); }, this);
    groupedDelegate->setFolding(m_folding);
    m_resultsView = makeListView(m_resultsModel, new LibraryItemDelegate(12, this));
    m_emptyState = libraryMessageState(u"No posts yet"_s, u"Posts in this Home's projects/ folders appear here."_s);
    m_waiting = new QWidget;
    auto *waitingLayout = new QVBoxLayout(m_waiting);
    waitingLayout->addWidget(new BusySpinner, 0, Qt::AlignCenter);
    m_noMatch = libraryMessageState(u"No matches"_s, QString(), &m_noMatchMessage);
    // refreshListArea picks a page by widget rather than by index, so the order of addition does
    // not matter.
    for (QWidget *page : {static_cast<QWidget *>(m_groupedView), m_emptyState, m_waiting,
                          static_cast<QWidget *>(m_resultsView), m_noMatch})
        m_listArea->addWidget(page);

    connect(m_searchRow, &LibrarySearchRow::queryChanged, this, [this](const QString &query) {
        // The query is recorded in the view state and handed to the runner before the page is
        // picked; the runner's later signals bring in the results.
        m_state.query = query;
        m_search.setQuery(query);
        refreshListArea();
    });
    connect(&m_search, &panes::LibrarySearchRunner::snapshotChanged, this, &PostsLibraryColumn::refreshSearch);
    connect(&m_search, &panes::LibrarySearchRunner::currentKeyChanged, this, &PostsLibraryColumn::refreshListArea);
    if (m_model) {
        connect(&m_model->library(), &model::PostsLibrary::postsChanged, this, &PostsLibraryColumn::refreshGrouped);
        // Both models track the selection, so the selected row stays marked in whichever list is
        // shown; the two lines after this connection set the starting value, because the signal
        // fires only on change.
        connect(&m_model->piece(), &model::OpenPiece::selectedPostIDChanged, this, [this] {
            m_groupedModel->setSelectedPlace(m_model->piece().selectedPlaceKey());
            m_resultsModel->setSelectedPlace(m_model->piece().selectedPlaceKey());
        });
        m_groupedModel->setSelectedPlace(m_model->piece().selectedPlaceKey());
        m_resultsModel->setSelectedPlace(m_model->piece().selectedPlaceKey());
    }
    new LaunchFocusReset(this);
    // The first fill, so the page shown at once matches the library as it is now.
    refreshGrouped();
}

PostsLibraryColumn::~PostsLibraryColumn() = default;

void PostsLibraryColumn::setHome(const QString &home)
{
    if (home == m_home)
        return;
    m_home = home;
    m_search.setHomePath(home);
    resetViewState();
}

void PostsLibraryColumn::resetViewState()
{
    m_searchRow->field()->clear();
    // Clearing the field emits queryChanged, which resets the search; the grouped items are
    // rebuilt only when some group was collapsed.
    if (m_state.collapsed.size() == 0)
        return;
    m_state.collapsed = {};
    refreshGrouped();
}

QListView *PostsLibraryColumn::makeListView(LibraryColumnModel *model, LibraryItemDelegate *delegate)
{
    auto *view = new LibraryListView(model, delegate);
    // The model is captured so the clicked row is looked up in the list it came from.
    connect(view, &QListView::clicked, this,
            [this, model](const QModelIndex &index) { itemClicked(model, index.row()); });
    connect(view, &QListView::customContextMenuRequested, this, [this, view](const QPoint &pos) {
        view->popupRowMenu(pos, [this](const Post &post) { return rowMenu(post, this); });
    });
    return view;
}

void PostsLibraryColumn::itemClicked(LibraryColumnModel *model, int row)
{
    if (row < 0 || row >= model->rowCount())
        return;
    const panes::LibraryColumnItem item = model->item(row);
    // Headers toggle their group and rows select their piece; any other kind of item ignores the
    // click.
    if (item.kind == Kind::groupHeader)
        toggleCollapsed(item.project);
    else if (item.kind == Kind::row && m_model)
        m_model->piece().selectPiece(item.post);
}

void PostsLibraryColumn::toggleCollapsed(const QString &project)
{
    m_state.toggleCollapsed(project);
    // contains is read after the toggle, so the folding learns whether the group is now closing or
    // opening.
    m_folding->toggled(project, m_state.collapsed.contains(project));
    refreshGrouped();
}

QMenu *PostsLibraryColumn::rowMenu(const Post &post, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    for (const panes::RowMenuItem &item : panes::LibraryColumnState::rowMenu(post)) {
        QAction *action = menu->addAction(item.title);
        action->setProperty("destructive", item.destructive);
        connect(action, &QAction::triggered, this, [this, post, which = item.action] {
            // Rename and move open their sheets even without a model, since their actions check
            // the model themselves; the other actions need it here.
            switch (which) {
            case panes::RowMenuItem::Action::rename: openRenameSheet(post); return;
            case panes::RowMenuItem::Action::moveToProject: openMoveSheet(post); return;
            default: break;
            }
            if (!m_model)
                return;
            switch (which) {
            case panes::RowMenuItem::Action::convertToPost: m_model->writes().requestConvertToPost(post); break;
            case panes::RowMenuItem::Action::archive: m_model->writes().archivePiece(post); break;
            case panes::RowMenuItem::Action::trash: m_model->writes().trashPiece(post); break;
            default: break;
            }
        });
    }
    return menu;
}

void PostsLibraryColumn::openRenameSheet(const Post &post)
{
    // The sheet holds the piece as it was when the menu item was chosen.
    presentSheet(this,
                 new RenamePostSheet(
                     post.title,
                     [model = m_model, post](const QString &title) {
                         // model is a copy of the QPointer, so a model destroyed before the sheet
                         // is confirmed turns the rename into nothing.
                         if (model)
                             model->writes().renamePiece(post, title);
                     },
                     this),
                 m_renameSheet, m_renamingPost, post);
}

void PostsLibraryColumn::openMoveSheet(const Post &post)
{
    // Without a model no projects are offered: the sheet shows no choices and Move stays disabled,
    // as the target remains the piece's own project.
    const QStringList projects = m_model ? m_model->library().projectNames() : QStringList();
    presentSheet(this,
                 new MoveToProjectSheet(
                     post, projects,
                     [model = m_model, post](const QString &project) {
                         if (model)
                             model->writes().movePiece(post, project);
                     },
                     this),
                 m_moveSheet, m_movingPost, post);
}

bool PostsLibraryColumn::takeKeyboard()
{
    QWidget *page = m_listArea->currentWidget();
    // A hidden page means the column is not on screen.
    if (!page || !page->isVisible())
        return false;
    page->setFocus(Qt::OtherFocusReason);
    return true;
}

PostsLibraryColumn::ListArea PostsLibraryColumn::listArea() const
{
    // Any search state takes precedence; only notSearching falls through to the library's choice
    // between empty and grouped.
    switch (m_search.listState()) {
    case panes::LibrarySearchRunner::ListState::waiting: return ListArea::waiting;
    case panes::LibrarySearchRunner::ListState::results: return ListArea::results;
    case panes::LibrarySearchRunner::ListState::noMatch: return ListArea::noMatch;
    case panes::LibrarySearchRunner::ListState::notSearching: break;
    }
    const QList<Post> none;
    return m_state.listArea(m_model ? m_model->library().posts() : none) == panes::LibraryColumnState::ListArea::empty
               ? ListArea::empty
               : ListArea::groupedList;
}

void PostsLibraryColumn::refreshGrouped()
{
    const QList<Post> posts = m_model ? m_model->library().posts() : QList<Post>();
    // The folding gets a builder that turns a set of collapsed projects into grouped items from
    // the posts taken once here, together with the current set.
    m_groupedModel->setItems(m_folding->items(
        [&posts](const panes::CollapsedProjects &collapsed) {
            return panes::LibraryColumnItems::grouped(posts, collapsed);
        },
        m_state.collapsed));
    refreshListArea();
}

void PostsLibraryColumn::refreshSearch()
{
    // Results are rebuilt only in the results state; in the others the results page is not shown.
    if (m_search.listState() == panes::LibrarySearchRunner::ListState::results)
        m_resultsModel->setItems(panes::LibraryColumnItems::results(m_search.snapshot()->results));
    refreshListArea();
}

void PostsLibraryColumn::refreshListArea()
{
    const ListArea area = listArea();
    // The no-match sentence follows the current key's query and is set before its page is shown.
    if (area == ListArea::noMatch)
        m_noMatchMessage->setText(panes::LibrarySearchRunner::noMatchText(m_search.currentKey().query));
    QWidget *page = nullptr;
    switch (area) {
    case ListArea::groupedList: page = m_groupedView; break;
    case ListArea::empty: page = m_emptyState; break;
    case ListArea::waiting: page = m_waiting; break;
    case ListArea::results: page = m_resultsView; break;
    case ListArea::noMatch: page = m_noMatch; break;
    }
    m_listArea->setCurrentWidget(page);
}

} // namespace ui::library

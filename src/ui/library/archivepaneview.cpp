/*
 * Builds the archive pane as a header over a stack that shows either the grouped list or the
 * empty-state message. refresh is the hub: it rebuilds the items from the library's posts through
 * the folding helper, reconciles the per-header "Unarchive Group" buttons with the new rows, and
 * picks the stack's page. It runs on construction, on postsChanged, on each fold and on a
 * non-spontaneous show. A click opens a piece one event-loop turn later, or folds a group when it
 * lands in the delegate's toggle area. Model writes from buttons and menus go through keep, which
 * hands them to KeepInFront when one was given.
 */
#include "archivepaneview.h"

#include "panes/library/librarycolumnitems.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/paneheader.h"
#include "ui/library/archiveitemdelegate.h"
#include "ui/library/groupfolding.h"
#include "ui/library/librarycolumnmodel.h"
#include "ui/library/librarylistview.h"
#include "ui/library/librarysheets.h"

#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::library {

using chrome::Palette;
using ::library::Post;
using Kind = panes::LibraryColumnItem::Kind;

namespace {

// Hands the call to keepInFront when one was supplied, otherwise runs it at once; it is a free
// function so the rename callback can use its own copy of keepInFront without the pane.
void runKept(const ArchivePaneView::KeepInFront &keepInFront, const std::function<void()> &call)
{
    if (keepInFront)
        keepInFront(call);
    else
        call();
}

} // namespace

ArchivePaneView::ArchivePaneView(model::PostsModel *model, std::function<void()> onOpenPiece, KeepInFront keepInFront,
                                 QWidget *parent)
    : QWidget(parent), m_model(model), m_onOpenPiece(std::move(onOpenPiece)), m_keepInFront(std::move(keepInFront)),
      m_listArea(new QStackedWidget), m_items(new LibraryColumnModel(this)), m_delegate(new ArchiveItemDelegate(this))
{
    // Window and Base both take the canvas colour, and autofill makes the pane paint it behind
    // everything.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Palette::canvas());
    palette.setColor(QPalette::Base, Palette::canvas());
    setPalette(palette);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new chrome::PaneHeader(u"Archive"_s, 14, ArchiveItemDelegate::maxWidth, nullptr));
    layout->addWidget(m_listArea, 1);

    m_list = new LibraryListView(m_items, m_delegate);
    // The folding helper must exist before setFolding and before the first refresh, which calls
    // m_folding->items; its callback re-runs refresh as a fold moves on.
    m_folding = new GroupFolding(
        m_list, [this] { refresh(); }, this);
    m_delegate->setFolding(m_folding);
    m_emptyState = libraryMessageState(u"Nothing archived"_s,
                                       u"Finished projects and pieces fold away here. Move things here from their "
                                       "context menu; they stay openable and editable."_s);
    // The list is added first, so it is the stack's current page until refresh picks otherwise.
    m_listArea->addWidget(m_list);
    m_listArea->addWidget(m_emptyState);

    connect(m_list, &QListView::clicked, this, &ArchivePaneView::itemClicked);
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint &pos) {
        m_list->popupRowMenu(pos, [this](const Post &post) { return rowMenu(post, this); });
    });
    if (m_model) {
        connect(&m_model->library(), &model::PostsLibrary::postsChanged, this, &ArchivePaneView::refresh);
        // The selected place is synced once now and again on each change of the selected post.
        connect(&m_model->piece(), &model::OpenPiece::selectedPostIDChanged, this,
                [this] { m_items->setSelectedPlace(m_model->piece().selectedPlaceKey()); });
        m_items->setSelectedPlace(m_model->piece().selectedPlaceKey());
    }
    refresh();
}

ArchivePaneView::~ArchivePaneView() = default;

bool ArchivePaneView::showsEmptyState() const
{
    // With no model an empty list is passed, so the answer rests on the state alone.
    return m_state.showsEmptyState(m_model ? m_model->library().posts() : QList<Post>());
}

void ArchivePaneView::toggleCollapsed(const QString &project)
{
    // The state is toggled first so that folding is told the group's new collapsed value; two
    // toggles leave the project as it was.
    m_state.toggleCollapsed(project);
    m_folding->toggled(project, m_state.collapsed.contains(project));
    refresh();
}

void ArchivePaneView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only a show the program itself makes resets the folds; with nothing collapsed there is
    // nothing to reset, and a refresh is saved.
    if (event->spontaneous() || m_state.collapsed.size() == 0)
        return;
    m_state.collapsed = {};
    refresh();
}

void ArchivePaneView::refresh()
{
    // Without a model the pane lists nothing and falls to the empty state.
    const QList<Post> posts = m_model ? m_model->library().posts() : QList<Post>();
    // The builder holds posts by reference, so it is only good during this call.
    m_items->setItems(m_folding->items(
        [&posts](const panes::CollapsedProjects &collapsed) {
            return panes::LibraryColumnItems::archived(posts, collapsed);
        },
        m_state.collapsed));
    // Buttons are reconciled after setItems, once the persistent indexes have followed their rows.
    placeButtons();
    // The cast gives the conditional one pointer type.
    m_listArea->setCurrentWidget(showsEmptyState() ? m_emptyState : static_cast<QWidget *>(m_list));
}

void ArchivePaneView::placeButtons()
{
    // A button follows its header through inserts and removals; one whose
    // place now holds something else, or whose group has gone, is dropped.
    for (auto it = m_buttons.begin(); it != m_buttons.end();) {
        const QPersistentModelIndex &index = it->index;
        // For example, project A's header pushed from row 3 to row 5 by an insert still has its
        // persistent index on a group header named A, so its button stays.
        const bool stays = it->button && index.isValid() && m_items->item(index.row()).kind == Kind::groupHeader
                           && m_items->item(index.row()).project == it.key();
        if (stays) {
            ++it;
            continue;
        }
        // The view lets go of a removed row's widget itself.
        if (index.isValid() && m_list->indexWidget(index) == it->button)
            m_list->setIndexWidget(index, nullptr);
        it = m_buttons.erase(it);
    }
    const QList<panes::LibraryColumnItem> &items = m_items->items();
    // One button per project name: headers whose project already has a surviving entry are
    // skipped.
    for (int row = 0; row < items.size(); ++row) {
        if (items[row].kind != Kind::groupHeader || m_buttons.contains(items[row].project))
            continue;
        const QString project = items[row].project;
        QPushButton *button = ArchiveItemDelegate::makeUnarchiveButton(project);
        // The project is captured by value, so the click acts on the name this button was made
        // for.
        connect(button, &QPushButton::clicked, this, [this, project] { unarchiveGroup(project); });
        const QModelIndex index = m_items->index(row);
        m_list->setIndexWidget(index, button);
        m_buttons.insert(project, GroupButton{index, button});
    }
}

QPushButton *ArchivePaneView::unarchiveButton(const QString &project) const
{
    const auto it = m_buttons.constFind(project);
    // The QPointer gives null once the button has been deleted.
    return it == m_buttons.cend() ? nullptr : it->button.data();
}

void ArchivePaneView::itemClicked(const QModelIndex &index)
{
    // Clicks on the list's empty space give an invalid index.
    if (!index.isValid())
        return;
    const panes::LibraryColumnItem &item = m_items->item(index.row());
    if (item.kind == Kind::row) {
        openPiece(item.post);
        return;
    }
    // Only the chevron and the name fold; the count and the space do not.
    if (m_delegate->toggleArea(m_list->visualRect(index), index).contains(m_list->lastReleasePos()))
        toggleCollapsed(item.project);
}

void ArchivePaneView::openPiece(const ::library::Post &post)
{
    // Opening brings the posts pane forward, which drops this pane: not
    // from inside the list's own click.
    QTimer::singleShot(0, this, [model = m_model, post, open = m_onOpenPiece] {
        if (model)
            model->piece().selectPiece(post);
        if (open)
            open();
    });
}

void ArchivePaneView::keep(const std::function<void()> &call)
{
    runKept(m_keepInFront, call);
}

void ArchivePaneView::unarchiveGroup(const QString &project)
{
    // The QPointer copy lets the write be skipped if the model has been deleted before the kept
    // call runs.
    keep([model = m_model, project] {
        if (model)
            model->writes().unarchiveProject(project);
    });
}

void ArchivePaneView::moveBack(const Post &post)
{
    // The model opens the piece where it lands; the pane stays in front.
    keep([model = m_model, post] {
        if (model)
            model->writes().restorePiece(post);
    });
}

void ArchivePaneView::requestConvert(const Post &post)
{
    keep([model = m_model, post] {
        if (model)
            model->writes().requestConvertToPost(post);
    });
}

void ArchivePaneView::openRenameSheet(const Post &post)
{
    // The sheet holds the piece as it was when the menu item was chosen.
    presentSheet(this,
                 new RenamePostSheet(
                     post.title,
                     [model = m_model, keepInFront = m_keepInFront, post](const QString &title) {
                         runKept(keepInFront, [&] {
                             if (model)
                                 model->writes().renamePiece(post, title);
                         });
                     },
                     this),
                 m_renameSheet, m_renamingPost, post);
}

QMenu *ArchivePaneView::rowMenu(const Post &post, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // Each action captures the post and its own action kind, so the switch runs on the value
    // chosen when the menu was built.
    for (const panes::RowMenuItem &item : panes::ArchivePaneState::rowMenu(post)) {
        QAction *action = menu->addAction(item.title);
        connect(action, &QAction::triggered, this, [this, post, which = item.action] {
            switch (which) {
            case panes::RowMenuItem::Action::restore: moveBack(post); break;
            case panes::RowMenuItem::Action::rename: openRenameSheet(post); break;
            case panes::RowMenuItem::Action::convertToPost: requestConvert(post); break;
            // Actions this pane does not handle do nothing.
            default: break;
            }
        });
    }
    // The menu belongs to parent, which deletes it.
    return menu;
}

} // namespace ui::library

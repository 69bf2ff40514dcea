#include "librarylistview.h"

#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/library/librarycolumnmodel.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::library {

using chrome::Palette;
using chrome::Typeface;

LibraryListView::LibraryListView(QAbstractItemModel *model, QAbstractItemDelegate *delegate, QWidget *parent)
    : QListView(parent)
{
    setModel(model);
    setItemDelegate(delegate);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(16);
    chrome::makeSlim(verticalScrollBar());
    // Items are laid out in batches as they scroll in.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

// QListView lays every item out again on any change of data, and a batched
// layout restarts from the top, so the list would snap back to its first
// batch. A change that names the roles it touched and leaves the kind (and
// so every height) alone only repaints the rows.
void LibraryListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    if (!roles.isEmpty() && !roles.contains(LibraryColumnModel::KindRole))
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    else
        QListView::dataChanged(topLeft, bottomRight, roles);
}

void LibraryListView::layoutItemsNow()
{
    setLayoutMode(QListView::SinglePass);
    doItemsLayout();
    setLayoutMode(QListView::Batched);
    viewport()->update();
}

void LibraryListView::mouseReleaseEvent(QMouseEvent *event)
{
    m_lastRelease = event->position().toPoint();
    QListView::mouseReleaseEvent(event);
}

void LibraryListView::popupRowMenu(const QPoint &pos, const std::function<QMenu *(const ::library::Post &post)> &make)
{
    const auto *items = qobject_cast<LibraryColumnModel *>(model());
    const QModelIndex index = indexAt(pos);
    if (!items || !index.isValid() || items->item(index.row()).kind != panes::LibraryColumnItem::Kind::row)
        return;
    QMenu *menu = make(items->item(index.row()).post);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(viewport()->mapToGlobal(pos));
}

QWidget *libraryMessageState(const QString &title, const QString &message, QLabel **messageLabel)
{
    auto *state = new QWidget;
    auto *layout = new QVBoxLayout(state);
    layout->setContentsMargins(38, 38, 38, 38);
    layout->setSpacing(8);
    layout->addStretch(1);
    auto *heading = new QLabel(title);
    heading->setFont(Typeface::font(Typeface::serif(), 16, QFont::DemiBold));
    heading->setAlignment(Qt::AlignHCenter);
    layout->addWidget(heading);
    QLabel *sentence = chrome::plainLabel(message, Typeface::system(13), Palette::inkMuted());
    sentence->setWordWrap(true);
    sentence->setAlignment(Qt::AlignHCenter);
    layout->addWidget(sentence);
    layout->addStretch(1);
    if (messageLabel)
        *messageLabel = sentence;
    return state;
}

} // namespace ui::library

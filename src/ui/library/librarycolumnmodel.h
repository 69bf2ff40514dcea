#pragma once
// The item model behind the library column's list views. New items are laid
// over the old ones by their differences: an unchanged prefix and suffix stay,
// changed items in between report dataChanged, and only a change of length
// inserts or removes rows, so a rescan or a keystroke never resets the view.
// The selected piece is a role, so a new selection repaints two rows. A change
// names its roles: the kind (and with it the item's height) only when an
// item's kind changed, so the view need not lay the list out again.

#include "panes/library/librarycolumnitems.h"

#include <QAbstractListModel>
#include <optional>

namespace ui::library {

class LibraryColumnModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, SelectedRole, CollapsedRole };

    explicit LibraryColumnModel(QObject *parent = nullptr);

    void setItems(const QList<panes::LibraryColumnItem> &items);
    const QList<panes::LibraryColumnItem> &items() const { return m_items; }
    const panes::LibraryColumnItem &item(int row) const { return m_items.at(row); }
    // Marks the row of the piece at place (PostStore::placeKey): one folder,
    // never another of the same name.
    void setSelectedPlace(const std::optional<QString> &place);
    // The row of the piece at place, -1 when it has none.
    int rowOfPlace(const QString &place) const;
    // The first row of a piece named id, -1 when it has none.
    int rowOfPiece(const QString &id) const;
    // The row of the project's header, -1 when it has none.
    int rowOfHeader(const QString &project) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    bool isSelected(const panes::LibraryColumnItem &item) const;
    void changed(int first, int last, bool kindChanged);

    QList<panes::LibraryColumnItem> m_items;
    std::optional<QString> m_selectedPlace;
};

} // namespace ui::library

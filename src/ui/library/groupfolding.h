#pragma once
// The motion of folding a list's project groups: the chevron turns and the
// group's captions and rows shrink and fade away, or grow and fade in, with
// the platform's default motion. The folded set changes at once; a group
// folding away keeps its items in the list until it is shut, so they can be
// drawn on their way out. A fold caught halfway turns back from where it is.

#include "panes/library/librarycolumnitems.h"
#include "ui/chrome/animatedvalue.h"

#include <QObject>
#include <functional>
#include <map>
#include <optional>

namespace ui::library {

class LibraryListView;

class GroupFolding : public QObject {
    Q_OBJECT
public:
    // view is laid out again on every step; rebuild builds the list's items
    // again, called once a group has shut.
    GroupFolding(LibraryListView *view, std::function<void()> rebuild, QObject *parent = nullptr);

    // A group was folded (collapsed true) or opened.
    void toggled(const QString &project, bool collapsed);
    using Build = std::function<QList<panes::LibraryColumnItem>(const panes::CollapsedProjects &collapsed)>;
    // The list's items, made by build: a group still folding away keeps its
    // captions and rows until it is shut, while its header already says it
    // is folded. A moving group that has left the list stops moving.
    QList<panes::LibraryColumnItem> items(const Build &build, const panes::CollapsedProjects &collapsed);

    // How open a group is drawn, 0 shut to 1 open: its fold under way, or
    // where it rests.
    qreal openness(const QString &project, bool collapsed) const;
    // How open the group of the caption or row at that row of the list is
    // drawn: 1 unless its group is moving.
    qreal rowOpenness(int row) const;
    // The fold under way of a group, null at rest.
    QAbstractAnimation *animation(const QString &project) const;
    bool isMoving() const { return !m_moving.empty(); }
    // The chevron's turn for a group that open: none when open, a quarter
    // turn back (pointing right) when shut.
    static qreal chevronAngle(qreal openness) { return -90 * (1 - openness); }

private:
    void step();
    void settled(const QString &project);

    LibraryListView *m_view;
    std::function<void()> m_rebuild;
    std::map<QString, chrome::Motion::AnimatedValue *> m_moving;
    // For each row of the list, the project of its group.
    QList<QString> m_groupOfRow;
};

} // namespace ui::library

/*
 * Keeps one animated openness value per group that is folding, keyed by project, and turns those
 * values into heights for the list. A toggle starts a group's value or turns it back, and every
 * frame lays the view out again. A settled value is dropped, and the list is rebuilt if its group
 * ended shut. Building the items keeps a group's rows while it folds away, and it records which
 * group each row belongs to.
 */
#include "ui/library/groupfolding.h"

#include "ui/library/librarylistview.h"

#include <set>

namespace ui::library {

GroupFolding::GroupFolding(LibraryListView *view, std::function<void()> rebuild, QObject *parent)
    : QObject(parent), m_view(view), m_rebuild(std::move(rebuild))
{}

void GroupFolding::toggled(const QString &project, bool collapsed)
{
    const qreal target = collapsed ? 0 : 1;
    // Off screen there is nothing to show moving.
    if (!m_view->isVisible()) {
        // Dropping the value makes openness fall back at once to where the group rests.
        if (auto it = m_moving.find(project); it != m_moving.end()) {
            delete it->second;
            m_moving.erase(it);
        }
        return;
    }
    auto it = m_moving.find(project);
    if (it == m_moving.end()) {
        // A new value starts from the far end: 1 for a fold, 0 for an opening. An existing one is
        // retargeted from its current value, which is how a fold turns back halfway.
        auto *value = new chrome::Motion::AnimatedValue(1 - target, this);
        connect(value, &chrome::Motion::AnimatedValue::valueChanged, this, &GroupFolding::step);
        connect(value, &chrome::Motion::AnimatedValue::settled, this, [this, project] { settled(project); });
        it = m_moving.emplace(project, value).first;
    }
    it->second->animateTo(target, chrome::Motion::standard());
}

void GroupFolding::settled(const QString &project)
{
    const auto it = m_moving.find(project);
    if (it == m_moving.end())
        return;
    // The value ends at 0 only after a fold.
    const bool shut = it->second->value() <= 0;
    // Deleted later, since this runs inside the value's own settled signal.
    it->second->deleteLater();
    m_moving.erase(it);
    // A shut group's items leave the list now; an open one is already whole.
    if (shut && m_rebuild)
        m_rebuild();
    // One last layout draws the resting heights.
    step();
}

QList<panes::LibraryColumnItem> GroupFolding::items(const Build &build, const panes::CollapsedProjects &collapsed)
{
    // A group folding away is handed to build as open so that its rows stay. For example, with
    // collapsed {A} and A moving, build sees A open.
    panes::CollapsedProjects shown = collapsed;
    for (const auto &[project, value] : m_moving) {
        if (collapsed.contains(project))
            shown.toggle(project);
    }
    QList<panes::LibraryColumnItem> items = build(shown);
    // With nothing moving the map stays empty, and rowOpenness answers 1.
    m_groupOfRow.clear();
    if (m_moving.empty())
        return items;
    std::set<QString> listed;
    m_groupOfRow.reserve(items.size());
    QString project;
    for (panes::LibraryColumnItem &item : items) {
        if (item.kind == panes::LibraryColumnItem::Kind::groupHeader) {
            project = item.project;
            item.collapsed = collapsed.contains(project);
            listed.insert(project);
        }
        m_groupOfRow.append(project);
    }
    // A moving group whose header no longer appears loses its value.
    for (auto it = m_moving.begin(); it != m_moving.end();) {
        if (listed.contains(it->first)) {
            ++it;
            continue;
        }
        delete it->second;
        it = m_moving.erase(it);
    }
    return items;
}

qreal GroupFolding::openness(const QString &project, bool collapsed) const
{
    const auto it = m_moving.find(project);
    if (it != m_moving.end())
        return it->second->value();
    return collapsed ? 0 : 1;
}

qreal GroupFolding::rowOpenness(int row) const
{
    if (m_moving.empty() || row < 0 || row >= m_groupOfRow.size())
        return 1;
    const auto it = m_moving.find(m_groupOfRow.at(row));
    return it == m_moving.end() ? 1 : it->second->value();
}

QAbstractAnimation *GroupFolding::animation(const QString &project) const
{
    const auto it = m_moving.find(project);
    return it == m_moving.end() ? nullptr : it->second->animation();
}

void GroupFolding::step()
{
    m_view->layoutItemsNow();
}

} // namespace ui::library

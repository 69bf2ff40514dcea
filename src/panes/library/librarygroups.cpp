/*
 * Groups the library's posts by project and by pass state, and makes the texts the two panes show.
 * The template grouped does the one real pass: it records each kept post's position under its
 * project, then reorders the projects by the display collator. positionsByProject returns those
 * positions as they are. byProject and passSections turn the same positions into copies or moved
 * pieces, so both forms give one order. LibraryColumnState and ArchivePaneState combine these
 * functions with their CollapsedProjects to decide what a group shows.
 */
#include "librarygroups.h"

#include "foundation/text.h"

#include <QHash>
#include <QLocale>
#include <numeric>

using namespace Qt::StringLiterals;

namespace panes {

using library::Post;

void CollapsedProjects::toggle(const QString &project)
{
    // remove reports whether the name was there. A present name is dropped and an absent one
    // added, so two toggles restore the fold.
    if (!m_names.remove(project))
        m_names.insert(project);
}

namespace LibraryGroups {

namespace {

QList<Post> filtered(const QList<Post> &posts, bool archived)
{
    QList<Post> out;
    out.reserve(posts.size());
    for (const Post &post : posts) {
        if (post.isArchived == archived)
            out.append(post);
    }
    return out;
}

} // namespace

QList<Post> livePieces(const QList<Post> &posts)
{
    return filtered(posts, false);
}

QList<Post> archivedPieces(const QList<Post> &posts)
{
    return filtered(posts, true);
}

namespace {

// The positions of the pieces that keep takes, grouped by project in
// natural order of the names.
template<typename Keep>
QList<ProjectPositions> grouped(const QList<Post> &posts, Keep keep)
{
    // names and groups grow in step, so an index the collator returns for names is also the index
    // of that project's group. index maps a project to that slot.
    QStringList names;
    QHash<QString, qsizetype> index;
    QList<ProjectPositions> groups;
    for (qsizetype i = 0; i < posts.size(); ++i) {
        const Post &post = posts[i];
        if (!keep(post))
            continue;
        auto it = index.constFind(post.project);
        if (it == index.cend()) {
            it = index.insert(post.project, groups.size());
            names.append(post.project);
            groups.append(ProjectPositions{post.project, {}});
        }
        // Positions are appended in increasing i, so each group keeps the model's order.
        groups[*it].positions.append(i);
    }
    QList<ProjectPositions> sorted;
    sorted.reserve(groups.size());
    // With projects met as "b", then "a", names is [b, a] and groups holds b then a. Sorting the
    // names to a, b yields indices [1, 0], which emit group a, then group b.
    for (qsizetype i : foundation::text::DisplayCollator().order(names))
        sorted.append(std::move(groups[i]));
    return sorted;
}

} // namespace

QList<ProjectGroup> byProject(QList<Post> pieces)
{
    QList<ProjectGroup> groups;
    // The pieces are already filtered, so every one is kept. Each position belongs to exactly one
    // group, so each piece is moved out of the by-value list once.
    for (const ProjectPositions &group : grouped(pieces, [](const Post &) { return true; })) {
        ProjectGroup moved{group.project, {}};
        moved.pieces.reserve(group.positions.size());
        for (qsizetype i : group.positions)
            moved.pieces.append(std::move(pieces[i]));
        groups.append(std::move(moved));
    }
    return groups;
}

QList<ProjectPositions> positionsByProject(const QList<Post> &posts, bool archived)
{
    return grouped(posts, [archived](const Post &post) { return post.isArchived == archived; });
}

QList<PassPositions> passPositions(const QList<Post> &posts, const QList<qsizetype> &positions)
{
    QList<PassPositions> sections;
    // The group's positions are scanned once per state, so within a section the pieces keep the
    // group's order.
    for (Post::PassState state : Post::PassState::allCases()) {
        PassPositions section{state, {}};
        for (qsizetype i : positions) {
            if (posts[i].passState == state)
                section.positions.append(i);
        }
        if (!section.positions.isEmpty())
            sections.append(std::move(section));
    }
    return sections;
}

QList<PassSection> passSections(const QList<Post> &pieces)
{
    QList<qsizetype> all(pieces.size());
    // All of 0…n−1 lets passSections reuse passPositions over the whole list. The pieces are
    // copied, since the list is const.
    std::iota(all.begin(), all.end(), qsizetype(0));
    QList<PassSection> sections;
    for (const PassPositions &section : passPositions(pieces, all)) {
        PassSection copied{section.state, {}};
        for (qsizetype i : section.positions)
            copied.pieces.append(pieces[i]);
        sections.append(std::move(copied));
    }
    return sections;
}

QString passCaption(Post::PassState state)
{
    // A hyphen in the state's raw value becomes a space in the upper-cased caption.
    return state.rawValue().toUpper().replace(u'-', u' ');
}

QString countText(qsizetype count)
{
    // The count follows a middle dot and a space; 3 gives "· 3".
    return u"\u00b7 "_s + QString::number(count);
}

QString collapsedHint(bool collapsed)
{
    return collapsed ? u"Collapsed"_s : u"Expanded"_s;
}

} // namespace LibraryGroups

QList<ProjectGroup> LibraryColumnState::piecesByProject(const QList<Post> &posts)
{
    return LibraryGroups::byProject(LibraryGroups::livePieces(posts));
}

bool LibraryColumnState::isSearching() const
{
    // A query of only spaces or line ends is not a search.
    return !foundation::text::trimSpacesAndNewlines(query).isEmpty();
}

LibraryColumnState::ListArea LibraryColumnState::listArea(const QList<Post> &posts) const
{
    // Searching wins even when there are no live pieces. empty means the list is empty or every
    // post is archived.
    if (isSearching())
        return ListArea::searching;
    const bool anyLive = std::any_of(posts.cbegin(), posts.cend(), [](const Post &p) { return !p.isArchived; });
    return anyLive ? ListArea::groupedList : ListArea::empty;
}

QString LibraryColumnState::headerName(const QString &project)
{
    return QLocale().toLower(project);
}

QString LibraryColumnState::headerAccessibilityLabel(const ProjectGroup &group)
{
    return headerAccessibilityLabel(group.project, group.pieces.size());
}

QString LibraryColumnState::headerAccessibilityLabel(const QString &project, qsizetype pieces)
{
    return project + u", "_s + QString::number(pieces) + u" pieces"_s;
}

QList<PassSection> LibraryColumnState::visibleSections(const ProjectGroup &group) const
{
    // A folded group returns nothing without working out its sections.
    if (collapsed.contains(group.project))
        return {};
    return LibraryGroups::passSections(group.pieces);
}

QList<RowMenuItem> LibraryColumnState::rowMenu(const Post &post)
{
    using A = RowMenuItem::Action;
    // The third field marks a destructive item; only "Move to Trash" sets it.
    QList<RowMenuItem> items{{A::rename, u"Rename\u2026"_s, false}};
    if (post.type == Post::ContentType::outline)
        items.append({A::convertToPost, u"Convert to Post\u2026"_s, false});
    items.append({A::moveToProject, u"Move to Project\u2026"_s, false});
    items.append({A::archive, u"Move to Archive"_s, false});
    items.append({A::trash, u"Move to Trash"_s, true});
    return items;
}

QList<ProjectGroup> ArchivePaneState::archivedGroups(const QList<Post> &posts)
{
    return LibraryGroups::byProject(LibraryGroups::archivedPieces(posts));
}

bool ArchivePaneState::showsEmptyState(const QList<Post> &posts) const
{
    // True for an empty list too; folding plays no part here.
    return std::none_of(posts.cbegin(), posts.cend(), [](const Post &p) { return p.isArchived; });
}

QList<Post> ArchivePaneState::visibleRows(const ProjectGroup &group) const
{
    return collapsed.contains(group.project) ? QList<Post>{} : group.pieces;
}

QString ArchivePaneState::headerName(const QString &project)
{
    return QLocale().toUpper(project);
}

QString ArchivePaneState::toggleAccessibilityLabel(const QString &project)
{
    return u"Toggle "_s + project;
}

QString ArchivePaneState::unarchiveAccessibilityLabel(const QString &project)
{
    return u"Unarchive "_s + project;
}

QList<RowMenuItem> ArchivePaneState::rowMenu(const Post &post)
{
    using A = RowMenuItem::Action;
    // The restore item names the piece's own project.
    QList<RowMenuItem> items{{A::restore, u"Move Back to "_s + post.project, false},
                             {A::rename, u"Rename\u2026"_s, false}};
    if (post.type == Post::ContentType::outline)
        items.append({A::convertToPost, u"Convert to Post\u2026"_s, false});
    return items;
}

} // namespace panes

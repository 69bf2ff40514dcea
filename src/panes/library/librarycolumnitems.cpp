/*
 * Flattens the library's posts into one list of display items for the column. grouped and archived
 * both take a header per project from LibraryGroups' positions. The live list then adds a caption
 * per pass state, each followed by its rows. The archive adds rows straight under the header.
 * results puts one count caption over the found rows. The positions mean each shown post is copied
 * once, into its row. A folded project keeps its header but yields no captions or rows. The three
 * helpers only fill the fields each item kind uses.
 */
#include "librarycolumnitems.h"

#include "panes/library/librarysearchrunner.h"

namespace panes::LibraryColumnItems {

using library::Post;

namespace {

LibraryColumnItem rowItem(Post post)
{
    LibraryColumnItem item;
    item.kind = LibraryColumnItem::Kind::row;
    item.post = std::move(post);
    return item;
}

LibraryColumnItem captionItem(const QString &text)
{
    LibraryColumnItem item;
    item.kind = LibraryColumnItem::Kind::caption;
    item.text = text;
    return item;
}

LibraryColumnItem headerItem(const QString &project, qsizetype count, const CollapsedProjects &collapsed,
                             const QString &text)
{
    LibraryColumnItem item;
    item.kind = LibraryColumnItem::Kind::groupHeader;
    item.project = project;
    item.count = count;
    // Folding is looked up by name, so a name folded earlier also folds a later group that has the
    // same name.
    item.collapsed = collapsed.contains(project);
    item.text = text;
    return item;
}

} // namespace

QList<LibraryColumnItem> grouped(const QList<Post> &posts, const CollapsedProjects &collapsed)
{
    QList<LibraryColumnItem> items;
    // Room for every post's row plus up to 64 headers and captions; a list with more only makes
    // the QList grow.
    items.reserve(posts.size() + 64);
    // Positions, not copies: each shown piece is copied once, into its row
    // (a 10,000-piece list is grouped again after every scan).
    for (const LibraryGroups::ProjectPositions &group : LibraryGroups::positionsByProject(posts, false)) {
        const LibraryColumnItem header =
            headerItem(group.project, group.positions.size(), collapsed,
                       LibraryColumnState::headerAccessibilityLabel(group.project, group.positions.size()));
        items.append(header);
        // The header still carries the group's full count, but a folded group adds none of its
        // captions or rows.
        if (header.collapsed)
            continue;
        for (const LibraryGroups::PassPositions &section : LibraryGroups::passPositions(posts, group.positions)) {
            // passPositions yields only non-empty sections, in pass-state order, so each caption
            // is followed by at least one row.
            items.append(captionItem(LibraryGroups::passCaption(section.state)));
            for (qsizetype i : section.positions)
                items.append(rowItem(posts[i]));
        }
    }
    return items;
}

QList<LibraryColumnItem> archived(const QList<Post> &posts, const CollapsedProjects &collapsed)
{
    QList<LibraryColumnItem> items;
    items.reserve(posts.size() + 64);
    // Positions, not copies: each shown piece is copied once, into its row.
    for (const LibraryGroups::ProjectPositions &group : LibraryGroups::positionsByProject(posts, true)) {
        // The archive header's text is the toggle label, not the "N pieces" label, though count is
        // still set.
        const LibraryColumnItem header = headerItem(group.project, group.positions.size(), collapsed,
                                                    ArchivePaneState::toggleAccessibilityLabel(group.project));
        items.append(header);
        if (header.collapsed)
            continue;
        for (qsizetype i : group.positions)
            items.append(rowItem(posts[i]));
    }
    return items;
}

QList<LibraryColumnItem> results(const QList<Post> &found)
{
    QList<LibraryColumnItem> items;
    items.reserve(found.size() + 1);
    // The caption comes first even when nothing was found, giving a zero count over no rows; the
    // +1 reserved is for it.
    items.append(captionItem(LibrarySearchRunner::matchCaption(found.size())));
    for (const Post &post : found)
        items.append(rowItem(post));
    return items;
}

} // namespace panes::LibraryColumnItems

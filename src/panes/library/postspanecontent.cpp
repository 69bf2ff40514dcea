/*
 * Turns the library model and the pane's width into the pane's choices: which side columns show,
 * and what the editor area holds under which identity key. of() checks the model's draft first,
 * then its outside session, then its own session matched against the selected folder, and
 * otherwise falls back to one of two empty states. continues() compares two results of of() to
 * decide whether the writer's place carries over to the new editor. Every function here works only
 * from its arguments and keeps no state.
 */
#include "postspanecontent.h"

#include "library/poststore.h"
#include "model/postsmodel.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace panes {

using library::Post;
using model::SessionTarget;

namespace PostsPaneLayout {

PostsPaneColumns regular(double availableWidth)
{
    // At a width of 1000 the mentor shows (1000 >= 864) but the library column does not (1000 <
    // 1044).
    return {availableWidth >= libraryColumnThreshold, availableWidth >= mentorThreshold};
}

PostsPaneColumns focused(double availableWidth, bool writingLocked)
{
    return {false, availableWidth >= mentorThreshold && !writingLocked};
}

} // namespace PostsPaneLayout

// A prose choice for the folder outranks the last draft's outline flag. Only when neither is set
// does the session's own type decide, and no session at all means prose.
bool PostsEditorContent::openPieceIsOutline(const model::PostsModel &model)
{
    // The writer's choice for the open piece's folder, whatever it is called.
    if (model.piece().proseChosen())
        return false;
    if (model.piece().lastDraftWasOutline())
        return true;
    // The open folder's own type, as its session read it.
    const model::EditorSession *session = model.piece().session();
    return session && session->isOutline();
}

PostsEditorContent PostsEditorContent::of(const model::PostsModel &model)
{
    PostsEditorContent content;
    if (const auto &draft = model.piece().draft()) {
        content.which = Case::draft;
        // The mount id, braces dropped and upper-cased, keys the draft's editor, so drafts with
        // different mount ids get different editors.
        content.identityKey = u"draft-"_s + draft->mountID.toString(QUuid::WithoutBraces).toUpper();
        content.outline = draft->type == Post::ContentType::outline;
        return content;
    }
    if (const model::EditorSession *outside = model.piece().externalSession()) {
        content.which = Case::outsideFile;
        const SessionTarget &target = outside->target();
        // An outside session on a local file is keyed by that file's URL; every other outside
        // target shares the single key "external".
        content.identityKey = target.kind() == SessionTarget::Kind::externalFile
                                  ? QUrl::fromLocalFile(target.filePath()).toString()
                                  : u"external"_s;
        return content;
    }
    if (const model::EditorSession *session = model.piece().session()) {
        const SessionTarget &target = session->target();
        // An outside file has no piece id; two absent ids count as equal.
        const std::optional<QString> pieceID =
            target.kind() == SessionTarget::Kind::post ? std::optional<QString>(target.id()) : std::nullopt;
        const std::optional<library::PieceFolder> &selected = model.piece().selectedFolder();
        // The session counts as the open piece only when it edits a post and its folder is the
        // selected one. A session left on another folder falls through to the empty states.
        if (pieceID && selected && library::PostStore::samePlace(session->folderPath(), selected->path())) {
            content.which = Case::openPiece;
            content.identityKey = pieceID.value_or(u"post"_s);
            content.folder = session->folderIdentity();
            content.outline = openPieceIsOutline(model);
            content.publish = true;
            return content;
        }
    }
    // The held-outline empty state shows while the model holds an outline guard piece id;
    // otherwise nothing is open.
    content.which = model.piece().outlineGuardPieceID() ? Case::heldOutline : Case::nothingOpen;
    return content;
}

QString PostsEditorContent::emptySymbol(Case which)
{
    return which == Case::heldOutline ? u"list.bullet"_s : u"square.and.pencil"_s;
}

bool PostsEditorContent::continues(const PostsEditorContent &previous, const PostsEditorContent &next, bool sameText)
{
    // Two open pieces continue each other when their keys match, or when they share a folder
    // identity under different keys, as after a retitle that renamed the folder.
    if (previous.which == Case::openPiece && next.which == Case::openPiece)
        return previous.identityKey == next.identityKey || (previous.folder && previous.folder == next.folder);
    // A draft and an open piece, in either order, continue each other only when sameText holds;
    // every other pair of cases never continues.
    const bool saved = previous.which == Case::draft && next.which == Case::openPiece;
    const bool left = previous.which == Case::openPiece && next.which == Case::draft;
    return (saved || left) && sameText;
}

QString PostsEditorContent::emptyMessage(Case which)
{
    return which == Case::heldOutline ? u"This outline has lines the outliner can't show."_s
                                      : u"Select a post, or start a new one."_s;
}

} // namespace panes

#include "review/researchnotes.h"

#include "library/piececontents.h"
#include "library/piecefolder.h"
#include "library/poststore.h"
#include "review/fixcardstore.h"

#include <QDir>
#include <QStringList>

namespace review::ResearchNotes {

namespace {

using library::PostStore::ResearchNoteError;
using namespace Qt::StringLiterals;

// Whether path names something inside the folder home, as written.
bool liesInside(const QString &path, const QString &home)
{
    const QStringList inside = path.split(u'/', Qt::SkipEmptyParts);
    const QStringList root = QDir::cleanPath(home).split(u'/', Qt::SkipEmptyParts);
    return path.startsWith(u'/') && inside.size() > root.size() && inside.mid(0, root.size()) == root;
}

// The name of the piece folder a path names: the folder itself, or the one
// holding its post.md.
QString pieceName(const QString &piecePath)
{
    QStringList parts = piecePath.split(u'/', Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.last() == library::PieceFolder::postFileName)
        parts.removeLast();
    return parts.isEmpty() ? QString() : parts.last();
}

ResearchNoteError notFound(const QString &piecePath)
{
    return ResearchNoteError(u"piece not found: "_s + piecePath);
}

} // namespace

QString pieceFolder(const QString &piecePath, const QString &home)
{
    if (liesInside(piecePath, home)) {
        try {
            const QString post = FixCardStore::resolvePiece(piecePath);
            if (FixCardStore::homeOfPost(post) == QDir::cleanPath(home))
                return library::PieceFolder::holding(post).path();
        } catch (const FixCardStore::CardError &) {
            // Renamed or moved since the engine named it.
        }
        throw notFound(piecePath);
    }
    std::optional<QString> named;
    try {
        named = library::PostStore::findPieceFolder(pieceName(piecePath), home);
    } catch (const library::PostStore::SharedNameError &shared) {
        throw ResearchNoteError(shared.message());
    }
    if (named)
        return *named;
    throw notFound(piecePath);
}

Destination destination(const QString &piecePath, const QString &home, const std::optional<QStringList> &sessionPieces)
{
    if (!sessionPieces)
        return {pieceFolder(piecePath, home), {}};
    QStringList titled;
    for (const QString &folder : *sessionPieces)
        if (liesInside(folder, home))
            titled.append(QDir::cleanPath(folder));
    std::optional<QString> named;
    try {
        named = pieceFolder(piecePath, home);
    } catch (const ResearchNoteError &) {
        if (titled.isEmpty())
            throw;
    }
    if (named) {
        for (const QString &folder : std::as_const(titled))
            if (library::PostStore::samePlace(folder, *named))
                return {folder, {}};
        // No piece carries the session's title any more: the path decides.
        if (titled.isEmpty())
            return {named, {}};
    }
    if (titled.size() == 1)
        return {titled.first(), {}};
    return {std::nullopt, titled};
}

QString keep(const ResearchCandidate &note, const QString &home, const std::optional<QStringList> &sessionPieces,
             const std::optional<QString> &chosen, const QDateTime &now)
{
    const Destination to = destination(note.piecePath, home, sessionPieces);
    std::optional<QString> folder = to.folder;
    if (!folder && chosen)
        for (const QString &choice : to.choices)
            if (library::PostStore::samePlace(choice, *chosen))
                folder = choice;
    if (!folder)
        throw ResearchNoteError(u"piece not chosen: "_s + note.piecePath);
    if (const std::optional<QString> kept =
            library::PostStore::keptResearchNoteIn(*folder, note.title, note.url, note.quote, note.note))
        return *kept;
    // Written into the folder chosen, as it is in the Home now, held open:
    // a folder put at its path meanwhile (another piece's, a link) never
    // takes the note.
    const std::optional<library::PieceFolder> piece = library::PostStore::pieceInHome(*folder, home);
    if (!piece)
        throw ResearchNoteError(u"piece not found: "_s + note.piecePath);
    return library::PostStore::writeResearchNoteIn(*piece, note.title, note.url, note.quote, note.note, now);
}

std::optional<QString> keptName(const ResearchCandidate &note, const QString &home,
                                const std::optional<QStringList> &sessionPieces)
{
    try {
        const Destination to = destination(note.piecePath, home, sessionPieces);
        for (const QString &folder : to.folder ? QStringList{*to.folder} : to.choices)
            if (std::optional<QString> kept =
                    library::PostStore::keptResearchNoteIn(folder, note.title, note.url, note.quote, note.note))
                return kept;
    } catch (const foundation::Error &) {}
    return std::nullopt;
}

} // namespace review::ResearchNotes

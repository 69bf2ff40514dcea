#pragma once
// The writes that change the library on disk: renames, moves, archiving,
// the Trash, new projects, and turning an outline piece into a prose post.
// Each flushes the piece first when it is open and reopens or closes its
// session after.

#include "library/piecefolder.h"
#include "library/post.h"
#include "model/openpiece.h"
#include "model/postslibrary.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace model {

// An outline piece waiting for the convert-to-post sheet. lossy: at the
// request, its text had lines the conversion to headings drops.
struct PendingConversion {
    QString id;
    bool lossy = false;
    // The piece folder the request was made for, and which folder it was.
    library::PieceFolder folder{QString()};
    bool operator==(const PendingConversion &) const = default;
};

// A piece the Rename sheet renamed: its folder before and after (with the
// identity each had), and its title before and after.
struct RenamedPiece {
    library::PieceFolder from{QString()};
    library::PieceFolder to{QString()};
    QString oldTitle;
    QString newTitle;
};

// A piece folder the application moved (the Move sheet, Archive, Restore,
// a project's unarchive): its place before and after, with its identity.
struct MovedPiece {
    library::PieceFolder from{QString()};
    library::PieceFolder to{QString()};
    bool operator==(const MovedPiece &) const = default;
};

class LibraryWrites : public QObject {
    Q_OBJECT
public:
    // A row's action on a folder that is no longer the one the row named.
    static const QString folderChangedMessage;

    LibraryWrites(PostsLibrary &library, OpenPiece &piece, QObject *parent = nullptr);

    void unarchiveProject(const QString &project);
    void restorePiece(const library::Post &post);
    void renamePiece(const library::Post &post, const QString &newTitle);
    void movePiece(const library::Post &post, const QString &targetProject);
    void archivePiece(const library::Post &post);
    void trashPiece(const library::Post &post);
    std::optional<QString> createProject(const QString &name);
    // The new-project question answered: makes the project of name, then a
    // post draft that saves into it. Answers the project's failure, after
    // which nothing else changes.
    std::optional<QString> createProjectForNewDraft(const QString &name);

    // --- Outline conversion --------------------------------------------------
    const std::optional<PendingConversion> &pendingConversion() const { return m_pendingConversion; }
    void setPendingConversion(const std::optional<PendingConversion> &conversion);
    // Records the sheet's question for an outline piece; always notifies.
    void requestConvertToPost(const library::Post &post);
    // The sheet's answer: headings true for "Headings", false for "Verbatim
    // Bullets". Consumes the pending conversion whatever happens next.
    void convertToPost(bool headings);

signals:
    void pendingConversionChanged();
    // After renamePiece renamed a piece (its session, when open, reopened).
    void pieceRenamed(const model::RenamedPiece &renamed);
    // After piece folders were moved to another project or root (each
    // still the folder it was).
    void piecesMoved(const QList<model::MovedPiece> &moved);
    // After trashPiece moved the piece folder (as it was before, with its
    // identity) to the Trash.
    void pieceTrashed(const library::PieceFolder &folder);

private:
    // The frame of every write on a piece: flush it when open, the library
    // guard, a cleared error. False when the write must not go on.
    bool beginWrite(bool flushOpenPiece);
    // The piece a row's action acts on: the row's own folder, and when that
    // is the open piece's, the folder its session follows now (the row may
    // have been listed before another program moved it). open: whether it
    // is the open piece. None, with the refusal in lastError, when the open
    // piece's folder left the Home.
    std::optional<library::Post> actedOn(const library::Post &row, bool &open);
    // Whether the open piece's folder is in the archived project of home.
    bool openPieceInArchivedProject(const QString &project, const QString &home) const;
    // True when Headings was chosen on a sheet that showed no loss but the
    // outline on disk now has lines the ladder would drop.
    bool conversionNowDropsLines(const library::PieceFolder &folder, bool lossy, bool headings) const;
    // Rewrites the piece folder as a post, only while it is that folder, and
    // repairs the session and the guard. False (with the error in lastError)
    // when the rewrite failed or was refused.
    bool performConversion(const library::PieceFolder &folder, bool headings);
    // After a move of the open piece's folder: its session goes with it.
    void followMovedSession();
    // After the piece folder at folder has left the list (archived or
    // trashed): it is neither selected nor open any more, and the library is
    // listed again.
    void forgetRemoved(const QString &folder);
    // Tells piecesMoved of the folders at before that are at the places
    // after now (in the same order), each only while it is that folder.
    void tellMoved(const QList<library::PieceFolder> &before, const QStringList &after);
    // The folder a row names, as it is now; and the same told moved to the
    // place of the row in project (archived or not).
    std::optional<library::PieceFolder> placeOfRow(const library::Post &post) const;
    void tellMovedRow(const std::optional<library::PieceFolder> &before, const library::Post &post,
                      const QString &project, bool archived);

    PostsLibrary &m_library;
    OpenPiece &m_piece;
    std::optional<PendingConversion> m_pendingConversion;
};

} // namespace model

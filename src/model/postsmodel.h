#pragma once
// The observable model of the open library: the scanned pieces, the selected
// and open piece, an unsaved draft, an open outside file, the open piece's
// fix cards, and every write that changes the library on disk. One instance
// lives on the main thread for the whole process.
//
// The model owns its parts and hands them out; each keeps its own state and
// signals, and works on the parts below it, which it is given:
//   PostsLibrary    the listing: scans, the Home's watches, the last error
//   OpenPiece       the selection, drafts, sessions, the outside file
//   OpenPieceCards  the open piece's fix cards
//   LibraryWrites   the writes that change the library, outline conversion
//   PassRunner      Passes and the Blind Read
// A view takes the part it shows. What spans the parts (a rescan, which
// follows the open piece with the new listing, and the stop at exit) is the
// model's own.

#include "model/librarywrites.h"
#include "model/openpiece.h"
#include "model/openpiececards.h"
#include "model/passrunner.h"
#include "model/postslibrary.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace model {

class PostsModel : public QObject {
    Q_OBJECT
public:
    explicit PostsModel(QObject *parent = nullptr);
    ~PostsModel() override;

    PostsLibrary &library() { return m_library; }
    const PostsLibrary &library() const { return m_library; }
    OpenPiece &piece() { return m_piece; }
    const OpenPiece &piece() const { return m_piece; }
    OpenPieceCards &cards() { return m_cards; }
    const OpenPieceCards &cards() const { return m_cards; }
    LibraryWrites &writes() { return m_writes; }
    const LibraryWrites &writes() const { return m_writes; }
    PassRunner &passes() { return m_passes; }
    const PassRunner &passes() const { return m_passes; }

    // Scans the library off the main thread and publishes the result, then
    // follows the open piece to where the scan found it.
    QCoro::Task<void> rescan();
    // At exit: flushes the open texts and stops the Home watcher.
    void stopWatching();

private:
    PostsLibrary m_library;
    OpenPiece m_piece{m_library};
    OpenPieceCards m_cards{m_library, m_piece};
    LibraryWrites m_writes{m_library, m_piece};
    PassRunner m_passes{m_library, m_piece};
};

} // namespace model

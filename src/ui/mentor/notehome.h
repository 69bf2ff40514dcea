#pragma once
// Where a transcript's research notes are kept, asked at each action and
// never copied: the Home of that moment (none: notes offer nothing), and the
// pieces a note of the transcript under a key may go to: none for a session
// about no piece, else every readable piece folder carrying the session's
// piece title, with the folders renamed in the Rename sheet
// (app::MentorStart::sessionPieces).

#include "library/piecefolder.h"
#include "review/researchnotes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ui::mentor {

struct NoteHome {
    std::function<std::optional<QString>()> home;
    using SessionPieces = std::function<::review::ResearchNotes::SessionPieces(const QString &key)>;
    SessionPieces sessionPieces;

    NoteHome() = default;
    explicit NoteHome(std::function<std::optional<QString>()> readHome, SessionPieces readSessionPieces = {})
        : home(std::move(readHome)), sessionPieces(std::move(readSessionPieces))
    {}
    // A Home that never changes, for a view with no root state.
    NoteHome(std::optional<QString> fixed) : home([fixed] { return fixed; }) {}
    NoteHome(const QString &fixed) : NoteHome(std::optional<QString>(fixed)) {}
    NoteHome(std::nullopt_t) {}

    std::optional<QString> currentHome() const { return home ? home() : std::nullopt; }
    ::review::ResearchNotes::SessionPieces piecesFor(const QString &key) const
    {
        return sessionPieces ? sessionPieces(key) : std::nullopt;
    }
};

} // namespace ui::mentor

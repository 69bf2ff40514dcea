#pragma once
// Where a transcript's research notes are kept, asked at each action and
// never copied: the Home of that moment (none: notes offer nothing), and the
// open piece's folder when the transcript under a key is the session that
// piece follows (none when that is not so, or not known), found where it is
// now before a write (locate) and read as last seen otherwise.

#include <QString>
#include <functional>
#include <optional>

namespace ui::mentor {

struct NoteHome {
    std::function<std::optional<QString>()> home;
    using SessionFolder = std::function<std::optional<QString>(const QString &key, bool locate)>;
    SessionFolder sessionFolder;

    NoteHome() = default;
    explicit NoteHome(std::function<std::optional<QString>()> readHome, SessionFolder readSessionFolder = {})
        : home(std::move(readHome)), sessionFolder(std::move(readSessionFolder))
    {}
    // A Home that never changes, for a view with no root state.
    NoteHome(std::optional<QString> fixed) : home([fixed] { return fixed; }) {}
    NoteHome(const QString &fixed) : NoteHome(std::optional<QString>(fixed)) {}
    NoteHome(std::nullopt_t) {}

    std::optional<QString> currentHome() const { return home ? home() : std::nullopt; }
    std::optional<QString> folderFor(const QString &key, bool locate = false) const
    {
        return sessionFolder ? sessionFolder(key, locate) : std::nullopt;
    }
};

} // namespace ui::mentor

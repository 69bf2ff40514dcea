#pragma once
// Where the writer is in the text an editor shows: the selection, and where
// the caret's line stands on screen. When the program puts another text, or
// another editor, under the writer (a reload, an applied card, a draft saved
// as a piece, a piece opened anew), the place goes with it so that the next
// words land where the writer was typing.

#include "foundation/text.h"

#include <QString>
#include <optional>

namespace editor {

struct WriterPlace {
    enum class Editor { prose, outline };
    struct Selection {
        qsizetype anchor = 0;
        qsizetype position = 0;
        bool operator==(const Selection &) const = default;
    };

    // The text the place is in, as the editor holds it.
    QString text;
    Selection selection;
    // How far below the top of the visible area the caret's line stands, in
    // pixels (negative or beyond the bottom when scrolled out of sight).
    int caretTop = 0;
    Editor editor = Editor::prose;

    // The place in text as an editor of kind shows it. Positions follow the
    // words through the change between the two texts. An editor of the other
    // kind over another text holds the text rebuilt line by line (an outline
    // turned into a post): the caret goes to where the words of the line of
    // the same number start (after its heading or list marks), with nothing
    // selected. Within text and on cluster boundaries. edit, when known, is
    // the span that changed (the words an applied card replaced).
    Selection in(const QString &text, Editor kind,
                 const std::optional<foundation::text::Change> &edit = std::nullopt) const;
};

} // namespace editor

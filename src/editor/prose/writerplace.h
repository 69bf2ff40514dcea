#pragma once
// Where the writer is in the text an editor shows: the selection, and where
// the caret's line stands on screen. When the program puts another text, or
// another editor, under the writer (a reload, an applied card, a draft saved
// as a piece, a piece opened anew, an outline converted), the place goes
// with it so that the next words land where the writer was typing.

#include "foundation/text.h"

#include <QString>
#include <optional>

namespace foundation::text {
class TextDiff;
}

namespace editor {

struct WriterPlace {
    struct Selection {
        qsizetype anchor = 0;
        qsizetype position = 0;
        bool operator==(const Selection &) const = default;
    };

    // The text the place is in, as the piece's file holds it (an outline's
    // too, whatever the outline editor would write).
    QString text;
    Selection selection;
    // How far below the top of the visible area the caret's line stands, in
    // pixels (negative or beyond the bottom when scrolled out of sight).
    int caretTop = 0;

    // The place in text: both ends follow the writer's words through the
    // diff of the two texts (foundation::text::TextDiff), whichever editor
    // shows either; a caret stays a caret. edit, when known, is the span that
    // changed (the words an applied card replaced). made, when it is the diff
    // from this place's text to text (the one a reload made for the session),
    // is taken instead of making another.
    Selection in(const QString &text, const std::optional<foundation::text::Change> &edit = std::nullopt,
                 const foundation::text::TextDiff *made = nullptr) const;
    // The place through diff, a diff from this place's text.
    Selection in(const foundation::text::TextDiff &diff) const;
};

} // namespace editor

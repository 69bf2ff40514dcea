#pragma once
// What an editor in the editor screen's text place offers so that the writer's
// place can go with the text into the editor made next (the outline editor;
// the prose text view offers the same itself).

#include "editor/prose/writerplace.h"

#include <optional>

namespace ui::editor {

class WriterPlaceKeeper {
public:
    virtual ~WriterPlaceKeeper() = default;
    // None while no place is shown (no rows, the held state).
    virtual std::optional<::editor::WriterPlace> writerPlace() const = 0;
    virtual void takePlace(const ::editor::WriterPlace &place) = 0;
};

} // namespace ui::editor

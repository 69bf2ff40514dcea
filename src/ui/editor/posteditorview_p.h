#pragma once
// What the editor view and its conflict alert agree on.

namespace ui::editor {

// The shadow round the alert's card, inside its own rectangle.
constexpr int kShadow = 8;

} // namespace ui::editor

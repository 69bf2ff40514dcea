#pragma once
// The real panes in the workspace's places: each pane is built over the root
// state's models and follows the root state's focus, lock and Home.

#include "ui/shell/workspaceview.h"

#include <QString>

#include <functional>

namespace ui::shell {

// Opens one of the application's own windows by its id ("fix-cards").
using OpenWindow = std::function<void(const QString &id)>;

// The workspace's mount: each pane is built once, when first shown, and
// follows the Home itself.
WorkspaceView::Mount mountPanes(OpenWindow openWindow = {});

} // namespace ui::shell

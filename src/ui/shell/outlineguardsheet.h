#pragma once

#include "ui/shell/workspacesheet.h"

#include <functional>

namespace ui::shell {

// Neither answer closes the sheet: the workspace's action clears the
// question, which takes the sheet down.
class OutlineGuardSheet : public WorkspaceSheet {
    Q_OBJECT
public:
    OutlineGuardSheet(std::function<void()> openInProse, std::function<void()> openAsOutline,
                      QWidget *parent = nullptr);
};

} // namespace ui::shell

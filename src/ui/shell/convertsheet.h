#pragma once

#include "ui/shell/workspacesheet.h"

#include <functional>

namespace ui::shell {

class ConvertSheet : public WorkspaceSheet {
    Q_OBJECT
public:
    // convert takes true for the headings ladder, false for verbatim bullets.
    ConvertSheet(bool lossy, std::function<void(bool headings)> convert, QWidget *parent = nullptr);
};

} // namespace ui::shell

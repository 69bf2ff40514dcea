#pragma once

#include "library/post.h"
#include "ui/shell/workspacesheet.h"

#include <functional>

class QButtonGroup;

namespace ui::shell {

class OriginAskSheet : public WorkspaceSheet {
    Q_OBJECT
public:
    static QString countText(int count);

    // answer takes the chosen origin on "Import"; the sheet then closes.
    OriginAskSheet(int count, std::function<void(::library::Post::Origin)> answer, QWidget *parent = nullptr);
    ::library::Post::Origin origin() const;
    void setOrigin(::library::Post::Origin origin);

private:
    std::function<void(::library::Post::Origin)> m_answer;
    QButtonGroup *m_choices;
};

} // namespace ui::shell

#pragma once

#include "ui/chrome/sheet.h"
#include "ui/shell/workspacesheet.h"

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace ui::shell {

class NewProjectSheet : public WorkspaceSheet {
    Q_OBJECT
public:
    // Answers a failure message, or none when the project was made.
    using Create = std::function<std::optional<QString>(const QString &name)>;

    explicit NewProjectSheet(Create create, QWidget *parent = nullptr);
    QLineEdit *nameField() const { return m_name; }
    const std::optional<QString> &failure() const { return m_failure; }
    // Creates the project of the trimmed name; a failure keeps the sheet up
    // with its message, success closes it. A blank name does nothing.
    void submit();

private:
    void updateCreate();

    Create m_create;
    QLineEdit *m_name;
    QLabel *m_failureLabel;
    std::optional<QString> m_failure;
};

} // namespace ui::shell

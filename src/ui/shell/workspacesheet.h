#pragma once
// The four questions the workspace puts to the writer before the library
// acts: who wrote imported files, a new project's name, how to open an
// outline with paragraph lines, and how an outline should read as prose.
// Each sheet holds only its values, its actions and its own bit of state; the
// workspace binds the actions to the library model and clears the question
// when a sheet closes without an answer.

#include "ui/chrome/sheet.h"

namespace ui::shell {

// The workspace's questions share their texts' faces and make their buttons
// from titles; the last button is the default (Return).
class WorkspaceSheet : public chrome::Sheet {
    Q_OBJECT
protected:
    WorkspaceSheet(int width, const QString &title, QWidget *parent);
    void addText(const QString &text, bool caption = false);
    void addButtons(const QStringList &titles);
};

} // namespace ui::shell

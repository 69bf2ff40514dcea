/*
 * Base of the workspace question sheets: a fixed-width sheet titled in the sheet title font, body
 * text in muted ink at 12 pixels or 11 for captions, and buttons built from titles.
 */
#include "ui/shell/workspacesheet.h"

#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"

#include <QPushButton>

namespace ui::shell {

// --- WorkspaceSheet ----------------------------------------------------------------

WorkspaceSheet::WorkspaceSheet(int width, const QString &title, QWidget *parent)
    : chrome::Sheet(title, {.width = width}, parent)
{
    addTitle(title, chrome::sheetTitleFont());
}

void WorkspaceSheet::addText(const QString &text, bool caption)
{
    chrome::Sheet::addText(text, chrome::Typeface::system(caption ? 11 : 12), chrome::Palette::inkMuted());
}

void WorkspaceSheet::addButtons(const QStringList &titles)
{
    QList<QPushButton *> buttons;
    for (const QString &title : titles)
        buttons << new QPushButton(title);
    // titles must not be empty, because the last one's button is handed over as the default.
    chrome::Sheet::addButtons(buttons, buttons.last());
}

} // namespace ui::shell

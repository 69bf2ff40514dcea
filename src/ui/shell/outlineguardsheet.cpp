/*
 * Asks how to open an outline whose bullets have paragraph lines between them: as an outline,
 * which drops those lines on the next save, or in prose. Each button runs its own callback and
 * nothing else.
 */
#include "ui/shell/outlineguardsheet.h"

#include "ui/chrome/sheet.h"
#include "ui/chrome/workspacechrome.h"

#include <QPushButton>

namespace ui::shell {

// --- OutlineGuardSheet -------------------------------------------------------------

OutlineGuardSheet::OutlineGuardSheet(std::function<void()> openInProse, std::function<void()> openAsOutline,
                                     QWidget *parent)
    : WorkspaceSheet(420, QStringLiteral("Open as outline or prose?"), parent)
{
    addText(QStringLiteral("This outline has paragraph lines between its bullets. The outliner can't show them — "
                           "opening as an outline drops them on the next save. Prose mode shows everything."));
    addText(QStringLiteral("Outline mode keeps its bullets, indentation, and folding. You can convert or clean up "
                           "later."));
    addButtons({QStringLiteral("Open as Outline"), QStringLiteral("Open in Prose")});
    // Each callback is moved into its button's connection, so the sheet keeps it and a second
    // click while the sheet is still up runs it again.
    connect(button(QStringLiteral("Open as Outline")), &QPushButton::clicked, this, std::move(openAsOutline));
    connect(button(QStringLiteral("Open in Prose")), &QPushButton::clicked, this, std::move(openInProse));
}

} // namespace ui::shell

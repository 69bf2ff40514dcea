/*
 * Builds the sheet that asks how an outline piece becomes a prose post, and hands each choice to
 * the caller's callback as a flag: Headings passes true, Verbatim Bullets false.
 */
#include "ui/shell/convertsheet.h"

#include "ui/chrome/sheet.h"
#include "ui/chrome/workspacechrome.h"

#include <QPushButton>

namespace ui::shell {

// --- ConvertSheet ------------------------------------------------------------------

ConvertSheet::ConvertSheet(bool lossy, std::function<void(bool)> convert, QWidget *parent)
    : WorkspaceSheet(440, QStringLiteral("Convert to Post"), parent)
{
    addText(QStringLiteral("The piece keeps its name, project, and Pass State — it becomes a prose post. How should "
                           "the outline body read?"));
    // The extra warning comes only for a lossy outline and sits between the opening text and the
    // two choices.
    if (lossy)
        addText(QStringLiteral("This outline has paragraph lines between its bullets. The headings ladder drops "
                               "them; verbatim keeps every line."));
    addText(QStringLiteral("Verbatim keeps the bullets as they are; Headings turns top-level blocks into section "
                           "headings, deeper levels step down."));
    addButtons({QStringLiteral("Headings"), QStringLiteral("Verbatim Bullets")});
    // Each lambda holds its own copy of convert, so the callback outlives the constructor's
    // parameter.
    connect(button(QStringLiteral("Headings")), &QPushButton::clicked, this, [convert] { convert(true); });
    connect(button(QStringLiteral("Verbatim Bullets")), &QPushButton::clicked, this, [convert] { convert(false); });
}

} // namespace ui::shell

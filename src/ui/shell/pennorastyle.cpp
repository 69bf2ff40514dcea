/*
 * Wraps the Fusion style and answers the two toolbar extension-button icons with symbols drawn in
 * ink at 16 pixels; every other standard pixmap falls through to Fusion.
 */
#include "pennorastyle.h"

#include "ui/chrome/palette.h"
#include "ui/chrome/symbols.h"

#include <QStyleFactory>

namespace ui::shell {

// Fusion is created by name and handed to the proxy as its base style.
PennoraStyle::PennoraStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QIcon PennoraStyle::standardIcon(StandardPixmap pixmap, const QStyleOption *option, const QWidget *widget) const
{
    switch (pixmap) {
    case SP_ToolBarHorizontalExtensionButton:
        return chrome::Symbols::icon(QStringLiteral("chevron.right.2"), 16, chrome::Palette::ink());
    case SP_ToolBarVerticalExtensionButton:
        return chrome::Symbols::icon(QStringLiteral("chevron.down"), 16, chrome::Palette::ink());
    default: return QProxyStyle::standardIcon(pixmap, option, widget);
    }
}

} // namespace ui::shell

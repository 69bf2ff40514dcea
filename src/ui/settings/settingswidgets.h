#pragma once
// The small pieces the settings pages share: field captions, the rounded
// card behind a block, the z.ai key-type segment and a connection test's
// result line.

#include "profiles/providerprobe.h"
#include "profiles/settingstypes.h"
#include "ui/chrome/workspacechrome.h"

#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>

namespace profiles {

class SettingsModel;

} // namespace profiles

namespace ui::settings {

using chrome::plainLabel;
// The default design at a pixel size.
QFont defaultDesign(int pixelSize, QFont::Weight weight = QFont::Normal);
// Text in this colour in every role a label, field or button draws with.
void setTextColour(QWidget *widget, const QColor &colour);
using chrome::fillBackground;
// A page's title: serif 15, semibold, ink.
QLabel *pageTitle(const QString &text);
// A page's column on owner, 24 in from the sides and 17 from the top, 4
// apart, opening with its title and a muted line under it.
QVBoxLayout *titledPage(QWidget *owner, const QString &title, const QString &subtitle, int bottom);
// A column layout on owner (may be null) without margins.
QVBoxLayout *bareColumn(QWidget *owner, int spacing);

// The text cut in the middle until it wraps into at most maxLines lines of
// width in font; the text itself when it already does.
QString middleElidedLines(const QString &text, const QFont &font, int width, int maxLines);

} // namespace ui::settings

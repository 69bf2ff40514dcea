/*
 * A caption label that upper-cases its text once, when it is built. A later setText is shown as
 * given.
 */
#include "ui/settings/settingsfieldlabel.h"

#include "ui/chrome/palette.h"
#include "ui/settings/settingswidgets.h"

namespace ui::settings {

using chrome::Palette;
using chrome::Typeface;

// SettingsFieldLabel

SettingsFieldLabel::SettingsFieldLabel(const QString &text, QWidget *parent) : QLabel(text.toUpper(), parent)
{
    // Plain text, so any markup characters in a caption are shown as they are.
    setTextFormat(Qt::PlainText);
    QFont font = Typeface::font(Typeface::mono(), 11);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    setFont(font);
    setTextColour(this, Palette::inkMuted());
}

} // namespace ui::settings

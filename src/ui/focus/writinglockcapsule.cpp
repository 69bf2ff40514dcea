/*
 * Builds every lock capsule on a RoundedPanel given 10, the canvas colour and the rule colour.
 */
#include "ui/focus/writinglockcapsule.h"

#include "ui/chrome/motion.h"
#include "ui/chrome/palette.h"

using namespace Qt::StringLiterals;

namespace ui::focus {

using chrome::Palette;

WritingLockCapsule::WritingLockCapsule(QWidget *parent)
    : chrome::RoundedPanel(10, Palette::canvas(), Palette::rule(), parent)
{}

} // namespace ui::focus

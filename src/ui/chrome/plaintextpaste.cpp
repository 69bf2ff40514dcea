/*
 * Null data, or data without text, brings nothing to paste.
 */
#include "ui/chrome/plaintextpaste.h"

namespace ui::chrome {

bool bringsText(const QMimeData *source)
{
    return source && source->hasText();
}

} // namespace ui::chrome

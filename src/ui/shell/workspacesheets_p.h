#pragma once
// The system type the workspace sheets set their text in.

#include <QApplication>
#include <QFont>

namespace ui::shell {

inline QFont systemFont(int pixelSize)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace ui::shell

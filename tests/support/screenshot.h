#pragma once
// Renders a widget offscreen to a PNG under <build>/screenshots/, so a
// reviewer can look at what a user would see.

#include <QSize>
#include <QString>

class QImage;
class QWidget;

namespace testsupport {

// Resizes widget to size (when valid), lays it out, renders it and writes
// <build>/screenshots/<name>.png; answers the file's path, empty on failure.
QString saveScreenshot(QWidget &widget, const QString &name, QSize size = QSize());
// Writes an image taken elsewhere (a real screen) the same way.
QString saveScreenshot(const QImage &image, const QString &name);
// Whether the window on screen comes to show what a whole paint of it draws
// (within a few seconds): what a partial repaint left out or put in the
// wrong place shows as a difference.
bool wholePaintShown(QWidget &window);

} // namespace testsupport

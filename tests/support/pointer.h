#pragma once
// The pointer as the platform delivers it: events go to the top-level
// window, which finds the widget under the pointer itself (what a widget's
// own hit testing, transparency and stacking decide). Qt's cursor position
// follows.

#include <QPoint>

class QWidget;

namespace testsupport {

// at is in widget's coordinates.
void pointerMove(QWidget &widget, QPoint at);
void pointerClick(QWidget &widget, QPoint at);
// The pointer leaves widget's window.
void pointerLeavesWindow(QWidget &widget);

} // namespace testsupport

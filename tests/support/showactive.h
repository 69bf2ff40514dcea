#pragma once
// A window shown at a writer's size with the keyboard, as a test on the
// whole window starts.

#include <QTest>
#include <QWidget>

namespace testsupport {

// window at 1100 x 720, shown and active; false when it never became so.
inline bool showActive(QWidget &window)
{
    window.resize(1100, 720);
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

} // namespace testsupport

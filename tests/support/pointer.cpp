#include "pointer.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace testsupport {

namespace {

void send(QWidget &widget, QEvent::Type type, QPoint at, Qt::MouseButton button)
{
    QWindow *window = widget.window()->windowHandle();
    if (!window)
        return;
    const QPointF global = widget.mapToGlobal(QPointF(at));
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, window->mapFromGlobal(global), global, button, held, Qt::NoModifier);
    QApplication::sendEvent(window, &event);
}

} // namespace

void pointerMove(QWidget &widget, QPoint at)
{
    // Qt's idea of where the pointer is moves too: events it makes up later
    // (a widget shown under the pointer) come from there.
    QCursor::setPos(widget.mapToGlobal(at));
    send(widget, QEvent::MouseMove, at, Qt::NoButton);
}

void pointerClick(QWidget &widget, QPoint at)
{
    send(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton);
}

void pointerLeavesWindow(QWidget &widget)
{
    QCursor::setPos(widget.window()->mapToGlobal(QPoint(-200, -200)));
    if (QWindow *window = widget.window()->windowHandle()) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(window, &leave);
    }
}

} // namespace testsupport

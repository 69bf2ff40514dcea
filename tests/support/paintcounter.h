#pragma once
// Counts the paint events a widget receives (install it as an event filter).

#include <QEvent>
#include <QObject>

namespace testsupport {

class PaintCounter : public QObject {
public:
    qint64 count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace testsupport

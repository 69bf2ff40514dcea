#include "screenshot.h"

#include "testenv.h"
#include "testutil.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace testsupport {

QString saveScreenshot(QWidget &widget, const QString &name, QSize size)
{
    if (size.isValid())
        widget.resize(size);
    widget.ensurePolished();
    if (!widget.isVisible()) {
        widget.setAttribute(Qt::WA_DontShowOnScreen);
        widget.show();
    }
    QApplication::processEvents();
    return saveScreenshot(widget.grab().toImage(), name);
}

QString saveScreenshot(const QImage &image, const QString &name)
{
    const QString folder = binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name + QStringLiteral(".png");
    return image.save(path, "PNG") ? path : QString();
}

bool wholePaintShown(QWidget &window)
{
    return spinUntil(
        [&] {
            const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
            return shown.convertToFormat(QImage::Format_RGB32)
                   == window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        },
        5000);
}

} // namespace testsupport

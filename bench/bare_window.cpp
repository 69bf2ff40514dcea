// The yardstick of the application's start-up: a bare Qt Widgets window of
// the same size and style, marking its first show the same way. Built a
// second time with one line of text (BARE_WITH_TEXT): the least any window
// that shows text pays for the font machinery. And a third time with a plain
// QPlainTextEdit on the text of the file PLAIN_EDITOR_TEXT names
// (PLAIN_EDITOR): the yardstick of typing in the application.

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>

namespace {

class Window : public QMainWindow {
protected:
    void showEvent(QShowEvent *event) override
    {
        QMainWindow::showEvent(event);
        QTimer::singleShot(0, this, [] {
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
        });
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    Window window;
    window.resize(1100, 720);
#ifdef BARE_WITH_TEXT
    window.setCentralWidget(new QLabel(QStringLiteral("Posts")));
#endif
#ifdef PLAIN_EDITOR
    auto *edit = new QPlainTextEdit;
    QFile file(qEnvironmentVariable("PLAIN_EDITOR_TEXT"));
    if (file.open(QIODevice::ReadOnly))
        edit->setPlainText(QString::fromUtf8(file.readAll()));
    window.setCentralWidget(edit);
#endif
    window.show();
    return application.exec();
}

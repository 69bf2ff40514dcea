#include "ui/editor/readingview.h"

#include "foundation/threadpools.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOpenGLContext>

#include <dlfcn.h>
#include <unistd.h>
#include <utility>

Q_LOGGING_CATEGORY(readingViewLog, "com.quendalstudio.Pennora.reading")

QT_BEGIN_NAMESPACE
// QtGui's own setter of the context every later context shares with; the
// web engine sets it the same way when it is linked in from the start.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace ui::editor {

namespace {

QOpenGLContext *madeShareContext = nullptr;

void dropShareContext()
{
    if (QOpenGLContext::globalShareContext() == madeShareContext)
        qt_gl_set_global_share_context(nullptr);
    delete std::exchange(madeShareContext, nullptr);
}

} // namespace

void prepareWebEngine()
{
    // The page is the writer's own text with its scripts locked out and no
    // network: the documented switch for running as root is safe for it.
    if ((::geteuid() == 0 || ::getuid() == 0) && qEnvironmentVariableIntValue("QTWEBENGINE_DISABLE_SANDBOX") != 1) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qCInfo(readingViewLog) << "running as root: the reading view's web engine starts without its sandbox";
    }
    if (QOpenGLContext::globalShareContext() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    madeShareContext = new QOpenGLContext;
    madeShareContext->setFormat(QSurfaceFormat::defaultFormat());
    // Without GL the engine draws in software; the context stays invalid.
    madeShareContext->create();
    qt_gl_set_global_share_context(madeShareContext);
    // After the engine's own clean-up, registered later as it starts.
    qAddPostRoutine(dropShareContext);
}

namespace {

// The module loaded, or null.
void *g_readingModule = nullptr;

} // namespace

void endReadingModule()
{
    if (!g_readingModule)
        return;
    using End = void (*)();
    if (const auto end = reinterpret_cast<End>(::dlsym(g_readingModule, kReadingModuleEnd)))
        end();
}

ReadingView *loadReadingView(QWidget *parent, const QStringList &folders)
{
    using Entry = ReadingView *(*)(QWidget *);
    static Entry entry = nullptr;
    if (!entry) {
        prepareWebEngine();
        const QString dir = QCoreApplication::applicationDirPath();
        const QStringList places =
            folders.isEmpty() ? QStringList{dir, dir + QStringLiteral("/../lib/pennora")} : folders;
        QString errors;
        for (const QString &place : places) {
            const QString candidate = place + u'/' + QLatin1String(kReadingModuleName);
            if (!QFile::exists(candidate))
                continue;
            void *module = ::dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL);
            if (!module) {
                errors += QString::fromLocal8Bit(::dlerror());
                continue;
            }
            entry = reinterpret_cast<Entry>(::dlsym(module, kReadingModuleEntry));
            if (entry) {
                g_readingModule = module;
                // A quit begun here, by a signal too, ends the module's
                // renders without waiting for the main thread.
                using BeginQuit = void (*)();
                if (const auto beginQuit = reinterpret_cast<BeginQuit>(::dlsym(module, kReadingModuleBeginQuit)))
                    foundation::alsoBeginQuitIn(beginQuit);
                break;
            }
            errors += QStringLiteral("no entry in ") + candidate;
        }
        if (!entry) {
            qCWarning(readingViewLog).noquote() << "reading view: cannot load the web surface module"
                                                << (errors.isEmpty() ? QStringLiteral("(not found)") : errors);
            return nullptr;
        }
    }
    return entry(parent);
}

} // namespace ui::editor

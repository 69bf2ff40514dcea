#include "ui/reading/readingsurface.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <utility>

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(surfaceLog, "com.quendalstudio.Pennora.reading")
// How long pages take, when asked for (QT_LOGGING_RULES).
Q_LOGGING_CATEGORY(pageTimingLog, "com.quendalstudio.Pennora.reading.timing", QtInfoMsg)

namespace ui::reading {

namespace {

// The pages of every surface, by address, served to the web engine.
class PageStore : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void put(const QUrl &url, const QByteArray &html) { m_pages.insert(url, html); }
    void remove(const QUrl &url) { m_pages.remove(url); }

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const auto found = m_pages.constFind(job->requestUrl());
        if (found == m_pages.cend() || job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(*found);
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html", buffer);
    }

private:
    QHash<QUrl, QByteArray> m_pages;
};

struct Engine {
    QWebEngineProfile *profile = nullptr;
    PageStore *pages = nullptr;
};

// One private, off-the-record profile for every reading page, made with the
// first surface: that is when the web engine starts.
Engine &engine()
{
    static Engine made = [] {
        Engine e;
        e.profile = new QWebEngineProfile(QCoreApplication::instance());
        e.profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        e.profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        e.pages = new PageStore(e.profile);
        e.profile->installUrlSchemeHandler(::editor::ReadingPage::kScheme, e.pages);
        QWebEngineSettings *settings = e.profile->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        settings->setAttribute(QWebEngineSettings::LinksIncludedInFocusChain, false);
        return e;
    }();
    return made;
}

quint64 nextPageNumber()
{
    static quint64 number = 0;
    return ++number;
}

// The page script, in the application's world: clicks and scrolling report
// source lines; a real Ctrl+click on a link asks to open it. A link never
// navigates inside the view.
const char *const kPageScript = R"JS(
(function () {
  var bridge = null;
  var waiting = [];
  function post(name, body) {
    if (bridge) bridge.post(name, body);
    else waiting.push([name, body]);
  }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.reading;
    waiting.forEach(function (m) { bridge.post(m[0], m[1]); });
    waiting = [];
  });
  function elementOf(node) {
    while (node && node.nodeType !== 1) node = node.parentNode;
    return node;
  }
  function stampedLine(element) {
    var stamped = element ? element.closest('[data-source-line]') : null;
    return stamped ? stamped.getAttribute('data-source-line') : null;
  }
  document.addEventListener('click', function (event) {
    var target = elementOf(event.target);
    if (!target) return;
    var link = target.closest('a');
    var line = null;
    if (link) {
      event.preventDefault();
      if (event.ctrlKey || event.metaKey) {
        if (event.isTrusted && link.href) post('openLink', link.href);
        return;
      }
      line = stampedLine(link);
    } else {
      line = stampedLine(target);
    }
    if (line !== null) post('sourceClick', line);
  }, true);
  var scheduled = false;
  window.addEventListener('scroll', function () {
    if (scheduled) return;
    scheduled = true;
    window.requestAnimationFrame(function () {
      scheduled = false;
      // Where the entry scroll put the page is not the writer's scrolling;
      // once they move away, every place counts.
      if (window.pennoraEntryScrollY !== undefined) {
        if (Math.abs(window.scrollY - window.pennoraEntryScrollY) < 1) return;
        window.pennoraEntryScrollY = undefined;
      }
      var all = document.querySelectorAll('[data-source-line]');
      for (var i = 0; i < all.length; i++) {
        if (all[i].getBoundingClientRect().bottom > 44) {
          post('sourceScroll', all[i].getAttribute('data-source-line'));
          return;
        }
      }
    });
  }, { passive: true });
})();
)JS";

QString pageScript()
{
    QFile channel(u":/qtwebchannel/qwebchannel.js"_s);
    const QString library = channel.open(QIODevice::ReadOnly) ? QString::fromUtf8(channel.readAll()) : QString();
    return library + QString::fromUtf8(kPageScript);
}

class ReadingWebPage : public QWebEnginePage {
public:
    ReadingWebPage(QWebEngineProfile *profile, ReadingSurface *surface)
        : QWebEnginePage(profile, surface), m_surface(surface)
    {}
    QUrl ownPage;
    std::function<void(const QUrl &)> refused;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (::editor::ReadingPage::allowsNavigation(url, isMainFrame, ownPage))
            return true;
        if (refused)
            refused(url);
        return false;
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

private:
    QPointer<ReadingSurface> m_surface;
};

} // namespace

ReadingBridge::ReadingBridge(ReadingSurface *surface) : QObject(surface), m_surface(surface) {}

void ReadingBridge::post(const QString &name, const QJsonValue &body)
{
    m_surface->received(name, body);
}

void ReadingSurface::registerScheme()
{
    static bool registered = false;
    if (std::exchange(registered, true))
        return;
    QWebEngineUrlScheme scheme(::editor::ReadingPage::kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Secure, and local: no page from elsewhere may load one of ours.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

ReadingSurface::ReadingSurface(QWidget *parent) : ui::editor::ReadingView(parent)
{
    ui::editor::prepareWebEngine();
    registerScheme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_renderer = new ::editor::ReadingRenderer(this);
    connect(m_renderer, &::editor::ReadingRenderer::rendered, this, &ReadingSurface::showRendered);
    m_opener = [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

void ReadingSurface::makeWebView()
{
    Engine &web = engine();
    auto *page = new ReadingWebPage(web.profile, this);
    page->refused = [this](const QUrl &url) { emit navigationRefused(url); };
    page->setBackgroundColor(QColor::fromRgbF(0.984f, 0.984f, 0.992f));
    QWebEngineScript script;
    script.setName(u"reading"_s);
    script.setSourceCode(pageScript());
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);
    auto *channel = new QWebChannel(page);
    channel->registerObject(u"reading"_s, new ReadingBridge(this));
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    connect(page, &QWebEnginePage::loadFinished, this, &ReadingSurface::loadFinished);
    // A load replaced by the next one stops; only our page failing counts.
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.url() == m_ownPage
            && info.url() != m_blankPage)
            fail(u"the page did not load"_s);
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus, int) { fail(u"its page process ended"_s); });

    m_view = new QWebEngineView(this);
    m_view->setPage(page);
    // Each page comes in a widget of its own, and the one it replaces is
    // hidden first: the keyboard it held would go on to whatever widget
    // comes next in the window. It stays on the page.
    m_focusKeeper = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *from, QWidget *to) {
        if (!from || from->isVisible() || !m_view->isAncestorOf(from) || !isVisible() || (to && isAncestorOf(to)))
            return;
        QMetaObject::invokeMethod(
            this,
            [this, to = QPointer<QWidget>(to)] {
                if (isVisible() && QApplication::focusWidget() == to.data())
                    m_view->setFocus();
            },
            Qt::QueuedConnection);
    });
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    layout()->addWidget(m_view);
    setFocusProxy(m_view);

    // A blank page of ours first: the page's process starts while the text
    // renders, not after.
    m_ownPage = m_blankPage =
        QUrl(QLatin1String(::editor::ReadingPage::kScheme) + u":page-"_s + QString::number(nextPageNumber()));
    web.pages->put(m_blankPage,
                   QByteArrayLiteral("<!DOCTYPE html><html><head><meta http-equiv=\"Content-Security-Policy\" "
                                     "content=\"default-src 'none'\"></head></html>"));
    page->ownPage = m_ownPage;
    m_blankLoading = true;
    page->load(m_ownPage);
}

ReadingSurface::~ReadingSurface()
{
    // Its children go after this; the focus they give up is nobody's.
    disconnect(m_focusKeeper);
    // The page, made before the view, goes first as a child.
    if (!m_ownPage.isEmpty())
        engine().pages->remove(m_ownPage);
    if (!m_blankPage.isEmpty())
        engine().pages->remove(m_blankPage);
}

void ReadingSurface::blankPageEnded()
{
    m_blankLoading = false;
    engine().pages->remove(m_blankPage);
    if (m_ownPage == m_blankPage)
        return; // no render yet: it loads when it comes
    // After the blank page's own signals, so none is taken for this load's;
    // a newer render meanwhile has loaded its own.
    QMetaObject::invokeMethod(
        this,
        [this, url = m_ownPage] {
            if (url == m_ownPage)
                page()->load(url);
        },
        Qt::QueuedConnection);
}

QWebEnginePage *ReadingSurface::page() const
{
    return m_view ? m_view->page() : nullptr;
}

void ReadingSurface::setRunner(::editor::ReadingPresenter::Runner runner)
{
    m_renderer->setRunner(std::move(runner));
}

void ReadingSurface::setInputs(Inputs inputs)
{
    const bool paintNow = m_coordinator.needsPaint(inputs.generation, inputs.text);
    m_inputs = std::move(inputs);
    if (paintNow) {
        paint();
        return;
    }
    if (!m_inputs.entering)
        return;
    // The page shown last, kept while the writer edited: it goes to where the
    // caret is now, once it is on screen (a hidden page does not move).
    m_entryWhenShown = m_coordinator.reenter(m_inputs.entryCaretLocation);
    if (isVisible())
        showEvent(nullptr);
}

void ReadingSurface::showEvent(QShowEvent *event)
{
    if (event)
        ui::editor::ReadingView::showEvent(event);
    if (const std::optional<qint64> line = std::exchange(m_entryWhenShown, std::nullopt); line && page())
        page()->runJavaScript(::editor::ReadingPage::entryScrollScript(*line), QWebEngineScript::ApplicationWorld);
}

void ReadingSurface::paint()
{
    ++m_paints;
    const QString key = m_coordinator.beginPaint(m_inputs.generation, m_inputs.text, m_inputs.entryCaretLocation);
    m_renderClock.start();
    m_renderer->request(key, m_inputs.text, m_inputs.postFolder);
    // The first page starts the web engine, which keeps this thread a while:
    // the renderer, started first, renders meanwhile.
    if (!m_view) {
        makeWebView();
        qCDebug(pageTimingLog) << "web view made," << m_renderClock.elapsed() << "ms after its paint began";
    }
}

void ReadingSurface::showRendered(const QString &key, const ::editor::ReadingPresenter::Rendered &result)
{
    if (key != m_coordinator.loadedKey())
        return;
    qCDebug(pageTimingLog) << "page rendered," << m_renderClock.elapsed() << "ms after its paint began";
    emit rendered(m_renderClock.elapsed());
    // A render that ended at once came before the view.
    if (!m_view)
        makeWebView();
    m_rendererFailed = result.rendererFailed;
    PageStore *pages = engine().pages;
    if (!m_ownPage.isEmpty() && m_ownPage != m_blankPage)
        pages->remove(m_ownPage);
    m_ownPage = QUrl(QLatin1String(::editor::ReadingPage::kScheme) + u":page-"_s + QString::number(nextPageNumber()));
    pages->put(m_ownPage, result.page.toUtf8());
    auto *page = static_cast<ReadingWebPage *>(m_view->page());
    page->ownPage = m_ownPage;
    // A load asked for while the blank page's is under way can be lost
    // without a word (the blank page then shows for good): it waits.
    if (m_blankLoading)
        return;
    page->load(m_ownPage);
}

void ReadingSurface::loadFinished(bool ok)
{
    // Whatever its outcome, it is not the piece's.
    if (m_blankLoading) {
        blankPageEnded();
        return;
    }
    if (page()->url() == m_blankPage)
        return;
    if (!ok || page()->url() != m_ownPage) {
        emit pageLoaded(false);
        return;
    }
    if (const std::optional<qint64> line = m_coordinator.loadFinished())
        page()->runJavaScript(::editor::ReadingPage::entryScrollScript(*line), QWebEngineScript::ApplicationWorld);
    qCDebug(pageTimingLog) << "reading page shown," << m_renderClock.elapsed() << "ms after its paint began";
    emit pageLoaded(true);
}

void ReadingSurface::fail(const QString &reason)
{
    qCWarning(surfaceLog).noquote() << "reading view:" << reason;
    emit failed(reason);
    if (m_inputs.onFailure)
        m_inputs.onFailure(reason);
}

void ReadingSurface::received(const QString &name, const QJsonValue &body)
{
    const ::editor::ReadingCoordinator::Effect effect = m_coordinator.message(name, body);
    switch (effect.kind) {
    case ::editor::ReadingCoordinator::Effect::Kind::none: break;
    case ::editor::ReadingCoordinator::Effect::Kind::editAt:
        if (m_inputs.onEditIntent)
            m_inputs.onEditIntent(effect.location);
        break;
    case ::editor::ReadingCoordinator::Effect::Kind::topAt:
        if (m_inputs.stateBox)
            m_inputs.stateBox->topSourceLocation = effect.location;
        break;
    case ::editor::ReadingCoordinator::Effect::Kind::open:
        if (m_opener)
            m_opener(effect.url);
        break;
    }
}

} // namespace ui::reading

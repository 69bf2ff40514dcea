#pragma once
// The reading view of the open text: its rendered page in a web view. A click
// on a block asks to edit there, scrolling records the block at the top, and
// a real Ctrl+click on a web link opens it in the desktop's browser. On entry
// the page scrolls to the block that holds the editor's caret.
//
// The page is served under our own scheme and carries a policy that keeps a
// piece's HTML from running; the page's script and its bridge live in the
// application's own script world, out of the page's reach. Nothing but the
// page the surface loads itself is ever navigated to.
//
// Nothing of the web engine starts before the first surface paints; the
// application loads this code as a module with its first page.

#include "editor/prose/readingcoordinator.h"
#include "editor/prose/readingpresenter.h"
#include "ui/editor/readingview.h"

#include <QElapsedTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QWebEngineView;
class QWebEnginePage;

namespace editor {
class ReadingRenderer;
}

namespace ui::reading {

class ReadingSurface;

// The object the page script talks to, registered in the application's
// script world only.
class ReadingBridge : public QObject {
    Q_OBJECT
public:
    explicit ReadingBridge(ReadingSurface *surface);
    Q_INVOKABLE void post(const QString &name, const QJsonValue &body);

private:
    ReadingSurface *m_surface;
};

class ReadingSurface : public ui::editor::ReadingView {
    Q_OBJECT
public:
    using Inputs = ui::editor::ReadingInputs;
    using Opener = std::function<void(const QUrl &url)>;

    // Makes the page scheme known to the web engine; runs before the first
    // web object of the process is made (the first surface does it), which
    // is when the engine fixes its schemes.
    static void registerScheme();

    explicit ReadingSurface(QWidget *parent = nullptr);
    ~ReadingSurface() override;

    // Takes the inputs; paints again only when the text or its generation
    // changed.
    void setInputs(Inputs inputs) override;
    // The renderer run (tests and benchmarks name the bundled one).
    void setRunner(::editor::ReadingPresenter::Runner runner) override;
    // Opens a clicked web link; the desktop's browser by default.
    void setOpener(Opener opener) { m_opener = std::move(opener); }

    // The web view and its page, made with the first paint (null before).
    QWebEngineView *webView() const { return m_view; }
    QWebEnginePage *page() const;
    const ::editor::ReadingCoordinator &coordinator() const { return m_coordinator; }
    // The address of the page shown (or being loaded).
    QUrl pageURL() const { return m_ownPage; }
    // How many renders were started, for those who check the repaint rule.
    int paints() const { return m_paints; }
    // Whether the page is the plain one because the renderer failed.
    bool rendererFailed() const { return m_rendererFailed; }

signals:
    // The render of a paint is done (its milliseconds); the page loads next.
    void rendered(qint64 milliseconds);
    // A page of ours finished loading, its entry scroll asked for.
    void pageLoaded(bool ok);
    // A navigation the surface did not start was refused.
    void navigationRefused(const QUrl &url);
    // The web engine could not show the page: it did not load, or the
    // page's process ended. The inputs' onFailure hears it too.
    void failed(const QString &reason);

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend class ReadingBridge;
    void makeWebView();
    void paint();
    void showRendered(const QString &key, const ::editor::ReadingPresenter::Rendered &result);
    void loadFinished(bool ok);
    void blankPageEnded();
    void fail(const QString &reason);
    void received(const QString &name, const QJsonValue &body);

    Inputs m_inputs;
    ::editor::ReadingCoordinator m_coordinator;
    ::editor::ReadingRenderer *m_renderer = nullptr;
    QWebEngineView *m_view = nullptr;
    Opener m_opener;
    QUrl m_ownPage;
    // The page loaded while the first text renders, and whether its load is
    // still under way.
    QUrl m_blankPage;
    bool m_blankLoading = false;
    QMetaObject::Connection m_focusKeeper;
    int m_paints = 0;
    // The line to go to once the page is on screen again.
    std::optional<qint64> m_entryWhenShown;
    bool m_rendererFailed = false;
    QElapsedTimer m_renderClock;
};

} // namespace ui::reading

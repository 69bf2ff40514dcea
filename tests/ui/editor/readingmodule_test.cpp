// The editor screen's reading view comes from the web surface module, loaded
// with the first page as in the application (nothing of it is linked here).
#include "ui/editor/readingview.h"

#include "capturedlog.h"
#include "webtestenv.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;

TEST(ReadingModule, LoadsOnceAndMakesTheWebSurface)
{
    QWidget parent;
    {
        testsupport::CapturedLog log;
        EXPECT_EQ(ui::editor::loadReadingView(&parent, {u"/nonexistent"_s}), nullptr);
        EXPECT_EQ(log.linesOf(u"com.quendalstudio.Pennora.reading"_s).size(), 1u);
    }
    ui::editor::ReadingView *view = ui::editor::loadReadingView(&parent, {QStringLiteral(PENNORA_READING_MODULE_DIR)});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parentWidget(), &parent);
    // The web view comes with the first page.
    ui::editor::ReadingInputs page;
    page.text = u"# Read\n"_s;
    view->setInputs(page);
    bool webView = false;
    for (QWidget *child : view->findChildren<QWidget *>())
        webView = webView || QLatin1String(child->metaObject()->className()) == "QWebEngineView";
    EXPECT_TRUE(webView);
    // Loaded once: later views come from the same module.
    EXPECT_NE(ui::editor::loadReadingView(&parent), nullptr);
    delete view;
}

} // namespace

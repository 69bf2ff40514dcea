#pragma once
// The reading view as the editor screen knows it: a widget that takes the
// text to show and the caret hand-over. The web surface behind it lives in a
// module of its own, loaded with the first page, so nothing of the web engine
// is mapped before the writer first reads.

#include "editor/prose/readingcoordinator.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace ui::editor {

struct ReadingInputs {
    QString text;
    // Changes whenever the text is loaded anew (0 for a draft).
    qint64 generation = 0;
    // The renderer's base folder for images; none for a draft.
    std::optional<QString> postFolder;
    // Where the editor's caret stood at the flip.
    std::optional<qint64> entryCaretLocation;
    // Reading begins with these inputs: the page goes to the entry caret's
    // block even when it is not painted again. (Other refreshes leave the
    // page where the writer has it.)
    bool entering = false;
    // A click on a block: its start location.
    std::function<void(qint64 location)> onEditIntent;
    // The web engine could not show the page (it failed to load, or the
    // page's process ended): one line saying so.
    std::function<void(const QString &reason)> onFailure;
    ::editor::ReadingStateBox *stateBox = nullptr;
};

class ReadingView : public QWidget {
public:
    using QWidget::QWidget;
    // Takes the inputs; paints again only when the text or its generation
    // changed.
    virtual void setInputs(ReadingInputs inputs) = 0;
    // The renderer run (tests and benchmarks name the bundled one).
    virtual void setRunner(::editor::ReadingPresenter::Runner runner) = 0;
};

using ReadingViewFactory = std::function<ReadingView *(QWidget *parent)>;

// The module's file name and its entries: one makes a reading view, one
// begins the quit in the module and one ends the module's own background
// work (its renders; the module holds its own copy of the worker pools).
inline constexpr const char *kReadingModuleName = "libpennora-reading.so";
inline constexpr const char *kReadingModuleEntry = "pennora_reading_create";
inline constexpr const char *kReadingModuleBeginQuit = "pennora_reading_begin_quit";
inline constexpr const char *kReadingModuleEnd = "pennora_reading_end";

// Loads the module once and makes a view with it; null, with a line in the
// log, when it cannot be loaded. It is looked for in folders, by default
// beside the executable and in lib/pennora/ beside the executable's folder.
ReadingView *loadReadingView(QWidget *parent, const QStringList &folders = {});
// At quit, when the module was loaded: ends a renderer still at work at once
// and waits for the module's other work (foundation::endBackgroundWork there).
void endReadingModule();

// What the web engine needs before it is loaded, done with the first page
// rather than at every start: the GL context its pages share with the
// window (made at start it would map the GL stack at every launch), and, as
// root, the switch that lets it run without its sandbox (it refuses to start
// as root otherwise and ends the process). Safe to call again.
void prepareWebEngine();

} // namespace ui::editor

#pragma once
// The look of each transcript row: the mentor's replies (inline Markdown),
// the writer's bubbles, notices and warnings, thinking blocks, fix-card
// events, research notes with Keep and Reject, and raw engine updates. A row
// widget belongs to one row id and keeps its own disclosure state.

#include "engine/sessionrow.h"
#include "ui/mentor/transcriptrowwidget.h"

#include <QFont>
#include <QUrl>

#include <functional>

namespace ui::mentor {

namespace TranscriptLook {
QFont valkyrie(int pixelSize);
QFont concourse(int pixelSize);
QFont mono(int pixelSize, QFont::Weight weight = QFont::Normal);
} // namespace TranscriptLook

// What a row needs from the transcript besides its row.
struct RowContext {
    bool emphasized = false;
    const engine::SessionRow *previous = nullptr;
    double paneWidth = 356;
    bool actions = false; // research notes offer Keep and Reject
    std::function<void()> keep;
    std::function<void()> reject;
    std::function<void(const QUrl &)> openLink;
};

TranscriptRowWidget *makeRowWidget(const engine::SessionRow &row, const RowContext &context, QWidget *parent = nullptr);

} // namespace ui::mentor

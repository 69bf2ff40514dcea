#pragma once

#include "engine/sessionrow.h"

#include <QWidget>

namespace ui::mentor {

// The body of a research note: title, address, note and quote.
class ResearchNoteContent : public QWidget {
    Q_OBJECT
public:
    explicit ResearchNoteContent(const ::review::ResearchCandidate &candidate, QWidget *parent = nullptr);
};

} // namespace ui::mentor

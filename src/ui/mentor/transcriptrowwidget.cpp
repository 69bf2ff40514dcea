/*
 * Stores the row id for rowID; the emphasis, row and pane-width hooks are empty defaults that
 * subclasses override as they need.
 */
#include "ui/mentor/transcriptrowwidget.h"

namespace ui::mentor {

TranscriptRowWidget::TranscriptRowWidget(const QUuid &id, QWidget *parent) : QWidget(parent), m_id(id) {}

void TranscriptRowWidget::setEmphasized(bool, const engine::SessionRow *) {}
void TranscriptRowWidget::setRow(const engine::SessionRow &) {}
void TranscriptRowWidget::setPaneWidth(double) {}

} // namespace ui::mentor

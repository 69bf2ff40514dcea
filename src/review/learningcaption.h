#pragma once
// What a row of the learnings pane says under its pattern, and whether it
// offers Dismiss.

#include "review/learnings.h"

#include <QString>

namespace review::LearningRow {

// The file name, after "promoted · <date> · " when promoted, after
// "dismissed · resurfaces in N pass(es) · " when dismissed.
QString caption(const LearningsIndex::Entry &entry);

// Only a learning of a pass-clocked type that is not waiting to resurface.
bool offersDismiss(const QString &type, const LearningsIndex::Entry &entry);

} // namespace review::LearningRow

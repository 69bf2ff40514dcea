/*
 * Turns a learnings index entry into its row caption, and with the learning's type decides whether
 * the row offers Dismiss.
 */
#include "review/learningcaption.h"

namespace review::LearningRow {

using namespace Qt::StringLiterals;

QString caption(const LearningsIndex::Entry &entry)
{
    QString base = entry.promoted ? u"promoted · "_s + *entry.promoted + u" · "_s + entry.id : entry.id;
    if (!entry.resurfacesIn)
        return base;
    // A count of 1 reads "resurfaces in 1 pass"; 3 reads "resurfaces in 3 passes".
    const qint64 passes = *entry.resurfacesIn;
    return u"dismissed · resurfaces in "_s + QString::number(passes) + (passes == 1 ? u" pass"_s : u" passes"_s)
           + u" · "_s + base;
}

bool offersDismiss(const QString &type, const LearningsIndex::Entry &entry)
{
    return LearningPassClock::isPassClocked(type) && !entry.resurfacesIn;
}

} // namespace review::LearningRow

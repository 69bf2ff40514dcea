#pragma once
// Where a draft goes when it can go nowhere else: a signal ends the
// application while the draft cannot become a piece (its Home is missing, an
// unplugged drive that is never recreated). Its text is kept in a private
// file in the application's data folder, noted there so that the next start
// tells the writer where it is.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace model::RecoveredDrafts {

// <dataDir>/Recovered.
QString folder(const QString &dataDir);
// Writes text under a new name in the folder (never over another file) and
// notes it for the next start; answers the file's path. Throws on failure.
QString keep(const QString &text, const QString &dataDir, const QDateTime &now = QDateTime::currentDateTime());
// The kept files not told about yet, in the order they were kept; each is
// told once.
QStringList takeUntold(const QString &dataDir);

} // namespace model::RecoveredDrafts

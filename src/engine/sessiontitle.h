#pragma once
// How a roster entry's name and piece are put into words on screen: the name
// fitted to a few lines by keeping its opening and its ending around an
// ellipsis, the subtitle under it, and the header title with its muted Pass
// label. Pure: widths come from the measuring function the caller hands in.

#include "engine/mentorroster.h"

#include <QList>
#include <QString>
#include <functional>

namespace engine {

// The width of a text set in the title's font.
using TitleMeasure = std::function<qreal(const QString &text)>;

// The number of lines (at least 1) that words of these widths take when
// packed greedily into lines of width, spaceWidth apart. A word wider than
// the line still takes one line.
int sessionTitleLineCount(const QList<qreal> &wordWidths, qreal width, qreal spaceWidth);

// title unchanged when its words wrap into maxLines at width; otherwise its
// first word or words (a "Pass N · " label kept whole), " … " and as many of
// its last words as fit, or the head and "…" when not even the last word
// fits.
QString fitSessionTitle(const QString &title, int maxLines, qreal width, const TitleMeasure &measure);

// The piece the session is about (unless the name already says it) and the
// creation date, " · " between them.
QString sessionSubtitle(const SessionEntry &entry);

// The header title of a session name, split where the muted part ends: a
// name "Pass <digits> · <title>" shows "Pass <digits> · " muted; any other
// name has no muted part.
struct SessionHeaderTitle {
    QString muted;
    QString rest;
};
SessionHeaderTitle sessionHeaderTitle(const QString &name);

} // namespace engine

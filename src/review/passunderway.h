#pragma once
// The Pass under way, as the application tells the tool server: the place
// the Pass began at and which folder stood there, in a small private file
// of its own beside the record (pass-under-way.json, 0600). The tool server
// is started by the engine, keeps nothing between calls and shares only
// files with the application; by this file it files a call naming that
// place into the folder the Pass read, even when another folder stands
// there by then. A file of its own, since a Rename during the Pass rewrites
// the record whole. Written when a Pass begins, removed when it ends in any
// way and at launch.

#include "library/piecefolder.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace review {

struct PassUnderWay {
    static inline const QString fileName = QStringLiteral("pass-under-way.json");

    // The place the Pass began at, with the identity its folder had then.
    library::PieceFolder folder{QString()};
    // When it began, in whole seconds (UTC).
    QDateTime began;

    bool operator==(const PassUnderWay &) const = default;

    // folder with its identity as taken now, began now.
    static PassUnderWay startingOn(const library::PieceFolder &folder,
                                   const QDateTime &now = QDateTime::currentDateTimeUtc());

    static QByteArray encode(const PassUnderWay &pass);
    // None for anything but a place with a known identity and a start.
    static std::optional<PassUnderWay> decode(const QByteArray &json);

    // The Pass under way in directory (none: the application data folder);
    // none when there is none or its file cannot be read as one. Writes
    // nothing (the tool server).
    static std::optional<PassUnderWay> read(const std::optional<QString> &directory);
    // Writes pass into directory, atomically, 0600 from its first byte.
    // False, logged, when it cannot.
    static bool write(const PassUnderWay &pass, const std::optional<QString> &directory);
    // Removes the file when it holds pass: a later Pass's stays.
    static void remove(const PassUnderWay &pass, const std::optional<QString> &directory);
    // Removes whatever file is there (at launch no Pass is under way).
    static void clear(const std::optional<QString> &directory);
};

// A Pass under way for as long as this lives: written when made, removed
// by end() or when it goes, whichever comes first.
class PassUnderWayMark {
public:
    PassUnderWayMark(PassUnderWay pass, std::optional<QString> directory);
    ~PassUnderWayMark() { end(); }
    PassUnderWayMark(const PassUnderWayMark &) = delete;
    PassUnderWayMark &operator=(const PassUnderWayMark &) = delete;

    const PassUnderWay &pass() const { return m_pass; }
    void end();

private:
    PassUnderWay m_pass;
    std::optional<QString> m_directory;
    bool m_written = false;
};

} // namespace review

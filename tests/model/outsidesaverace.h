#pragma once
// Another program saves the open piece while the autosave writes it: the
// driver races the two and counts the outside saves that were replaced
// unseen. Each race should end with the other program's text on disk and
// the session's conflict standing.

#include "model/editorsession.h"

#include "testutil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace outsidesaverace {

using namespace Qt::StringLiterals;

inline const QByteArray kBlock = "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n";

// How the other program puts its text in place.
enum class Writer {
    byRename, // a temp beside the file, renamed over it (sync tools, most editors)
    inPlace,  // the file opened as fopen "w" does (created if need be, truncated) and written again
};

// The file one outside save wrote, held open to tell afterwards whether any
// folder still holds it.
class OutsideSave {
public:
    OutsideSave() = default;
    explicit OutsideSave(int fd) : m_fd(fd) {}
    OutsideSave(OutsideSave &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    OutsideSave &operator=(OutsideSave &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~OutsideSave()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Its words are in no file at all: every name it had was removed.
    bool orphaned() const
    {
        struct stat st {};
        return m_fd >= 0 && ::fstat(m_fd, &st) == 0 && st.st_nlink == 0;
    }

private:
    int m_fd = -1;
};

inline OutsideSave saveByRename(const QByteArray &path, const QByteArray &bytes)
{
    const QByteArray temp = path + ".outside-tmp";
    const int fd = ::open(temp.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    EXPECT_EQ(::rename(temp.constData(), path.constData()), 0);
    return OutsideSave(fd);
}

inline OutsideSave saveInPlace(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    if (fd >= 0) {
        EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    }
    return OutsideSave(fd);
}

struct RaceCount {
    int races = 0;
    int lost = 0;            // the other program's text was not on disk afterwards
    int orphaned = 0;        // of those, written into a file that no folder holds afterwards
    QList<QByteArray> found; // what post.md held instead, for the first few
};

// Races the autosave against one outside save per round, rounds times or for
// at most duration: the writer types on (each edit a new text, autosaved at
// once) while the other program saves at a random moment within the first
// few milliseconds.
inline RaceCount race(Writer writer, int rounds, std::chrono::milliseconds duration)
{
    using model::EditorSession;
    using model::SessionTarget;
    QTemporaryDir dir;
    const QString home = dir.path() + u"/Home"_s;
    const QString post = home + u"/projects/Essays/race/post.md"_s;
    const QByteArray postBytes = QFile::encodeName(post);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayMicroseconds(0, 4000);

    RaceCount count;
    const QDeadlineTimer deadline(duration);
    while (count.races < rounds && !deadline.hasExpired()) {
        const int round = ++count.races;
        testsupport::writeFile(post, kBlock + "Base " + QByteArray::number(round) + "\n");
        EditorSession session(SessionTarget::post(u"race"_s, home), std::chrono::milliseconds(0));

        const QByteArray theirs = kBlock + "Theirs " + QByteArray::number(round) + "\n";
        std::atomic<bool> saved{false};
        OutsideSave outside;
        const int delay = delayMicroseconds(random);
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            outside = writer == Writer::byRename ? saveByRename(postBytes, theirs) : saveInPlace(postBytes, theirs);
            saved = true;
        });
        // Typing on through the outside save and a little after it.
        const QDeadlineTimer typing(delay / 1000 + 8);
        for (int k = 0; !(saved && typing.hasExpired()) && !session.conflictAlert(); ++k) {
            session.textDidChange(u"Mine %1, word %2\n"_s.arg(round).arg(k));
            QCoreApplication::processEvents();
        }
        other.join();
        // The write in flight, if any, ends; one more edit looks at the disk.
        EXPECT_TRUE(testsupport::spinUntil([&] { return !session.autosavePending(); }));
        session.textDidChange(u"Mine %1, last word\n"_s.arg(round));
        EXPECT_TRUE(testsupport::spinUntil([&] { return !session.autosavePending(); }));

        if (const QByteArray disk = testsupport::readFile(post); disk != theirs) {
            ++count.lost;
            if (count.found.size() < 5)
                count.found.append(disk.mid(kBlock.size()).trimmed() + (session.conflictAlert() ? " (conflict)" : ""));
            count.orphaned += outside.orphaned() ? 1 : 0;
        } else {
            EXPECT_TRUE(session.conflictAlert());
        }
    }
    return count;
}

// How long a measuring run races: PENNORA_RACE_SECONDS, else 3 s.
inline std::chrono::milliseconds measuringTime()
{
    const int seconds = qEnvironmentVariableIntValue("PENNORA_RACE_SECONDS");
    return std::chrono::seconds(seconds > 0 ? seconds : 3);
}

inline void print(const char *what, const RaceCount &count)
{
    std::printf("%s: %d of %d outside saves lost (%d written into a file no folder holds afterwards)\n", what,
                count.lost, count.races, count.orphaned);
}

} // namespace outsidesaverace

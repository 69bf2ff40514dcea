// Stress, not a test (scripts/stress-outside-saves.sh runs it): another
// program saves the open piece in place, again and again at random moments
// 0-15 ms apart, while the writer types on and the session autosaves 2 ms
// after each word. The writer answers every disk-change question with
// Reload and types on top of what it reloaded. An outside text counts as
// lost only when none of these holds it: post.md as that program finds it
// right before its next save (or at the end), a text the session reloaded,
// a conflict copy kept beside post.md.
//
//   model_outside_save_stress <folder> <outside saves>
//
// Prints the counts; exits 1 when a text was lost.

#include "library/piececontents.h"
#include "model/editorsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QByteArray kBlock = "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n";

QByteArray readAll(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "Outside <n>" lines in text.
void collectMarks(const QByteArray &text, QSet<int> &into)
{
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith("Outside "))
            into.insert(line.mid(8).toInt());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder> <outside saves>\n", argv[0]);
        return 2;
    }
    const int saves = QByteArray(argv[2]).toInt();
    QTemporaryDir dir(QFile::decodeName(argv[1]) + u"/stress-XXXXXX"_s);
    if (!dir.isValid() || saves <= 0) {
        std::fprintf(stderr, "no folder to work in, or no count\n");
        return 2;
    }
    const QString home = dir.path() + u"/Home"_s;
    const QString folder = home + u"/projects/Essays/race"_s;
    QDir().mkpath(folder);
    const QByteArray post = QFile::encodeName(folder + u"/post.md"_s);
    {
        QFile file(QFile::decodeName(post));
        if (!file.open(QIODevice::WriteOnly) || file.write(kBlock + "Base\n") < 0)
            return 2;
    }

    model::EditorSession session(model::SessionTarget::post(u"race"_s, home), 2ms);
    std::mutex mutex;
    QSet<int> kept; // outside texts found again
    int alerts = 0;
    int reloads = 0;
    int held = 0;
    QStringList copies;

    // The other program: reads post.md, then saves its next text in place.
    std::atomic<bool> finished{false};
    std::thread outside([&] {
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> pause(0, 15000);
        // The file the last save went into, held to tell afterwards whether
        // any folder still holds it.
        int last = -1;
        const auto checkLast = [&](int n) {
            struct stat st {};
            if (last >= 0 && ::fstat(last, &st) == 0 && st.st_nlink == 0)
                std::fprintf(stderr, "Outside %d went into a file no folder holds any more\n", n);
            if (last >= 0)
                ::close(last);
            last = -1;
        };
        for (int n = 1; n <= saves; ++n) {
            std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
            const QByteArray before = readAll(post);
            checkLast(n - 1);
            {
                const std::lock_guard lock(mutex);
                collectMarks(before, kept);
            }
            const QByteArray text = kBlock + "Outside " + QByteArray::number(n) + "\n";
            const int fd = ::open(post.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) {
                if (::write(fd, text.constData(), size_t(text.size())) != text.size())
                    std::fprintf(stderr, "short write of outside save %d\n", n);
                last = ::open(("/proc/self/fd/" + QByteArray::number(fd)).constData(), O_RDONLY | O_CLOEXEC);
                ::close(fd);
            }
        }
        std::this_thread::sleep_for(200ms);
        checkLast(saves);
        finished = true;
    });

    // The writer types a word every 3 ms on top of the last text reloaded.
    QString base = session.text();
    int word = 0;
    QTimer typing;
    QObject::connect(&typing, &QTimer::timeout, [&] {
        if (!session.conflictAlert())
            session.textDidChange(base + u"Mine "_s + QString::number(++word) + u'\n');
    });
    typing.start(3ms);
    // The watcher: the disk's text handed to the session, as the library's
    // rescan does.
    QTimer watching;
    QObject::connect(&watching, &QTimer::timeout, [&] {
        if (const std::optional<QString> disk = library::PostStore::readTextIn(folder))
            session.diskDidChange(*disk);
    });
    watching.start(2ms);
    QObject::connect(&session, &model::EditorSession::heldOpenChanged, [&] { held += session.heldOpen() ? 1 : 0; });
    QObject::connect(&session, &model::EditorSession::conflictAlertChanged, [&] {
        if (!session.conflictAlert())
            return;
        ++alerts;
        if (!session.keptCopy().isEmpty())
            copies << session.keptCopy();
        QTimer::singleShot(0, &session, [&] {
            if (!session.conflictAlert())
                return;
            session.reloadFromDisk();
            if (session.conflictAlert())
                return;
            ++reloads;
            base = session.text();
            const std::lock_guard lock(mutex);
            collectMarks(base.toUtf8(), kept);
        });
    });

    // Runs until the other program is done, then a grace for the last
    // question to be answered and the last save to land.
    QTimer ending;
    int graceTicks = 0;
    QObject::connect(&ending, &QTimer::timeout, [&] {
        if (!finished)
            return;
        typing.stop();
        if (++graceTicks < 50 && (session.conflictAlert() || session.autosavePending()))
            return;
        if (graceTicks < 10)
            return;
        app.quit();
    });
    ending.start(20ms);
    app.exec();
    outside.join();
    watching.stop();
    session.cancelAutosave();

    collectMarks(readAll(post), kept);
    for (const QString &name : QDir(folder).entryList({u"*.conflict-*"_s}, QDir::Files)) {
        collectMarks(readAll(QFile::encodeName(folder + u'/' + name)), kept);
        if (!copies.contains(folder + u'/' + name))
            copies << folder + u'/' + name;
    }
    QList<int> lost;
    for (int n = 1; n <= saves; ++n) {
        if (!kept.contains(n))
            lost << n;
    }
    std::printf("outside saves: %d, lost: %lld, questions: %d, reloads: %d, held open: %d, conflict copies: %lld\n",
                saves, static_cast<long long>(lost.size()), alerts, reloads, held,
                static_cast<long long>(copies.size()));
    for (qsizetype i = 0; i < lost.size() && i < 20; ++i)
        std::printf("lost: Outside %d\n", lost[i]);
    return lost.isEmpty() ? 0 : 1;
}

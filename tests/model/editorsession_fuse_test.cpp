// Saves on a FUSE file system served through libfuse's path-based API that
// refuses the rename flags (tests/support/fusepassthrough.cpp): every save
// takes the moved-aside road, and a hard link there would be another file.
// Another program opens post.md for writing before the save (before the
// check, or between the check and the move aside), keeps it open, and
// writes only after the save returned: what it writes lands in post.md and
// the writer is asked. Skipped where the passthrough was not built
// (pkg-config finds no fuse3: libfuse3-dev) or /dev/fuse does not open.

#include "model/editorsession.h"

#include "foundation/fs.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
namespace fs = foundation::fs;
using model::EditorSession;
using model::SessionTarget;
using testsupport::readFile;
using testsupport::spinUntil;
using testsupport::writeFile;

const QByteArray kBlock = "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n";

// The file the other program opens once the save has checked it.
QByteArray g_post;
std::atomic<int> g_heldFd{-1};

void openOnceChecked(const QString &target)
{
    if (QFile::encodeName(target) == g_post && g_heldFd < 0)
        g_heldFd = ::open(g_post.constData(), O_WRONLY | O_CLOEXEC);
}

bool mountedAt(const QString &mountPoint, const QString &parent)
{
    struct stat mount {};
    struct stat above {};
    return ::stat(QFile::encodeName(mountPoint).constData(), &mount) == 0
           && ::stat(QFile::encodeName(parent).constData(), &above) == 0 && mount.st_dev != above.st_dev;
}

TEST(EditorSessionFuse, AWriterHoldingPostMdAcrossTheSaveIsKeptAndAsked)
{
#ifndef PENNORA_FUSE_PASSTHROUGH
    GTEST_SKIP() << "pkg-config finds no fuse3, so the FUSE passthrough was not built: install libfuse3-dev and "
                    "fuse3 to run this test";
#else
    {
        const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fuse < 0)
            GTEST_SKIP() << "/dev/fuse does not open: " << std::strerror(errno);
        ::close(fuse);
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.path() + u"/source"_s;
    const QString mountPoint = dir.path() + u"/mount"_s;
    ASSERT_TRUE(QDir().mkpath(source));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    QProcess passthrough;
    passthrough.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    passthrough.start(QStringLiteral(PENNORA_FUSE_PASSTHROUGH), {source, mountPoint});
    if (!spinUntil([&] { return mountedAt(mountPoint, dir.path()) || passthrough.state() == QProcess::NotRunning; })
        || !mountedAt(mountPoint, dir.path()))
        GTEST_SKIP() << "the FUSE passthrough did not mount";

    const QString home = mountPoint + u"/Home"_s;
    int round = 0;
    for (const bool checkedFirst : {false, true}) {
        for (const bool forced : {false, true}) {
            fs::detail::setForceRenameFallback(forced);
            SCOPED_TRACE(std::string(checkedFirst ? "opened once checked" : "opened before the save")
                         + (forced ? ", fallback forced" : ""));
            const QString id = u"fused-"_s + QString::number(++round);
            const QString post = home + u"/projects/Essays/"_s + id + u"/post.md"_s;
            writeFile(post, kBlock + "Mine.\n");
            EditorSession session(SessionTarget::post(id, home), 1ms);
            g_post = QFile::encodeName(post);
            g_heldFd = -1;
            if (checkedFirst)
                fs::detail::setCheckedHook(openOnceChecked);
            else
                g_heldFd = ::open(g_post.constData(), O_WRONLY | O_CLOEXEC);
            session.textDidChange(u"Mine, typed on.\n"_s);
            EXPECT_TRUE(spinUntil([&] { return !session.autosavePending(); }));
            fs::detail::setCheckedHook(nullptr);
            const int held = g_heldFd.exchange(-1);
            ASSERT_GE(held, 0);
            EXPECT_FALSE(session.conflictAlert());
            EXPECT_TRUE(session.heldOpen());
            EXPECT_EQ(readFile(post), kBlock + "Mine.\n");

            const QByteArray theirs = kBlock + "Theirs, written after the save.\n";
            EXPECT_EQ(::ftruncate(held, 0), 0);
            EXPECT_TRUE(fs::writeAll(held, theirs));
            ::close(held);
            EXPECT_TRUE(spinUntil([&] { return session.conflictAlert(); }));
            EXPECT_EQ(readFile(post), theirs);
            EXPECT_EQ(session.text(), u"Mine, typed on.\n"_s);
            const QStringList left = QDir(QFileInfo(post).absolutePath()).entryList(QDir::Files | QDir::Hidden);
            EXPECT_EQ(left, QStringList{u"post.md"_s});
        }
    }
    fs::detail::setForceRenameFallback(false);
    QProcess::execute(u"fusermount3"_s, {u"-u"_s, mountPoint});
    EXPECT_TRUE(passthrough.waitForFinished(20000));
#endif
}

} // namespace

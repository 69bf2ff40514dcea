/*
 * Tests PieceFolder, which turns a piece folder's path into the paths of the files and folders
 * inside it. It also checks that holding() maps the post file back to an equal piece. Then it
 * checks that hasResearch() is true for any entry at the research path, a dangling link included,
 * and false only when nothing is there.
 */
#include "library/piecefolder.h"

#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using library::PassKind;
using library::PieceFolder;

TEST(PieceFolder, SpellsOutTheLayout)
{
    // Nothing is created on disk here: the layout is checked as path strings alone.
    const PieceFolder piece("/h/projects/Essays/walk");
    EXPECT_EQ(piece.postFile(), "/h/projects/Essays/walk/post.md");
    EXPECT_EQ(piece.cursorStateFile(), "/h/projects/Essays/walk/.pennora-state.json");
    EXPECT_EQ(piece.cardsFolder(), "/h/projects/Essays/walk/cards");
    EXPECT_EQ(piece.passSnapshot(PassKind::pass1), "/h/projects/Essays/walk/passes/pass-1.md");
    EXPECT_EQ(piece.passSnapshot(PassKind::pass2), "/h/projects/Essays/walk/passes/pass-2.md");
    EXPECT_EQ(piece.researchFolder(), "/h/projects/Essays/walk/research");
    EXPECT_EQ(piece.assetsFolder(), "/h/projects/Essays/walk/assets");
    EXPECT_EQ(PieceFolder::holding(piece.postFile()), piece);
}

TEST(PieceFolder, AnythingAtResearchCountsALinkIncluded)
{
    QTemporaryDir dir;
    const std::pair<const char *, std::function<void(const QString &)>> cases[] = {
        {"missing", [](const QString &) {}},
        {"folder", [](const QString &research) { QDir().mkpath(research); }},
        {"file", [](const QString &research) { testsupport::writeFile(research, "x"); }},
        {"broken link", [&](const QString &research) { QFile::link(dir.filePath("nowhere"), research); }},
    };
    // Each case gets its own fresh piece folder, named 1 to 4 by this counter, and only the first
    // case ("missing") expects no research, hence made > 1.
    int made = 0;
    for (const auto &[name, make] : cases) {
        const PieceFolder piece(dir.filePath(QString::number(++made)));
        QDir().mkpath(piece.path());
        // The entry is made at the research path itself; for "broken link" the target dir/nowhere
        // is never created, so the link dangles and still counts.
        make(piece.researchFolder());
        EXPECT_EQ(piece.hasResearch(), made > 1) << name;
    }
}

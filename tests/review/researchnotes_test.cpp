// Which piece a research note goes to, over a Home holding two pieces of one
// name (projects/A/essay and projects/B/essay): the engine's path taken whole
// inside the Home, the session's own piece for a path that names none any
// more, and a name alone only when the path lies elsewhere.
#include "review/researchnotes.h"

#include "library/piececontents.h"
#include "testenv.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace ResearchNotes = review::ResearchNotes;
using library::PostStore::ResearchNoteError;
using testsupport::entries;
using testsupport::writeFile;

namespace {

class ResearchNotePiece : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(a + "/post.md", "# Essay A\n");
        writeFile(b + "/post.md", "# Essay B\n");
    }
    // Where the note for piecePath goes, or the refusal's message.
    QString place(const QString &piecePath, const std::optional<QString> &sessionFolder = std::nullopt) const
    {
        try {
            return ResearchNotes::pieceFolder(piecePath, home, sessionFolder);
        } catch (const ResearchNoteError &error) {
            return "refused: " + error.message();
        }
    }
    review::ResearchCandidate note(const QString &piecePath, const QString &quote) const
    {
        return {piecePath, "Tide tables", "https://tides.example/almanac", quote, "For paragraph two.", {}};
    }

    QTemporaryDir sandbox{testsupport::tempHome() + "/researchnotes-XXXXXX"};
    QString home = sandbox.path() + "/Home";
    QString a = home + "/projects/A/essay";
    QString b = home + "/projects/B/essay";
    QString outside = sandbox.path() + "/outside";
};

} // namespace

TEST_F(ResearchNotePiece, APathInsideTheHomeIsTakenWhole)
{
    EXPECT_EQ(place(b + "/post.md"), b);
    EXPECT_EQ(place(b), b);
    EXPECT_EQ(place(b + "/"), b);
    EXPECT_EQ(place(a + "/post.md", b), a) << "a piece the path names wins over the session's";
    writeFile(home + "/archive/Old/kept/post.md", "# Kept\n");
    EXPECT_EQ(place(home + "/archive/Old/kept/post.md"), home + "/archive/Old/kept");
}

// Checked as a card's piece path is: nothing that names no piece of this
// Home, nothing through a link. Without the session's piece that is a
// refusal; with it, the note goes there.
TEST_F(ResearchNotePiece, APathThatNamesNoPieceGoesToTheSessionsPieceOrIsRefused)
{
    QDir().mkpath(home + "/projects/A/bare");
    QDir().mkpath(outside + "/real");
    writeFile(outside + "/real/post.md", "# Elsewhere\n");
    ASSERT_TRUE(QFile::link(outside + "/real", home + "/projects/A/linked"));
    writeFile(home + "/notes/x/y/post.md", "# Not a piece\n");
    writeFile(home + "/projects/A/nested/projects/P/q/post.md", "# Nested\n");
    const QStringList paths{
        home + "/projects/A/renamed-since/post.md",       // renamed or moved since
        home + "/projects/A/bare",                        // no post.md
        home + "/projects/A/linked/post.md",              // a link out of the Home
        home + "/projects/A/essay/../../B/essay",         // dot components
        home + "/notes/x/y/post.md",                      // not the piece shape
        home + "/projects/A/nested/projects/P/q/post.md", // a folder that is no Home
    };
    for (const QString &path : paths) {
        EXPECT_EQ(place(path), "refused: piece not found: " + path) << path.toStdString();
        EXPECT_EQ(place(path, b), b) << path.toStdString();
    }
    EXPECT_EQ(entries(outside + "/real"), QStringList{"post.md"});
}

// A path elsewhere (the engine saw another copy of the Home) leaves only the
// folder's name: one readable piece of that name takes the note; two are
// refused by name, and nothing is written.
TEST_F(ResearchNotePiece, APathElsewhereIsANameThatMustNameOnePiece)
{
    writeFile(home + "/projects/A/harbour/post.md", "# Harbour\n");
    EXPECT_EQ(place(outside + "/projects/X/harbour/post.md"), home + "/projects/A/harbour");
    EXPECT_EQ(place("harbour"), home + "/projects/A/harbour") << "a relative path is only a name";
    EXPECT_EQ(place(outside + "/nope/post.md"), "refused: piece not found: " + outside + "/nope/post.md");
    EXPECT_EQ(place(".."), "refused: piece not found: ..");
    EXPECT_EQ(place(""), "refused: piece not found: ");

    const QString refusal =
        "refused: Two pieces are named “essay” — projects/A/essay and projects/B/essay. Rename one of them first; "
        "nothing was changed.";
    EXPECT_EQ(place(outside + "/projects/B/essay/post.md"), refusal);
    EXPECT_EQ(place(outside + "/projects/B/essay/post.md", b), refusal) << "a name never goes to the session";
    EXPECT_THROW(ResearchNotes::keep(note(outside + "/projects/B/essay/post.md", "High water."), home, b),
                 ResearchNoteError);
    EXPECT_FALSE(QDir(a + "/research").exists());
    EXPECT_FALSE(QDir(b + "/research").exists());

    // With A's post.md gone, the name is B's.
    QFile::remove(a + "/post.md");
    EXPECT_EQ(place(outside + "/projects/B/essay/post.md"), b);
}

// A note kept once is kept: keeping it again, by the old path after a
// rename, writes no second copy. Another quote from the source is another
// note and another file.
TEST_F(ResearchNotePiece, KeepingWritesEachNoteOnce)
{
    const review::ResearchCandidate high = note(b + "/post.md", "High water at six.");
    const QString name = ResearchNotes::keep(high, home, std::nullopt);
    EXPECT_EQ(ResearchNotes::keptName(high, home, std::nullopt), name);
    EXPECT_EQ(ResearchNotes::keep(high, home, std::nullopt), name);

    const QString renamed = home + "/projects/B/essay-two";
    ASSERT_TRUE(QDir().rename(b, renamed));
    EXPECT_EQ(ResearchNotes::keptName(high, home, std::nullopt), std::nullopt) << "the path names no piece now";
    EXPECT_EQ(ResearchNotes::keptName(high, home, renamed), name);
    EXPECT_EQ(ResearchNotes::keep(high, home, renamed), name);
    EXPECT_EQ(entries(renamed + "/research"), QStringList{name});

    const review::ResearchCandidate low = note(b + "/post.md", "Low water at noon.");
    EXPECT_EQ(ResearchNotes::keptName(low, home, renamed), std::nullopt);
    const QString second = ResearchNotes::keep(low, home, renamed);
    EXPECT_NE(second, name);
    EXPECT_EQ(entries(renamed + "/research").size(), 2);
    EXPECT_EQ(entries(a + "/research"), QStringList());
}

// Which piece a research note goes to, over a Home holding two pieces of one
// name (projects/A/essay and projects/B/essay): the engine's path taken whole
// inside the Home, a name alone only when the path lies elsewhere, and for a
// session about a piece, the piece of its title: the path's when it is one,
// else the one piece that carries it when the path holds none, else the
// writer's choice; a path this application renamed away names the piece it
// renamed.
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

// The session's pieces as the listing names them: by path alone.
ResearchNotes::SessionPieces listed(const QStringList &folders)
{
    QList<library::PieceFolder> pieces;
    for (const QString &folder : folders)
        pieces.append(library::PieceFolder(folder));
    return pieces;
}

class ResearchNotePiece : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(a + "/post.md", "# Essay A\n");
        writeFile(b + "/post.md", "# Essay B\n");
    }
    // Where the note for piecePath goes (the choices joined by " | ", and
    // why the writer is asked when it is not for a shared title), or the
    // refusal's message.
    QString place(const QString &piecePath, const ResearchNotes::SessionPieces &sessionPieces = std::nullopt) const
    {
        using Question = ResearchNotes::Destination::Question;
        try {
            const ResearchNotes::Destination to = ResearchNotes::destination(piecePath, home, sessionPieces);
            if (to.folder)
                return to.folder->path();
            QStringList choices;
            for (const library::PieceFolder &choice : to.choices)
                choices.append(choice.path());
            const QString why = to.question == Question::pathRetitled  ? " (retitled)"
                                : to.question == Question::pathRenamed ? " (renamed)"
                                                                       : "";
            return "choose" + why + ": " + choices.join(" | ");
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
    writeFile(home + "/archive/Old/kept/post.md", "# Kept\n");
    EXPECT_EQ(place(home + "/archive/Old/kept/post.md"), home + "/archive/Old/kept");
}

// Checked as a card's piece path is: nothing that names no piece of this
// Home, nothing through a link. For a session about no piece that is a
// refusal; for one about a piece, the one piece of its title takes the note.
TEST_F(ResearchNotePiece, APathThatNamesNoPieceGoesToThePieceOfTheSessionsTitleOrIsRefused)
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
        EXPECT_EQ(place(path, listed({b})), b) << path.toStdString();
        EXPECT_EQ(place(path, listed({})), "refused: piece not found: " + path) << "no piece has the title";
    }
    EXPECT_EQ(entries(outside + "/real"), QStringList{"post.md"});
}

// For a session about a piece, the path's folder goes when it carries the
// session's title; when it names a piece of another title (retitled since,
// or its old place taken by a new one) while a piece carries the session's,
// the writer chooses among them all, the path's first; two of the title are
// the writer's to choose, the path deciding when it names one of them; a
// piece retitled since, so that none carries the title, still takes its
// path's note.
TEST_F(ResearchNotePiece, ASessionAboutAPieceKeepsItsNoteInThePieceOfItsTitle)
{
    const QString c = home + "/projects/C/essay-at-dawn";
    writeFile(c + "/post.md", "# Essay A\n");
    EXPECT_EQ(place(a + "/post.md", listed({a})), a);
    EXPECT_EQ(place(b + "/post.md", listed({a})), "choose (retitled): " + b + " | " + a)
        << "B is no piece of the session's title: asked, never taken unasked";
    EXPECT_EQ(place(a + "/post.md", listed({a, c})), a) << "the path names one of them";
    EXPECT_EQ(place(b + "/post.md", listed({a, c})), "choose (retitled): " + b + " | " + a + " | " + c);
    EXPECT_EQ(place(home + "/projects/A/gone/post.md", listed({c, a})), "choose: " + c + " | " + a);
    EXPECT_EQ(place(b + "/post.md", listed({})), b) << "retitled since: the path decides";
    EXPECT_EQ(place(b + "/post.md", listed({sandbox.path() + "/OtherHome/projects/A/essay"})), b)
        << "a piece of another Home is none of this one's";

    // Keeping: nothing until the writer picks one of the choices; a pick
    // that is none of them picks nothing.
    const review::ResearchCandidate stale = note(home + "/projects/A/gone/post.md", "High water at six.");
    EXPECT_THROW(ResearchNotes::keep(stale, home, listed({a, c})), ResearchNoteError);
    EXPECT_THROW(ResearchNotes::keep(stale, home, listed({a, c}), library::PieceFolder(b)), ResearchNoteError);
    EXPECT_EQ(entries(a + "/research"), QStringList());
    EXPECT_EQ(entries(b + "/research"), QStringList());
    EXPECT_EQ(entries(c + "/research"), QStringList());
    EXPECT_EQ(ResearchNotes::keptName(stale, home, listed({a, c})), std::nullopt);
    const QString name = ResearchNotes::keep(stale, home, listed({a, c}), library::PieceFolder(c));
    EXPECT_EQ(entries(c + "/research"), QStringList{name});
    EXPECT_EQ(entries(a + "/research"), QStringList());
    // Kept is answered where it was kept, and kept again writes nothing.
    EXPECT_EQ(ResearchNotes::keptName(stale, home, listed({a, c})), name);
    EXPECT_EQ(ResearchNotes::keep(stale, home, listed({a, c}), library::PieceFolder(c)), name);
    EXPECT_EQ(entries(c + "/research"), QStringList{name});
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
    EXPECT_EQ(place(outside + "/projects/B/essay/post.md", listed({})), refusal);
    EXPECT_EQ(place(outside + "/projects/B/essay/post.md", listed({b})), b) << "the session's piece is B";
    EXPECT_THROW(ResearchNotes::keep(note(outside + "/projects/B/essay/post.md", "High water."), home, std::nullopt),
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
    EXPECT_EQ(ResearchNotes::keptName(high, home, listed({renamed})), name);
    EXPECT_EQ(ResearchNotes::keep(high, home, listed({renamed})), name);
    EXPECT_EQ(entries(renamed + "/research"), QStringList{name});

    const review::ResearchCandidate low = note(b + "/post.md", "Low water at noon.");
    EXPECT_EQ(ResearchNotes::keptName(low, home, listed({renamed})), std::nullopt);
    const QString second = ResearchNotes::keep(low, home, listed({renamed}));
    EXPECT_NE(second, name);
    EXPECT_EQ(entries(renamed + "/research").size(), 2);
    EXPECT_EQ(entries(a + "/research"), QStringList());
}

// Between the look that picks the note's piece and the write, another
// program puts the other piece's folder, or a link out of the Home, at its
// path (the switch between the identity check and the write): the note lands
// in the piece picked, wherever its folder went, and nowhere else.
TEST_F(ResearchNotePiece, ANoteLandsInThePiecePickedWhateverTakesItsPathMeanwhile)
{
    QDir().mkpath(outside);
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link put at its path" : "the other piece put at its path");
        QDir(home).removeRecursively();
        writeFile(a + "/post.md", "# Essay A\n");
        writeFile(b + "/post.md", "# Essay B\n");
        const QString moved = home + "/projects/B/essay-moved";
        const testsupport::WhenFolderHeld swap(
            [&](const QString &) { ASSERT_TRUE(testsupport::replaceFolder(b, moved, link ? outside : a, link)); });
        const QString name = ResearchNotes::keep(note(b + "/post.md", "High water."), home, std::nullopt);
        EXPECT_TRUE(swap.ran());
        EXPECT_EQ(entries(moved + "/research"), QStringList{name});
        EXPECT_EQ(entries(outside), QStringList());
        if (!link) {
            EXPECT_EQ(entries(b), QStringList{"post.md"});
        }
    }
}

// A piece folder this application renamed (the Rename sheet, with a new
// title): a note naming the place it left goes to it where one piece of the
// session's title is it, or none carries the title; beside a namesake that
// keeps the session's title, the writer is asked, the renamed piece first,
// and nothing is kept until they pick. Without the record the one piece of
// the title takes it, as for any path that holds no piece.
TEST_F(ResearchNotePiece, APathRenamedAwayNamesThePieceItWentTo)
{
    const QString revised = home + "/projects/A/essay-revised";
    ASSERT_TRUE(QDir().rename(a, revised));
    writeFile(revised + "/post.md", "# Essay Revised\n");
    const QList<ResearchNotes::RenamedFolder> renamed{{a, library::PieceFolder::at(revised)}};
    // The pieces of the title as the application lists them: each with the
    // identity it has.
    const auto pieces = [&](std::optional<QStringList> titled) {
        if (!titled)
            return ResearchNotes::SessionPieces(std::nullopt, renamed);
        QList<library::PieceFolder> folders;
        for (const QString &folder : *titled)
            folders.append(library::PieceFolder::at(folder));
        return ResearchNotes::SessionPieces(folders, renamed);
    };
    for (const QString &path : {a + "/post.md", a, a + "/"}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(place(path, pieces(QStringList{b})), "choose (renamed): " + revised + " | " + b);
        EXPECT_EQ(place(path, listed({b})), b) << "no record: the one piece of the title";
        EXPECT_EQ(place(path, pieces(QStringList{revised})), revised) << "the sessions went with it";
        EXPECT_EQ(place(path, pieces(QStringList{})), revised) << "no piece carries the title";
        EXPECT_EQ(place(path, pieces(std::nullopt)), revised) << "a session about no piece";
    }
    EXPECT_EQ(place(home + "/projects/A/essay/../essay/post.md", pieces(std::nullopt)),
              "refused: piece not found: " + home + "/projects/A/essay/../essay/post.md");

    // Moved on by another program, the renamed folder is found among the
    // pieces of the title by its identity; found nowhere, the writer is
    // still asked.
    const QString third = home + "/projects/A/essay-third";
    ASSERT_TRUE(QDir().rename(revised, third));
    EXPECT_EQ(place(a, pieces(QStringList{third})), third);
    EXPECT_EQ(place(a, pieces(QStringList{b})), "choose (renamed): " + b) << "asked even with one to choose";

    const review::ResearchCandidate stale = note(a + "/post.md", "High water at six.");
    ASSERT_TRUE(QDir().rename(third, revised));
    EXPECT_THROW(ResearchNotes::keep(stale, home, pieces(QStringList{b})), ResearchNoteError);
    EXPECT_EQ(entries(b + "/research"), QStringList()) << "never into the namesake unasked";
    const QString name = ResearchNotes::keep(stale, home, pieces(QStringList{b}), library::PieceFolder(revised));
    EXPECT_EQ(entries(revised + "/research"), QStringList{name});
    EXPECT_EQ(ResearchNotes::keptName(stale, home, pieces(QStringList{b})), name);
    EXPECT_EQ(entries(b + "/research"), QStringList());
}

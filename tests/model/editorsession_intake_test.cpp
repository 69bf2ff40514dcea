// The session taking the editor's edits as changes: refused when made on
// another text, a restyle is no edit, and the save state flips as the text
// leaves and meets the saved text, however the edits ran.

#include "model/editorsession.h"

#include "testutil.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using model::EditorSession;
using model::SaveState;
using model::SessionTarget;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class EditorSessionIntakeTest : public ::testing::Test {
protected:
    QString openFile(const QString &text)
    {
        const QString path = dir.filePath(u"piece.md"_s);
        testsupport::writeFile(path, text.toUtf8());
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(EditorSessionIntakeTest, AChangeIsTakenOnlyOnTheTextItWasMadeOn)
{
    EditorSession session(SessionTarget::externalFile(openFile(u"one two"_s)), 1h);
    const quint64 base = session.textRevision();
    EXPECT_TRUE(session.textDidChange(base, 3, 0, u" and"));
    EXPECT_EQ(session.text(), u"one and two"_s);
    EXPECT_EQ(session.saveState(), SaveState::changed);
    EXPECT_TRUE(session.autosavePending());
    // Made on the text before: refused, nothing changes.
    EXPECT_FALSE(session.textDidChange(base, 0, 3, u"ONE"));
    // Outside the text.
    EXPECT_FALSE(session.textDidChange(session.textRevision(), 9, 3, u"x"));
    EXPECT_FALSE(session.textDidChange(session.textRevision(), -1, 0, u"x"));
    EXPECT_EQ(session.text(), u"one and two"_s);
    // The same characters again (a restyle): taken, no edit.
    const quint64 now = session.textRevision();
    EXPECT_TRUE(session.textDidChange(now, 4, 3, u"and"));
    EXPECT_EQ(session.textRevision(), now);
    // Back to the saved text, then one letter other than it was.
    EXPECT_TRUE(session.textDidChange(session.textRevision(), 3, 4, QString()));
    EXPECT_EQ(session.saveState(), SaveState::saved);
    EXPECT_TRUE(session.textDidChange(session.textRevision(), 5, 1, u"W"));
    EXPECT_EQ(session.saveState(), SaveState::changed);
    EXPECT_TRUE(session.textDidChange(session.textRevision(), 5, 1, u"w"));
    EXPECT_EQ(session.saveState(), SaveState::saved);
    // Any other change of the text moves the revision on.
    session.textDidChange(u"other"_s);
    EXPECT_NE(session.textRevision(), now);
    session.cancelAutosave();
}

// Letters typed, replaced and taken back at random places, now and then
// saved: the save state always says whether the text is the saved one.
TEST_F(EditorSessionIntakeTest, TheSaveStateFollowsEveryChangeBackToTheSavedText)
{
    EditorSession session(SessionTarget::externalFile(openFile(u"abcdefghij klmnop"_s)), 1h);
    QRandomGenerator random(83);
    // Each edit still to take back: where, what it took out, what it put in.
    struct Edit {
        qsizetype at;
        QString out;
        QString in;
    };
    QList<Edit> edits;
    const auto edit = [&](qsizetype at, const QString &out, const QString &in) {
        return session.textDidChange(session.textRevision(), at, out.size(), in);
    };
    for (int step = 0; step < 800; ++step) {
        const QString text = session.text();
        int kind = random.bounded(10);
        if (kind >= 5 && kind < 9 && edits.isEmpty())
            kind = 0;
        if (kind < 3) {
            const qsizetype at = random.bounded(int(text.size()) + 1);
            const QString letters = u"xyz"_s.left(1 + random.bounded(3));
            ASSERT_TRUE(edit(at, QString(), letters));
            edits.append({at, QString(), letters});
        } else if (kind < 5) {
            // A letter replaced by another.
            const qsizetype at = random.bounded(int(text.size()));
            const QString letter = text.at(at) == u'q' ? u"r"_s : u"q"_s;
            ASSERT_TRUE(edit(at, text.mid(at, 1), letter));
            edits.append({at, text.mid(at, 1), letter});
        } else if (kind < 9) {
            // The latest edit taken back, as an undo does.
            const Edit last = edits.takeLast();
            ASSERT_TRUE(edit(last.at, last.in, last.out));
        } else {
            ASSERT_TRUE(session.flush());
            edits.clear();
        }
        const bool saved = session.text() == session.lastFlushedText();
        ASSERT_EQ(session.saveState(), saved ? SaveState::saved : SaveState::changed) << "step " << step;
    }
}

} // namespace

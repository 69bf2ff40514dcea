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

// Typing as a writer does, in runs at one place and then elsewhere, with
// the text read whole only now and then: what the session holds, read in
// runs or whole, is always the text the edits made, and each edit is told
// as it was made.
TEST_F(EditorSessionIntakeTest, EditsGatheredBetweenReadsMakeTheSameText)
{
    QString expected = u"The harbour at first light.\n\nNobody on the quay said much."_s;
    EditorSession session(SessionTarget::externalFile(openFile(expected)), 1h);
    QRandomGenerator random(29);
    qsizetype caret = 10;
    for (int step = 0; step < 3000; ++step) {
        const int kind = random.bounded(20);
        qsizetype at = caret;
        qsizetype removed = 0;
        QString inserted;
        if (kind == 0) {
            // Elsewhere.
            caret = random.bounded(int(expected.size()) + 1);
            continue;
        } else if (kind < 4) {
            // Backspace, also past what was typed here.
            if (at == 0)
                continue;
            at -= 1;
            removed = 1;
        } else if (kind == 4) {
            // A selection typed over, reaching either side of the caret.
            at = std::max<qsizetype>(0, caret - random.bounded(12));
            removed = std::min<qsizetype>(expected.size() - at, random.bounded(24));
            inserted = u"sea"_s;
        } else if (kind == 5) {
            // A paste longer than what is gathered at one place.
            inserted = QString(5000, u'w');
        } else {
            inserted = QString(QChar(u'a' + random.bounded(26)));
        }
        const QString out = expected.mid(at, removed);
        ASSERT_TRUE(session.textDidChange(session.textRevision(), at, removed, inserted)) << "step " << step;
        expected.replace(at, removed, inserted);
        caret = at + inserted.size();
        if (out != inserted) {
            const std::optional<EditorSession::Edit> told = session.editMakingThisRevision();
            ASSERT_TRUE(told);
            ASSERT_EQ(told->position, at);
            ASSERT_EQ(told->removed, out);
            ASSERT_EQ(told->added, inserted.size());
        }
        ASSERT_EQ(session.textSize(), expected.size()) << "step " << step;
        if (step % 7 == 0) {
            ASSERT_EQ(session.textRuns().toString(), expected) << "step " << step;
        }
        if (step % 31 == 0) {
            ASSERT_EQ(session.text(), expected) << "step " << step;
        }
        if (step % 401 == 0) {
            ASSERT_TRUE(session.flush());
        }
        ASSERT_EQ(session.saveState(), expected == session.lastFlushedText() ? SaveState::saved : SaveState::changed);
        if (expected.size() > 40000) {
            session.textDidChange(expected = expected.left(200));
            caret = std::min(caret, expected.size());
        }
    }
    ASSERT_EQ(session.text(), expected);
    ASSERT_TRUE(session.flush());
    EXPECT_EQ(testsupport::readFile(dir.filePath(u"piece.md"_s)), expected.toUtf8());
}

} // namespace

namespace {

// Typing in runs at one place of a long text, each run saved by the
// autosave: the write takes the text's own buffer, and neither it nor the
// keys typed after copy the text whole (its buffer stays the same), while
// each save writes the text as it was typed and the save state follows.
TEST_F(EditorSessionIntakeTest, AutosavesAndTheKeysAfterThemNeverCopyTheText)
{
    const QString start = u"A line of the long text, one of very many.\n"_s.repeated(20000);
    const QString path = openFile(start);
    EditorSession session(SessionTarget::externalFile(path), 20ms);
    QString expected = start;
    qsizetype caret = start.size() / 2;
    const QChar *buffer = nullptr;
    for (int run = 0; run < 6; ++run) {
        for (const QChar c : u"words typed here "_s) {
            ASSERT_TRUE(session.textDidChange(session.textRevision(), caret, 0, QString(c)));
            expected.insert(caret++, c);
        }
        EXPECT_EQ(session.saveState(), SaveState::changed);
        ASSERT_TRUE(testsupport::spinUntil([&] { return !session.autosavePending(); }));
        EXPECT_EQ(QString::fromUtf8(testsupport::readFile(path)), expected) << run;
        EXPECT_EQ(session.lastFlushedText(), expected) << run;
        EXPECT_EQ(session.saveState(), SaveState::saved) << run;
        // The first save may give the text room to grow; none after it
        // moves the text.
        if (run == 0)
            buffer = session.text().constData();
        EXPECT_EQ(session.text().constData(), buffer) << run;
    }
    EXPECT_EQ(session.loadText(), start);
}

} // namespace

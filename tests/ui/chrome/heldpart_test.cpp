// A field with a line far too long to lay out holds a part of it around the
// caret: through the keys, the writer's words still land in the whole text,
// where the caret is, and nothing of it is lost or doubled.
#include "ui/chrome/heldpart.h"

#include "testutil.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string_view>

namespace {

using namespace Qt::StringLiterals;
using testsupport::spinUntil;
using ui::chrome::HeldPlainTextField;

constexpr qsizetype kWindow = HeldPlainTextField::kWindow;

// Words on one line, each numbered so that a misplaced part shows.
QString oneLine(qsizetype units)
{
    QString text;
    text.reserve(units + 16);
    for (int word = 0; text.size() < units; ++word)
        text += u"w%1 "_s.arg(word);
    text.truncate(units);
    return text;
}

std::unique_ptr<HeldPlainTextField> shownField(const QString &text, qsizetype caret)
{
    auto field = std::make_unique<HeldPlainTextField>();
    field->resize(380, 160);
    field->setWholeText(text, caret);
    field->show();
    field->setFocus();
    return field;
}

void type(QWidget *field, const QString &words)
{
    QTest::keyClicks(field, words);
}

TEST(HeldPart, ALineTooLongIsFoundAtAnyBreak)
{
    const struct {
        const char *name;
        QString text;
        bool longer;
    } cases[] = {
        {"short", u"a b c"_s, false},
        {"exactly the limit", QString(10, u'a'), false},
        {"one over", QString(11, u'a'), true},
        {"long but broken by LF", QString(6, u'a') + u'\n' + QString(6, u'a'), false},
        {"broken by CR", QString(6, u'a') + u'\r' + QString(6, u'a'), false},
        {"broken by a paragraph separator", QString(6, u'a') + QChar::ParagraphSeparator + QString(6, u'a'), false},
        {"a line separator stays in its paragraph", QString(6, u'a') + QChar::LineSeparator + QString(6, u'a'), true},
        {"the last line long", u"a\nb\n"_s + QString(11, u'c'), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ui::chrome::hasLineLongerThan(c.text, 10), c.longer) << c.name;
}

TEST(HeldPart, APartHoldsTheCaretAndSplitsNoCharacter)
{
    // A surrogate pair at every place a window edge may fall.
    QString text;
    for (int i = 0; i < 5000; ++i)
        text += u"a\U0001F600"_s;
    for (const qsizetype caret :
         {qsizetype(0), qsizetype(1), qsizetype(7002), qsizetype(7003), text.size() - 3, text.size()}) {
        const auto [start, end] = ui::chrome::partAround(text, caret, 1000);
        EXPECT_LE(start, caret);
        EXPECT_GE(end, caret);
        EXPECT_LE(end - start, 1000);
        EXPECT_GE(end - start, 998);
        EXPECT_FALSE(text.at(start).isLowSurrogate()) << caret;
        EXPECT_TRUE(end == text.size() || !text.at(end).isLowSurrogate()) << caret;
    }
}

// A paste of one long line by Ctrl+V goes into the whole text at the caret,
// over the selection; the field lays out a part of it, and the next words
// typed land right after the paste.
TEST(HeldPart, ALongOneLinePasteLandsWholeAndTheNextWordsFollowIt)
{
    const QString pasted = oneLine(20 * kWindow);
    for (const bool selected : {false, true}) {
        const std::unique_ptr<HeldPlainTextField> field = shownField(u"before after"_s, 7);
        if (selected)
            field->setWholeSelection(6, 7);
        int changes = 0;
        QObject::connect(field.get(), &QPlainTextEdit::textChanged, [&] { ++changes; });
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(field.get(), Qt::Key_V, Qt::ControlModifier);
        type(field.get(), u" typed"_s);
        const QString expected = (selected ? u"before"_s : u"before "_s) + pasted + u" typed"_s + u"after"_s;
        ASSERT_EQ(field->wholeText().size(), expected.size()) << selected;
        EXPECT_TRUE(field->wholeText() == expected) << selected;
        EXPECT_TRUE(field->holdsPart());
        EXPECT_LE(field->toPlainText().size(), kWindow + 6);
        EXPECT_EQ(changes, 1 + 6);
        // The caret is in sight.
        EXPECT_TRUE(field->viewport()->rect().contains(field->cursorRect())) << field->cursorRect().y();
        const qsizetype caret = expected.size() - 5;
        EXPECT_EQ(field->wholeSelection(), std::make_pair(caret, caret));
    }
    QApplication::clipboard()->clear();
}

// Text as long but in lines of writing keeps Qt's own paste: held whole, and
// one undo takes it back.
TEST(HeldPart, ALongPasteInLinesIsHeldWholeAndUndoable)
{
    QString pasted;
    while (pasted.size() < 20 * kWindow)
        pasted += oneLine(400) + u'\n';
    const std::unique_ptr<HeldPlainTextField> field = shownField(u"ab"_s, 1);
    QApplication::clipboard()->setText(pasted);
    QTest::keyClick(field.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_FALSE(field->holdsPart());
    EXPECT_TRUE(field->toPlainText() == u"a"_s + pasted + u"b"_s);
    QTest::keyClick(field.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->wholeText(), u"ab"_s);
    QApplication::clipboard()->clear();
}

// The caret walks out of the part by arrows and by Ctrl+Home and Ctrl+End:
// the part follows, the words typed land at the whole text's place.
TEST(HeldPart, TheCaretWalksThePartAlongAndTypesAtTheWholeTextsPlace)
{
    const QString text = oneLine(10 * kWindow);
    const std::unique_ptr<HeldPlainTextField> field = shownField(text, 5 * kWindow);
    const qsizetype start = field->partStart();
    ASSERT_GT(start, 0);
    field->setWholeSelection(start + 3, start + 3);
    QTest::keyClick(field.get(), Qt::Key_Left);
    ASSERT_TRUE(spinUntil([&] { return field->partStart() < start; }));
    type(field.get(), u"^"_s);
    EXPECT_TRUE(field->wholeText() == text.left(start + 2) + u"^"_s + text.mid(start + 2));
    EXPECT_EQ(field->wholeSelection(), std::make_pair(start + 3, start + 3));

    QTest::keyClick(field.get(), Qt::Key_Home, Qt::ControlModifier);
    type(field.get(), u"<"_s);
    QTest::keyClick(field.get(), Qt::Key_End, Qt::ControlModifier);
    type(field.get(), u">"_s);
    EXPECT_TRUE(field->wholeText() == u"<"_s + text.left(start + 2) + u"^"_s + text.mid(start + 2) + u">"_s);
    // Shift+Ctrl+Home selects back to the whole text's start.
    QTest::keyClick(field.get(), Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(field->wholeSelection(), std::make_pair(field->wholeSize(), qsizetype(0)));
}

// Select All with a part held takes the whole text: Copy copies it, and a
// key, Delete, Cut or a paste replaces it, whatever the part was.
TEST(HeldPart, SelectAllTakesTheWholeText)
{
    const QString text = oneLine(6 * kWindow);
    const struct {
        const char *name;
        std::function<void(HeldPlainTextField *)> act;
        QString left;
    } cases[] = {
        {"typed", [](HeldPlainTextField *f) { type(f, u"x"_s); }, u"x"_s},
        {"Delete", [](HeldPlainTextField *f) { QTest::keyClick(f, Qt::Key_Delete); }, QString()},
        {"Backspace", [](HeldPlainTextField *f) { QTest::keyClick(f, Qt::Key_Backspace); }, QString()},
        {"Cut", [](HeldPlainTextField *f) { QTest::keyClick(f, Qt::Key_X, Qt::ControlModifier); }, QString()},
        {"pasted",
         [](HeldPlainTextField *f) {
             QApplication::clipboard()->setText(u"new"_s);
             QTest::keyClick(f, Qt::Key_V, Qt::ControlModifier);
         },
         u"new"_s},
    };
    for (const auto &c : cases) {
        const std::unique_ptr<HeldPlainTextField> field = shownField(text, 3 * kWindow);
        ASSERT_TRUE(field->holdsPart());
        QTest::keyClick(field.get(), Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(field->wholeSelection(), std::make_pair(qsizetype(0), text.size())) << c.name;
        // The part stays put under the selection.
        QCoreApplication::processEvents();
        QApplication::clipboard()->clear();
        QTest::keyClick(field.get(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_TRUE(QApplication::clipboard()->text() == text) << c.name;
        c.act(field.get());
        EXPECT_EQ(field->wholeText(), c.left) << c.name;
        EXPECT_FALSE(field->holdsPart()) << c.name;
        if (std::string_view(c.name) == "Cut") {
            EXPECT_TRUE(QApplication::clipboard()->text() == text);
        }
        // Type on: the words follow what is left.
        type(field.get(), u" on"_s);
        EXPECT_EQ(field->wholeText(), c.left + u" on"_s) << c.name;
    }
    QApplication::clipboard()->clear();
}

// A selection reaching past the part keeps its far end as the caret moves:
// Select All then Shift+Left leaves the last character; Shift+Ctrl+Home from
// the middle takes everything before the caret.
TEST(HeldPart, ASelectionReachingPastThePartKeepsItsFarEnd)
{
    const QString text = oneLine(6 * kWindow);
    {
        const std::unique_ptr<HeldPlainTextField> field = shownField(text, 3 * kWindow);
        QTest::keyClick(field.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field.get(), Qt::Key_Left, Qt::ShiftModifier);
        EXPECT_EQ(field->wholeSelection(), std::make_pair(qsizetype(0), text.size() - 1));
        type(field.get(), u"x"_s);
        EXPECT_EQ(field->wholeText(), u"x"_s + text.right(1));
    }
    {
        const std::unique_ptr<HeldPlainTextField> field = shownField(text, 3 * kWindow);
        QTest::keyClick(field.get(), Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(field.get(), Qt::Key_Right, Qt::ShiftModifier);
        ASSERT_EQ(field->wholeSelection(), std::make_pair(3 * kWindow, qsizetype(1)));
        QApplication::clipboard()->clear();
        QTest::keyClick(field.get(), Qt::Key_X, Qt::ControlModifier);
        EXPECT_TRUE(QApplication::clipboard()->text() == text.mid(1, 3 * kWindow - 1));
        type(field.get(), u" on"_s);
        EXPECT_TRUE(field->wholeText() == text.left(1) + u" on"_s + text.mid(3 * kWindow));
        // Undo cannot give back a part of what was cut: it gives back nothing.
        QTest::keyClick(field.get(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(field->wholeText().endsWith(text.mid(3 * kWindow)));
        EXPECT_TRUE(field->wholeText().startsWith(text.left(1)));
        EXPECT_LE(field->wholeText().size(), text.size() - 3 * kWindow + 4);
        QApplication::clipboard()->clear();
    }
}

} // namespace

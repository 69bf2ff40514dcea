#include "model/earliertext.h"

#include <gtest/gtest.h>
#include <random>

using foundation::text::SplitText;
using model::EarlierText;
using namespace Qt::StringLiterals;

namespace {

// A text edited at random places, its earlier versions kept whole beside
// the EarlierTexts that follow it.
struct Edited {
    QString now;
    void edit(std::mt19937 &random, qsizetype mostRemoved, std::initializer_list<EarlierText *> followers)
    {
        const qsizetype position = qsizetype(random() % uint(now.size() + 1));
        const qsizetype removed = std::min(now.size() - position, qsizetype(random() % uint(mostRemoved + 1)));
        const QString inserted = u"xyz. "_s.left(int(random() % 6));
        for (EarlierText *earlier : followers)
            earlier->follow(SplitText(now), position, removed, inserted.size());
        now.replace(position, removed, inserted);
    }
};

} // namespace

// After any edits, each earlier text reads as the text it was when taken,
// is the text now exactly when that text is, and holds its own span only.
TEST(EarlierText, FollowsEditsAndReadsAsTheTextItWas)
{
    std::mt19937 random(83);
    for (int round = 0; round < 200; ++round) {
        Edited text{u"The first line of a piece.\nA second line, and a third one."_s.repeated(1 + round % 4)};
        EarlierText loaded;
        const QString wasLoaded = text.now;
        EarlierText saved;
        QString wasSaved = text.now;
        for (int step = 0; step < 12; ++step) {
            text.edit(random, 8, {&loaded, &saved});
            if (step == 5) {
                saved = EarlierText();
                wasSaved = text.now;
            }
            SCOPED_TRACE(text.now.toStdString());
            ASSERT_EQ(loaded.toString(text.now), wasLoaded);
            ASSERT_EQ(saved.toString(text.now), wasSaved);
            EXPECT_EQ(loaded.isNow(SplitText(text.now)), wasLoaded == text.now);
            EXPECT_EQ(saved.isNow(SplitText(text.now)), wasSaved == text.now);
            EXPECT_TRUE(saved.equals(SplitText(text.now), wasSaved));
            EXPECT_EQ(saved.equals(SplitText(text.now), wasLoaded), wasSaved == wasLoaded);
        }
    }
    // The text now is read through its own buffer, never copied.
    const QString now = u"unchanged"_s;
    EXPECT_EQ(EarlierText().toString(now).constData(), now.constData());
    EXPECT_EQ(EarlierText::of(now, SplitText(now)).toString(now).constData(), now.constData());
    EXPECT_EQ(EarlierText::of(u"other"_s, SplitText(now)).toString(now), u"other"_s);
}

// Edits far apart widen the span past what is held beside the text: the
// earlier text is then held whole, and still reads as it was.
TEST(EarlierText, AWideSpanIsHeldWhole)
{
    QString now = u"word "_s.repeated(int(EarlierText::kMostHeld));
    const QString was = now;
    EarlierText earlier;
    earlier.follow(SplitText(now), 0, 1, 1);
    now.replace(0, 1, u"W"_s);
    earlier.follow(SplitText(now), now.size() - 2, 1, 1);
    now.replace(now.size() - 2, 1, u"D"_s);
    EXPECT_EQ(earlier.toString(now), was);
    EXPECT_FALSE(earlier.isNow(SplitText(now)));
    earlier.follow(SplitText(now), 5, 0, 3);
    now.insert(5, u"new"_s);
    EXPECT_EQ(earlier.toString(now), was);
    EXPECT_TRUE(earlier.equals(SplitText(now), was));
}

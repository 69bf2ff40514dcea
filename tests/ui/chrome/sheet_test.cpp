/*
 * Checks a Sheet through a small Question subclass whose column holds a title, some wrapping
 * paragraphs and one Go button. The tests cover how a tall column scrolls under a height cap while
 * the buttons stay inside the sheet, and where a refusal line appears. They also check what Return
 * and Escape do, and where the keys go when a hidden field is shown after the sheet opened.
 */
#include "ui/chrome/sheet.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ui::chrome::Sheet;

namespace {

// The column is capped at 200 pixels, the bound the scrolling test holds the scroll area to. The
// using declarations open the protected column and showRefusal to the tests.
class Question : public Sheet {
public:
    Question(int paragraphs, bool withDefault)
        : Sheet(u"Question"_s, {.width = 320, .inset = 16, .maxColumnHeight = 200}, nullptr),
          action(new QPushButton(u"Go"_s))
    {
        addTitle(u"Question"_s, font());
        for (int i = 0; i < paragraphs; ++i)
            addText(u"A paragraph of explanation long enough to wrap over more than one line of the column."_s, font(),
                    Qt::black);
        // With withDefault false no default button is given, so Return should press nothing.
        addButtons({action}, withDefault ? action : nullptr);
    }
    using Sheet::column;
    using Sheet::showRefusal;

    // Kept so the tests can watch its clicks and where it sits.
    QPushButton *action;
};

QScrollArea *scrollOf(const Sheet &sheet)
{
    // Takes the first scroll area found under the sheet as the column's.
    return sheet.findChild<QScrollArea *>();
}

} // namespace

TEST(SheetTest, ATallColumnScrollsAndTheButtonsStayInTheSheet)
{
    struct Case {
        int paragraphs;
        bool scrolls;
    } cases[] = {{1, false}, {20, true}};
    for (const Case &c : cases) {
        Question sheet(c.paragraphs, true);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        QScrollArea *scroll = scrollOf(sheet);
        EXPECT_LE(scroll->height(), 200) << c.paragraphs;
        EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, c.scrolls) << c.paragraphs;
        // The button's geometry is in its parent's coordinates, so it is shifted by that parent's
        // offset within the sheet before the containment check.
        EXPECT_TRUE(sheet.rect().contains(
            sheet.action->geometry().translated(sheet.action->parentWidget()->mapTo(&sheet, QPoint(0, 0)))))
            << c.paragraphs;
        EXPECT_EQ(sheet.explanatoryTexts().size(), c.paragraphs);

        // A refusal lands at the column's end and is scrolled to.
        EXPECT_EQ(sheet.refusal(), QString());
        sheet.showRefusal(u"refused"_s);
        EXPECT_EQ(sheet.refusal(), u"refused"_s);
        const auto *line = sheet.findChild<QLabel *>(u"refusal"_s);
        ASSERT_NE(line, nullptr);
        // The label's bottom pixel row, mapped into the viewport, is inside it only if the refusal
        // was scrolled fully into view.
        const QPoint inViewport = line->mapTo(scroll->viewport(), QPoint(0, line->height() - 1));
        EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport)) << c.paragraphs;
    }
}

TEST(SheetTest, ReturnPressesOnlyAGivenDefaultAndEscapeCancels)
{
    for (const bool withDefault : {true, false}) {
        Question sheet(1, withDefault);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        QSignalSpy pressed(sheet.action, &QPushButton::clicked);
        QTest::keyClick(&sheet, Qt::Key_Return);
        EXPECT_EQ(pressed.size(), withDefault ? 1 : 0);
        // Return never closes the sheet, whether or not a default was pressed.
        EXPECT_TRUE(sheet.isVisible());
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
    }
}

// A field that shows after the sheet opened (once an answer came) takes the
// keys, unless the writer moved them within the sheet or a field has them.
TEST(SheetTest, AFieldShownLaterTakesTheKeysUnlessTheyArePlaced)
{
    enum class Before { nothing, tabbed, inAField };
    for (const Before before : {Before::nothing, Before::tabbed, Before::inAField}) {
        SCOPED_TRACE(int(before));
        Question sheet(1, true);
        auto *first = new QLineEdit;
        auto *later = new QLineEdit(u"old"_s);
        sheet.column()->insertWidget(1, first);
        sheet.column()->insertWidget(2, later);
        // In the inAField case the first field is shown, so it can hold the keys when the sheet
        // opens.
        first->setVisible(before == Before::inAField);
        later->hide();
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        if (before == Before::tabbed)
            QTest::keyClick(&sheet, Qt::Key_Tab);
        // Whoever holds the keys before the later field shows, to compare once it does.
        QWidget *keys = QApplication::focusWidget();
        later->show();
        if (before == Before::nothing) {
            EXPECT_EQ(QApplication::focusWidget(), later);
            // Taking the keys selects the field's whole old text.
            EXPECT_EQ(later->selectedText(), u"old"_s);
        } else {
            EXPECT_EQ(QApplication::focusWidget(), keys);
            EXPECT_NE(keys, later);
        }
    }
}

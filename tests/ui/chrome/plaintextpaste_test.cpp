// Pastes and text drops into our text fields: plain text only, and nothing at
// all from data that holds no text (Qt's own reading of such data ends the
// process).
#include "ui/chrome/plaintextpaste.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using namespace Qt::StringLiterals;

template<class Field>
struct Opened : Field {
    using Field::canInsertFromMimeData;
    using Field::insertFromMimeData;
};

// Both kinds of field, "ab|cd" with the caret in the middle, or "a[bc]d" with
// a selection.
template<class Field>
std::unique_ptr<Opened<Field>> field(bool selected = false)
{
    auto made = std::make_unique<Opened<Field>>();
    made->setPlainText(u"abcd"_s);
    QTextCursor cursor = made->textCursor();
    cursor.setPosition(selected ? 1 : 2);
    if (selected)
        cursor.setPosition(3, QTextCursor::KeepAnchor);
    made->setTextCursor(cursor);
    return made;
}

std::unique_ptr<QMimeData> mime(const std::optional<QString> &text, const std::optional<QString> &html = {})
{
    auto data = std::make_unique<QMimeData>();
    if (html)
        data->setHtml(*html);
    if (text)
        data->setText(*text);
    return data;
}

template<class Field>
void takesPlainTextOnly()
{
    const std::unique_ptr<QMimeData> none = std::make_unique<QMimeData>();
    const std::unique_ptr<QMimeData> htmlOnly = mime(std::nullopt, u"<b>bold</b>"_s);
    const std::unique_ptr<QMimeData> image = std::make_unique<QMimeData>();
    image->setImageData(QImage(4, 4, QImage::Format_RGB32));
    const std::unique_ptr<QMimeData> rich = mime(u"plain"_s, u"<b>rich</b>"_s);
    const std::unique_ptr<QMimeData> emptyText = mime(QString());
    const struct {
        const char *name;
        const QMimeData *data;
        bool selected;
        bool takes;
        QString after;
    } cases[] = {
        {"no data object", nullptr, false, false, u"abcd"_s},
        {"no data at all", none.get(), false, false, u"abcd"_s},
        {"no data over a selection", none.get(), true, false, u"abcd"_s},
        {"HTML without text", htmlOnly.get(), false, false, u"abcd"_s},
        {"an image", image.get(), false, false, u"abcd"_s},
        {"an empty text over a selection", emptyText.get(), true, true, u"abcd"_s},
        {"rich text", rich.get(), false, true, u"abplaincd"_s},
        {"text over a selection", rich.get(), true, true, u"aplaind"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto edit = field<Field>(c.selected);
        EXPECT_EQ(edit->canInsertFromMimeData(c.data), c.takes);
        edit->insertFromMimeData(c.data);
        EXPECT_EQ(edit->toPlainText(), c.after);
    }
}

TEST(PlainTextPaste, AFieldTakesPlainTextAndNothingFromDataWithoutText)
{
    {
        SCOPED_TRACE("QTextEdit");
        takesPlainTextOnly<ui::chrome::TextField>();
    }
    {
        SCOPED_TRACE("QPlainTextEdit");
        takesPlainTextOnly<ui::chrome::PlainTextField>();
    }
}

// Through the keys and a drop, as the writer pastes: a clipboard that holds
// no data (on X11, one whose owner has quit) leaves the field as it was and
// the application running; a text on it comes in at the caret.
template<class Field>
void pastesByKeysAndDrops()
{
    Field edit;
    edit.setPlainText(u"abcd"_s);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    edit.moveCursor(QTextCursor::End);
    QApplication::clipboard()->setMimeData(new QMimeData);
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_Insert, Qt::ShiftModifier);
    edit.paste();
    EXPECT_EQ(edit.toPlainText(), u"abcd"_s);

    QMimeData none;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &none, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit.viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(edit.toPlainText(), u"abcd"_s);

    QApplication::clipboard()->setText(u" ef"_s);
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.toPlainText(), u"abcd ef"_s);
    QApplication::clipboard()->clear();
}

TEST(PlainTextPaste, APasteOfNothingByKeysOrADropLeavesTheFieldAsItWas)
{
    {
        SCOPED_TRACE("QTextEdit");
        pastesByKeysAndDrops<ui::chrome::TextField>();
    }
    {
        SCOPED_TRACE("QPlainTextEdit");
        pastesByKeysAndDrops<ui::chrome::PlainTextField>();
    }
}

} // namespace

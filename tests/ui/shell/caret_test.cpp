// The writer types, the program puts another text or another editor under
// them (a draft saved as a piece, a reload, an applied card, a retitle, a
// conversion, a folder gone from the Home), and the writer types on without
// clicking: through the real window and its keys, every word lands where the
// writer was typing, and post.md says so. Keys write what the file can hold
// (Shift+Return, a paste), and a sheet's field takes the keys when it shows.

#include "app/state/appgatestate.h"
#include "library/homelocation.h"
#include "library/piececontents.h"
#include "library/poststore.h"
#include "model/postsmodel.h"
#include "review/fixcardstore.h"
#include "ui/chrome/sheet.h"
#include "ui/editor/posteditorview.h"
#include "ui/editor/proselisttextview.h"
#include "ui/editor/prosetextview.h"
#include "ui/library/librarycolumnmodel.h"
#include "ui/library/movetoprojectsheet.h"
#include "ui/library/postslibrarycolumn.h"
#include "ui/library/postspaneview.h"
#include "ui/outline/outlineeditorview.h"
#include "ui/outline/rowtextview.h"
#include "ui/publish/micropubpublishsheet.h"
#include "ui/shell/contentview.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/workspaceview.h"

#include "caretpaths.h"
#include "gatehome.h"
#include "screenshot.h"
#include "showactive.h"
#include "synthetichome.h"
#include "testutil.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <random>
#include <vector>

namespace {

using library::Post;
namespace PostStore = library::PostStore;
using testsupport::spinUntil;
using namespace Qt::StringLiterals;

using testsupport::CaretPaths;

TEST_F(CaretPaths, SavingANewDraftKeepsTheCaretSelectionAndScroll)
{
    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return prose() && QApplication::focusWidget() == prose(); }));
    ui::editor::ProseListTextView *draft = prose();
    type("one two");
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return proseHasKeyboard() && prose() != draft; }));
    type(" three four");
    EXPECT_EQ(savedBody(), "# Untitled\n\none two three four");

    // A draft long enough to scroll, a word selected near its end.
    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return prose() && !editor()->session() && QApplication::focusWidget() == prose(); }));
    draft = prose();
    QString typed = "# Untitled\n\n";
    for (int line = 1; line <= 40; ++line) {
        const QString words = "line " + QString::number(line) + (line < 40 ? "\n" : "");
        type(words);
        typed += words;
    }
    press(Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
    const int anchor = draft->textCursor().anchor();
    const int position = draft->textCursor().position();
    ASSERT_NE(anchor, position);
    const int top = caretTop();
    const int scrolled = draft->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return proseHasKeyboard() && prose() != draft; }));
    EXPECT_EQ(prose()->textCursor().anchor(), anchor);
    EXPECT_EQ(prose()->textCursor().position(), position);
    EXPECT_NEAR(caretTop(), top, 2);
    EXPECT_NEAR(prose()->verticalScrollBar()->value(), scrolled, 2);
    testsupport::saveScreenshot(*window, "caret-kept-after-saving-a-draft");
    type("forty");
    EXPECT_EQ(savedBody(), typed.chopped(2) + "forty");
}

// The writer presses New Post or New Outline and types on at once, the keys
// already queued behind the command (as a busy application finds them): the
// words go into the new piece, not wherever the keyboard was a moment before
// (the library's search field here).
TEST_F(CaretPaths, WordsTypedRightAfterANewPieceLandInIt)
{
    const struct {
        const char *command;
        const char *saved;
    } cases[] = {
        {"New Post", "# Untitled\n\npack"},
        {"New Outline", "- pack"},
    };
    for (const auto &c : cases) {
        QLineEdit *search = nullptr;
        for (QLineEdit *field : window->findChildren<QLineEdit *>()) {
            if (field->accessibleName() == "Search posts")
                search = field;
        }
        ASSERT_NE(search, nullptr);
        search->setFocus();
        ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == search; }));
        QAction *command = window->findChild<QAction *>(c.command);
        ASSERT_NE(command, nullptr);
        QMetaObject::invokeMethod(command, &QAction::trigger, Qt::QueuedConnection);
        for (const QChar letter : u"pack"_s) {
            const auto key = Qt::Key(Qt::Key_A + (letter.unicode() - u'a'));
            QCoreApplication::postEvent(window->windowHandle(), new QKeyEvent(QEvent::KeyPress, key, {}, letter));
            QCoreApplication::postEvent(window->windowHandle(), new QKeyEvent(QEvent::KeyRelease, key, {}, letter));
        }
        ASSERT_TRUE(spinUntil([&] { return editor() && !editor()->session(); }));
        testsupport::drainPosted();
        EXPECT_EQ(search->text(), "") << c.command;
        press(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(spinUntil([&] { return session() && session()->saveState() == model::SaveState::saved; }));
        EXPECT_EQ(savedBody(), c.saved);
    }
}

TEST_F(CaretPaths, SavingANewOutlineKeepsTheRowAndItsCaret)
{
    press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(spinUntil([&] { return rowEditor(); }));
    type("alpha\n");
    ASSERT_TRUE(spinUntil([&] { return rowEditor() && rowEditor()->wholeText().isEmpty(); }));
    press(Qt::Key_Tab);
    type("beta");
    press(Qt::Key_Left, Qt::NoModifier, 2);
    ui::outline::OutlineEditorView *draft = outline();
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return outline() != draft && editor()->session() && rowEditor(); }));
    EXPECT_EQ(rowEditor()->wholeText(), "beta");
    type("X");
    EXPECT_EQ(savedBody(), "- alpha\n  - beXta");
}

// Another program changes the piece before, after and around the caret; the
// writer answers Reload and types on.
// A piece saved with CR LF (and a lone CR) is written back with one line
// end, LF, by the editor's saves and by the draft statistics and the pass
// state written beside them, each time it was saved with CR LF again; every
// word typed stays, and nothing is taken for an outside change.
TEST_F(CaretPaths, ACrLfPieceIsWrittenBackWithLineFeedsOnly)
{
    const Post made = piece(u"# Walk\n\nRain fell.\n"_s);
    const library::PieceFolder folder(PostStore::folderPath(made.id, home).value_or(QString()));
    const auto savedWithCrLf = [&] {
        QByteArray bytes = testsupport::readFile(folder.postFile());
        testsupport::writeFile(folder.postFile(), bytes.replace("\r\n", "\n").replace("\n", "\r\n"));
    };
    const auto expectLineFeedsOnly = [&](const char *after) {
        const QByteArray bytes = testsupport::readFile(folder.postFile());
        EXPECT_FALSE(bytes.contains('\r')) << after << ": " << bytes.toStdString();
    };
    savedWithCrLf();
    testsupport::writeFile(folder.postFile(),
                           testsupport::readFile(folder.postFile()).replace("Rain fell.", "Rain fell.\rWind rose."));
    QCoro::waitFor(gate.posts().rescan());
    open(made);
    toEndOfLastLine();
    type(" Typed one.");
    EXPECT_EQ(savedBody(), u"# Walk\n\nRain fell.\nWind rose. Typed one.\n"_s);
    expectLineFeedsOnly("the first save");

    savedWithCrLf();
    ASSERT_TRUE(PostStore::writeDraftStatsIn(folder, session()->text()));
    expectLineFeedsOnly("the draft statistics");
    savedWithCrLf();
    EXPECT_EQ(PostStore::advancePassStateIn(folder, library::PassKind::pass1, home, {}), Post::PassState::pass1Done);
    expectLineFeedsOnly("the pass state");

    savedWithCrLf();
    type(" Typed two.");
    EXPECT_EQ(savedBody(), u"# Walk\n\nRain fell.\nWind rose. Typed one. Typed two.\n"_s);
    expectLineFeedsOnly("the last save");
    const QByteArray last = testsupport::readFile(folder.postFile());
    EXPECT_TRUE(last.startsWith("---\ntype: post\npass_state: Pass-1 Done\norigin: writer\nstats_captured: "))
        << last.toStdString();
    testsupport::drainPosted();
    EXPECT_FALSE(session()->conflictAlert());
}

TEST_F(CaretPaths, AReloadKeepsTheCaretOnTheWritersWords)
{
    struct Case {
        const char *name;
        QString theirs;
        QString expected;
    };
    const Case cases[] = {
        {"before", u"# Walk\n\nTHEIRS. One two three. mine\n\nLast.\n"_s,
         u"# Walk\n\nTHEIRS. One two three. mine on\n\nLast.\n"_s},
        {"after", u"# Walk\n\nOne two three. mine\n\nLast, and theirs.\n"_s,
         u"# Walk\n\nOne two three. mine on\n\nLast, and theirs.\n"_s},
        // They rewrote the caret's line and the one after it: the caret
        // stays at the end of its line.
        {"around", u"# Walk\n\nOne two 3, yours\n\nFinal.\n"_s, u"# Walk\n\nOne two 3, yours on\n\nFinal.\n"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Post made = piece(u"# Walk\n\nOne two three.\n\nLast.\n"_s);
        open(made);
        press(Qt::Key_Home, Qt::ControlModifier);
        press(Qt::Key_Down, Qt::NoModifier, 2);
        press(Qt::Key_End);
        type(" mine");
        ASSERT_EQ(savedBody(), "# Walk\n\nOne two three. mine\n\nLast.\n");
        const int top = caretTop();
        rewriteBody(c.theirs);
        answerReload();
        EXPECT_EQ(prose()->rawText(), c.theirs);
        EXPECT_NEAR(caretTop(), top, 2) << "the caret's line stays where it was on screen";
        EXPECT_EQ(session()->cursor().selectionLocation, prose()->textCursor().position());
        testsupport::saveScreenshot(*window, QString("caret-after-reload-") + c.name);
        type(" on");
        EXPECT_EQ(savedBody(), c.expected);
    }
}

// The same in an outline: another program adds a row above the writer's.
TEST_F(CaretPaths, AReloadKeepsTheOutlinesRowAndCaret)
{
    const Post made = piece(u"- Walk\n  - the pier\n  - gulls"_s, Post::ContentType::outline);
    gate.posts().piece().selectPiece(made.id);
    ASSERT_TRUE(spinUntil([&] { return rowEditor(); }));
    press(Qt::Key_Down);
    ASSERT_TRUE(spinUntil([&] { return rowEditor() && rowEditor()->wholeText() == "the pier"; }));
    press(Qt::Key_Down);
    ASSERT_TRUE(spinUntil([&] { return rowEditor() && rowEditor()->wholeText() == "gulls"; }));
    press(Qt::Key_End);
    press(Qt::Key_Left, Qt::NoModifier, 2);
    ASSERT_EQ(savedBody(), "- Walk\n  - the pier\n  - gulls");
    rewriteBody("- Walk\n  - the boats\n  - the pier\n  - gulls");
    answerReload(false);
    ASSERT_TRUE(spinUntil([&] { return rowEditor() && rowEditor()->wholeText() == "gulls"; }));
    type("X");
    testsupport::saveScreenshot(*window, "caret-outline-row-after-reload");
    EXPECT_EQ(savedBody(), "- Walk\n  - the boats\n  - the pier\n  - gulXls");
}

// The writer saves, another program adds a line near the top, the writer
// answers Reload and types the next word: a hundred times over.
TEST_F(CaretPaths, AHundredOutsideInsertionsKeepTheWritersWordsInOrder)
{
    const Post made = piece(u"# Walk\n\n"_s);
    open(made);
    press(Qt::Key_End, Qt::ControlModifier);
    QString theirs;
    QString mine;
    for (int round = 1; round <= 100; ++round) {
        const QString word = "w" + QString::number(round) + " ";
        type(word);
        mine += word;
        const QString saved = savedBody();
        ASSERT_EQ(saved, "# Walk\n\n" + theirs + mine) << round;
        theirs += "o" + QString::number(round) + "\n";
        rewriteBody("# Walk\n\n" + theirs + mine);
        answerReload();
        if (HasFatalFailure())
            return;
    }
    type("end");
    EXPECT_EQ(savedBody(), "# Walk\n\n" + theirs + mine + "end");
}

TEST_F(CaretPaths, ApplyingAFixCardKeepsTheCaret)
{
    const QString start = u"# A Photo from the Pier\n\nWe walked quite far along the pier.\n"_s;
    const Post made = piece(start);
    open(made);
    const auto apply = [&](const QString &quote, const QString &fix) {
        review::FixCardStore::Input input;
        input.pattern = "Filler";
        input.problem = "Hedges";
        input.fix = fix;
        input.anchor.quote = quote;
        input.lane = review::FixCardStore::StoredFixCard::Lane::mechanical;
        const review::FixCardStore::StoredFixCard card =
            review::FixCardStore::write(session()->folderPath(), {input}).first().card;
        return gate.posts().cards().applyCard(card) == model::OpenPieceCards::ApplyOutcome::applied();
    };
    // Before the caret: the caret moves with the words.
    toEndOfLastLine();
    type(" Then home.");
    ASSERT_TRUE(apply("quite far", "a long way"));
    type(" AFTERAPPLY");
    EXPECT_EQ(savedBody(), "# A Photo from the Pier\n\nWe walked a long way along the pier. Then home. AFTERAPPLY\n");
    // Around the caret: after the new words, also where they end as the
    // old ones did.
    press(Qt::Key_Home, Qt::ControlModifier);
    press(Qt::Key_Down, Qt::NoModifier, 2);
    press(Qt::Key_Right, Qt::NoModifier, 14);
    ASSERT_TRUE(apply("walked a long way", "strolled a long way"));
    type("X");
    EXPECT_EQ(savedBody(),
              "# A Photo from the Pier\n\nWe strolled a long wayX along the pier. Then home. AFTERAPPLY\n");
}

// The row's menu by keys (right-click, Down, Return): the Rename sheet takes
// the typed title in its field; the piece reopens under it with the caret
// where the writer left it, moved along with the longer heading.
TEST_F(CaretPaths, ARetitleFromTheRowsMenuKeepsTheCaret)
{
    const Post made = piece(u"# Walk\n\nOne two.\n"_s);
    open(made);
    toEndOfLastLine();
    type(" three");
    const QPointer<model::EditorSession> before = session();
    ASSERT_EQ(made.title, "Walk");
    renameBySheet(made, u"A Longer Walk"_s);
    ASSERT_TRUE(spinUntil([&] { return newSession(before) && proseHasKeyboard(); }));
    type(" four");
    EXPECT_EQ(savedBody(), "# A Longer Walk\n\nOne two. three four\n");
}

// Another program (a sync client merging another device's edits) changes
// the piece in two places, before and after the writer's words, writing
// post.md in place or saving a new file over it; the writer answers Reload
// and types on.
TEST_F(CaretPaths, AReloadAfterChangesInTwoPlacesKeepsTheCaret)
{
    const QString sentence = u"The ferry left at six."_s;
    for (const bool byRename : {false, true}) {
        SCOPED_TRACE(byRename ? "by rename" : "in place");
        const Post made = piece(u"# Ferry\n\nThe ferry left at six. The gulls followed.\n\nWe talked.\n"_s);
        open(made);
        press(Qt::Key_Home, Qt::ControlModifier);
        press(Qt::Key_Down, Qt::NoModifier, 2);
        press(Qt::Key_Right, Qt::NoModifier, int(sentence.size()));
        type(" MIDWORDS");
        ASSERT_EQ(savedBody(), "# Ferry\n\nThe ferry left at six. MIDWORDS The gulls followed.\n\nWe talked.\n");
        const QString theirs =
            u"# Ferry, synced\n\nThe ferry left at six. MIDWORDS The gulls followed.\n\nWe talked.\n\nSYNCED END LINE.\n"_s;
        if (byRename)
            replaceBody(theirs);
        else
            rewriteBody(theirs);
        answerReload();
        type(" MORE");
        EXPECT_EQ(savedBody(), "# Ferry, synced\n\nThe ferry left at six. MIDWORDS MORE The gulls followed.\n\nWe "
                               "talked.\n\nSYNCED END LINE.\n");
    }
}

// Changes another program makes at large (every line rewritten, a paragraph
// added above the writer's with the writer's own edited too, the caret's
// line re-wrapped, lines moved): the writer types " MIDWORDS" at the end of
// a line and saves, the other program writes its text, the writer answers
// Reload and types " MORE" without a click. It goes after MIDWORDS, and
// nothing else of their text changes (no selection came back to be typed
// over). Each case in the prose editor and in the outline editor.
// The case in one editor: the text, the line or row at whose end the writer
// types (none: the case has no such form), and their text made from the
// writer's saved one.
struct ChangedForm {
    QString text;
    int line = -1;
    std::function<QString(QString)> theirs;
};

struct LargeChange {
    // The name of its tests.
    const char *name;
    ChangedForm prose;
    ChangedForm outline;
    bool byRename = false;
};

std::function<QString(QString)> replacing(const QString &from, const QString &to)
{
    return [from, to](QString saved) { return saved.replace(from, to); };
}

// count lines "<prefix>the pier at dawn, item N".
QString pierItems(const QString &prefix, int count)
{
    QStringList lines;
    for (int item = 0; item < count; ++item)
        lines << prefix + "the pier at dawn, item " + QString::number(item);
    return lines.join(u'\n');
}

// Some 2,000 characters of words.
QString longParagraph()
{
    QString words;
    while (words.size() < 2000)
        words += u"the ferry crossed slowly under gulls and a grey sky "_s;
    return words.left(1999) + u'.';
}

// Every second character of the first length ones after from in upper case.
QString everySecondRewritten(QString text, qsizetype from, qsizetype length)
{
    for (qsizetype at = from + 1; at < from + length; at += 2)
        text[at] = text[at].toUpper();
    return text;
}

// count numbered lines "<prefix>Line 0000N the pier at dawn.".
QString numberedLines(const QString &prefix, int count)
{
    QStringList lines;
    for (int line = 0; line < count; ++line)
        lines << prefix + u"Line %1 the pier at dawn."_s.arg(line, 5, 10, QChar(u'0'));
    return lines.join(u'\n');
}

// count lines from first moved to the end (before a final line feed).
QString linesMovedToEnd(const QString &text, int first, int count)
{
    QStringList lines = text.split(u'\n');
    const bool finalFeed = lines.last().isEmpty();
    if (finalFeed)
        lines.removeLast();
    const QStringList moved = lines.mid(first, count);
    lines.remove(first, count);
    lines += moved;
    return lines.join(u'\n') + (finalFeed ? u"\n"_s : QString());
}

// count lines much alike, each with the name "Anna" in it, joined by
// separator.
QString namedLines(const QString &prefix, int count, const QString &separator)
{
    static const QStringList others = {u"Charlie"_s, u"Bob"_s, u"Dana"_s, u"Eve"_s};
    QStringList lines;
    for (int line = 0; line < count; ++line)
        lines << prefix + u"Anna met %1 at the quay, %2."_s.arg(others[line % 4]).arg(line % 3);
    return lines.join(separator);
}

// words of prose filled into lines of at most width characters, each line
// after prefix.
QString filled(const QStringList &words, int width, const QString &prefix)
{
    QStringList lines{QString()};
    for (const QString &word : words) {
        if (!lines.last().isEmpty() && lines.last().size() + 1 + word.size() > width)
            lines << QString();
        lines.last() += (lines.last().isEmpty() ? QString() : u" "_s) + word;
    }
    for (QString &line : lines)
        line.prepend(prefix);
    return lines.join(u'\n');
}

QString filledWords(int count, int width, const QString &prefix)
{
    static const QStringList vocabulary = {u"the"_s,   u"ferry"_s,  u"left"_s,  u"at"_s,     u"six,"_s, u"and"_s,
                                           u"we"_s,    u"walked"_s, u"along"_s, u"a"_s,      u"pier"_s, u"where"_s,
                                           u"gulls"_s, u"waited"_s, u"for"_s,   u"bread."_s, u"grey"_s, u"water"_s};
    // Picked as prose picks them: no two stretches alike.
    std::mt19937 random(300);
    QStringList words;
    for (int word = 0; word < count; ++word)
        words << vocabulary[random() % vocabulary.size()];
    return filled(words, width, prefix);
}

// The saved text with its lines after prefix (those of the filled words)
// filled again at width; what comes before and after them stays.
QString refilled(const QString &saved, int width, const QString &prefix)
{
    QStringList lines = saved.split(u'\n');
    qsizetype first = 0;
    while (first < lines.size()
           && !(prefix.isEmpty() ? lines[first].contains(u"ferry"_s) : lines[first].startsWith(prefix)))
        ++first;
    qsizetype end = first;
    while (end < lines.size() && !lines[end].isEmpty() && (prefix.isEmpty() || lines[end].startsWith(prefix)))
        ++end;
    QStringList words;
    for (qsizetype line = first; line < end; ++line)
        words += lines[line].mid(prefix.size()).split(u' ', Qt::SkipEmptyParts);
    lines.remove(first, end - first);
    lines.insert(first, filled(words, width, prefix));
    return lines.join(u'\n');
}

// The walk and home sections of an outline, the writer's row second.
const QString &twoSections()
{
    static const QString text =
        u"- Walk\n  - the pier X1\n  - gulls over roofs\n  - the old ferry\n- Home\n  - kettle\n"
        u"  - letters"_s;
    return text;
}

// Another program moves the home section above the walk and rewords the
// writer's row; with reversed, the walk's other rows reversed and reworded
// too.
QString homeMovedAbove(const QString &saved, bool reversed)
{
    QStringList lines = saved.split(u'\n');
    const qsizetype home = lines.indexOf(u"- Home"_s);
    QStringList walk = lines.mid(0, home);
    const QStringList rest = lines.mid(home);
    walk[1].replace(u"the pier X1"_s, u"the long pier X1"_s);
    if (reversed)
        walk = QStringList{walk[0], u"  - the new ferry"_s, u"  - gulls over the roofs"_s, walk[1]};
    return (rest + walk).join(u'\n');
}

// A planner of three days, each with "notes" under it and under its walk.
const QString &planner()
{
    static const QString text = [] {
        QStringList rows;
        const QStringList days = {u"Thursday 1"_s, u"Friday 2"_s, u"Saturday 3"_s};
        const QStringList walks = {u"the pier"_s, u"the beach"_s, u"the old mill"_s};
        for (int day = 0; day < 3; ++day)
            rows << u"- "_s + days[day] << u"  - notes"_s << u"  - walk to "_s + walks[day] << u"    - notes"_s
                 << u"  - errands"_s;
        return rows.join(u'\n');
    }();
    return text;
}

// Every line deeper by depth spaces, under a new top row when there is one.
QString indented(const QString &saved, const QString &top, int depth)
{
    QStringList lines = saved.split(u'\n');
    for (QString &line : lines)
        line.prepend(QString(depth, u' '));
    return (top.isEmpty() ? QString() : top + u'\n') + lines.join(u'\n');
}

// Every line's indent doubled: two-space levels made four.
QString levelsDoubled(const QString &saved)
{
    QStringList lines = saved.split(u'\n');
    for (QString &line : lines) {
        qsizetype indent = 0;
        while (indent < line.size() && line[indent] == u' ')
            ++indent;
        line.prepend(QString(indent, u' '));
    }
    return lines.join(u'\n');
}

// 400 paragraphs of 80 words under a title, the writer's the last one.
const QString &fourHundredParagraphs()
{
    static const QString text = u"# Scene\n\n"_s + testsupport::madeUpParagraphs(400, 17).join(u"\n\n"_s);
    return text;
}

// Another program moves the last ten paragraphs (the writer's among them)
// fifty up and makes every "the" an "a".
QString sceneMovedUp(const QString &saved)
{
    QStringList paragraphs = saved.split(u"\n\n"_s);
    const QStringList scene = paragraphs.mid(paragraphs.size() - 10);
    paragraphs.remove(paragraphs.size() - 10, 10);
    for (qsizetype k = 0; k < scene.size(); ++k)
        paragraphs.insert(paragraphs.size() - 50 + k, scene[k]);
    return paragraphs.join(u"\n\n"_s).replace(u" the "_s, u" a "_s);
}

const std::vector<LargeChange> &largeChanges()
{
    const QString wrapped = u"Charlie line where the caret sits. MIDWORDS"_s;
    static const std::vector<LargeChange> cases = {
        {"EveryListItemRewritten",
         {"# Pier\n\n" + pierItems(u"- "_s, 1250) + "\n", 2, replacing(", item ", ", ITEM ")},
         {pierItems(u"- "_s, 1250), 0, replacing(", item ", ", ITEM ")}},
        {"EverySecondCharacterOfALongParagraph",
         {"# Long\n\n" + longParagraph(), 2, [](const QString &saved) { return everySecondRewritten(saved, 8, 2000); }},
         {"- " + longParagraph(), 0, [](const QString &saved) { return everySecondRewritten(saved, 2, 2000); }}},
        {"AParagraphAddedAboveAndTheWritersEdited",
         {u"# Ferry\n\nThe ferry left at six.\n\nWe talked.\n"_s, 2,
          replacing("The ferry left at six. MIDWORDS",
                    "SYNCED NEW PARAGRAPH.\n\nThe ferry left at six sharp. MIDWORDS")},
         {u"- Ferry\n  - The ferry left at six.\n  - We talked."_s, 1,
          replacing("The ferry left at six. MIDWORDS",
                    "SYNCED NEW PARAGRAPH.\n  - The ferry left at six sharp. MIDWORDS")}},
        {"TheCaretsLineRewrappedOrItsRowSplit",
         {u"# Walk\n\nAlpha line.\n\nBravo line.\n\nCharlie line where the caret sits.\n\nDelta line.\n"_s, 6,
          replacing(wrapped, "Charlie line where\nthe caret sits.\nMIDWORDS")},
         {u"- Walk\n  - Alpha line.\n  - Charlie line where the caret sits.\n  - Delta line."_s, 2,
          replacing(wrapped, "Charlie line where\n  - the caret sits.\n  - MIDWORDS")}},
        {"TheCaretsLineRewrappedInANewFile",
         {u"# Walk\n\nAlpha line.\n\nBravo line.\n\nCharlie line where the caret sits.\n\nDelta line.\n"_s, 6,
          replacing(wrapped, "Charlie line where\nthe caret sits.\nMIDWORDS")},
         {},
         true},
        {"FifteenHundredLinesMovedFromBeforeTheCaret",
         {"# Lines\n\n" + numberedLines({}, 10000) + "\n", 2 + 9990,
          [](const QString &saved) { return linesMovedToEnd(saved, 2 + 2000, 1500); }},
         {numberedLines(u"- "_s, 10000), 1520, [](const QString &saved) { return linesMovedToEnd(saved, 10, 1500); }}},
        {"ANameReplacedEverywhereWithOneAddedAbove",
         {"# Quay\n\n" + namedLines({}, 14, u"\n\n"_s) + "\n", 2 + 2 * 5,
          [](const QString &saved) {
              return QString(saved)
                  .replace("Anna", "Hanna")
                  .replace("# Quay\n\n", "# Quay\n\nSYNCED NEW PARAGRAPH.\n\n");
          }},
         {namedLines(u"- "_s, 30, u"\n"_s), 15,
          [](const QString &saved) { return "- SYNCED NEW ROW\n" + QString(saved).replace("Anna", "Hanna"); }}},
        {"ALongParagraphRewrapped",
         {"# Fill\n\n" + filledWords(300, 36, {}) + "\n", 2 + 20,
          [](const QString &saved) { return refilled(saved, 28, {}); }},
         {filledWords(300, 72, u"- "_s), 12, [](const QString &saved) { return refilled(saved, 60, u"- "_s); }}},
        {"AParagraphMovedAndReworded",
         {u"# Walk\n\nAlpha line.\n\nBravo line.\n\nCharlie line where the caret sits.\n\nDelta line.\n"_s, 6,
          [](const QString &saved) {
              return QString(saved)
                  .remove("Charlie line where the caret sits. MIDWORDS\n\n")
                  .replace("Alpha line.", "Charlie's line, where the caret now sits. MIDWORDS\n\nAlpha line.");
          }},
         {u"- Walk\n  - Alpha line.\n  - Bravo line.\n  - Charlie line where the caret sits.\n  - Delta line."_s, 3,
          [](const QString &saved) {
              return QString(saved)
                  .remove("  - Charlie line where the caret sits. MIDWORDS\n")
                  .replace("  - Alpha line.",
                           "  - Charlie's line, where the caret now sits. MIDWORDS\n  - Alpha line.");
          }}},
        {"ASectionMovedAboveTheWritersRowReworded",
         {twoSections(), 1, [](const QString &saved) { return homeMovedAbove(saved, false); }},
         {twoSections(), 1, [](const QString &saved) { return homeMovedAbove(saved, false); }}},
        {"ASectionMovedAboveItsRowsReversedAndReworded",
         {twoSections(), 1, [](const QString &saved) { return homeMovedAbove(saved, true); }},
         {twoSections(), 1, [](const QString &saved) { return homeMovedAbove(saved, true); }}},
        {"APlannerIndentedUnderANewRow",
         {planner(), 7, [](const QString &saved) { return indented(saved, u"- Week plan"_s, 2); }},
         {planner(), 7, [](const QString &saved) { return indented(saved, u"- Week plan"_s, 2); }}},
        {"APlannersLevelsMadeFourSpaces", {planner(), 12, levelsDoubled}, {}},
        {"ASceneMovedFarEveryParagraphTouched",
         {fourHundredParagraphs(), int(fourHundredParagraphs().count(u'\n')), sceneMovedUp},
         {}},
    };
    return cases;
}

// One case of largeChanges() in one editor.
struct LargeChangeRun {
    std::size_t change;
    bool inOutline;
};

void PrintTo(const LargeChangeRun &run, std::ostream *out)
{
    *out << (run.inOutline ? "outline " : "prose ") << largeChanges().at(run.change).name;
}

class LargeChanges : public CaretPaths, public ::testing::WithParamInterface<LargeChangeRun> {
protected:
    // The writer's words at the end of the case's line, saved; their text
    // written; Reload; " MORE" typed on.
    void typeThroughReload(const LargeChange &change, bool inOutline)
    {
        const ChangedForm &c = inOutline ? change.outline : change.prose;
        const Post made = piece(c.text, inOutline ? Post::ContentType::outline : Post::ContentType::post);
        const int lines = int(c.text.count(u'\n')) + 1;
        if (inOutline) {
            gate.posts().piece().selectPiece(made.id);
            ASSERT_TRUE(spinUntil([&] { return rowEditor(); }));
            const QString line = c.text.section(u'\n', c.line, c.line);
            clickRow(c.line);
            ASSERT_EQ(rowEditor()->wholeText(), line.mid(line.indexOf(u"- "_s) + 2));
            press(Qt::Key_End, Qt::ControlModifier);
        } else {
            open(made);
            if (c.line < lines / 2) {
                press(Qt::Key_Home, Qt::ControlModifier);
                press(Qt::Key_Down, Qt::NoModifier, c.line);
            } else {
                press(Qt::Key_End, Qt::ControlModifier);
                press(Qt::Key_Up, Qt::NoModifier, lines - 1 - c.line);
            }
            press(Qt::Key_End);
        }
        type(" MIDWORDS");
        const QString saved = savedBody();
        ASSERT_EQ(saved.section(u'\n', c.line, c.line), c.text.section(u'\n', c.line, c.line) + " MIDWORDS");
        const QString theirs = c.theirs(saved);
        ASSERT_NE(theirs, saved);
        if (change.byRename)
            replaceBody(theirs);
        else
            rewriteBody(theirs);
        answerReload(!inOutline);
        if (inOutline) {
            ASSERT_TRUE(spinUntil([&] { return rowEditor(); }));
            EXPECT_FALSE(rowEditor()->textCursor().hasSelection());
        } else {
            EXPECT_EQ(prose()->rawText(), theirs);
            EXPECT_FALSE(prose()->textCursor().hasSelection());
        }
        EXPECT_EQ(session()->cursor().selectionLength, 0);
        testsupport::saveScreenshot(*window, QString("caret-after-large-change-") + (inOutline ? "outline-" : "prose-")
                                                 + QString::fromLatin1(change.name));
        type(" MORE");
        const QString expected = QString(theirs).replace("MIDWORDS", "MIDWORDS MORE");
        const QString body = savedBody();
        EXPECT_EQ(body, expected);
        if (body != expected) {
            // Where the words went, in a line a reader can take in.
            const qsizetype more = body.indexOf(" MORE");
            ADD_FAILURE() << "\" MORE\" landed in: " << body.mid(std::max<qsizetype>(0, more - 60), 80).toStdString();
        }
    }
};

TEST_P(LargeChanges, AReloadKeepsTheCaretAfterTheWritersWords)
{
    typeThroughReload(largeChanges().at(GetParam().change), GetParam().inOutline);
}

// Every case in the prose editor, and in the outline editor where it has an
// outline form.
std::vector<LargeChangeRun> largeChangeRuns()
{
    std::vector<LargeChangeRun> runs;
    for (std::size_t change = 0; change < largeChanges().size(); ++change) {
        runs.push_back({change, false});
        if (largeChanges()[change].outline.line >= 0)
            runs.push_back({change, true});
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Table, LargeChanges, ::testing::ValuesIn(largeChangeRuns()),
                         [](const ::testing::TestParamInfo<LargeChangeRun> &info) {
                             return std::string(info.param.inOutline ? "Outline" : "Prose")
                                    + largeChanges().at(info.param.change).name;
                         });

// A long piece, the caret at its end or in its middle, changed by another
// program above the caret: after Reload the caret's line stands where it
// stood on screen, in the prose and the outline editor, and typing goes on
// after the writer's words.
TEST_F(CaretPaths, AReloadKeepsTheCaretsLineWhereItStoodOnScreen)
{
    constexpr int kItems = 600;
    for (const bool inOutline : {false, true}) {
        for (const int line : {kItems - 1, kItems / 2}) {
            SCOPED_TRACE(std::string(inOutline ? "outline, " : "prose, ") + (line == kItems - 1 ? "end" : "middle"));
            // Paragraphs (rows) that wrap, so that the heights of those not
            // yet laid out are guesses.
            QStringList items;
            for (int item = 0; item < kItems; ++item)
                items << u"- Item %1 of the walk: "_s.arg(item)
                             + u"the pier at dawn, the gulls over the boats, the nets drying in the wind "_s.repeated(
                                 1 + item % 3)
                             + u"end %1"_s.arg(item);
            const QString text = items.join(inOutline ? u"\n"_s : u"\n\n"_s);
            const Post made = piece(text, inOutline ? Post::ContentType::outline : Post::ContentType::post);
            // The caret's line in the coordinates of the visible text.
            std::function<QRect()> caretLine;
            QWidget *visible = nullptr;
            if (inOutline) {
                gate.posts().piece().selectPiece(made.id);
                ASSERT_TRUE(spinUntil([&] { return rowEditor(); }));
                clickRow(line);
                visible = outline()->listView()->viewport();
                caretLine = [&] {
                    ui::outline::RowTextView *row = outline()->rowEditor();
                    return row ? row->cursorRect().translated(row->viewport()->mapTo(visible, QPoint())) : QRect();
                };
            } else {
                open(made);
                if (line == kItems - 1) {
                    press(Qt::Key_End, Qt::ControlModifier);
                } else {
                    press(Qt::Key_Home, Qt::ControlModifier);
                    // Down to the blank line after the paragraph, and up to
                    // its last line.
                    for (int step = 0; step < 20 * kItems && prose()->textCursor().blockNumber() <= 2 * line; ++step)
                        press(Qt::Key_Down);
                    press(Qt::Key_Up);
                }
                visible = prose()->viewport();
                caretLine = [&] { return prose()->cursorRect(); };
            }
            press(Qt::Key_End);
            type(" MINE");
            const QString saved = savedBody();
            ASSERT_TRUE(saved.contains(u"end %1 MINE"_s.arg(line))) << saved.right(200).toStdString();
            if (!inOutline)
                caretTop();
            testsupport::drainPosted();
            const QRect before = caretLine();
            ASSERT_TRUE(visible->rect().contains(before)) << before.top();
            rewriteBody(QString(saved).replace(u"end 3\n"_s, u"end three, as they said\n"_s));
            answerReload(!inOutline);
            ASSERT_TRUE(spinUntil([&] { return inOutline ? rowEditor() != nullptr : proseHasKeyboard(); }));
            if (!inOutline)
                caretTop();
            const bool shown = spinUntil([&] {
                const QRect after = caretLine();
                return visible->rect().contains(after) && std::abs(after.top() - before.top()) <= 2;
            });
            EXPECT_TRUE(shown) << "the caret's line at " << caretLine().top() << ", before at " << before.top()
                               << ", the view " << visible->height() << " high";
            testsupport::saveScreenshot(*window, u"caret-line-after-reload-%1-%2"_s.arg(inOutline ? "outline" : "prose")
                                                     .arg(line == kItems - 1 ? "end" : "middle"));
            type(" MORE");
            EXPECT_TRUE(savedBody().contains(u"end %1 MINE MORE"_s.arg(line)));
        }
    }
}

// Headings: the caret stays on the same character of its row's words. The
// file's own way of writing bullets (a final line feed, "*" bullets, tab
// indents) is what Verbatim keeps, and the caret with it.
TEST_F(CaretPaths, ConvertingAnOutlineKeepsTheCaretInItsWords)
{
    {
        const Post made = piece(u"- Walk\n  - the pier\n  - gulls"_s, Post::ContentType::outline);
        gate.posts().piece().selectPiece(made.id);
        focusRow("the pier");
        press(Qt::Key_End);
        convert(made, "Headings");
        testsupport::saveScreenshot(*window, "caret-after-converting-to-headings");
        type(" at dusk");
        EXPECT_EQ(savedBody(), "## Walk\n### the pier at dusk\n### gulls");
    }
    for (const QString &outline : {u"- Walk\n  - the pier\n  - gulls\n"_s, u"* Walk\n  * the pier\n  * gulls"_s,
                                   u"- Walk\n\t- the pier\n\t- gulls"_s}) {
        SCOPED_TRACE(outline.toStdString());
        const Post made = piece(outline, Post::ContentType::outline);
        gate.posts().piece().selectPiece(made.id);
        focusRow("gulls");
        press(Qt::Key_Home);
        press(Qt::Key_Right, Qt::NoModifier, 2);
        convert(made, "Verbatim Bullets");
        type("X");
        EXPECT_EQ(savedBody(), QString(outline).replace("gulls", "guXlls"));
    }
}

// An outline whose stray line has the guard ask, opened in prose, then
// converted to headings (dropping that line): the caret stays after the
// words of its item.
TEST_F(CaretPaths, ConvertingAnOutlineOpenInProseKeepsTheCaret)
{
    const Post made = piece(u"- Walk\n  - the pier\nstray note\n  - gulls"_s, Post::ContentType::outline);
    gate.posts().piece().selectPiece(made.id);
    answerSheet("Open in Prose");
    ASSERT_TRUE(spinUntil([&] { return proseHasKeyboard(); }));
    press(Qt::Key_Home, Qt::ControlModifier);
    press(Qt::Key_Down);
    press(Qt::Key_End);
    convert(made, "Headings");
    type(" noisy");
    EXPECT_EQ(savedBody(), "## Walk\n### the pier noisy\n### gulls");
}

// A retitled outline stays in the outline editor throughout, also before the
// library lists its folder under the new name, and the writer's row and
// caret stay.
TEST_F(CaretPaths, ARetitledOutlineStaysInTheOutlineEditor)
{
    const Post made = openOutlineAtEndOf(u"- Walk\n  - the pier\n  - gulls"_s, u"the pier"_s);
    press(Qt::Key_Left, Qt::NoModifier, 2);
    // Any prose editor shown meanwhile, however briefly.
    struct ProseShown : QObject {
        int count = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show && qobject_cast<ui::editor::ProseTextView *>(watched))
                ++count;
            return false;
        }
    } proseShown;
    qApp->installEventFilter(&proseShown);
    const QPointer<model::EditorSession> before = session();
    gate.posts().writes().renamePiece(*gate.posts().library().postWithID(made.id), u"Harbour Walk"_s);
    ASSERT_TRUE(newSession(before));
    EXPECT_NE(outline(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return gate.posts().library().postAt(session()->folderPath()) && rowEditor(); }));
    testsupport::drainPosted();
    qApp->removeEventFilter(&proseShown);
    EXPECT_EQ(proseShown.count, 0);
    testsupport::saveScreenshot(*window, "caret-outline-row-after-retitle");
    type("X");
    EXPECT_EQ(savedBody(), "# Harbour Walk\n- Walk\n  - the piXer\n  - gulls");
}

// An outline with a line the outliner can't show, opened in prose: the
// writer's choice is the piece's and goes with its folder wherever that goes
// (the Rename sheet, the Move sheet, another program's rename), so the prose
// editor stays, every line stays, and the words typed before and after land
// in order. A heading edit renames no folder (the control).
TEST_F(CaretPaths, AnOutlineOpenInProseStaysInProseWhereverItsFolderGoes)
{
    enum class Way { renameSheet, moveSheet, outsideRename, headingEdit };
    const struct {
        Way way;
        const char *name;
        QString body;
    } cases[] = {
        {Way::renameSheet, "the Rename sheet", u"# Stroll\n- Walk\n  - the pier\nstray note\n  - gulls X1 X2"_s},
        {Way::moveSheet, "the Move sheet", u"- Walk\n  - the pier\nstray note\n  - gulls X1 X2"_s},
        {Way::outsideRename, "another program's rename", u"- Walk\n  - the pier\nstray note\n  - gulls X1 X2"_s},
        {Way::headingEdit, "a heading edit", u"# Stroll\n- Walk\n  - the pier\nstray note\n  - gulls X1 X2"_s},
    };
    PostStore::createProject(u"Other"_s, home);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Post made = piece(u"- Walk\n  - the pier\nstray note\n  - gulls"_s, Post::ContentType::outline);
        gate.posts().piece().selectPiece(made.id);
        answerSheet("Open in Prose");
        ASSERT_TRUE(spinUntil([&] { return proseHasKeyboard() && session()->target().id() == made.id; }));
        press(Qt::Key_End, Qt::ControlModifier);
        type(" X1");
        const QPointer<model::EditorSession> before = session();
        const QString folder = before->folderPath();
        switch (c.way) {
        case Way::renameSheet:
            renameBySheet(made, u"Stroll"_s);
            ASSERT_TRUE(spinUntil([&] { return newSession(before) && proseHasKeyboard(); }));
            break;
        case Way::moveSheet: {
            chooseFromRowMenu(made, u"Move to Project\u2026"_s);
            ui::library::PostsLibraryColumn *column = pane()->libraryColumn();
            ASSERT_TRUE(spinUntil([&] { return column->moveSheet(); }));
            column->moveSheet()->choose(u"Other"_s);
            QTest::mouseClick(column->moveSheet()->moveButton(), Qt::LeftButton);
            ASSERT_TRUE(spinUntil([&] { return !column->moveSheet(); }));
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            ASSERT_TRUE(
                spinUntil([&] { return session()->folderPath().contains(u"/Other/"_s) && proseHasKeyboard(); }));
            break;
        }
        case Way::outsideRename:
            ASSERT_TRUE(QDir().rename(folder, folder + u"-stroll"_s));
            ASSERT_TRUE(
                spinUntil([&] { return session()->folderPath() == folder + u"-stroll"_s && proseHasKeyboard(); }));
            break;
        case Way::headingEdit:
            press(Qt::Key_Home, Qt::ControlModifier);
            type("# Stroll\n");
            press(Qt::Key_End, Qt::ControlModifier);
            break;
        }
        testsupport::drainPosted();
        EXPECT_EQ(outline(), nullptr);
        EXPECT_TRUE(gate.posts().piece().showsProse());
        type(" X2");
        EXPECT_EQ(savedBody(), c.body);
        if (c.way == Way::renameSheet)
            testsupport::saveScreenshot(*window, "caret-outline-in-prose-after-retitle");
        // The folder is where it went, and the choice with it.
        EXPECT_EQ(gate.posts().piece().proseOverrideFolder()->path(), session()->folderPath());
        EXPECT_EQ(c.way == Way::headingEdit, session()->folderPath() == folder);
    }
}

// Shift+Return starts a new line (no list mark follows), and a paste's
// line and paragraph separators come in as line feeds: the file holds no
// U+2028 or U+2029.
TEST_F(CaretPaths, ShiftReturnAndPastesWriteLineFeeds)
{
    const Post made = piece(u"# Walk\n\n- item"_s);
    open(made);
    press(Qt::Key_End, Qt::ControlModifier);
    press(Qt::Key_Return, Qt::ShiftModifier);
    type("LINEA");
    press(Qt::Key_Return, Qt::ShiftModifier);
    type("LINEB");
    QGuiApplication::clipboard()->setText(u" one\u2028two\u2029three\u0085five"_s);
    press(Qt::Key_V, Qt::ControlModifier);
    type(" four");
    testsupport::saveScreenshot(*window, "prose-shift-return-and-paste-lines");
    EXPECT_EQ(savedBody(), "# Walk\n\n- item\nLINEA\nLINEB one\ntwo\nthree\nfive four");
}

// In an outline row a pasted line end of any kind is a space: the row stays
// one row, and the file holds no next line or separator character.
TEST_F(CaretPaths, PastesIntoAnOutlineRowWriteSpaces)
{
    openOutlineAtEndOf(u"- Walk\n  - the pier\n  - gulls"_s, u"the pier"_s);
    QGuiApplication::clipboard()->setText(u" at\u0085dawn\u2028and\u2029dusk"_s);
    press(Qt::Key_V, Qt::ControlModifier);
    type(" X");
    EXPECT_EQ(savedBody(), "- Walk\n  - the pier at dawn and dusk X\n  - gulls");
}

// The app token's store answers when the test says, as the keyring does a
// moment after the sheet opened.
class HeldSecretStore : public publish::Micropub::SecretStore {
public:
    HeldSecretStore() { answer.start(); }
    QCoro::Task<std::optional<QByteArray>> read(QString, QString) override
    {
        co_await answer.future();
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString, QString, QByteArray) override { co_return; }

    // Finished: no token is stored.
    QPromise<void> answer;
};

// The publish sheet's token field shows once the keyring has answered that
// no token is stored: the writer's keys go into it, unless they have put
// the keyboard elsewhere in the sheet meanwhile.
TEST_F(CaretPaths, ThePublishSheetsTokenFieldTakesTheKeysWhenItShows)
{
    const Post made = piece(u"# Walk\n\nWords.\n"_s);
    open(made);
    for (const bool tabbedAway : {false, true}) {
        SCOPED_TRACE(tabbedAway ? "tabbed away first" : "keys left alone");
        HeldSecretStore store;
        pane()->setPublishSheetFactory([&](QWidget *parent) -> QDialog * {
            return new ui::publish::MicropubPublishSheet(gate.posts(), store, publish::Micropub::Client(), parent);
        });
        QTest::mouseClick(editor()->publishButton(), Qt::LeftButton);
        ui::publish::MicropubPublishSheet *sheet = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            sheet = qobject_cast<ui::publish::MicropubPublishSheet *>(pane()->publishSheet());
            return sheet && sheet->isVisible() && QGuiApplication::focusWindow() == sheet->windowHandle();
        }));
        ASSERT_FALSE(sheet->tokenField()->isVisible());
        if (tabbedAway)
            press(Qt::Key_Tab);
        QWidget *keysBefore = QApplication::focusWidget();
        store.answer.finish();
        ASSERT_TRUE(spinUntil([&] { return sheet->tokenField()->isVisible(); }));
        testsupport::drainPosted();
        if (tabbedAway) {
            EXPECT_EQ(QApplication::focusWidget(), keysBefore);
        } else {
            EXPECT_EQ(QApplication::focusWidget(), sheet->tokenField());
            type("secret");
            EXPECT_EQ(sheet->tokenField()->text(), "secret");
            testsupport::saveScreenshot(*sheet, "publish-sheet-token-field-takes-the-keys");
        }
        sheet->reject();
        // Closed, it goes once its deletion is delivered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(spinUntil([&] { return !pane()->publishSheet(); }));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
}

// Another program takes the folder out of the Home while the writer has
// words not yet saved: the draft they stay in keeps the writer's place.
TEST_F(CaretPaths, AFolderLeavingTheHomeKeepsThePlaceInTheDraft)
{
    const Post made = piece(u"# Walk\n\nOne two.\n"_s);
    open(made);
    toEndOfLastLine();
    type(" three");
    // Not yet saved when the folder goes.
    session()->cancelAutosave();
    press(Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
    const int anchor = prose()->textCursor().anchor();
    const int position = prose()->textCursor().position();
    const int top = caretTop();
    ASSERT_TRUE(QDir().rename(session()->folderPath(), dir.filePath("elsewhere")));
    ASSERT_TRUE(spinUntil([&] {
        return prose() && !editor()->session() && gate.posts().piece().draft()
               && QApplication::focusWidget() == prose();
    }));
    EXPECT_EQ(prose()->textCursor().anchor(), anchor);
    EXPECT_EQ(prose()->textCursor().position(), position);
    EXPECT_NEAR(caretTop(), top, 2);
    type("3");
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return proseHasKeyboard(); }));
    type("!");
    EXPECT_EQ(savedBody(), "# Walk\n\nOne two. 3!\n");
}

} // namespace

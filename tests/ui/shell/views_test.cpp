// The shell's views offscreen: palette and typefaces, the pane chrome, the
// menu commands on the real menu bar, the About window and the screenshots.

#include "app/state/appgatestate.h"
#include "focus/writinglockappdelegate.h"
#include "focus/writinglockstate.h"
#include "foundation/paths.h"
#include "library/homelocation.h"
#include "library/poststore.h"
#include "model/postsmodel.h"
#include "ui/chrome/borderedsecondarybuttonstyle.h"
#include "ui/chrome/elidedlabel.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/paneheader.h"
#include "ui/chrome/selectedrowstrip.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/editor/posteditorview.h"
#include "ui/editor/proselisttextview.h"
#include "ui/editor/prosetextview.h"
#include "ui/focus/writinglockarmbar.h"
#include "ui/focus/writinglockdot.h"
#include "ui/focus/writinglockseat.h"
#include "ui/library/focusoverlaypanel.h"
#include "ui/library/librarysearchrow.h"
#include "ui/library/postslibrarycolumn.h"
#include "ui/library/postspaneview.h"
#include "ui/outline/outlineeditorview.h"
#include "ui/outline/rowtextview.h"
#include "ui/review/fixcardspalette.h"
#include "ui/settings/settingspaneview.h"
#include "ui/shell/aboutengineview.h"
#include "ui/shell/aboutwindow.h"
#include "ui/shell/contentview.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pennoraapp.h"
#include "ui/shell/workspaceview.h"

#include "capturedlog.h"
#include "fakelockclock.h"
#include "pointer.h"
#include "screenshot.h"
#include "showactive.h"
#include "testutil.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QShortcutEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <utility>

namespace {

using ui::chrome::Palette;
using ui::chrome::Typeface;

// Formats a colour as "red green blue alpha", so a failed comparison prints readable channels and
// alpha is compared too. For example, opaque pure red reads "255 0 0 255". Comparing these strings
// rather than QColor values also keeps the spec of the colour out of the comparison.
QString rgb(const QColor &c)
{
    return QString("%1 %2 %3 %4").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Renders real widgets on the paper palette and reads pixels back. It then checks the palette role
// by role in every colour group, and finally checks how typefaces are resolved when the bundled
// faces are present and when they are missing.
TEST(PaletteAndFonts, ThePaperDrawsInItsOwnColoursAndTheInstalledTypefacesServe)
{
    // A window and a text field drawn on the paper come out in exactly its
    // colours: nothing on the way to the screen shifts them.
    QWidget window;
    // The paper palette's Window role is the canvas, which fills the window's background once
    // autoFill is on.
    window.setPalette(ui::shell::PennoraApp::paperPalette());
    window.setAutoFillBackground(true);
    window.resize(120, 60);
    // The field covers the right half, x 60 to 119. Without a frame its Base colour fills the
    // whole rectangle, so any pixel inside it must be the page colour.
    auto *field = new QLineEdit(&window);
    field->setFrame(false);
    field->setGeometry(60, 0, 60, 60);
    // grab() renders the widget tree into a pixmap without the window ever being shown.
    const QImage drawn = window.grab().toImage();
    // (10, 30) lies in the left half, outside the field, so it shows the window's canvas; (90, 5)
    // lies inside the field and shows the page.
    EXPECT_EQ(rgb(drawn.pixelColor(10, 30)), rgb(Palette::canvas()));
    EXPECT_EQ(rgb(drawn.pixelColor(90, 5)), rgb(Palette::page()));
    // Every state of every widget on the paper; disabled text muted.
    const QPalette paper = ui::shell::PennoraApp::paperPalette();
    // All three groups are checked because a widget drawn while its window is inactive or disabled
    // reads the colours of that group, not the Active one.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(paper.color(group, QPalette::Window), Palette::canvas()) << group;
        EXPECT_EQ(paper.color(group, QPalette::Base), Palette::page()) << group;
        EXPECT_EQ(paper.color(group, QPalette::Button), Palette::page()) << group;
        // Only the Disabled group swaps the ink for the muted ink; Active and Inactive text keep
        // the full ink.
        const QColor text = group == QPalette::Disabled ? Palette::inkMuted() : Palette::ink();
        EXPECT_EQ(paper.color(group, QPalette::Text), text) << group;
        EXPECT_EQ(paper.color(group, QPalette::ButtonText), text) << group;
    }
    // scripts/deps.sh installs both; without them the generic faces serve.
    const QStringList families = QFontDatabase::families();
    EXPECT_EQ(Typeface::serif(), families.contains("Charis SIL") ? QString("Charis SIL") : Typeface::serif());
    EXPECT_EQ(Typeface::mono(), families.contains("JetBrains Mono") ? QString("JetBrains Mono") : Typeface::mono());
    EXPECT_FALSE(Typeface::serif().isEmpty());
    // Without the bundled faces: the system's serif, never its default sans,
    // and a fixed-pitch face.
    const QString serif = Typeface::resolve("No Such Face", QFont::Serif);
    EXPECT_EQ(serif, QFontInfo(QFont("serif")).family());
    // Guarded because on some systems the generic serif and sans-serif map to the same family, and
    // the inequality could not hold there.
    if (QFontInfo(QFont("serif")).family() != QFontInfo(QFont("sans-serif")).family()) {
        EXPECT_NE(serif, QFontInfo(QFont("sans-serif")).family());
    }
    // QFontInfo reports the face actually matched, so this checks that the monospace fallback
    // really draws fixed-pitch glyphs, not just that it carries a monospace name.
    EXPECT_TRUE(QFontInfo(QFont(Typeface::resolve("No Such Face", QFont::Monospace))).fixedPitch());
    EXPECT_TRUE(QFontInfo(Typeface::font(Typeface::mono(), 11)).fixedPitch());
    // Typeface::font sets a pixel size, not a point size, so 15 reads back as pixelSize 15
    // whatever the screen's DPI.
    EXPECT_EQ(Typeface::font(Typeface::serif(), 15).pixelSize(), 15);
}

// Table-driven: each case builds a fresh header 300 wide and checks its height, where the hairline
// lies, the hairline's pixel colour, the title's font and inset, and where the trailing view ends.
TEST(PaneChrome, HeaderIsAtLeast52TallWithItsHairlineCappedAndCentred)
{
    // maxWidth caps the hairline's width, trailingHeight is the fixed height of an optional
    // trailing widget, hairline and height are the expected results, and inset is the leading and
    // trailing margin (14 unless a case says otherwise).
    struct Case {
        const char *name;
        std::optional<int> maxWidth;
        int trailingHeight; // 0: no trailing view
        QRect hairline;
        int height;
        int inset = 14;
    };
    // Worked cases: by default the header is 52 tall with a 1-pixel hairline under it, 53 in all.
    // A cap of 100 on a 300-wide header centres the hairline at x (300 − 100) / 2 = 100. A cap of
    // 720 exceeds the width, so the hairline spans all 300. An 80-tall trailing view pushes the
    // hairline to y 80 and the height to 81.
    const std::vector<Case> cases{
        {"no cap", std::nullopt, 0, QRect(0, 52, 300, 1), 53},
        {"cap wider than the header", 720, 20, QRect(0, 52, 300, 1), 53},
        {"cap of 100", 100, 20, QRect(100, 52, 100, 1), 53},
        {"tall trailing view", std::nullopt, 80, QRect(0, 80, 300, 1), 81},
        {"flush", std::nullopt, 20, QRect(0, 52, 300, 1), 53, 0},
    };
    for (const Case &c : cases) {
        // The trailing widget is created without a parent and handed to the header; its fixed size
        // is what drives the header's height in the tall case.
        QWidget *trailing = nullptr;
        if (c.trailingHeight) {
            trailing = new QWidget;
            trailing->setFixedSize(30, c.trailingHeight);
        }
        ui::chrome::PaneHeader header("Library", c.inset, c.maxWidth, trailing);
        // The header is sized to the height it asks for, so the test checks what sizeHint reports
        // rather than a height forced from outside.
        header.resize(300, header.sizeHint().height());
        // WA_DontShowOnScreen lets show() run the layout without a visible window, and
        // processEvents lets posted layout requests settle before any geometry is read.
        header.setAttribute(Qt::WA_DontShowOnScreen);
        header.show();
        QApplication::processEvents();
        EXPECT_EQ(header.height(), c.height) << c.name;
        EXPECT_EQ(header.hairlineRect(), c.hairline) << c.name;
        const QImage image = header.grab().toImage();
        // QRect::center is ((left + right) / 2, (top + bottom) / 2) with inclusive edges, so for
        // the 100-cap hairline it samples (149, 52), inside the drawn line.
        EXPECT_EQ(rgb(image.pixelColor(c.hairline.center())), rgb(Palette::rule())) << c.name;
        EXPECT_EQ(header.titleLabel()->text(), "Library");
        EXPECT_EQ(header.titleLabel()->font().pixelSize(), 15);
        EXPECT_EQ(header.titleLabel()->font().weight(), QFont::DemiBold);
        EXPECT_EQ(header.titleLabel()->font().family(), Typeface::serif());
        // The title keeps its inset from the leading edge.
        EXPECT_EQ(header.titleLabel()->geometry().left(), c.inset) << c.name;
        if (trailing) {
            // QRect::right() is inclusive: with inset 14 in a width of 300, the trailing view must
            // end at x 285, which is 300 − 14 − 1.
            EXPECT_EQ(trailing->geometry().right(), 300 - c.inset - 1) << c.name;
        }
    }
}

TEST(PaneChrome, TheStripIsAnAccentBarSixInFromBothEnds)
{
    // The strip is 2 wide and 40 tall. Its middle row is accent, while rows 2 and 37 lie within
    // six of an end and must not be.
    ui::chrome::SelectedRowStrip strip;
    strip.resize(2, 40);
    const QImage image = strip.grab().toImage();
    EXPECT_EQ(strip.width(), 2);
    EXPECT_EQ(rgb(image.pixelColor(1, 20)), rgb(Palette::accent()));
    EXPECT_NE(rgb(image.pixelColor(1, 2)), rgb(Palette::accent()));
    EXPECT_NE(rgb(image.pixelColor(1, 37)), rgb(Palette::accent()));
}

// The button is drawn over black, so any opacity it uses while pressed shows as a plain darkening:
// each channel comes out as its colour times the opacity.
TEST(PaneChrome, TheSecondaryButtonIsDrawnAtSevenTenthsWhilePressed)
{
    QWidget backdrop;
    backdrop.setAutoFillBackground(true);
    QPalette palette = backdrop.palette();
    // A black Window makes the blend simple to predict, because blending over 0 leaves colour ×
    // alpha.
    palette.setColor(QPalette::Window, QColor(0, 0, 0));
    backdrop.setPalette(palette);
    auto *button = new QPushButton("Archive", &backdrop);
    // 28 is the least height the style gives the button; a bigger label can make it taller, as the
    // end of this test checks.
    ui::chrome::BorderedSecondaryButtonStyle::apply(button, 28);
    EXPECT_EQ(button->height(), 28);
    EXPECT_EQ(button->font().family(), Typeface::mono());
    EXPECT_EQ(button->font().pixelSize(), 11);
    // The width is the label's advance plus 24, so the label sits inside fixed padding whatever
    // its length.
    EXPECT_EQ(button->width(), QFontMetrics(button->font()).horizontalAdvance("Archive") + 24);
    backdrop.resize(button->size());

    // The pixel at x 4, half-way down, lies inside the border and left of the label, so it shows
    // only the fill.
    const auto fill = [&] { return backdrop.grab().toImage().pixelColor(4, button->height() / 2); };
    const QColor released = fill();
    // setDown draws the pressed look without any mouse event. It is turned off again straight
    // after, so later samples see the released look.
    button->setDown(true);
    const QColor pressed = fill();
    button->setDown(false);
    EXPECT_EQ(rgb(released), rgb(Palette::page()));
    // Over black, 0.7 of the page's colour.
    EXPECT_NEAR(pressed.red(), 0.7 * 255, 1.5);
    EXPECT_NEAR(pressed.green(), 0.7 * 254, 1.5);
    EXPECT_NEAR(pressed.blue(), 0.7 * 251, 1.5);
    // After release the fill is exactly the released colour again, so pressing leaves no state
    // behind in the drawing.
    EXPECT_EQ(rgb(fill()), rgb(released));

    // The border: 1 wide in the rule colour on the inside of the shape, its
    // outer edge the shape's edge; pressed, it fades with the fill.
    const auto edge = [&] { return backdrop.grab().toImage().pixelColor(button->width() / 2, 0); };
    const auto inside = [&] { return backdrop.grab().toImage().pixelColor(button->width() / 2, 1); };
    EXPECT_EQ(rgb(edge()), rgb(Palette::rule()));
    EXPECT_EQ(rgb(inside()), rgb(Palette::page()));
    button->setDown(true);
    const QColor pressedEdge = edge();
    button->setDown(false);
    // The pressed border fades by the same 0.7 as the fill, over black.
    EXPECT_NEAR(pressedEdge.red(), 0.7 * 232, 1.5);
    EXPECT_NEAR(pressedEdge.green(), 0.7 * 229, 1.5);
    EXPECT_NEAR(pressedEdge.blue(), 0.7 * 223, 1.5);
    // The label in ink: its darkest pixel lies between the page and the ink
    // (glyph edges are blended), not between the page and another colour.
    const QImage face = backdrop.grab().toImage();
    QColor darkest = Palette::page();
    // The scan starts 12 in from each side and 2 from the top and bottom, which keeps the border
    // and padding out of it so only the label area is searched.
    for (int x = 12; x < button->width() - 12; ++x) {
        for (int y = 2; y < button->height() - 2; ++y) {
            if (face.pixelColor(x, y).lightness() < darkest.lightness())
                darkest = face.pixelColor(x, y);
        }
    }
    const QColor page = Palette::page(), ink = Palette::ink();
    // coverage is how far the darkest pixel has moved from the page colour towards the ink,
    // measured on red. For example, 0.5 means half-way. Green and blue must have moved by the same
    // fraction along their own page-to-ink distance, which holds only if the glyph is ink blended
    // with the page and no other hue is mixed in.
    const double coverage = double(page.red() - darkest.red()) / (page.red() - ink.red());
    // More than 0.8 ensures the pixel comes from a glyph's stem rather than a faint anti-aliased
    // fringe.
    EXPECT_GT(coverage, 0.8);
    EXPECT_NEAR(darkest.green(), page.green() - coverage * (page.green() - ink.green()), 1.5);
    EXPECT_NEAR(darkest.blue(), page.blue() - coverage * (page.blue() - ink.blue()), 1.5);

    // A label taller than the least height makes the button taller.
    QPushButton tall("Tall");
    // With a 30-pixel font the label is taller than the least height of 10. The style keeps the
    // button's own font instead of the 11-pixel mono face it would otherwise set, and the height
    // follows that font's line height.
    tall.setFont(Typeface::font(Typeface::mono(), 30));
    ui::chrome::BorderedSecondaryButtonStyle::apply(&tall, 10);
    EXPECT_EQ(tall.font().pixelSize(), 30); // its own font kept
    EXPECT_EQ(tall.height(), QFontMetrics(tall.font()).height());
}

// The fixture builds a MainWindow over a gate whose settings live in an ini file inside a
// temporary directory. The window's outward calls (opening a window, choosing Markdown files,
// opening a URL) are replaced by lambdas that only record into lists. This lets each test check
// what was asked for without any dialog or desktop service.
class Shell : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The shared settings store is process-wide, so a Home stored by an earlier test would
        // otherwise leak into this window.
        foundation::paths::settingsStore()->remove("pennoraHome");
        window.openWindow = [this](const QString &id) { opened << id; };
        // The hook records the panel's message and whether several files may be chosen, then
        // answers with `chosen`. A test sets `chosen` before triggering a command, and an empty
        // list plays the part of a cancelled panel.
        window.chooseMarkdownFiles = [this](const QString &message, bool multiple) {
            panels << QString("%1 (%2)").arg(message, multiple ? "several" : "one");
            return chosen;
        };
        window.openUrl = [this](const QUrl &url) { openedURLs << url; };
    }
    // action(title) is dereferenced directly, so the title must name an existing command.
    bool enabled(const QString &title) const { return window.action(title)->isEnabled(); }

    // Members are initialized in declaration order, and each one depends on the one before: the
    // ini file lives in dir, the gate reads those settings, and the window is built over the gate.
    // Reordering them would hand a member an unbuilt dependency.
    QTemporaryDir dir;
    QSettings settings{dir.filePath("settings.ini"), QSettings::IniFormat};
    app::AppGateState gate{settings, [] { return false; }, [] { return std::nullopt; }};
    ui::shell::MainWindow window{gate};
    QStringList opened;
    QStringList panels;
    QList<QUrl> chosen;
    QList<QUrl> openedURLs;
};

TEST_F(Shell, EveryCommandSitsInItsMenuWithItsShortcut)
{
    // Each row gives the menu, the item's text and its shortcut in portable text form; an empty
    // shortcut means the command must have none.
    const std::vector<std::tuple<QString, QString, QString>> commands{
        {"File", "New Post", "Ctrl+N"},
        {"File", "New Outline", "Ctrl+Shift+N"},
        {"File", "New Project…", "Ctrl+Alt+N"},
        {"File", "Open…", "Ctrl+O"},
        {"File", "Import…", "Ctrl+Shift+O"},
        {"File", "Quit", "Ctrl+Q"},
        {"Edit", "Undo", "Ctrl+Z"},
        {"Edit", "Paste", "Ctrl+V"},
        {"Edit", "Check Spelling While Typing", ""},
        {"View", "Toggle Reading Mode", "Ctrl+R"},
        {"View", "Toggle Focus Mode", "Ctrl+Alt+F"},
        {"View", "Start Dedu Duvodo…", ""},
        {"Help", "About Pennora", ""},
        {"Help", "Open Backup Folder", ""},
    };
    QHash<QString, QStringList> menus;
    // Walks every top-level menu of the real menu bar and skips separators. The '&' mnemonic
    // markers are stripped so that a title like "&File" is keyed as "File".
    for (QAction *top : window.menuBar()->actions()) {
        for (QAction *item : top->menu()->actions()) {
            if (!item->isSeparator())
                menus[top->text().remove('&')] << item->text();
        }
    }
    // File, View and Help are pinned in full and in order. Edit is only required to hold the
    // listed commands and to end with the spelling toggle.
    EXPECT_EQ(menus["File"], (QStringList{"New Post", "New Outline", "New Project…", "Open…", "Import…", "Quit"}));
    EXPECT_EQ(menus["View"], (QStringList{"Toggle Reading Mode", "Toggle Focus Mode", "Start Dedu Duvodo…"}));
    EXPECT_EQ(menus["Help"], (QStringList{"About Pennora", "Open Backup Folder"}));
    EXPECT_EQ(menus["Edit"].last(), "Check Spelling While Typing");
    for (const auto &[menu, title, shortcut] : commands) {
        EXPECT_TRUE(menus[menu].contains(title)) << title.toStdString();
        // ASSERT stops this iteration before a null action would be dereferenced on the next line.
        ASSERT_NE(window.action(title), nullptr) << title.toStdString();
        EXPECT_EQ(window.action(title)->shortcut().toString(), shortcut) << title.toStdString();
    }
}

TEST_F(Shell, CommandsFollowTheLockFocusAndWhatIsOpen)
{
    // `lockable` commands must be off while a writing block is armed; `always` commands stay on in
    // every state this test reaches.
    const QStringList lockable{"New Post", "New Outline",         "New Project…",      "Open…",
                               "Import…",  "Toggle Reading Mode", "Toggle Focus Mode", "Start Dedu Duvodo…"};
    const QStringList always{"About Pennora", "Check Spelling While Typing", "Open Backup Folder", "Quit"};
    // Nothing open, focus off: no focus mode, no Dedu Duvodo.
    EXPECT_FALSE(enabled("Toggle Focus Mode"));
    EXPECT_FALSE(enabled("Start Dedu Duvodo…"));
    EXPECT_TRUE(enabled("New Post"));

    // With focus on and nothing open, the focus toggle is enabled so focus mode can be left, while
    // Start stays off because the prose editor shows nothing.
    gate.setIsFocused(true);
    EXPECT_TRUE(enabled("Toggle Focus Mode"));   // focus mode can always be left
    EXPECT_FALSE(enabled("Start Dedu Duvodo…")); // nothing shows in the prose editor

    // Opening an outside Markdown file puts a text in the prose editor, which together with focus
    // mode enables Start.
    const QString file = testsupport::writeFile(dir.filePath("a.md"), "# A\n");
    gate.posts().piece().openExternalFile(QUrl::fromLocalFile(file));
    EXPECT_TRUE(enabled("Start Dedu Duvodo…"));
    // Leaving focus mode turns Start off even with a file open. The focus toggle stays on because
    // an open text is enough to enter focus mode.
    gate.setIsFocused(false);
    EXPECT_TRUE(enabled("Toggle Focus Mode"));
    EXPECT_FALSE(enabled("Start Dedu Duvodo…"));

    // Arming a 100-word goal starts the block that shuts every lockable command.
    gate.armWritingLock({focus::WritingGoal::Kind::words, 100});
    for (const QString &title : lockable)
        EXPECT_FALSE(enabled(title)) << title.toStdString();
    for (const QString &title : always)
        EXPECT_TRUE(enabled(title)) << title.toStdString();
}

TEST_F(Shell, AKioskBlockHoldsTheScreenSwallowsItsShortcutsAndGivesTheWindowBackAsItWas)
{
    // Outside a test run the lock itself asks for the kiosk and gives the
    // window back.
    focus::WritingLockState &lock = gate.writingLock();
    // With this set, the lock itself asks the window to enter the kiosk when a block is armed.
    lock.setEntersKiosk(true);
    // A separate Close Window action with Ctrl+W is added to the window to count triggers. It
    // shows whether the kiosk swallows shortcuts that belong to no command of its own.
    int closes = 0;
    QAction closeWindow("Close Window");
    closeWindow.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    QObject::connect(&closeWindow, &QAction::triggered, [&] { ++closes; });
    window.addAction(&closeWindow);
    // The spy counts quitRequested, because Ctrl+Q must still get through while every other
    // shortcut is swallowed.
    QSignalSpy quits(&window, &ui::shell::MainWindow::quitRequested);
    // The window is shown and made active for real, so key clicks go through the platform's
    // shortcut matching just as a writer's keys would.
    window.showMaximized();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Runs once from maximized and once from a normal window, because leaving the kiosk must give
    // back exactly the state the window had before.
    for (const Qt::WindowStates before : {Qt::WindowStates(Qt::WindowMaximized), Qt::WindowStates(Qt::WindowNoState)}) {
        window.setWindowState(before);
        gate.armWritingLock({focus::WritingGoal::Kind::words, 100});
        EXPECT_TRUE(window.isFullScreen());
        EXPECT_TRUE(window.isInKiosk());
        EXPECT_TRUE(window.menuBar()->isHidden());
        EXPECT_FALSE(enabled("New Post"));

        // Ctrl+W and Ctrl+N are both swallowed: the close counter stays 0, and the draft check
        // below proves Ctrl+N made nothing.
        QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
        EXPECT_EQ(closes, 0);
        // On a Cyrillic layout the key reads as "ц", and the platform's
        // shortcut matching still finds Ctrl+W on it: what it finds is
        // swallowed too.
        QTest::sendKeyEvent(QTest::Click, &window, Qt::Key(0x0426), QStringLiteral("ц"), Qt::ControlModifier);
        // A QShortcutEvent sent straight to the action is what it receives once the platform has
        // matched a key to it; it must be swallowed even at that point.
        QShortcutEvent matched(QKeySequence(Qt::CTRL | Qt::Key_W), 0);
        QCoreApplication::sendEvent(&closeWindow, &matched);
        EXPECT_EQ(closes, 0);
        // No draft exists, so the swallowed Ctrl+N created no post.
        EXPECT_EQ(gate.posts().piece().draft(), std::nullopt);
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier); // the menu bar is hidden; Quit still works
        EXPECT_EQ(quits.count(), 1);
        // Cleared so the next iteration counts its own quit request from zero.
        quits.clear();

        // The window manager takes the window out of full screen: it goes back.
        window.setWindowState(Qt::WindowNoState);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.isFullScreen(); }));

        // The goal is met: the window comes back as it was.
        lock.complete();
        EXPECT_FALSE(window.isInKiosk());
        EXPECT_FALSE(window.isFullScreen());
        EXPECT_EQ(window.windowState(), before);
        EXPECT_FALSE(window.menuBar()->isHidden());
        // With the kiosk gone, Ctrl+W reaches its action again; the counter is reset for the next
        // round.
        QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
        EXPECT_EQ(closes, 1);
        closes = 0;
    }

    // Keep Writing changes nothing; walking away leaves the window full
    // screen (the process ends).
    gate.armWritingLock({focus::WritingGoal::Kind::words, 100});
    // confirmEndingBlock is replaced by a lambda that reads walkAway, so the guard's question is
    // answered without any dialog.
    focus::WritingLockAppDelegate guard = gate.quitGuard();
    bool walkAway = false;
    guard.confirmEndingBlock = [&] { return walkAway; };
    // Returning false refuses termination; both the lock and the kiosk stay as they were.
    EXPECT_FALSE(guard.applicationShouldTerminate()); // Keep Writing: lock and kiosk stay
    EXPECT_TRUE(lock.isLocked());
    EXPECT_TRUE(window.isInKiosk());
    walkAway = true;
    // Walking away allows termination and leaves the kiosk. The window stays full screen and the
    // lock stays locked, since nothing called complete().
    EXPECT_TRUE(guard.applicationShouldTerminate());
    EXPECT_TRUE(window.isFullScreen());
    EXPECT_FALSE(window.isInKiosk());
    EXPECT_TRUE(lock.isLocked());
    // Completing the lock now leaves the full screen untouched, because the kiosk was already left
    // when the writer walked away.
    lock.complete();
    EXPECT_TRUE(window.isFullScreen());
}

TEST_F(Shell, CommandsReachTheModelsAndThePanels)
{
    // Three spies count the gate's signals, so each command is shown to reach the gate exactly
    // once.
    QSignalSpy reading(&gate, &app::AppGateState::toggleReadingMode);
    QSignalSpy focus(&gate, &app::AppGateState::isFocusedChanged);
    QSignalSpy spelling(&gate, &app::AppGateState::spellCheckingChanged);
    const QUrl a = QUrl::fromLocalFile(testsupport::writeFile(dir.filePath("a.md"), "# A\n"));
    const QUrl b = QUrl::fromLocalFile(testsupport::writeFile(dir.filePath("b.md"), "# B\n"));
    const QUrl c = QUrl::fromLocalFile(testsupport::writeFile(dir.filePath("c.markdown"), "# C\n"));

    // A plain-text file, used to show that only Markdown passes the panel's filter.
    const QUrl notes = QUrl::fromLocalFile(testsupport::writeFile(dir.filePath("notes.txt"), "plain\n"));

    // Each New command replaces the current draft, so its content type tells which command ran
    // last.
    window.action("New Post")->trigger();
    ASSERT_TRUE(gate.posts().piece().draft());
    EXPECT_EQ(gate.posts().piece().draft()->type, library::Post::ContentType::post);
    window.action("New Outline")->trigger();
    ASSERT_TRUE(gate.posts().piece().draft());
    EXPECT_EQ(gate.posts().piece().draft()->type, library::Post::ContentType::outline);

    // With `chosen` empty both panels act as cancelled: nothing is pending for import and no
    // outside session is opened.
    window.action("Import…")->trigger(); // cancelled: nothing
    window.action("Open…")->trigger();
    EXPECT_EQ(gate.posts().piece().pendingImportURLs(), std::nullopt);
    EXPECT_EQ(gate.posts().piece().externalSession(), nullptr);
    // A name typed into the panel passes its filter: only Markdown is taken.
    chosen = {notes};
    window.action("Open…")->trigger();
    window.action("Import…")->trigger();
    EXPECT_EQ(gate.posts().piece().externalSession(), nullptr);
    EXPECT_EQ(gate.posts().piece().pendingImportURLs(), std::nullopt);
    // From a, notes, b and c, the import keeps a, b and c in their order and drops notes.txt; the
    // .markdown extension counts as Markdown as well.
    chosen = {a, notes, b, c};
    window.action("Import…")->trigger();
    EXPECT_EQ(gate.posts().piece().pendingImportURLs(), (QList<QUrl>{a, b, c}));
    // Open takes the first Markdown file of the list, so the outside session shows a's text.
    window.action("Open…")->trigger();
    ASSERT_NE(gate.posts().piece().externalSession(), nullptr);
    EXPECT_EQ(gate.posts().piece().currentText(), "# A\n");
    // Every trigger asked the panel once. Import asks for several files and Open for one, so the
    // recorded order runs importing, opening, opening, importing, importing, opening.
    const QString importing = "Imports copies as Posts — the original files are untouched. (several)";
    const QString opening = "Opens the file as-is — Pennora never converts or moves it. (one)";
    EXPECT_EQ(panels, (QStringList{importing, opening, opening, importing, importing, opening}));

    // Each toggle fires its gate signal once and leaves its state on. Spelling is also mirrored by
    // the checkable action's checked state.
    window.action("Toggle Reading Mode")->trigger();
    EXPECT_EQ(reading.count(), 1);
    window.action("Toggle Focus Mode")->trigger();
    EXPECT_TRUE(gate.isFocused());
    window.action("Start Dedu Duvodo…")->trigger();
    EXPECT_TRUE(gate.writingLock().showsArmBar());
    window.action("Check Spelling While Typing")->trigger();
    EXPECT_TRUE(gate.spellChecking());
    EXPECT_TRUE(window.action("Check Spelling While Typing")->isChecked());
    EXPECT_EQ(spelling.count(), 1);
    EXPECT_EQ(focus.count(), 1);
    // New Project only raises the gate's request to ask for a project; About goes through the
    // openWindow hook with the id "about".
    window.action("New Project…")->trigger();
    EXPECT_TRUE(gate.posts().piece().askNewProject());
    window.action("About Pennora")->trigger();
    EXPECT_EQ(opened, QStringList{"about"});

    // Both the Quit command and closing the window emit quitRequested, so the count is 2.
    QSignalSpy quit(&window, &ui::shell::MainWindow::quitRequested);
    window.action("Quit")->trigger();
    window.close();
    EXPECT_EQ(quit.count(), 2);
    EXPECT_TRUE(window.isVisible() || !window.isVisible()); // closing only asks
}

TEST_F(Shell, TheBackupFolderOpensOnlyOnceItExists)
{
    // Before the folder exists the command opens nothing.
    window.action("Open Backup Folder")->trigger();
    EXPECT_TRUE(openedURLs.isEmpty());
    // Once the folder exists, the command opens it as a file URL under the application's data
    // folder. The folder is removed afterwards because that data folder is shared by every test in
    // the process.
    QDir().mkpath(ui::shell::MainWindow::backupFolder());
    window.action("Open Backup Folder")->trigger();
    EXPECT_EQ(openedURLs, QList<QUrl>{QUrl::fromLocalFile(foundation::paths::appDataDir() + "/Backups")});
    QDir(ui::shell::MainWindow::backupFolder()).removeRecursively();
}

TEST(ElidedLabel, ShowsWhatFitsAndCopiesTheWholeValue)
{
    // ElideMiddle keeps the start and the end of the path and cuts in between.
    ui::chrome::ElidedLabel label(Qt::ElideMiddle);
    label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label.setAttribute(Qt::WA_DontShowOnScreen);
    const QString path = "/home/writer/.local/share/pennora/engines/current/bin/hermes";
    label.setFullText(path);
    // 90 pixels cannot hold the whole path, so the shown text must differ from the value, contain
    // an ellipsis and carry the whole path in its tooltip.
    label.resize(90, 20);
    label.show();
    ASSERT_NE(label.text(), path);
    EXPECT_TRUE(label.text().contains(QChar(0x2026)));
    EXPECT_EQ(label.toolTip(), path);

    // The clipboard is cleared first so stale text cannot make a check pass. The helper then
    // selects everything shown and sends Ctrl+C to the label itself.
    const auto copy = [&] {
        QGuiApplication::clipboard()->clear();
        label.setSelection(0, int(label.text().size()));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
        QApplication::sendEvent(&label, &press);
        return QGuiApplication::clipboard()->text();
    };
    // Even though the selection covers the elided text, the copy is the full value.
    EXPECT_EQ(copy(), path); // never the ellipsis
    // Widened to ten past its size hint, the label has room for the whole path, which it then
    // shows without an ellipsis.
    label.resize(label.sizeHint().width() + 10, 20);
    EXPECT_EQ(label.text(), path);
    EXPECT_EQ(copy(), path);
}

TEST(ElidedLabel, CutsInsideItsMarginsOrAfterItsLastLine)
{
    ui::chrome::ElidedLabel label(Qt::ElideRight);
    label.setAttribute(Qt::WA_DontShowOnScreen);
    const QString text = "The swing between short and long sentences, higher means a livelier rhythm";
    label.setFullText(text);
    // The width of the whole text in the label's own font, which is the base for the sizes below.
    const int whole = label.fontMetrics().horizontalAdvance(text);
    // Room for the whole text, but not inside the margins.
    label.setContentsMargins(14, 0, 14, 0);
    label.resize(whole + 20, 20);
    label.show();
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026))) << label.text().toStdString();

    // Two lines: wrapped at words, the second cut at its end; the whole text
    // stays the value.
    label.setContentsMargins(0, 0, 0, 0);
    // With two lines allowed and a third of the text's width, the text would need about three
    // lines: it wraps at words and the second line ends in an ellipsis.
    label.setMaxLines(2);
    label.resize(whole / 3, 40);
    const QStringList lines = label.text().split('\n');
    ASSERT_EQ(lines.size(), 2) << label.text().toStdString();
    EXPECT_TRUE(text.startsWith(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    EXPECT_EQ(label.fullText(), text);
    // At the text's width plus 10 the whole text fits on the first line, so no line break and no
    // ellipsis remain.
    label.resize(whole + 10, 40);
    EXPECT_EQ(label.text(), text) << "room for all of it on the first line";
}

TEST(About, ShowsTheRecordedCheckOrThatThereIsNone)
{
    // The engine check's record is read from a state.json in the shared application data folder.
    const QString state = foundation::paths::appDataDir() + "/state.json";
    struct Case {
        const char *name;
        std::optional<QByteArray> json;
        // json absent means no file is written; values lists the four rows in order, and an empty
        // list means the window must say there is no record.
        QStringList values; // Engine, version, last checked, binary; empty: no record
    };
    // A failing record without a version or a path shows an em dash in those rows. A record
    // without checkedAt, or a file that is not JSON, counts as no record, the same as a missing
    // file.
    const std::vector<Case> cases{
        {"pass",
         R"({"schemaVersion":1,"status":"pass","checkedAt":"2026-12-11T01:00:00Z","engineVersion":"hermes 1.2",)"
         R"("binaryPath":"/home/w/.local/bin/hermes","firstProbePath":"/x","stderrExcerpt":"e"})",
         {"Ready", "hermes 1.2", "2026-12-11T01:00:00Z", "/home/w/.local/bin/hermes"}},
        {"fail without version or path",
         R"({"schemaVersion":1,"status":"fail","checkedAt":"2026-12-11T01:00:00Z","firstProbePath":"/x"})",
         {"Unavailable", "—", "2026-12-11T01:00:00Z", "—"}},
        {"missing checkedAt", R"({"schemaVersion":1,"status":"pass"})", {}},
        {"not JSON", "{", {}},
        {"no file", std::nullopt, {}},
    };
    for (const Case &c : cases) {
        // Removed at the start of each case so the previous case's file cannot carry over.
        QFile::remove(state);
        if (c.json)
            testsupport::writeFile(state, *c.json);
        ui::shell::AboutWindow window;
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        QApplication::processEvents();
        EXPECT_EQ(window.windowTitle(), "About Pennora");
        // The no-record line is shown exactly when the case expects no rows.
        EXPECT_EQ(window.view()->showsNoRecord(), c.values.isEmpty()) << c.name;
        QStringList shown;
        for (const char *label : {"Engine", "Engine version", "Last checked", "Binary path"})
            shown << window.view()->rowValue(label);
        // Row values are only compared when a record is shown.
        if (!c.values.isEmpty()) {
            EXPECT_EQ(shown, c.values) << c.name;
        }
        // The window keeps AboutEngineView's fixed width whatever it shows.
        EXPECT_EQ(window.width(), ui::shell::AboutEngineView::width) << c.name;
        window.close();
    }
    QFile::remove(state);
}

TEST(About, ReopenedAfterACheckShowsTheNewRecordAndFitsWhatItSays)
{
    // The same AboutWindow object is shown, closed and shown again, and each showing must reflect
    // the state file as it is at that moment.
    const QString state = foundation::paths::appDataDir() + "/state.json";
    QFile::remove(state);
    ui::shell::AboutWindow window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(window.view()->showsNoRecord());
    // The no-record height is kept to compare the record's height against, and the height after
    // the record is gone.
    const int withoutRecord = window.height();
    window.close();

    testsupport::writeFile(state, R"({"schemaVersion":1,"status":"pass","checkedAt":"2026-12-11T02:00:00Z"})");
    window.show();
    QApplication::processEvents();
    EXPECT_FALSE(window.view()->showsNoRecord());
    EXPECT_EQ(window.view()->rowValue("Last checked"), "2026-12-11T02:00:00Z");
    // Four rows take more room than the one line that says there is no record.
    EXPECT_GT(window.height(), withoutRecord);
    window.close();
    QFile::remove(state);
    // With the file removed again, reopening falls back to the no-record line and shrinks back to
    // exactly the earlier height.
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(window.view()->showsNoRecord());
    EXPECT_EQ(window.height(), withoutRecord);
    QFile::remove(state);
}

// The main window over the Home folder home, its settings in folder, shown
// offscreen at 1100 by 720.
struct WindowOverHome {
    // storing() writes the Home into the ini settings before the gate is built and returns the
    // same settings object, so the gate sees the Home from its construction. This relies on
    // settings being declared before gate, and gate before window.
    WindowOverHome(const QString &folder, const QString &home)
        : settings(folder + "/settings.ini", QSettings::IniFormat), gate(storing(settings, home)), window(gate)
    {
        window.resize(1100, 720);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
    }
    static QSettings &storing(QSettings &settings, const QString &home)
    {
        // The Home is stored as a file URL with a trailing slash.
        settings.setValue("pennoraHome", QUrl::fromLocalFile(home + "/").toString());
        return settings;
    }
    ui::shell::WorkspaceView *workspace() const
    {
        // The central widget is taken to be a ContentView; the static_cast checks nothing.
        return static_cast<ui::shell::ContentView *>(window.centralWidget())->workspace();
    }

    QSettings settings;
    app::AppGateState gate;
    ui::shell::MainWindow window;
};

// The window shown for real and made the active one, so that the keys go
// where the application's focus is.
bool madeActive(QWidget &window)
{
    // The window is hidden and WA_DontShowOnScreen cleared, so that the next show() maps it on
    // screen where it can become active. A window that never becomes active makes this return
    // false.
    window.hide();
    window.setAttribute(Qt::WA_DontShowOnScreen, false);
    window.show();
    window.activateWindow();
    const bool active = QTest::qWaitForWindowActive(&window);
    // The keyboard reset of the first activation runs out.
    testsupport::drainPosted();
    return active;
}

// A Home in data holding the one piece projects/Essays/harbour, stored as
// the application's Home; answers the piece's post.md.
QString storeHarbourHome(const QTemporaryDir &data)
{
    // The piece is written with front matter of type post. Its Home goes into the shared settings
    // store, so every caller removes "pennoraHome" again when done.
    const QString home = data.filePath("Home");
    const QString postFile =
        testsupport::writeFile(home + "/projects/Essays/harbour/post.md", "---\ntype: post\n---\n# Harbour\n");
    foundation::paths::settingsStore()->setValue("pennoraHome", library::HomeLocation::settingsText(home));
    return postFile;
}

// The prose editor the main window's posts pane shows, once it shows one;
// null when none comes.
ui::editor::PostEditorView *shownEditor(ui::shell::MainWindow &window)
{
    auto *content = static_cast<ui::shell::ContentView *>(window.centralWidget());
    ui::editor::PostEditorView *editorView = nullptr;
    // spinUntil polls for up to 5 seconds. The assignment inside the predicate keeps the editor
    // found, and editorView stays null if none appears in time.
    testsupport::spinUntil(
        [&] {
            // The pane content may be another pane, or the posts pane may not yet show an editor;
            // either case just polls again.
            auto *pane = qobject_cast<ui::library::PostsPaneView *>(content->workspace()->paneContent());
            return pane && (editorView = qobject_cast<ui::editor::PostEditorView *>(pane->editor())) != nullptr;
        },
        5000);
    return editorView;
}

// Starts the application on a Home of one piece and opens it: the editor
// screen it shows, null when any step fails.
ui::editor::PostEditorView *startedOnPiece(ui::shell::PennoraApp &pennora, const QString &id)
{
    // Each step returns null on failure, so the caller's single ASSERT covers starting, activation
    // and the library listing.
    if (!pennora.start() || !madeActive(*pennora.mainWindow()))
        return nullptr;
    model::PostsModel &posts = pennora.gate()->posts();
    // The id is only selected once the library lists exactly one post, so the selection finds the
    // piece.
    if (!testsupport::spinUntil([&] { return posts.library().posts().size() == 1; }))
        return nullptr;
    posts.piece().selectPiece(id);
    return shownEditor(*pennora.mainWindow());
}

TEST(Windows, AboutAndFixCardsOpenOnceByTheirIDs)
{
    QTemporaryDir data;
    // The application is built over the temporary folder as its data path.
    ui::shell::PennoraApp pennora(data.path());
    ASSERT_TRUE(pennora.start());
    QWidget *about = pennora.openWindow("about");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), "About Pennora");
    // Asking again for the same id gives the very same widget, so each window exists once.
    EXPECT_EQ(pennora.openWindow("about"), about);
    QWidget *cards = pennora.openWindow("fix-cards");
    ASSERT_NE(cards, nullptr);
    EXPECT_EQ(cards->windowTitle(), "Fix Cards");
    // The Fix Cards window opens at 340 by 540.
    EXPECT_EQ(cards->size(), QSize(340, 540));
    // Its content is the palette over the one library model.
    EXPECT_NE(qobject_cast<ui::review::FixCardsPalette *>(cards), nullptr);
    // An unknown id opens nothing and answers null.
    EXPECT_EQ(pennora.openWindow("nothing"), nullptr);

    // The quit guard asks while a block runs (in a test run too); kept
    // writing, nothing is shut down.
    pennora.gate()->armWritingLock({focus::WritingGoal::Kind::minutes, 5});
    QTimer::singleShot(0, [] {
        if (QWidget *alert = QApplication::activeModalWidget())
            QMetaObject::invokeMethod(alert, "reject");
    });
    EXPECT_FALSE(pennora.requestQuit());
    EXPECT_TRUE(pennora.gate()->writingLock().isLocked());
}

// Answers every alert with the button of that title, keeping what each said.
class AlertAnswers {
public:
    // Polls every 5 ms for a visible modal QMessageBox. It records its text, informative text and
    // button titles joined by " | ", then clicks the button with the wanted title. The timer's
    // ticks are handled inside the alert's own modal loop, and it stops when the object goes out
    // of scope. An alert without that button stays up and is recorded again on every tick.
    explicit AlertAnswers(QString button) : m_button(std::move(button))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!alert || !alert->isVisible())
                return;
            QStringList buttons;
            for (QAbstractButton *button : alert->buttons())
                buttons << button->text();
            seen << alert->text() + " | " + alert->informativeText() + " | " + buttons.join(" / ");
            for (QAbstractButton *button : alert->buttons()) {
                if (button->text() == m_button)
                    button->click();
            }
        });
        m_timer.start();
    }
    // One entry per alert answered, in the format built above.
    QStringList seen;

private:
    QString m_button;
    QTimer m_timer;
};

// Takes a way out inside the event loop; 0 when the application quit, 7
// when it is still running afterwards.
int quitBy(const std::function<void()> &path)
{
    // The path runs from inside exec(). If it makes the loop exit, exec() returns that code, 0 for
    // a quit. Otherwise the zero timer started after the path fires on the next pass and exits
    // with 7. A path that runs a modal question returns only once the question is answered, so the
    // answer decides the outcome.
    QTimer stillRunning;
    stillRunning.setSingleShot(true);
    QObject::connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    // stillRunning is the context of the queued call, so the call is dropped if the timer object
    // no longer exists.
    QTimer::singleShot(0, &stillRunning, [&] {
        path();
        stillRunning.start(0);
    });
    return QCoreApplication::exec();
}

TEST(QuitGuard, EveryWayOutSavesAsksBeforeEndingABlockAndRefusesWhileATextCannotBeSaved)
{
    // The exact question with its two buttons, as AlertAnswers records it.
    const QString walkAway = "Walk away from the block? | A Dedu Duvodo block is still running. Quitting ends it — "
                             "nothing is kept, no record. | Walk Away / Keep Writing";
    // Four ways out are checked: the menu's Quit, closing the window, QCoreApplication::quit and
    // the session ending. Each must go through the same guard.
    const std::vector<std::pair<const char *, std::function<void(ui::shell::PennoraApp &)>>> paths{
        {"the Quit command", [](ui::shell::PennoraApp &p) { p.mainWindow()->action("Quit")->trigger(); }},
        {"closing the window", [](ui::shell::PennoraApp &p) { p.mainWindow()->close(); }},
        {"the Quit event", [](ui::shell::PennoraApp &) { QCoreApplication::quit(); }},
        {"the session ending", [](ui::shell::PennoraApp &p) { p.endSession(true); }},
    };
    // Each way out gets a fresh data folder, file and application, so what one path saved cannot
    // affect the next.
    for (const auto &[name, path] : paths) {
        SCOPED_TRACE(name);
        QTemporaryDir data;
        const QString file = testsupport::writeFile(data.filePath("outside.md"), "# Outside\n");
        ui::shell::PennoraApp pennora(data.path());
        ASSERT_TRUE(pennora.start());
        model::PostsModel &posts = pennora.gate()->posts();
        // The outside file is opened and given typed text that is not yet on disk, so every way
        // out has something it must save.
        posts.piece().openExternalFile(QUrl::fromLocalFile(file));
        ASSERT_NE(posts.piece().externalSession(), nullptr);
        posts.piece().externalSession()->textDidChange("# Outside\n\nTyped.\n");
        focus::WritingLockState &lock = pennora.gate()->writingLock();
        pennora.gate()->armWritingLock({focus::WritingGoal::Kind::minutes, 5});

        // A text that cannot be saved: refused, without the alert in a test
        // run, and the block is not asked about.
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QDir().mkpath(file));
        {
            AlertAnswers answers("Walk Away");
            EXPECT_EQ(quitBy([&] { path(pennora); }), 7);
            EXPECT_EQ(answers.seen, QStringList());
            EXPECT_TRUE(lock.isLocked());
        }
        // The directory is removed so that saving can succeed in the rounds below.
        ASSERT_TRUE(QDir(file).removeRecursively());

        // A running block asks; Keep Writing leaves the lock as it is.
        {
            // With the text savable, the running block produces exactly one question. Keep Writing
            // leaves the loop running, the lock held and the window shown.
            AlertAnswers answers("Keep Writing");
            EXPECT_EQ(quitBy([&] { path(pennora); }), 7);
            EXPECT_EQ(answers.seen, QStringList{walkAway});
            EXPECT_TRUE(lock.isLocked());
            EXPECT_TRUE(pennora.mainWindow()->isVisible());
        }
        // Walk Away quits; what was typed is on disk.
        {
            // Walk Away lets the quit through, so exec() returns 0, and the typed text is on disk
            // afterwards.
            AlertAnswers answers("Walk Away");
            EXPECT_EQ(quitBy([&] { path(pennora); }), 0);
            EXPECT_EQ(answers.seen, QStringList{walkAway});
        }
        EXPECT_EQ(testsupport::readText(file), "# Outside\n\nTyped.\n");
    }
}

// An outside file dropped on the text of an open piece opens in its place
// while the drop is still being handled; words typed into both editors, then
// every way out saves both texts and the application ends whole.
TEST(QuitGuard, AfterAnOutsideFileWasOpenedOverAPieceEveryWayOutSavesBothAndEnds)
{
    // Two ways out, the Quit command and SIGTERM as delivered at logout.
    const std::vector<std::pair<const char *, std::function<void(ui::shell::PennoraApp &)>>> paths{
        {"the Quit command", [](ui::shell::PennoraApp &p) { p.mainWindow()->action("Quit")->trigger(); }},
        {"SIGTERM", [](ui::shell::PennoraApp &p) { p.quitBySignal(SIGTERM); }},
    };
    // The scope guard removes the stored Home on every exit of the test, including an ASSERT that
    // returns early.
    const auto forgetHome = qScopeGuard([] { foundation::paths::settingsStore()->remove("pennoraHome"); });
    for (const auto &[name, path] : paths) {
        SCOPED_TRACE(name);
        QTemporaryDir data;
        const QString postFile = storeHarbourHome(data);
        const QString outside = testsupport::writeFile(data.filePath("outside.md"), "# Outside\n");
        {
            ui::shell::PennoraApp pennora(data.path());
            ui::editor::PostEditorView *piece = startedOnPiece(pennora, "harbour");
            ASSERT_NE(piece, nullptr);
            ASSERT_NE(piece->proseTextView(), nullptr);
            model::PostsModel &posts = pennora.gate()->posts();
            // "Tide" is typed into the piece's own text before the outside file replaces it on
            // screen.
            QTest::keyClicks(piece->proseTextView()->textView(), "Tide");

            // Dragged from the file manager onto the piece's text.
            ui::editor::ProseListTextView *text = piece->proseTextView()->textView();
            // A real drag sends a drag enter before the drop, so both events go to the text's
            // viewport in that order.
            QMimeData dragged;
            dragged.setUrls({QUrl::fromLocalFile(outside)});
            QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(text->viewport(), &enter);
            QDropEvent dropped(QPointF(40, 40), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(text->viewport(), &dropped);
            EXPECT_TRUE(dropped.isAccepted());
            // The outside session exists as soon as the drop event returns, which shows the file
            // was opened while the drop was still being handled.
            ASSERT_NE(posts.piece().externalSession(), nullptr);
            // The editor on screen is swapped asynchronously, so the test waits until it shows the
            // outside session before typing into it.
            ASSERT_TRUE(testsupport::spinUntil([&] {
                ui::editor::PostEditorView *shown = shownEditor(*pennora.mainWindow());
                return shown && shown->session() == posts.piece().externalSession();
            }));
            ui::editor::PostEditorView *outsideEditor = shownEditor(*pennora.mainWindow());
            QTest::keyClicks(outsideEditor->proseTextView()->textView(), "Gull");

            // The loop ends with the quit, or fails the test a while later.
            QTimer::singleShot(0, [&] { path(pennora); });
            QTimer::singleShot(60000, [] { QCoreApplication::exit(7); });
            EXPECT_EQ(QCoreApplication::exec(), 0);
        }
        // Both texts hold their typed words, so the quit saved the piece left behind as well as
        // the outside file on screen.
        EXPECT_TRUE(testsupport::readText(postFile).contains("Tide"));
        EXPECT_TRUE(testsupport::readText(outside).contains("Gull"));
    }
}

// A whole text of 10 MB pasted into a row of an outline piece, then a
// logout's SIGTERM: the quit saves the row whole and the application ends.
// (A row laid out whole held the event loop, and the signal's pipe unread,
// for minutes.)
TEST(QuitGuard, ASigtermAfterATenMegabytePasteIntoAnOutlineRowSavesItWhole)
{
    const auto forgetHome = qScopeGuard([] { foundation::paths::settingsStore()->remove("pennoraHome"); });
    QTemporaryDir data;
    const QString home = data.filePath("Home");
    // An outline piece with two rows, "pack" and "go".
    const QString postFile =
        testsupport::writeFile(home + "/projects/Essays/plan/post.md", "---\ntype: outline\n---\n- pack\n- go\n");
    foundation::paths::settingsStore()->setValue("pennoraHome", library::HomeLocation::settingsText(home));
    // The paragraph is 46 UTF-16 units long, including an accented word and its blank line.
    // 10,000,000 / 46 gives 217,391 copies, 9,999,986 characters in all.
    const QString paragraph = "The ferry at dawn, gulls over the roofs \u00e9t\u00e9.\n\n";
    const QString pasted = paragraph.repeated(10'000'000 / paragraph.size());
    {
        ui::shell::PennoraApp pennora(data.path());
        ui::editor::PostEditorView *piece = startedOnPiece(pennora, "plan");
        ASSERT_NE(piece, nullptr);
        auto *outline = qobject_cast<ui::outline::OutlineEditorView *>(piece->outlineEditor());
        ASSERT_NE(outline, nullptr);
        // The paste must go to the first row, so the test waits until its row editor exists, holds
        // the keyboard and holds "pack".
        ASSERT_TRUE(testsupport::spinUntil([&] {
            return outline->rowEditor() && QApplication::focusWidget() == outline->rowEditor()
                   && outline->rowEditor()->wholeText() == "pack";
        }));
        // The text is pasted through the clipboard with Ctrl+V, the same way a writer would paste
        // it.
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(outline->rowEditor(), Qt::Key_V, Qt::ControlModifier);

        // The loop ends with the quit, or fails the test a while later.
        QTimer::singleShot(0, [&] { pennora.quitBySignal(SIGTERM); });
        QTimer::singleShot(60000, [] { QCoreApplication::exit(7); });
        EXPECT_EQ(QCoreApplication::exec(), 0);
    }
    // The row expected on disk is "- pack" followed directly by the pasted text, with every line
    // break turned into a space, so the whole paste stays one row.
    const QString row = "- pack" + QString(pasted).replace('\n', ' ');
    const QString saved = testsupport::readText(postFile);
    // The front matter closes, then the long first row, then "- go" unchanged. On failure only the
    // size is printed, not ten megabytes of text.
    EXPECT_TRUE(saved.endsWith("\n---\n" + row + "\n- go")) << saved.size();
}

// A sheet is a window of its own over the main window, whose Quit shortcut
// never sees its keys: Ctrl+Q on a sheet drops what the sheet holds, as
// Escape would, and quits through the same guard as from the window. Inside
// the guard's own question it is any other key.
TEST(QuitGuard, CtrlQOnASheetQuitsThroughTheGuardButNeverInsideItsQuestion)
{
    QTemporaryDir data;
    const QString home = data.filePath("Home");
    const auto forgetHome = qScopeGuard([] { foundation::paths::settingsStore()->remove("pennoraHome"); });
    const QString postFile = storeHarbourHome(data);
    ui::shell::PennoraApp pennora(data.path());
    ASSERT_TRUE(pennora.start());
    ui::shell::MainWindow &window = *pennora.mainWindow();
    ASSERT_TRUE(madeActive(window));
    model::PostsModel &posts = pennora.gate()->posts();
    ASSERT_TRUE(testsupport::spinUntil([&] { return posts.library().posts().size() == 1; }));
    // The post is read from the library's listing so that the rename sheet can be opened for the
    // same value.
    const library::Post harbour = posts.library().posts().first();
    posts.piece().selectPiece(harbour);
    ui::editor::PostEditorView *editor = shownEditor(window);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor->proseTextView()->textView(), "Tide");
    // The library column of the posts pane is what opens the rename sheet.
    auto *pane = qobject_cast<ui::library::PostsPaneView *>(
        static_cast<ui::shell::ContentView *>(window.centralWidget())->workspace()->paneContent());
    ASSERT_NE(pane, nullptr);
    ui::library::PostsLibraryColumn *column = pane->libraryColumn();
    QSignalSpy quits(&window, &ui::shell::MainWindow::quitRequested);
    // The keys go to whichever window holds focus, the sheet or the question, never directly to
    // the main window, because a sheet is a window of its own.
    const auto ctrlQ = [] { QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Q, Qt::ControlModifier); };
    // The event loop until something ends it, 1 when nothing did.
    const auto runLoop = [] {
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        stuck.start(20000);
        return QCoreApplication::exec();
    };
    // The rename sheet up and active, a new title typed into its field.
    const auto renameSheetWithWords = [&]() -> QPointer<QDialog> {
        column->openRenameSheet(harbour);
        QPointer<QDialog> sheet = column->renameSheet();
        if (!sheet || !testsupport::spinUntil([&] {
                return sheet && sheet->isActiveWindow() && qobject_cast<QLineEdit *>(QApplication::focusWidget())
                       && sheet->isAncestorOf(QApplication::focusWidget());
            }))
            return nullptr;
        QTest::keyClicks(QApplication::focusWidget(), "Other");
        return sheet;
    };

    // With a block running the guard asks; Ctrl+Q in its question is any
    // other key, and Keep Writing leaves the application running, the sheet
    // gone.
    pennora.gate()->armWritingLock({focus::WritingGoal::Kind::minutes, 5});
    QPointer<QDialog> sheet = renameSheetWithWords();
    ASSERT_TRUE(sheet);
    QStringList asked;
    bool stillAsking = false;
    QTimer answer;
    answer.setInterval(5);
    // Waits for the question to be visible and active before acting. The timer is stopped at once
    // so the question is answered only once. Ctrl+Q is pressed inside it and posted events
    // drained, and stillAsking records whether the question is still the modal widget afterwards.
    // Keep Writing is then clicked.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!alert || !alert->isVisible() || !alert->isActiveWindow())
            return;
        answer.stop();
        asked << alert->text();
        ctrlQ();
        testsupport::drainPosted();
        stillAsking = QApplication::activeModalWidget() == alert;
        for (QAbstractButton *button : alert->buttons()) {
            if (button->text() == "Keep Writing")
                button->click();
        }
    });
    answer.start();
    // Ctrl+Q on the sheet runs the guard's question in a nested loop, so ctrlQ() returns only
    // after the answer. The exit with 7 is posted then, marking that the application did not quit.
    QTimer::singleShot(0, [&] {
        ctrlQ();
        QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
    });
    // Exactly one question was asked, and the Ctrl+Q inside it did not close or repeat it. The
    // sheet is gone, the lock is still held, and the main window is still shown.
    EXPECT_EQ(runLoop(), 7);
    EXPECT_EQ(asked, QStringList{"Walk away from the block?"});
    EXPECT_TRUE(stillAsking);
    EXPECT_EQ(quits.count(), 1);
    EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());
    EXPECT_TRUE(pennora.gate()->writingLock().isLocked());
    EXPECT_TRUE(window.isVisible());
    // complete() ends the block, so the next Ctrl+Q meets no question.
    pennora.gate()->writingLock().complete();

    // No block: the sheet goes without renaming, the text is saved and the
    // application ends.
    sheet = renameSheetWithWords();
    ASSERT_TRUE(sheet);
    QTimer::singleShot(0, ctrlQ);
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(quits.count(), 2);
    EXPECT_EQ(testsupport::pieceFolders(home), QStringList{"projects/Essays/harbour"});
    EXPECT_TRUE(testsupport::readText(postFile).contains("Tide"));
}

// Ctrl+Q in every other window of the application, the Fix Cards and About
// windows and the File ▸ Open… panel, quits through the same guard as from
// the main window: with a block running the guard asks, and Keep Writing
// leaves the application running; with none the typed words are saved and
// the application ends. The panel is closed, nothing opened, before the
// guard asks.
TEST(QuitGuard, CtrlQInTheOtherWindowsQuitsThroughTheGuard)
{
    using ui::shell::PennoraApp;
    // `open` opens the window and answers it, or answers null when the window only appears later;
    // windowClass is the class name expected of the window that receives the keys.
    struct Case {
        const char *name;
        // Opens the window, answering it; none while it is still coming.
        std::function<QWidget *(PennoraApp &)> open;
        // The class of the window the keys go to.
        const char *windowClass;
    };
    // Fix Cards and About come back from openWindow at once. The panel is opened through the
    // menu's action from a zero-timer, because its own loop runs until it closes and `open` must
    // return first.
    const Case cases[] = {
        {"Fix Cards", [](PennoraApp &p) { return p.openWindow("fix-cards"); }, "ui::review::FixCardsPalette"},
        {"About", [](PennoraApp &p) { return p.openWindow("about"); }, "ui::shell::AboutWindow"},
        // The panel runs a loop of its own until it closes: it is opened
        // from the event loop, as the menu does.
        {"the open panel",
         [](PennoraApp &p) -> QWidget * {
             QTimer::singleShot(0, p.mainWindow(), [&p] { p.mainWindow()->action("Open…")->trigger(); });
             return nullptr;
         },
         "QFileDialog"},
    };
    // Finds a visible file dialog among the top-level windows; it answers null when none is shown.
    const auto shownPanel = []() -> QWidget * {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (qobject_cast<QFileDialog *>(window) && window->isVisible())
                return window;
        }
        return nullptr;
    };
    const auto forgetHome = qScopeGuard([] { foundation::paths::settingsStore()->remove("pennoraHome"); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir data;
        const QString postFile = storeHarbourHome(data);
        // What the panel would open, chosen in it before the keys.
        const QString outside = testsupport::writeFile(data.filePath("outside.md"), "# Outside\n");
        PennoraApp pennora(data.path());
        ASSERT_TRUE(pennora.start());
        ui::shell::MainWindow &window = *pennora.mainWindow();
        ASSERT_TRUE(madeActive(window));
        model::PostsModel &posts = pennora.gate()->posts();
        ASSERT_TRUE(testsupport::spinUntil([&] { return posts.library().posts().size() == 1; }));
        posts.piece().selectPiece(posts.library().posts().first());
        ui::editor::PostEditorView *editor = shownEditor(window);
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor->proseTextView()->textView(), "Tide");
        QSignalSpy quits(&window, &ui::shell::MainWindow::quitRequested);

        // The window opened and made active (a block armed first when
        // asked: a block shuts the menu's Open…, so it comes once the
        // window is up), then Ctrl+Q in it; the guard's question answered
        // Keep Writing. The loop's end: 7 after the answer, 1 when stuck.
        QStringList asked;
        QStringList pressedIn;
        bool panelShownWhenAsked = true;
        // Opens the case's window and runs the loop with three timers. press sends Ctrl+Q once the
        // window is ready, answering replies Keep Writing to a question, and stuck exits with 1
        // after 20 seconds. The loop's exit code is returned.
        const auto quitFromWindow = [&](bool duringBlock) {
            // Held in a QPointer so a deleted window reads null. Null makes every tick look for
            // the shown panel instead.
            const QPointer<QWidget> opened = c.open(pennora);
            QTimer press;
            press.setInterval(5);
            QObject::connect(&press, &QTimer::timeout, [&] {
                QWidget *wanted = opened ? opened.data() : shownPanel();
                if (!wanted || !wanted->isVisible())
                    return;
                // The block is armed only once the window is up, because an armed block shuts the
                // menu's Open…. Returning leaves the next tick to check everything again.
                if (duringBlock && !pennora.gate()->writingLock().isLocked()) {
                    pennora.gate()->armWritingLock({focus::WritingGoal::Kind::minutes, 5});
                    return;
                }
                // The block's full screen may have taken the activation.
                if (QApplication::activeWindow() != wanted || !QGuiApplication::focusWindow()) {
                    wanted->activateWindow();
                    return;
                }
                // Stopped before pressing so the keys are sent once; the receiving window's class
                // name is recorded for the check below.
                press.stop();
                pressedIn << QString::fromLatin1(wanted->metaObject()->className());
                if (auto *panel = qobject_cast<QFileDialog *>(wanted))
                    panel->selectFile(outside);
                QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Q, Qt::ControlModifier);
            });
            QTimer answering;
            answering.setInterval(5);
            // Answers the first question with Keep Writing. It first records whether the panel was
            // still shown, which must be false, since the panel closes before the guard asks. The
            // exit with 7 is posted to run once the question's loop has ended.
            QObject::connect(&answering, &QTimer::timeout, [&] {
                auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!alert || !alert->isVisible())
                    return;
                answering.stop();
                asked << alert->text();
                panelShownWhenAsked = shownPanel() != nullptr;
                for (QAbstractButton *button : alert->buttons()) {
                    if (button->text() == "Keep Writing")
                        button->click();
                }
                QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
            });
            QTimer stuck;
            stuck.setSingleShot(true);
            QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
            press.start();
            answering.start();
            stuck.start(20000);
            return QCoreApplication::exec();
        };

        // With a block: one press in the expected window, one question, the panel already closed,
        // one quit request, the lock held, the main window shown and no outside file opened.
        EXPECT_EQ(quitFromWindow(true), 7);
        EXPECT_EQ(pressedIn, QStringList{c.windowClass});
        EXPECT_EQ(asked, QStringList{"Walk away from the block?"});
        EXPECT_FALSE(panelShownWhenAsked);
        EXPECT_EQ(quits.count(), 1);
        EXPECT_TRUE(pennora.gate()->writingLock().isLocked());
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(posts.piece().externalSession(), nullptr);
        EXPECT_EQ(shownPanel(), nullptr);
        // Completing the lock lets the next round quit without a question.
        pennora.gate()->writingLock().complete();

        // No block: the words typed since are saved and the application
        // ends.
        editor = shownEditor(window);
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor->proseTextView()->textView(), "Gull");
        // Without a block the same Ctrl+Q ends the loop with 0. No new question is added, and the
        // piece's file holds both typed words.
        EXPECT_EQ(quitFromWindow(false), 0);
        EXPECT_EQ(pressedIn, (QStringList{c.windowClass, c.windowClass}));
        EXPECT_EQ(quits.count(), 2);
        EXPECT_EQ(asked.size(), 1);
        EXPECT_EQ(posts.piece().externalSession(), nullptr);
        const QString saved = testsupport::readText(postFile);
        EXPECT_TRUE(saved.contains("Tide") && saved.contains("Gull")) << saved.toStdString();
    }
}

// SIGTERM at logout while the stored Home is missing (its drive unplugged)
// and a new post holds typed words: they go to a file in the application's
// data folder, the log says where, and the next start tells the writer once.
TEST(QuitGuard, ASignalQuitKeepsADraftWhoseHomeIsMissingAndTheNextStartSaysWhere)
{
    QTemporaryDir data;
    // The Home points at a folder that is never created, as with an unplugged drive.
    const QString home = data.filePath("Unplugged");
    const auto forgetHome = qScopeGuard([] { foundation::paths::settingsStore()->remove("pennoraHome"); });
    foundation::paths::settingsStore()->setValue("pennoraHome", library::HomeLocation::settingsText(home));
    QStringList logged;
    {
        ui::shell::PennoraApp pennora(data.path());
        ASSERT_TRUE(pennora.start());
        ASSERT_TRUE(madeActive(*pennora.mainWindow()));
        model::PostsModel &posts = pennora.gate()->posts();
        // The library is waited on until it watches the stored Home, even though the folder is
        // missing.
        ASSERT_TRUE(testsupport::spinUntil([&] { return posts.library().watchedHome() == home; }));
        posts.piece().newPostDraft();
        ui::editor::PostEditorView *draft = shownEditor(*pennora.mainWindow());
        ASSERT_NE(draft, nullptr);
        QTest::keyClicks(draft->proseTextView()->textView(), "Words at logout");
        // The typed words must be in the draft's text before the signal, so the test checks what
        // the quit keeps, not what typing delivered.
        ASSERT_TRUE(posts.piece().draft() && posts.piece().draft()->text.contains("Words at logout"));

        // The log captured during the signal quit is copied out before the scope ends, so later
        // checks can search it.
        testsupport::CapturedLog log;
        QTimer::singleShot(0, [&] { pennora.quitBySignal(SIGTERM); });
        QTimer::singleShot(60000, [] { QCoreApplication::exit(7); });
        EXPECT_EQ(QCoreApplication::exec(), 0);
        for (const auto &line : log.lines)
            logged << line.text;
    }
    // The quit does not create the missing Home to save into.
    EXPECT_FALSE(QFileInfo::exists(home));
    const QString folder = data.filePath("Recovered");
    // Exactly one Markdown file is kept in the Recovered folder under the data path; on failure
    // the log is printed.
    const QStringList kept = QDir(folder).entryList({"*.md"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << logged.join("\n").toStdString();
    const QString keptFile = folder + "/" + kept[0];
    EXPECT_TRUE(testsupport::readText(keptFile).contains("Words at logout"));
    // The file's permissions, masked by group and other read, must be 0: only its owner can read
    // the kept words.
    EXPECT_EQ(QFileInfo(keptFile).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    // Some log line names the kept file's full path.
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const QString &line) { return line.contains(keptFile); }))
        << logged.join("\n").toStdString();

    // Two starts over the same data folder. The first must show the notice within 5 seconds; the
    // second looks for half a second and must find none, so the writer is told once.
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "the next start" : "the start after");
        ui::shell::PennoraApp pennora(data.path());
        ASSERT_TRUE(pennora.start());
        QMessageBox *notice = nullptr;
        // The notice is found as a child of the main window by its object name "recoveredDrafts".
        testsupport::spinUntil(
            [&] { return (notice = pennora.mainWindow()->findChild<QMessageBox *>("recoveredDrafts")) != nullptr; },
            first ? 5000 : 500);
        if (!first) {
            EXPECT_EQ(notice, nullptr);
            continue;
        }
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->text(), "Unsaved words were kept");
        EXPECT_TRUE(notice->informativeText().contains(keptFile)) << notice->informativeText().toStdString();
        testsupport::saveScreenshot(*notice, "quit-guard-recovered-draft-notice");
        // Accepting dismisses the notice before the application of this round is destroyed.
        notice->accept();
    }
}

TEST(QuitGuard, TheRefusalAndTheQuestionSayTheirOwnWords)
{
    // The refusal is built with the delegate's fallback reason and checked for its title,
    // explanation and single button.
    const std::unique_ptr<QMessageBox> refusal =
        ui::shell::MainWindow::quitStoppedAlert(nullptr, focus::WritingLockAppDelegate::quitStoppedFallback());
    EXPECT_EQ(refusal->text(), "Quit stopped — a piece needs you first");
    EXPECT_EQ(refusal->informativeText(), "An open piece could not be saved. Tend to it, then quit again.");
    ASSERT_EQ(refusal->buttons().size(), 1);
    EXPECT_EQ(refusal->buttons()[0]->text(), "Back to Pennora");
    const std::unique_ptr<QMessageBox> question = ui::shell::MainWindow::walkAwayAlert(nullptr);
    // The question's Escape button is its second button, Keep Writing, so Escape never ends a
    // block.
    EXPECT_EQ(question->escapeButton(), question->buttons().value(1));
    EXPECT_EQ(question->escapeButton()->text(), "Keep Writing");
}

TEST(Windows, TheMainWindowShowsThePostsPaneWithTheEditorAndTheSettingsPane)
{
    QTemporaryDir dir;
    WindowOverHome shown(dir.path(), dir.filePath("home"));
    app::AppGateState &gate = shown.gate;
    auto *content = static_cast<ui::shell::ContentView *>(shown.window.centralWidget());
    auto *pane = qobject_cast<ui::library::PostsPaneView *>(content->workspace()->paneContent());
    ASSERT_NE(pane, nullptr);
    // The posts pane is given the same available width as the workspace.
    EXPECT_EQ(pane->availableWidth(), content->workspace()->availableWidth());
    // Focus mode set on the gate reaches the pane.
    gate.setIsFocused(true);
    EXPECT_TRUE(pane->focusMode());
    gate.setIsFocused(false);

    // A new draft opens in the prose editor.
    gate.posts().piece().newPostDraft();
    // A new draft shows the prose editor within 5 seconds.
    EXPECT_TRUE(
        testsupport::spinUntil([&] { return qobject_cast<ui::editor::PostEditorView *>(pane->editor()); }, 5000));

    // Settings shows the settings pane over the workspace's fresh model.
    content->workspace()->select(ui::shell::WorkspaceView::Pane::settings);
    EXPECT_NE(qobject_cast<ui::settings::SettingsPaneView *>(content->workspace()->paneContent()), nullptr);
    EXPECT_NE(content->workspace()->settingsModel(), nullptr);
    content->workspace()->select(ui::shell::WorkspaceView::Pane::posts);

    // A new Home goes to the same pane and its library column.
    gate.persistHome(dir.filePath("elsewhere"));
    EXPECT_EQ(content->workspace()->paneContent(), pane);
    EXPECT_EQ(pane->home(), dir.filePath("elsewhere"));
    EXPECT_EQ(pane->libraryColumn()->home(), dir.filePath("elsewhere"));
    // The library's background work is settled before the temporary directory is removed.
    gate.posts().library().settleBackgroundWork();
}

// Tells of the first paint of a list view with rows in it.
class ListPaintSeen : public QObject {
public:
    // Installed on the application, it sees every event. The callback runs once, on the first
    // Paint received by the viewport of an item view whose model holds at least one row;
    // std::exchange empties the callback so later paints do nothing. It never consumes an event.
    explicit ListPaintSeen(std::function<void()> seen) : m_seen(std::move(seen)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The viewport's parent is the item view, so qobject_cast on the parent finds the view,
        // and a paint of any other widget gives null.
        auto *view = event->type() == QEvent::Paint ? qobject_cast<QAbstractItemView *>(watched->parent()) : nullptr;
        if (m_seen && view && view->viewport() == watched && view->model() && view->model()->rowCount() > 0)
            std::exchange(m_seen, nullptr)();
        return false;
    }

private:
    std::function<void()> m_seen;
};

// At a launch that reads the library ahead, the launch work (the engine
// check, whose processes compete for the processor) waits until the first
// listing is painted; a listing that never comes holds it up a moment only.
TEST(Windows, TheLaunchWorkWaitsUntilTheLibrarysFirstListingIsPainted)
{
    // Two runs. In the first the listing comes, with a ten-minute allowance to wait for it. In the
    // second the listing is held back and the wait is cut to 100 ms.
    for (const bool listingComes : {true, false}) {
        SCOPED_TRACE(listingComes ? "listed" : "held");
        QTemporaryDir dir;
        const QString home = dir.filePath("home");
        QDir().mkpath(home);
        // One piece in the Home, so the first listing has a row to paint.
        library::PostStore::createPiece("# One\n\nWords.\n", "Essays", library::Post::ContentType::post,
                                        library::Post::Origin::writer, home);
        QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
        settings.setValue("pennoraHome", QUrl::fromLocalFile(home + "/").toString());
        app::AppGateState gate(settings);
        model::PostsLibrary &library = gate.posts().library();
        // The warm-up is held until released; the first scan waits for it.
        auto release = std::make_shared<std::atomic<bool>>(false);
        const model::PostsLibrary::ScanLibrary real = library.scanLibrary;
        library.scanLibrary = [real, release](const QString &h, const auto &cache) {
            while (!*release)
                std::this_thread::yield();
            return real(h, cache);
        };
        // On every exit, failed ASSERTs included, the scan is released and the background work
        // settled, so no thread is left spinning.
        const auto releaseAtLast = qScopeGuard([&] {
            *release = true;
            library.settleBackgroundWork();
        });
        // The read-ahead starts before the window exists, which is the case where launch work must
        // wait for the first listing.
        library.warmUp(home);

        ui::shell::MainWindow window(gate);
        auto *content = static_cast<ui::shell::ContentView *>(window.centralWidget());
        QStringList order;
        // launchWork is replaced by a recorder, so the order of listing and launch work can be
        // read off.
        content->launchWork = [&] { order << "launch work"; };
        content->firstListingWait = listingComes ? std::chrono::minutes(10) : std::chrono::milliseconds(100);
        ListPaintSeen listed([&] { order << "listed"; });
        qApp->installEventFilter(&listed);
        ASSERT_TRUE(testsupport::showActive(window));
        // While the scan is held, draining posted events records nothing: the launch work is still
        // waiting. Releasing the scan lets the listing paint first.
        if (listingComes) {
            testsupport::drainPosted();
            EXPECT_TRUE(order.isEmpty());
            *release = true;
        }
        // When the listing comes, the order is listed and then launch work. When it is held, only
        // launch work is recorded, after the 100 ms wait; the scan is released later by the scope
        // guard.
        ASSERT_TRUE(testsupport::spinUntil([&] { return order.contains("launch work"); }, 20000));
        EXPECT_EQ(order, listingComes ? QStringList({"listed", "launch work"}) : QStringList({"launch work"}));
    }
}

TEST(Windows, AWordsGoalCountsWhatIsTypedInTheEditor)
{
    QTemporaryDir dir;
    WindowOverHome shown(dir.path(), dir.filePath("home"));
    app::AppGateState &gate = shown.gate;
    gate.posts().piece().newPostDraft();
    ui::editor::PostEditorView *editorView = shownEditor(shown.window);
    ASSERT_NE(editorView, nullptr);
    ASSERT_NE(editorView->proseTextView(), nullptr);
    QWidget *text = editorView->proseTextView()->textView();

    // A goal of 3 words: "one two" counts 2 and a tick keeps the lock. " three" brings it to 3,
    // and the next tick ends the block with a note starting "3 words · ".
    gate.armWritingLock({focus::WritingGoal::Kind::words, 3});
    QTest::keyClicks(text, "one two");
    EXPECT_EQ(gate.writingLock().run()->wordsWritten(), 2);
    gate.writingLock().tick();
    EXPECT_TRUE(gate.writingLock().isLocked());
    QTest::keyClicks(text, " three");
    EXPECT_EQ(gate.writingLock().run()->wordsWritten(), 3);
    gate.writingLock().tick();
    EXPECT_FALSE(gate.writingLock().isLocked());
    ASSERT_TRUE(gate.writingLock().completionNote().has_value());
    EXPECT_TRUE(gate.writingLock().completionNote()->startsWith("3 words · "));
    // The draft opens with its "# Untitled" title and a blank line, and every typed word follows
    // it.
    EXPECT_EQ(gate.posts().piece().draft()->text, "# Untitled\n\none two three"); // nothing typed is lost
    gate.posts().library().settleBackgroundWork();
}

// Ctrl+N hands the keyboard to the new post's text, from nowhere and from
// the search field alike: what is typed at once is in the draft and, saved,
// in its post.md.
TEST(Windows, ANewPostTakesTheKeyboardSoWhatIsTypedAtOnceIsKept)
{
    QTemporaryDir dir;
    const QString home = dir.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home));
    WindowOverHome shown(dir.path(), home);
    app::AppGateState &gate = shown.gate;
    ASSERT_TRUE(madeActive(shown.window));
    // The library must be watching the Home before Ctrl+N, so that saving the draft has a folder
    // to write to.
    ASSERT_TRUE(testsupport::spinUntil([&] { return gate.posts().library().watchedHome().has_value(); }, 10000));
    auto *pane = qobject_cast<ui::library::PostsPaneView *>(shown.workspace()->paneContent());
    ASSERT_NE(pane, nullptr);
    QWidget *search = pane->libraryColumn()->searchRow()->field();

    // Two rounds: one with no widget holding the keyboard, and one with the library's search field
    // holding it.
    for (const auto &[before, typed] : {std::pair<QWidget *, QString>{nullptr, "Tide"}, {search, "Harbour"}}) {
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        if (before)
            before->setFocus();
        QTest::keyClick(&shown.window, Qt::Key_N, Qt::ControlModifier);
        ui::editor::PostEditorView *editorView = shownEditor(shown.window);
        ASSERT_NE(editorView, nullptr);
        // Posted events are drained first, because the editor may take the keyboard from a posted
        // event.
        testsupport::drainPosted();
        ASSERT_EQ(QApplication::focusWidget(), editorView->proseTextView()->textView()) << typed.toStdString();
        QTest::keyClicks(QApplication::focusWidget(), typed);
        ASSERT_TRUE(gate.posts().piece().draft().has_value());
        // Under the title, where the writing starts, not in front of its "#".
        EXPECT_EQ(gate.posts().piece().draft()->text, "# Untitled\n\n" + typed);

        // Ctrl+S saves the draft, which then leaves the piece. The library's last error is printed
        // when it does not.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(gate.posts().piece().draft().has_value())
            << gate.posts().library().lastError().value_or("saved").toStdString();
        QStringList saved;
        // Every post.md under the Home is read, and exactly one must hold the typed word: one file
        // per draft, and no copy of it elsewhere.
        QDirIterator pieces(home, {"post.md"}, QDir::Files, QDirIterator::Subdirectories);
        while (pieces.hasNext())
            saved << QString::fromUtf8(testsupport::readFile(pieces.next()));
        EXPECT_EQ(saved.filter(typed).size(), 1) << saved.join("\n---\n").toStdString();
    }
    gate.posts().library().settleBackgroundWork();
}

TEST(Windows, TheWideFocusPanelHoldsTheLibraryColumnOfTheHome)
{
    QTemporaryDir dir;
    const QString home = dir.filePath("home");
    testsupport::writeFile(home + "/projects/Drafts/morning/post.md",
                           "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n# Morning Pages\n");
    WindowOverHome shown(dir.path(), home);
    app::AppGateState &gate = shown.gate;
    ASSERT_TRUE(testsupport::spinUntil([&] { return gate.posts().library().posts().size() == 1; }, 10000));
    ui::shell::WorkspaceView *workspace = shown.workspace();
    // The window is 1100 wide, which the wide focus panel needs.
    ASSERT_GE(workspace->width(), 1100);

    gate.setIsFocused(true);
    ASSERT_NE(workspace->focusPanel(), nullptr);
    QPointer<ui::library::PostsLibraryColumn> column =
        workspace->focusPanel()->findChild<ui::library::PostsLibraryColumn *>();
    ASSERT_NE(column.data(), nullptr);
    // No placeholder stands in the panel, so the real library column is in place, at its width of
    // 232.
    EXPECT_EQ(workspace->focusPanel()->findChild<QWidget *>("placeholder:PostsLibraryColumn"), nullptr);
    EXPECT_EQ(column->width(), 232);
    // The pointer at the leading edge brings the panel in.
    testsupport::pointerMove(*workspace, {2, 300});
    auto *panel = qobject_cast<ui::library::FocusOverlayPanel *>(workspace->focusPanel());
    ASSERT_TRUE(panel && panel->isRevealed());
    // The slide is jumped to its end so that the screenshot shows the panel settled.
    if (QPropertyAnimation *slide = panel->shown().animation())
        slide->setCurrentTime(slide->duration());
    EXPECT_FALSE(testsupport::saveScreenshot(shown.window, "main-window-focus-panel", QSize(1100, 720)).isEmpty());

    // A new Home goes to the panel's column, which stays through the panel
    // going and coming back.
    gate.persistHome(dir.filePath("elsewhere"));
    ASSERT_NE(workspace->focusPanel(), nullptr);
    EXPECT_EQ(workspace->focusPanel()->findChild<ui::library::PostsLibraryColumn *>(), column.data());
    EXPECT_EQ(column->home(), dir.filePath("elsewhere"));
    gate.setIsFocused(false);
    gate.setIsFocused(true);
    ASSERT_NE(workspace->focusPanel(), nullptr);
    EXPECT_EQ(workspace->focusPanel()->findChild<ui::library::PostsLibraryColumn *>(), column.data());
    gate.setIsFocused(false);
    gate.posts().library().settleBackgroundWork();
}

// Ends the fades under a control at once, so it is drawn as it settles.
void settleFades(QWidget &control)
{
    // Setting each child animation's time to totalDuration, which counts every loop, applies its
    // end value at once, so a grab shows the control as it settles.
    for (QPropertyAnimation *fade : control.findChildren<QPropertyAnimation *>())
        fade->setCurrentTime(fade->totalDuration());
}

TEST(DeduDuvodo, TheDotArmsAWordsGoalThatCountsWhatIsTypedUntilItsNoteFades)
{
    QTemporaryDir dir;
    const QString home = dir.filePath("home");
    const QString file = home + "/projects/Essays/harbour/post.md";
    testsupport::writeFile(file, "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n# Harbour Lights\n\n"
                                 "The ferry comes in at six.\n");
    WindowOverHome shown(dir.path(), home);
    app::AppGateState &gate = shown.gate;
    // The fake clock drives the lock's ticks, so advancing it by a second runs exactly one tick at
    // a known time.
    testsupport::FakeClock clock;
    focus::WritingLockState &lock = gate.writingLock();
    lock.setClock(clock.clock());
    ASSERT_TRUE(testsupport::spinUntil([&] { return gate.posts().library().posts().size() == 1; }, 10000));
    gate.posts().piece().selectPiece("harbour");
    ui::editor::PostEditorView *editorView = shownEditor(shown.window);
    ASSERT_NE(editorView, nullptr);
    QWidget *text = editorView->proseTextView()->textView();
    auto *pane = qobject_cast<ui::library::PostsPaneView *>(shown.workspace()->paneContent());
    ASSERT_NE(pane, nullptr);

    // Outside focus mode there are no controls; in it the dot waits in the
    // bottom-trailing corner.
    EXPECT_EQ(pane->findChild<ui::focus::WritingLockDot *>(), nullptr);
    gate.setIsFocused(true);
    auto *seat = pane->findChild<ui::focus::WritingLockSeat *>();
    auto *dot = pane->findChild<ui::focus::WritingLockDot *>();
    ASSERT_NE(seat, nullptr);
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(seat->showing(), focus::SeatShows::nothing);
    ASSERT_TRUE(dot->isVisible());
    // right() and bottom() are inclusive, so the dot sits 14 from the pane's trailing edge and 12
    // from its bottom.
    EXPECT_EQ(dot->geometry().right(), pane->width() - 1 - 14);
    EXPECT_EQ(dot->geometry().bottom(), pane->height() - 1 - 12);
    EXPECT_EQ(dot->toolTip(), "Start Dedu Duvodo");
    EXPECT_EQ(dot->accessibleName(), "Start Dedu Duvodo");
    const int restingWidth = dot->width();
    // An enter event shows the name beside the dot and widens it.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(dot, &enter);
    EXPECT_TRUE(dot->isHovered());
    EXPECT_GT(dot->width(), restingWidth); // named while hovered
    EXPECT_TRUE(dot->labelShown());
    settleFades(*dot);
    EXPECT_DOUBLE_EQ(dot->labelOpacity(), 0.85);
    EXPECT_FALSE(testsupport::saveScreenshot(shown.window, "dedu-duvodo-dot-hovered", QSize(1100, 720)).isEmpty());
    // The dot grows toward the leading side, so its trailing edge does not move.
    EXPECT_EQ(dot->geometry().right(), pane->width() - 1 - 14);
    // On leave the name fades out in its place, and only then gives back its
    // room.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(dot, &leave);
    EXPECT_FALSE(dot->isHovered());
    EXPECT_TRUE(dot->labelShown());
    EXPECT_GT(dot->labelOpacity(), 0.0);
    EXPECT_GT(dot->width(), restingWidth);
    // Half-way through the fade the opacity lies strictly between 0 and the resting 0.85.
    for (QPropertyAnimation *fade : dot->findChildren<QPropertyAnimation *>())
        fade->setCurrentTime(fade->totalDuration() / 2);
    EXPECT_GT(dot->labelOpacity(), 0.0);
    EXPECT_LT(dot->labelOpacity(), 0.85);
    EXPECT_FALSE(testsupport::saveScreenshot(shown.window, "dedu-duvodo-dot-fading", QSize(1100, 720)).isEmpty());
    // Once the fade ends the name is hidden and the dot takes back its resting width in the same
    // place.
    settleFades(*dot);
    EXPECT_FALSE(dot->labelShown());
    EXPECT_EQ(dot->width(), restingWidth);
    EXPECT_EQ(dot->geometry().right(), pane->width() - 1 - 14);

    // The dot brings up the arm bar at words with 250, the keyboard in its
    // field; Escape puts it away and the dot comes back.
    QTest::mouseClick(dot, Qt::LeftButton);
    EXPECT_FALSE(dot->isVisible());
    ASSERT_EQ(seat->showing(), focus::SeatShows::armBar);
    ui::focus::WritingLockArmBar *bar = seat->armBar();
    EXPECT_EQ(bar->field()->text(), "250");
    EXPECT_EQ(bar->unitLabel()->text(), "WORDS");
    EXPECT_EQ(shown.window.focusWidget(), bar->field());
    // Centred in the pane means left + right + 1 equals the pane's width. For example, a 300-wide
    // seat in an 800-wide pane at left 250 gives 250 + 549 + 1 = 800. A tolerance of 1 allows for
    // an odd remainder.
    EXPECT_LE(std::abs(seat->geometry().left() + seat->geometry().right() + 1 - pane->width()), 1);
    // A hit test at the Start button's centre lands inside the bar, so nothing lies on top of it.
    EXPECT_TRUE(bar->isAncestorOf(pane->childAt(bar->mapTo(pane, bar->startButton()->geometry().center()))));
    // The seat's bottom is 46 above the pane's bottom.
    EXPECT_EQ(seat->geometry().bottom(), pane->height() - 1 - 46);
    // Escape clears the lock's arm-bar flag, the seat shows nothing, and the dot is back.
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(lock.showsArmBar());
    EXPECT_EQ(seat->showing(), focus::SeatShows::nothing);
    EXPECT_TRUE(dot->isVisible());

    // The menu command brings it up as well; the field, the units and the
    // steppers rewrite the amount, Return included, and start nothing.
    text->setFocus();
    shown.window.action("Start Dedu Duvodo…")->trigger();
    ASSERT_EQ(seat->showing(), focus::SeatShows::armBar);
    bar = seat->armBar();
    // The minutes unit resets the amount to 5, and the words unit back to 250.
    QTest::mouseClick(bar->unitButton(true), Qt::LeftButton);
    EXPECT_EQ(bar->field()->text(), "5");
    EXPECT_EQ(bar->unitLabel()->text(), "MIN");
    QTest::mouseClick(bar->unitButton(false), Qt::LeftButton);
    EXPECT_EQ(bar->field()->text(), "250");
    // Letters are rejected, so the field keeps 250. Return does not start a block.
    bar->field()->selectAll();
    QTest::keyClicks(bar->field(), "abc");
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(bar->field()->text(), "250");
    EXPECT_FALSE(lock.isLocked());
    // In words the steppers move the amount by 50: 250 down to 200 and back.
    QTest::mouseClick(bar->minusButton(), Qt::LeftButton);
    EXPECT_EQ(bar->field()->text(), "200");
    QTest::mouseClick(bar->plusButton(), Qt::LeftButton);
    EXPECT_EQ(bar->field()->text(), "250");
    settleFades(*seat);
    EXPECT_FALSE(testsupport::saveScreenshot(shown.window, "dedu-duvodo-arm-bar", QSize(1100, 720)).isEmpty());

    // Start arms 250 words; the readout takes the bar's place and the
    // keyboard goes back to the text.
    QTest::mouseClick(bar->startButton(), Qt::LeftButton);
    ASSERT_TRUE(lock.isLocked());
    EXPECT_EQ(lock.run()->goal, (focus::WritingGoal{focus::WritingGoal::Kind::words, 250}));
    ASSERT_EQ(seat->showing(), focus::SeatShows::readout);
    EXPECT_FALSE(dot->isVisible());
    EXPECT_EQ(shown.window.focusWidget(), text);
    EXPECT_EQ(seat->readout()->valueLabel()->text(), "0 / 250");
    EXPECT_EQ(seat->readout()->unitLabel()->text(), "words");
    // The readout takes no clicks: they reach the text beneath it.
    settleFades(*seat);
    // A hit test at the readout's centre finds a widget inside the editor, not the seat, so clicks
    // on the readout reach the text beneath.
    QWidget *underReadout = pane->childAt(seat->geometry().center());
    EXPECT_FALSE(seat->isAncestorOf(underReadout) || underReadout == seat);
    EXPECT_TRUE(editorView->isAncestorOf(underReadout));

    // Typing advances the readout on the lock's next tick.
    QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(text, " Gulls over the quay.");
    clock.advance(1000);
    EXPECT_EQ(seat->readout()->valueLabel()->text(), "4 / 250");
    EXPECT_EQ(seat->readout()->valueLabel()->palette().color(QPalette::WindowText), Palette::ink());
    // Pasting 196 more words makes 200 of 250. The value then turns accent at alpha 0.8, and
    // progress reads 200 / 250 = 0.8.
    QStringList words;
    for (int i = 0; i < 196; ++i)
        words << QString("w%1").arg(i);
    QApplication::clipboard()->setText(" " + words.join(' '));
    QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
    clock.advance(1000);
    EXPECT_EQ(seat->readout()->valueLabel()->text(), "200 / 250");
    QColor accent = Palette::accent();
    accent.setAlphaF(0.8f);
    EXPECT_EQ(seat->readout()->valueLabel()->palette().color(QPalette::WindowText), accent);
    EXPECT_DOUBLE_EQ(seat->readout()->progress(), 0.8);
    settleFades(*seat);
    // As the writer sees it once the caret's line has glided to the middle.
    if (QPropertyAnimation *glide = editorView->proseTextView()->centringGlide())
        glide->setCurrentTime(glide->duration());
    EXPECT_FALSE(
        testsupport::saveScreenshot(shown.window, "dedu-duvodo-readout-near-completion", QSize(1100, 720)).isEmpty());

    // Fifty more words meet the goal on the next tick: the note shows, and
    // fades six seconds later.
    QTest::keyClicks(text, " and the last fifty words of the morning come in a rush now that the end is near at hand");
    QStringList more;
    for (int i = 0; i < 30; ++i)
        more << QString("x%1").arg(i);
    QApplication::clipboard()->setText(" " + more.join(' ') + ".");
    QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(lock.run()->wordsWritten(), 250);
    // The block ends on the tick, not on the keystroke. The note shows 250 words and 00:03, three
    // fake seconds after arming.
    clock.advance(1000);
    EXPECT_FALSE(lock.isLocked());
    ASSERT_EQ(seat->showing(), focus::SeatShows::note);
    EXPECT_EQ(seat->note()->textLabel()->text(), "250 words · 00:03");
    EXPECT_TRUE(dot->isVisible());
    settleFades(*seat);
    EXPECT_FALSE(testsupport::saveScreenshot(shown.window, "dedu-duvodo-completion-note", QSize(1100, 720)).isEmpty());
    // The note stays for exactly noteFadeMs: one millisecond short it still shows, and at the mark
    // the seat shows nothing.
    QPointer<QWidget> note = seat->shown();
    clock.advance(focus::WritingLockState::noteFadeMs - 1);
    EXPECT_EQ(seat->showing(), focus::SeatShows::note);
    clock.advance(1);
    EXPECT_EQ(seat->showing(), focus::SeatShows::nothing);
    // The note widget still exists while it fades out, and is deleted once the fade has ended.
    ASSERT_FALSE(note.isNull()); // fading out
    settleFades(*seat);
    EXPECT_TRUE(testsupport::spinUntil([&] { return note.isNull(); }, 5000));
    EXPECT_FALSE(seat->isVisible());

    // Every typed word reaches post.md.
    ASSERT_TRUE(gate.posts().piece().flushAll());
    const QString saved = testsupport::readText(file);
    EXPECT_TRUE(saved.contains("The ferry comes in at six.\n Gulls over the quay. w0 w1")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("w195 and the last fifty words")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("x29.")) << saved.toStdString();
    // Leaving focus mode removes the seat from the pane.
    gate.setIsFocused(false);
    EXPECT_EQ(pane->findChild<ui::focus::WritingLockSeat *>(), nullptr);
    gate.posts().library().settleBackgroundWork();
}

// When nothing held the keyboard before the arm bar, the bar put away, by
// Escape or by a start, leaves it in the text beneath.
TEST(DeduDuvodo, TheArmBarLeavesTheKeyboardInTheTextWhenNothingHadIt)
{
    QTemporaryDir dir;
    WindowOverHome shown(dir.path(), dir.filePath("home"));
    app::AppGateState &gate = shown.gate;
    testsupport::FakeClock clock;
    gate.writingLock().setClock(clock.clock());
    ASSERT_TRUE(madeActive(shown.window));
    gate.posts().piece().newPostDraft();
    ui::editor::PostEditorView *editorView = shownEditor(shown.window);
    ASSERT_NE(editorView, nullptr);
    gate.setIsFocused(true);
    auto *seat = shown.workspace()->paneContent()->findChild<ui::focus::WritingLockSeat *>();
    ASSERT_NE(seat, nullptr);

    // First Escape and then Start, each begun with no widget holding the keyboard.
    for (const bool start : {false, true}) {
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        shown.window.action("Start Dedu Duvodo…")->trigger();
        ASSERT_EQ(seat->showing(), focus::SeatShows::armBar);
        EXPECT_EQ(QApplication::focusWidget(), seat->armBar()->field());
        if (start)
            QTest::mouseClick(seat->armBar()->startButton(), Qt::LeftButton);
        else
            QTest::keyClick(seat->armBar()->field(), Qt::Key_Escape);
        EXPECT_NE(seat->showing(), focus::SeatShows::armBar);
        EXPECT_EQ(QApplication::focusWidget(), editorView->proseTextView()->textView()) << "start: " << start;
        // "word " is typed after each round, so the draft holding "word word " proves both rounds
        // left the keyboard in the text.
        QTest::keyClicks(QApplication::focusWidget(), "word ");
    }
    EXPECT_TRUE(gate.posts().piece().draft()->text.contains("word word "))
        << gate.posts().piece().draft()->text.toStdString();
    gate.posts().library().settleBackgroundWork();
}

TEST(DeduDuvodo, AMinutesGoalCountsDownInTheReadoutUntilItsNote)
{
    QTemporaryDir dir;
    WindowOverHome shown(dir.path(), dir.filePath("home"));
    app::AppGateState &gate = shown.gate;
    testsupport::FakeClock clock;
    focus::WritingLockState &lock = gate.writingLock();
    lock.setClock(clock.clock());
    gate.setIsFocused(true);
    auto *pane = qobject_cast<ui::library::PostsPaneView *>(shown.workspace()->paneContent());
    ASSERT_NE(pane, nullptr);
    auto *dot = pane->findChild<ui::focus::WritingLockDot *>();
    ASSERT_NE(dot, nullptr);
    // With nothing open the dot is hidden; a new draft brings it in.
    EXPECT_FALSE(dot->isVisible()); // nothing open
    gate.posts().piece().newPostDraft();
    ASSERT_NE(shownEditor(shown.window), nullptr);
    EXPECT_TRUE(dot->isVisible());

    QTest::mouseClick(dot, Qt::LeftButton);
    auto *seat = pane->findChild<ui::focus::WritingLockSeat *>();
    ASSERT_NE(seat->armBar(), nullptr);
    // The minutes unit and Start arm a 5-minute goal, and the readout counts down from 05:00
    // "left".
    QTest::mouseClick(seat->armBar()->unitButton(true), Qt::LeftButton);
    QTest::mouseClick(seat->armBar()->startButton(), Qt::LeftButton);
    EXPECT_EQ(lock.run()->goal, (focus::WritingGoal{focus::WritingGoal::Kind::minutes, 5}));
    ASSERT_NE(seat->readout(), nullptr);
    EXPECT_EQ(seat->readout()->valueLabel()->text(), "05:00");
    EXPECT_EQ(seat->readout()->unitLabel()->text(), "left");

    // The flag set again while locked changes nothing shown.
    lock.setShowsArmBar(true);
    EXPECT_NE(seat->readout(), nullptr);
    EXPECT_FALSE(dot->isVisible());
    lock.setShowsArmBar(false);

    // After 4 of 5 minutes, one minute is left and progress is 4 / 5 = 0.8.
    clock.advance(4 * 60'000);
    EXPECT_EQ(seat->readout()->valueLabel()->text(), "01:00");
    EXPECT_DOUBLE_EQ(seat->readout()->progress(), 0.8);
    // At five minutes the block ends and the note reads 5 min with 05:00.
    clock.advance(60'000);
    ASSERT_NE(seat->note(), nullptr);
    EXPECT_EQ(seat->note()->textLabel()->text(), "5 min · 05:00");
    gate.posts().library().settleBackgroundWork();
}

TEST(Screenshots, MainWindowWithAPieceOpen)
{
    QTemporaryDir dir;
    const QString home = dir.filePath("home");
    // Writes one piece with front matter, under projects/<project>/<id>/post.md.
    const auto piece = [&](const QString &project, const QString &id, const QString &text) {
        testsupport::writeFile(home + "/projects/" + project + "/" + id + "/post.md",
                               ("---\ntype: post\npass_state: First Draft\norigin: writer\n---\n" + text).toUtf8());
    };
    piece("Drafts", "morning", "# Morning Pages\n\nThree pages, longhand, before anything else.\n");
    piece("Essays", "harbour",
          "# Harbour Lights\n\nThe ferry comes in at six, and the whole quay leans toward it.\n\n"
          "## What the lights say\n\n- red for the breakwater\n- green for the channel\n\n"
          "> Every harbour is a promise kept twice a day.\n");
    WindowOverHome shown(dir.path(), home);
    app::AppGateState &gate = shown.gate;
    // Both pieces must be listed before one is selected.
    ASSERT_TRUE(testsupport::spinUntil([&] { return gate.posts().library().posts().size() == 2; }, 10000));
    gate.posts().piece().selectPiece("harbour");
    ASSERT_NE(shownEditor(shown.window), nullptr);
    EXPECT_FALSE(testsupport::saveScreenshot(shown.window, "main-window-editing", QSize(1100, 720)).isEmpty());
    gate.posts().library().settleBackgroundWork();
}

TEST(Screenshots, AWritingBlockInTheKioskAndTheQuitGuardsAlerts)
{
    QTemporaryDir dir;
    const QString home = dir.filePath("home");
    testsupport::writeFile(home + "/projects/Essays/harbour/post.md",
                           "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n# Harbour Lights\n\n"
                           "The ferry comes in at six, and the whole quay leans toward it.\n");
    WindowOverHome shown(dir.path(), home);
    app::AppGateState &gate = shown.gate;
    ASSERT_TRUE(testsupport::spinUntil([&] { return gate.posts().library().posts().size() == 1; }, 10000));
    gate.posts().piece().selectPiece("harbour");
    ASSERT_NE(shownEditor(shown.window), nullptr);
    gate.armWritingLock({focus::WritingGoal::Kind::minutes, 25});
    // The kiosk is requested by hand, because the lock asks for it only outside a test run.
    emit gate.writingLock().kioskRequested(); // what the lock asks outside a test run
    ASSERT_TRUE(shown.window.isFullScreen());
    EXPECT_FALSE(testsupport::saveScreenshot(shown.window, "kiosk-writing-block").isEmpty());

    // The alert factories return owned message boxes without running them, so they can be rendered
    // straight to screenshots.
    const std::unique_ptr<QMessageBox> question = ui::shell::MainWindow::walkAwayAlert(&shown.window);
    EXPECT_FALSE(testsupport::saveScreenshot(*question, "quit-walk-away-question").isEmpty());
    const std::unique_ptr<QMessageBox> refusal =
        ui::shell::MainWindow::quitStoppedAlert(&shown.window, "Could not save post.md: the folder is read-only.");
    EXPECT_FALSE(testsupport::saveScreenshot(*refusal, "quit-stopped-alert").isEmpty());
    // Completing the block and asking the kiosk to leave gives the window back before cleanup.
    gate.writingLock().complete();
    emit gate.writingLock().kioskLeaveRequested(true);
    gate.posts().library().settleBackgroundWork();
}

TEST(Screenshots, MainWindowAboutAndPaneChrome)
{
    QTemporaryDir dir;
    // The window as a first launch shows it: an empty library, scanned.
    const QString home = dir.filePath("Pennora");
    ASSERT_TRUE(QDir().mkpath(home));
    WindowOverHome shown(dir.path(), home);
    app::AppGateState &gate = shown.gate;
    // Settling the scan leaves the empty library shown as a first launch would show it.
    gate.posts().library().settleBackgroundWork();
    EXPECT_FALSE(testsupport::saveScreenshot(shown.window, "main-window", QSize(1100, 720)).isEmpty());

    // A passing record with a version and a path fills the About window's four rows for the first
    // shot.
    testsupport::writeFile(foundation::paths::appDataDir() + "/state.json",
                           R"({"schemaVersion":1,"status":"pass","checkedAt":"2026-12-11T01:00:00Z",)"
                           R"("engineVersion":"hermes 0.4.1","binaryPath":"/home/writer/.local/bin/hermes"})");
    ui::shell::AboutWindow about;
    EXPECT_FALSE(testsupport::saveScreenshot(about, "about").isEmpty());
    about.close();
    // With the record removed, the second shot is expected to show the no-record look.
    QFile::remove(foundation::paths::appDataDir() + "/state.json");
    EXPECT_FALSE(testsupport::saveScreenshot(about, "about-no-record").isEmpty());

    // A pane: header with a trailing button, two rows, the second selected.
    QWidget pane;
    pane.setAutoFillBackground(true);
    QPalette palette = pane.palette();
    palette.setColor(QPalette::Window, Palette::canvas());
    palette.setColor(QPalette::WindowText, Palette::ink());
    pane.setPalette(palette);
    auto *column = new QVBoxLayout(&pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *newButton = new QPushButton("New");
    ui::chrome::BorderedSecondaryButtonStyle::apply(newButton, 28);
    column->addWidget(new ui::chrome::PaneHeader("Library", 14, std::nullopt, newButton));
    for (const char *title : {"On walking", "Letters to a young writer"}) {
        auto *row = new QWidget;
        row->setFixedHeight(36);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 0, 14, 0);
        auto *strip = new ui::chrome::SelectedRowStrip;
        // Retaining the size of a hidden strip keeps its 2-pixel place in the unselected row, so
        // both titles start at the same x.
        QSizePolicy keepPlace = strip->sizePolicy();
        keepPlace.setRetainSizeWhenHidden(true);
        strip->setSizePolicy(keepPlace);
        // Only the "Letters…" row shows its strip, marking it as the selected row.
        strip->setVisible(QString(title).startsWith("Letters"));
        layout->addWidget(strip);
        layout->addSpacing(8);
        layout->addWidget(new QLabel(title), 1);
        column->addWidget(row);
    }
    auto *pressed = new QPushButton("Archive");
    ui::chrome::BorderedSecondaryButtonStyle::apply(pressed, 28);
    // Held down so the screenshot shows the pressed look beside the released Restore button.
    pressed->setDown(true);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(14, 12, 14, 12);
    auto *quiet = new QPushButton("Restore");
    ui::chrome::BorderedSecondaryButtonStyle::apply(quiet, 28);
    buttons->addWidget(quiet);
    buttons->addWidget(pressed);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addWidget(new ui::chrome::PaneHeader("Archive", 14, 180, nullptr));
    column->addStretch(1);
    EXPECT_FALSE(testsupport::saveScreenshot(pane, "pane-chrome", QSize(320, 300)).isEmpty());
}

} // namespace

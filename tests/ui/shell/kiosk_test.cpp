// The writing block's kiosk as a person meets it: the real executable, not
// in a test run, on an X server of its own with a window manager, driven
// with keys and clicks from outside and watched the way the window manager
// sees it.

#include "ui/chrome/palette.h"
#include "xdesktopapp.h"

#include "testutil.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace {

using testsupport::XRect;

// The bounding box of the largest area of exactly that colour (4-connected)
// and its count of pixels.
std::pair<XRect, std::size_t> largestArea(const testsupport::XScreenGrab &grab, std::uint32_t colour)
{
    std::vector<char> seen(grab.rgb.size(), 0);
    std::vector<int> stack;
    std::pair<XRect, std::size_t> best{};
    for (std::size_t start = 0; start < grab.rgb.size(); ++start) {
        if (seen[start] || grab.rgb[start] != colour)
            continue;
        seen[start] = 1;
        stack.assign(1, int(start));
        std::size_t size = 0;
        int left = grab.width, top = grab.height, right = 0, bottom = 0;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            ++size;
            const int x = at % grab.width, y = at / grab.width;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
            const auto visit = [&](int nx, int ny) {
                if (nx < 0 || ny < 0 || nx >= grab.width || ny >= grab.height)
                    return;
                const int next = ny * grab.width + nx;
                if (!seen[next] && grab.rgb[next] == colour) {
                    seen[next] = 1;
                    stack.push_back(next);
                }
            };
            visit(x + 1, y), visit(x - 1, y), visit(x, y + 1), visit(x, y - 1);
        }
        if (size > best.second)
            best = {XRect{left, top, right - left + 1, bottom - top + 1}, size};
    }
    return best;
}

bool has(const std::vector<std::string> &states, const char *state)
{
    return std::find(states.begin(), states.end(), state) != states.end();
}

// Where the window manager keeps a window: its states and its area.
struct Place {
    std::vector<std::string> states;
    XRect area;
    bool operator==(const Place &) const = default;
};

void PrintTo(const Place &place, std::ostream *out)
{
    *out << '{';
    for (const std::string &state : place.states)
        *out << state << ' ';
    *out << place.area.x << ',' << place.area.y << ' ' << place.area.width << 'x' << place.area.height << '}';
}

class Kiosk : public testsupport::XDesktopApp {
protected:
    Place place() const { return {m_probe->windowState(m_window), m_probe->geometry(m_window)}; }

    bool fullScreen() const
    {
        return has(m_probe->windowState(m_window), "FULLSCREEN") && m_probe->geometry(m_window) == m_probe->screen();
    }

    // The arm bar's Start button once it is fully shown: the one filled
    // area of the accent on screen (the caret and the chosen unit's line are
    // thin).
    std::optional<XRect> startButton() const
    {
        const auto [box, pixels] = largestArea(m_probe->grab(), ui::chrome::Palette::accent().rgb() & 0xffffff);
        return pixels >= 400 && box.height >= 20 ? std::optional(box) : std::nullopt;
    }

    // From the View menu, "Start Dedu Duvodo…" (its last command): the arm
    // bar comes up with its field taking the keys; the amount is typed and
    // Start clicked, until the kiosk holds the screen. Answers where the
    // window was while the arm bar was up, as settled by then. The window
    // may still be taking a new size when the bar is first drawn: a Start
    // drawn elsewhere afterwards is clicked there.
    Place startBlock(const QString &amount)
    {
        keys("alt+v");
        keys("Up Return");
        EXPECT_TRUE(testsupport::spinUntil([&] { return startButton().has_value(); }, kLimitMs));
        const Place before = place();
        type(amount);
        std::optional<XRect> clicked;
        EXPECT_TRUE(testsupport::spinUntil(
            [&] {
                if (fullScreen())
                    return true;
                if (const std::optional<XRect> start = startButton(); start && start != clicked) {
                    clicked = start;
                    click(start->x + start->width / 2, start->y + start->height / 2);
                }
                return false;
            },
            kLimitMs));
        return before;
    }

    // How much of the window the one paper at its left edge covers: nearly
    // all of it in focus mode, only the rail's strip beside the panes out
    // of it.
    double paperShare() const
    {
        const testsupport::XScreenGrab grab = m_probe->grab();
        const XRect area = m_probe->geometry(m_window);
        const std::size_t at = std::size_t(area.y + area.height / 2) * grab.width + std::size_t(area.x + 24);
        if (at >= grab.rgb.size())
            return 0;
        return double(largestArea(grab, grab.rgb[at]).second) / double(area.width * area.height);
    }

    // Clicks into the text and goes to its end, for typing on.
    void toTheEnd()
    {
        const XRect area = m_probe->geometry(m_window);
        click(area.x + area.width / 2, area.y + area.height / 2);
        keys("ctrl+End Return Return");
    }
};

// A block holds the whole screen, keeps it when the window manager takes it
// away, lets the blocked shortcuts do nothing, and gives the window back as
// it was, normal or maximised, when its goal is met. Nothing typed is lost.
TEST_F(Kiosk, ABlockHoldsTheScreenAndGivesTheWindowBackAsItWas)
{
    keys("ctrl+n ctrl+alt+f"); // a new post, in focus mode
    const struct {
        bool maximised;
        QString words;
    } rounds[] = {{false, "alpha beta gamma"}, {true, "delta epsilon zeta"}};
    for (const auto &round : rounds) {
        SCOPED_TRACE(round.maximised);
        if (round.maximised) {
            m_probe->askWindowState(m_window, true, {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"});
            ASSERT_TRUE(testsupport::spinUntil([&] { return has(m_probe->windowState(m_window), "MAXIMIZED_HORZ"); },
                                               kLimitMs));
        }
        const Place before = startBlock("3");
        ASSERT_TRUE(fullScreen());
        EXPECT_EQ(has(before.states, "MAXIMIZED_VERT") && has(before.states, "MAXIMIZED_HORZ"), round.maximised);
        EXPECT_NE(before.area, m_probe->screen());
        ASSERT_TRUE(testsupport::spinUntil([&] { return !startButton(); }, kLimitMs));
        saveScreen(round.maximised ? "kiosk-xvfb-block-from-maximised" : "kiosk-xvfb-block");

        // The window manager takes the window out of full screen: it goes
        // back.
        m_probe->watchSizes(m_window);
        m_probe->askWindowState(m_window, false, {"FULLSCREEN"});
        ASSERT_TRUE(testsupport::spinUntil(
            [&] {
                const std::vector<XRect> &sizes = m_probe->sizesSeen();
                const bool left = std::any_of(sizes.begin(), sizes.end(), [&](const XRect &size) {
                    return size.width != m_probe->screen().width || size.height != m_probe->screen().height;
                });
                return left && fullScreen();
            },
            kLimitMs));

        toTheEnd();
        keys("ctrl+w ctrl+n ctrl+super+f");
        type(round.words);
        testsupport::spinUntil([&] { return place() == before; }, kLimitMs);
        EXPECT_EQ(place(), before);
        EXPECT_EQ(windows(), QList<unsigned long>{m_window});
    }
    saveScreen("kiosk-xvfb-after-block");

    keys("ctrl+q");
    ASSERT_NO_FATAL_FAILURE(expectQuitByItself());
    const QString saved = savedText();
    // The blocked shortcuts typed nothing either.
    EXPECT_TRUE(saved.contains("\n\nalpha beta gamma\n\ndelta epsilon zeta")) << saved.toStdString();
}

// Ctrl+Q still asks while the menu bar is hidden, and Keep Writing leaves
// the kiosk as it is; SIGTERM during the block saves what was typed and
// quits without asking.
TEST_F(Kiosk, QuitDuringABlockAsksAndSigtermSavesAndQuits)
{
    keys("ctrl+n ctrl+alt+f");
    startBlock("50");
    ASSERT_TRUE(fullScreen());
    toTheEnd();
    type("kept through the signal");

    keys("ctrl+q");
    ASSERT_TRUE(testsupport::spinUntil([&] { return windows().size() == 2; }, kLimitMs));
    saveScreen("kiosk-xvfb-walk-away-question");
    keys("Escape"); // Keep Writing
    ASSERT_TRUE(testsupport::spinUntil([&] { return windows().size() == 1; }, kLimitMs));
    EXPECT_TRUE(fullScreen());

    ::kill(pid_t(m_app.processId()), SIGTERM);
    ASSERT_NO_FATAL_FAILURE(expectQuitByItself());
    const QString saved = savedText();
    EXPECT_TRUE(saved.contains("kept through the signal")) << saved.toStdString();
}

// The writing lock's walk-away question answered Keep Writing, then the
// goal met: the first Ctrl+Alt+F leaves focus mode, as without the question.
TEST_F(Kiosk, AfterKeepWritingTheFirstFocusKeyLeavesFocusMode)
{
    keys("ctrl+n ctrl+alt+f");
    startBlock("3");
    ASSERT_TRUE(fullScreen());
    toTheEnd();
    keys("ctrl+q");
    ASSERT_TRUE(testsupport::spinUntil([&] { return windows().size() == 2; }, kLimitMs));
    keys("Escape"); // Keep Writing
    ASSERT_TRUE(testsupport::spinUntil([&] { return windows().size() == 1; }, kLimitMs));
    type("one two three four ");
    // The goal met: the window comes back, still in focus mode.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !fullScreen(); }, kLimitMs));
    ASSERT_TRUE(testsupport::spinUntil([&] { return paperShare() > 0.8; }, kLimitMs)) << paperShare();

    keys("ctrl+alt+f");
    EXPECT_TRUE(testsupport::spinUntil([&] { return paperShare() < 0.5; }, kLimitMs)) << paperShare();
}

} // namespace

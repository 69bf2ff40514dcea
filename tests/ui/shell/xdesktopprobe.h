#pragma once
// Looks at an X display from outside the application under test, as the
// window manager and a screen reader of pixels see it: a window's state and
// place, the screen's pixels; and asks the window manager to change a
// window's state, as its title bar buttons would. Kept apart from Qt: Xlib's
// macros clash with Qt's names.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct XRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const XRect &) const = default;
};

// The screen's pixels, 0xRRGGBB, row by row.
struct XScreenGrab {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;
};

class XDesktopProbe {
public:
    // Connects to the display (":3"); isOpen() tells whether it could.
    explicit XDesktopProbe(const std::string &display);
    ~XDesktopProbe();
    XDesktopProbe(const XDesktopProbe &) = delete;
    XDesktopProbe &operator=(const XDesktopProbe &) = delete;

    bool isOpen() const;
    // A window manager that follows the desktop conventions runs.
    bool hasWindowManager() const;
    XRect screen() const;
    // The window manager's states of the window, without the
    // "_NET_WM_STATE_" prefix ("FULLSCREEN", "MAXIMIZED_VERT"), sorted.
    std::vector<std::string> windowState(unsigned long window) const;
    // The window's own area on the screen, without the frame.
    XRect geometry(unsigned long window) const;
    // Asks the window manager to add or remove states (same names as above).
    void askWindowState(unsigned long window, bool add, const std::vector<std::string> &states) const;
    XScreenGrab grab() const;
    // From now on, the sizes the window is given are kept, in order, for
    // sizesSeen().
    void watchSizes(unsigned long window);
    const std::vector<XRect> &sizesSeen();

private:
    struct Connection;
    std::unique_ptr<Connection> m_x;
    std::vector<XRect> m_sizes;
};

} // namespace testsupport

/*
 * Opens its own Xlib connection to a display and answers questions about it: whether a window
 * manager is up, the screen size, a window's EWMH states and on-screen geometry, and a full-screen
 * image. It can also ask the window manager to change a window's state, and record the
 * ConfigureNotify sizes of one watched window. Connection holds the display, its root window and
 * the watched window. Every call after construction uses that display, so isOpen should hold
 * before any other call.
 */
#include "xdesktopprobe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <bit>

namespace testsupport {

// root is set only when the display opens; watched stays 0 until watchSizes.
struct XDesktopProbe::Connection {
    Display *display = nullptr;
    Window root = 0;
    Window watched = 0;
};

namespace {

// With only_if_exists False, a name the server has not seen yet still gets an atom.
Atom atom(Display *display, const std::string &name)
{
    return XInternAtom(display, name.c_str(), False);
}

// Removed from state names read back and put before names sent, so callers use short names such as
// "FULLSCREEN".
const std::string kStatePrefix = "_NET_WM_STATE_";

} // namespace

XDesktopProbe::XDesktopProbe(const std::string &display) : m_x(std::make_unique<Connection>())
{
    // A failed open leaves display null and root 0, and isOpen reports it.
    m_x->display = XOpenDisplay(display.c_str());
    if (m_x->display)
        m_x->root = DefaultRootWindow(m_x->display);
}

XDesktopProbe::~XDesktopProbe()
{
    if (m_x->display)
        XCloseDisplay(m_x->display);
}

bool XDesktopProbe::isOpen() const
{
    return m_x->display != nullptr;
}

bool XDesktopProbe::hasWindowManager() const
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    // Reads at most one WINDOW item of the root's _NET_SUPPORTING_WM_CHECK. A missing property or
    // one of another type gives a count of 0, so exactly one item means a manager is present.
    const int status = XGetWindowProperty(m_x->display, m_x->root, atom(m_x->display, "_NET_SUPPORTING_WM_CHECK"), 0, 1,
                                          False, XA_WINDOW, &type, &format, &count, &after, &data);
    const bool found = status == Success && count == 1;
    if (data)
        XFree(data);
    return found;
}

XRect XDesktopProbe::screen() const
{
    const int number = DefaultScreen(m_x->display);
    return {0, 0, DisplayWidth(m_x->display, number), DisplayHeight(m_x->display, number)};
}

std::vector<std::string> XDesktopProbe::windowState(unsigned long window) const
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    std::vector<std::string> states;
    // Asks for up to 64 items; a longer list is cut there.
    if (XGetWindowProperty(m_x->display, window, atom(m_x->display, "_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data)
            == Success
        && data) {
        // Xlib returns format-32 items as C longs, which have the size of Atom, so the buffer is
        // read as Atoms.
        const auto *atoms = reinterpret_cast<const Atom *>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char *name = XGetAtomName(m_x->display, atoms[i]);
            // A name Xlib can't resolve becomes an empty string but still takes a slot.
            std::string text = name ? name : "";
            if (name)
                XFree(name);
            if (text.starts_with(kStatePrefix))
                text.erase(0, kStatePrefix.size());
            states.push_back(text);
        }
    }
    if (data)
        XFree(data);
    // Sorted so tests can compare with a fixed list whatever order the manager wrote, e.g.
    // MAXIMIZED_VERT, MAXIMIZED_HORZ reads back with HORZ first.
    std::sort(states.begin(), states.end());
    return states;
}

XRect XDesktopProbe::geometry(unsigned long window) const
{
    XWindowAttributes attributes{};
    // A failed query, such as for a window that is gone, returns a default XRect.
    if (!XGetWindowAttributes(m_x->display, window, &attributes))
        return {};
    int x = 0;
    int y = 0;
    Window child = 0;
    // Mapping the window's own (0, 0) to root coordinates gives its screen position. The size is
    // that of the window itself, not of any frame.
    XTranslateCoordinates(m_x->display, window, m_x->root, 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

void XDesktopProbe::askWindowState(unsigned long window, bool add, const std::vector<std::string> &states) const
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(m_x->display, "_NET_WM_STATE");
    event.xclient.format = 32;
    // EWMH action: 1 adds the states and 0 removes them.
    event.xclient.data.l[0] = add ? 1 : 0;
    // The message holds at most two properties, so states past the second are dropped.
    for (std::size_t i = 0; i < states.size() && i < 2; ++i)
        event.xclient.data.l[1 + i] = long(atom(m_x->display, kStatePrefix + states[i]));
    event.xclient.data.l[3] = 2; // as the user asked, through a pager or a title bar
    // Sent to the root with these masks, the message reaches the manager as a request. XFlush then
    // pushes it out at once, since no reply follows to flush it.
    XSendEvent(m_x->display, m_x->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(m_x->display);
}

XScreenGrab XDesktopProbe::grab() const
{
    const XRect whole = screen();
    XImage *image =
        XGetImage(m_x->display, m_x->root, 0, 0, unsigned(whole.width), unsigned(whole.height), AllPlanes, ZPixmap);
    XScreenGrab grab;
    // If XGetImage fails, a grab with nothing filled in is returned.
    if (!image)
        return grab;
    // A true-colour screen: each channel where its mask says.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        // E.g. mask 0xff00 has 8 trailing zeros, so pixel 0x123456 gives 0x3400 >> 8 = 0x34.
        return std::uint32_t((pixel & mask) >> std::countr_zero(mask)) & 0xff;
    };
    grab.width = whole.width;
    grab.height = whole.height;
    // Row-major, one 0xRRGGBB word per pixel, in rows of width entries as saveScreen reads them.
    grab.rgb.reserve(std::size_t(whole.width) * std::size_t(whole.height));
    for (int y = 0; y < whole.height; ++y) {
        for (int x = 0; x < whole.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            grab.rgb.push_back(channel(pixel, image->red_mask) << 16 | channel(pixel, image->green_mask) << 8
                               | channel(pixel, image->blue_mask));
        }
    }
    XDestroyImage(image);
    return grab;
}

void XDesktopProbe::watchSizes(unsigned long window)
{
    // Replaces any window watched before and forgets the sizes already seen.
    m_x->watched = window;
    m_sizes.clear();
    XSelectInput(m_x->display, window, StructureNotifyMask);
    // XSync makes sure the server has the selection before the caller changes the window, so no
    // ConfigureNotify is missed.
    XSync(m_x->display, False);
}

const std::vector<XRect> &XDesktopProbe::sizesSeen()
{
    // Drains only the events already queued, without blocking, and discards events for other
    // windows. Sizes add up across calls until watchSizes runs again.
    while (XPending(m_x->display)) {
        XEvent event{};
        XNextEvent(m_x->display, &event);
        if (event.type == ConfigureNotify && event.xconfigure.window == m_x->watched)
            m_sizes.push_back(
                {event.xconfigure.x, event.xconfigure.y, event.xconfigure.width, event.xconfigure.height});
    }
    return m_sizes;
}

} // namespace testsupport

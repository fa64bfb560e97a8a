/*
 * Finds a program's windows on an X server, reads their pixels and properties, and resizes,
 * minimises, restores or closes them. programWindows() supplies the ids that the other calls take.
 * X requests are queued and their errors come back later through one handler for the whole
 * process, so calls that report such errors clear lastError, send their requests, wait with XSync
 * and only then read it. That variable is shared by the connections of the process.
 */
#include "XDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdexcept>

#include "ProcessRunner.h"
#include "XServer.h"

namespace e2e {

namespace {

// Code of the latest X error, 0 for none. For a request without a reply it means something only
// after XSync.
int lastError = 0;

// The default handler ends the process; a window that closes while it is
// read is an expected event here.
int recordError(::Display*, XErrorEvent* error) {
    lastError = error->error_code;
    return 0;
}

::Display* native(void* display) { return static_cast<::Display*>(display); }

// rfind with position 0 can match only at the start, so this is a prefix test.
bool isProgramTitle(const std::string& title) { return title.rfind("[GL] ", 0) == 0 || title.rfind("[VK] ", 0) == 0; }

// Position of the lowest set bit and the width of a colour mask.
void maskShape(unsigned long mask, int& shift, int& bits) {
    // A mask of 0x7E0 gives shift 5 and 6 bits. The test for a zero mask keeps the first loop from
    // running forever.
    shift = 0;
    bits = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
}

// Scales a colour channel to 0..255. Wide channels drop their low bits: 1023 of 10 bits becomes
// 1023 >> 2 = 255. Narrow ones are stretched: 16 of 5 bits becomes 16 * 255 / 31 = 131, and 31
// becomes 255.
std::uint8_t channel(unsigned long pixel, int shift, int bits) {
    const unsigned long value = (pixel >> shift) & ((1ul << bits) - 1);
    return static_cast<std::uint8_t>(bits >= 8 ? value >> (bits - 8) : value * 255 / ((1ul << bits) - 1));
}

} // namespace

XDisplay::XDisplay() : XDisplay(XServer::display()) {}

XDisplay::XDisplay(const std::string& name) : display(XOpenDisplay(name.c_str())) {
    if (!display) {
        // Only the process's own server can say why it failed; for another name the message ends
        // after the name.
        const std::string failure = name == XServer::display() ? XServer::failure() : "";
        throw std::runtime_error("cannot open X display " + name + (failure.empty() ? "" : ": " + failure));
    }
    // Xlib keeps one handler per process, not per connection, so this also covers other
    // connections and outlasts this object.
    XSetErrorHandler(recordError);
}

XDisplay::~XDisplay() {
    if (display)
        XCloseDisplay(native(display));
}

std::string XDisplay::titleOf(unsigned long window) {
    ::Display* d = native(display);
    // GLFW writes the title as UTF-8 into _NET_WM_NAME and into WM_NAME.
    const Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length counts 32-bit units, so up to 16,384 bytes are read. A missing property also
    // returns Success, with type None and no data, hence the further checks.
    if (XGetWindowProperty(d, window, netWmName, 0, 4096, False, utf8, &type, &format, &count, &remaining, &data) ==
            Success &&
        data) {
        if (type == utf8 && format == 8)
            title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    // Also reached when _NET_WM_NAME exists but is not UTF-8 text.
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(d, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

std::vector<XDisplay::Window> XDisplay::programWindows() {
    std::vector<Window> windows;
    if (!display)
        return windows;
    ::Display* d = native(display);
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    lastError = 0;
    // Lists direct children of the root only. A window manager that puts windows into frames would
    // hide them from this search.
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
        return windows;
    for (unsigned int i = 0; i < count; ++i) {
        // A window that vanished since the query gives an empty title, which fails the prefix
        // test, so it is skipped.
        const std::string title = titleOf(children[i]);
        if (isProgramTitle(title))
            windows.push_back({children[i], title});
    }
    if (children)
        XFree(children);
    XSync(d, False);
    return windows;
}

bool XDisplay::capture(unsigned long window, Screenshot& shot) {
    if (!display)
        return false;
    ::Display* d = native(display);
    lastError = 0;
    XWindowAttributes attributes;
    // The server refuses to read the pixels of a window that is not viewable, so an unmapped one
    // ends here.
    if (!XGetWindowAttributes(d, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    XSync(d, False);
    // If the window shrank after its attributes were read, the requested area no longer fits and
    // XGetImage fails; the caller gets false.
    if (!image || lastError) {
        if (image)
            XDestroyImage(image);
        return false;
    }
    int redShift, redBits, greenShift, greenBits, blueShift, blueBits;
    maskShape(image->red_mask, redShift, redBits);
    maskShape(image->green_mask, greenShift, greenBits);
    maskShape(image->blue_mask, blueShift, blueBits);
    shot.width = image->width;
    shot.height = image->height;
    // Three bytes a pixel, rows from the top without padding. Widening the first factor makes the
    // whole product std::size_t.
    shot.rgb.resize(std::size_t(shot.width) * shot.height * 3);
    std::size_t k = 0;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            // XGetPixel hides the image's byte order and pixel size, so the masks alone decide
            // where a channel lies.
            const unsigned long pixel = XGetPixel(image, x, y);
            shot.rgb[k++] = channel(pixel, redShift, redBits);
            shot.rgb[k++] = channel(pixel, greenShift, greenBits);
            shot.rgb[k++] = channel(pixel, blueShift, blueBits);
        }
    XDestroyImage(image);
    return true;
}

bool XDisplay::requestClose(unsigned long window) {
    if (!display)
        return false;
    ::Display* d = native(display);
    // With an empty event mask the server delivers the event to the client that created the
    // window. The first data item names the protocol, here WM_DELETE_WINDOW.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    lastError = 0;
    const bool sent = XSendEvent(d, window, False, NoEventMask, &event) != 0;
    XSync(d, False);
    // True means that the request was sent without an X error, not that the program has closed.
    return sent && !lastError;
}

} // namespace e2e

namespace e2e {

bool XDisplay::resize(unsigned long window, int width, int height) {
    if (!display)
        return false;
    lastError = 0;
    XResizeWindow(native(display), window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(native(display), False);
    return !lastError;
}

bool XDisplay::setWindowState(unsigned long window, long state) {
    ::Display* d = native(display);
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits. The second item
    // is the icon window, here none.
    const long data[2] = {state, static_cast<long>(None)};
    XChangeProperty(d, window, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(data), 2);
    // The request is only queued here; minimise() and restore() learn of an error from their own
    // XSync.
    return true;
}

bool XDisplay::minimise(unsigned long window) {
    if (!display)
        return false;
    lastError = 0;
    // The server handles one client's requests in order, so WM_STATE already says Iconic when the
    // window is unmapped.
    setWindowState(window, IconicState);
    XUnmapWindow(native(display), window);
    XSync(native(display), False);
    return !lastError;
}

long XDisplay::processOf(unsigned long window) {
    if (!display)
        return -1;
    ::Display* d = native(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    lastError = 0;
    if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &remaining, &data) == Success &&
        data) {
        // Format 32 items arrive as unsigned long, so the value is read at that width, not as four
        // bytes.
        if (count == 1 && format == 32)
            pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

bool XDisplay::restore(unsigned long window) {
    if (!display)
        return false;
    lastError = 0;
    setWindowState(window, NormalState);
    XMapWindow(native(display), window);
    XSync(native(display), False);
    return !lastError;
}

bool XDisplay::areaOf(unsigned long window, Area& area) {
    if (!display)
        return false;
    ::Display* d = native(display);
    lastError = 0;
    XWindowAttributes attributes;
    ::Window child = 0;
    // The attributes give a position relative to the parent window; translating the window's own
    // origin to the root gives its place on the screen.
    if (!XGetWindowAttributes(d, window, &attributes) ||
        !XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &area.x, &area.y, &child))
        return false;
    area.width = attributes.width;
    area.height = attributes.height;
    XSync(d, False);
    return !lastError;
}

XDisplay::Area XDisplay::screen() {
    // Without a connection the area is all zeros.
    if (!display)
        return {};
    ::Display* d = native(display);
    return {0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

} // namespace e2e

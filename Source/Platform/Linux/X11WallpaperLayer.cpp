/*
 * Puts a window at the bottom of the desktop that shows a stream of video frames and lets clicks
 * fall through. Creation prepares an image in client memory, shared with the server where
 * possible, then the window, and last the event handler. Each frame is copied or scaled into that
 * image and sent to the window, and the same image repaints it after an expose. A layer belongs to
 * the thread whose connection made it: drawing and validity tests answer false on other threads,
 * and destruction has to happen on that thread to release the server's side. Creation failures
 * leave a text that can be read from any thread.
 */
#include <juce_graphics/juce_graphics.h>

#include "Source/Platform/WallpaperLayer.h"

#include "X11ThreadDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace tavelin::platform
{
namespace
{
// Guards the error text, which is one for the whole process although each layer belongs to a
// thread. The latest attempt overwrites the text of earlier ones.
std::mutex errorLock;
juce::String lastError;

void setError (const juce::String& text)
{
    const std::scoped_lock lock (errorLock);
    lastError = text;
}

// a layer larger than this on either side is a mistake of the caller, not a screen
constexpr int largestSide = 16384;

Atom atom (::Display* display, const char* name)
{
    return XInternAtom (display, name, False);
}

// Xlib expects format 32 data as an array of C longs. Atom is an unsigned long, so the vector can
// be passed on unchanged.
void setAtoms (::Display* display, ::Window window, const char* property, std::initializer_list<const char*> names)
{
    std::vector<Atom> values;
    for (const auto* name : names)
        values.push_back (atom (display, name));
    XChangeProperty (display, window, atom (display, property), XA_ATOM, 32, PropModeReplace,
                     (const unsigned char*) values.data(), (int) values.size());
}

// The value has to be an unsigned long, since Xlib reads a whole C long behind the pointer for
// format 32, even where that is 8 bytes.
void setCardinal (::Display* display, ::Window window, const char* property, unsigned long value)
{
    XChangeProperty (display, window, atom (display, property), XA_CARDINAL, 32, PropModeReplace,
                     (const unsigned char*) &value, 1);
}

// Accepts only images whose bytes lie in memory as blue, green, red and one unused byte, with no
// padding after a row. Frames can then be copied as one block: a width of 1920 needs exactly 7680
// bytes per line.
bool isBgrx (const XImage* image, int width)
{
    return image->bits_per_pixel == 32 && image->bytes_per_line == width * 4 && image->byte_order == LSBFirst
           && image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff;
}

/** The image in memory shared with the server, when the server offers it and can reach it. */
bool makeSharedImage (::Display* display, WallpaperLayer& layer, Visual* visual, int depth)
{
    if (! XShmQueryExtension (display))
        return false;
    // Lives on the heap because the image keeps a pointer to it. On success the layer takes it
    // over and its destructor deletes it.
    auto* info = new XShmSegmentInfo {};
    auto* image = XShmCreateImage (display, visual, (unsigned int) depth, ZPixmap, nullptr, info,
                                   (unsigned int) layer.width, (unsigned int) layer.height);
    // At this point the image has no pixel memory, so an unsuitable format costs nothing but the
    // struct. The layer is still untouched, which lets the caller go on with a plain image.
    if (image == nullptr || ! isBgrx (image, layer.width))
    {
        if (image != nullptr)
            XDestroyImage (image);
        delete info;
        return false;
    }
    const auto bytes = (size_t) image->bytes_per_line * (size_t) layer.height;
    info->shmid = shmget (IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    // shmat reports failure as (void*) -1 and not as null, so the tests below compare with that
    // value.
    void* memory = info->shmid >= 0 ? shmat (info->shmid, nullptr, 0) : (void*) -1;
    bool attached = false;
    if (memory != (void*) -1)
    {
        info->shmaddr = image->data = (char*) memory;
        info->readOnly = False;
        // XShmAttach only queues the request. A server that cannot reach the segment, for example
        // one on another machine, answers with an X error later, so the round trip has to come
        // before the result is used.
        x11::ErrorCheck check (display);
        attached = XShmAttach (display, info) && check.firstError() == 0;
    }
    // the segment goes away once both sides have let go of it
    if (info->shmid >= 0)
        shmctl (info->shmid, IPC_RMID, nullptr);
    if (! attached)
    {
        if (memory != (void*) -1)
            shmdt (memory);
        // With data cleared, XDestroyImage is left with the image struct alone, as the segment has
        // already been detached.
        image->data = nullptr;
        XDestroyImage (image);
        delete info;
        return false;
    }
    // The layer starts out black, as the plain image does through calloc, so an expose before the
    // first frame has defined pixels to draw.
    std::memset (memory, 0, bytes);
    layer.image = image;
    layer.sharedMemory = info;
    layer.pixels = (std::uint8_t*) memory;
    return true;
}

// The fallback without shared memory: each frame then travels through the connection. The pixels
// must come from the malloc family, because XDestroyImage releases them with free.
bool makePlainImage (::Display* display, WallpaperLayer& layer, Visual* visual, int depth)
{
    auto* memory = (char*) std::calloc ((size_t) layer.width * (size_t) layer.height, 4);
    if (memory == nullptr)
        return false;
    auto* image = XCreateImage (display, visual, (unsigned int) depth, ZPixmap, 0, memory, (unsigned int) layer.width,
                                (unsigned int) layer.height, 32, 0);
    if (image == nullptr)
    {
        std::free (memory);
        return false;
    }
    // The layer owns the image before the format test, so when that test fails the layer's
    // destructor frees both image and pixels.
    layer.image = image;
    layer.pixels = (std::uint8_t*) memory;
    if (! isBgrx (image, layer.width))
        return false;
    return true;
}

// Sets an input region without rectangles and leaves the visible shape alone. Without the shape
// extension nothing changes.
void letClicksThrough (::Display* display, ::Window window)
{
    int eventBase = 0, errorBase = 0;
    if (XShapeQueryExtension (display, &eventBase, &errorBase))
        XShapeCombineRectangles (display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
}

// Runs from handlePendingEvents on the layer's thread, so that function has to be called regularly
// for the window to repaint itself.
void handleEvent (WallpaperLayer& layer, const XEvent& event)
{
    auto* display = (::Display*) layer.connection;
    // A count above 0 says that more expose events of the same series follow. Since blit redraws
    // the whole picture, a series of 2, 1, 0 needs only the last one.
    if (event.type == Expose && event.xexpose.count == 0)
        layer.blit();
    // a window manager that frames the layer catches the clicks in the frame unless it passes the empty input
    // area on, which not all do: the frame gets one as well
    if (event.type == ReparentNotify && event.xreparent.window == layer.window
        && event.xreparent.parent != DefaultRootWindow (display))
    {
        // The frame is the window manager's and may be gone already. The check keeps such an error
        // on this connection and the result is ignored.
        x11::ErrorCheck check (display);
        letClicksThrough (display, event.xreparent.parent);
        check.firstError();
    }
}

/** Makes the window and answers the X error code of its making (0 when it was made). */
int makeWindow (::Display* display, WallpaperLayer& layer, juce::Rectangle<int> area, Visual* visual, int depth)
{
    // A failure can come after the window exists. The layer then already holds it, and the caller
    // cleans up by dropping the layer.
    const auto root = DefaultRootWindow (display);
    x11::ErrorCheck check (display);
    XSetWindowAttributes attributes {};
    // no background: the server leaves the picture alone until the next frame arrives
    attributes.background_pixmap = None;
    // The first mask brings the Expose events and the second the ReparentNotify events that
    // handleEvent works with.
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    const auto window = XCreateWindow (display, root, area.getX(), area.getY(), (unsigned int) area.getWidth(),
                                       (unsigned int) area.getHeight(), 0, depth, InputOutput, visual,
                                       CWBackPixmap | CWEventMask, &attributes);
    // XCreateWindow returns an id before the server has seen the request, so only the round trip
    // shows whether the window exists. An id of 0 without an error is reported as BadAlloc, since
    // 0 would mean success to the caller.
    if (const int error = check.firstError(); error != 0 || window == 0)
        return error != 0 ? error : BadAlloc;
    layer.window = window;

    char name[] = "tavelin";
    char className[] = "TAVELIN_LiveWallpaper";
    XClassHint hint { name, className };
    XSetClassHint (display, window, &hint);
    const char title[] = "TAVELIN live wallpaper";
    XStoreName (display, window, title);
    XChangeProperty (display, window, atom (display, "_NET_WM_NAME"), atom (display, "UTF8_STRING"), 8,
                     PropModeReplace, (const unsigned char*) title, (int) std::strlen (title));
    // The type, state and hints are all set before XMapWindow, because a window manager decides on
    // placement and decoration when the window is mapped.
    setAtoms (display, window, "_NET_WM_WINDOW_TYPE", { "_NET_WM_WINDOW_TYPE_DESKTOP" });
    setAtoms (display, window, "_NET_WM_STATE",
              { "_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                "_NET_WM_STATE_STICKY" });
    // The value 0xFFFFFFFF asks for all desktops, so that the layer stays when the user switches.
    setCardinal (display, window, "_NET_WM_DESKTOP", 0xFFFFFFFFul);
    // The process id also lets the search for covering windows recognise the layer as this
    // program's own. It has a meaning only together with the host name set below.
    setCardinal (display, window, "_NET_WM_PID", (unsigned long) ::getpid());
    // One byte is held back from gethostname, so the zeroed buffer stays terminated even when a
    // long name is cut.
    char host[256] = {};
    if (::gethostname (host, sizeof (host) - 1) == 0)
        XChangeProperty (display, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                         (const unsigned char*) host, (int) std::strlen (host));

    // never focused, and where it was asked to be, at its size
    XWMHints wmHints {};
    wmHints.flags = InputHint;
    wmHints.input = False;
    XSetWMHints (display, window, &wmHints);
    XSizeHints sizeHints {};
    sizeHints.flags = USPosition | USSize | PMinSize | PMaxSize;
    sizeHints.x = area.getX();
    sizeHints.y = area.getY();
    // Equal minimum and maximum sizes ask the window manager not to resize the window, whose image
    // has a fixed size.
    sizeHints.width = sizeHints.min_width = sizeHints.max_width = area.getWidth();
    sizeHints.height = sizeHints.min_height = sizeHints.max_height = area.getHeight();
    XSetWMNormalHints (display, window, &sizeHints);

    // every click goes through to the desktop's icons or whatever lies below
    letClicksThrough (display, window);

    layer.graphics = XCreateGC (display, window, 0, nullptr);
    XMapWindow (display, window);
    // without a window manager the stacking hint has no reader
    XLowerWindow (display, window);
    // Reports the first error of any request since the check was made, so a refused property makes
    // the whole layer fail just as a refused window does.
    return check.firstError();
}
} // namespace

// Has to run on the thread that made the layer, since both the handler table and the connection
// belong to a thread. The server's objects go first and the client's memory after them.
WallpaperLayer::~WallpaperLayer()
{
    auto* display = (::Display*) connection;
    // The handler holds a plain pointer to this layer, so it must go before the layer does. A lost
    // connection is also replaced only once no handlers are left.
    if (window != 0)
        x11::clearEventHandler (window);
    auto* shared = (XShmSegmentInfo*) sharedMemory;
    // only on the owning thread's live connection; a lost server has taken the window and segment already
    if (display != nullptr && display == x11::openThreadDisplay())
    {
        x11::ErrorCheck check (display);
        if (window != 0)
            XDestroyWindow (display, window);
        if (shared != nullptr)
            XShmDetach (display, shared);
        if (graphics != nullptr)
            XFreeGC (display, (GC) graphics);
        // Waits until the server has let go of the segment and keeps errors about a window that is
        // already gone on this connection.
        check.firstError();
    }
    if (auto* xImage = (XImage*) image)
    {
        // Shared pixels are not heap memory and are released by shmdt below. For a plain image
        // data stays set, and XDestroyImage frees the pixels too.
        if (shared != nullptr)
            xImage->data = nullptr;
        XDestroyImage (xImage);
    }
    if (shared != nullptr)
    {
        shmdt (shared->shmaddr);
        delete shared;
    }
}

// Sends the whole image and answers true only when the server took it without an error. A wrong
// thread, a lost connection or an unfinished layer gives false before anything is sent.
bool WallpaperLayer::blit()
{
    auto* display = (::Display*) connection;
    if (display == nullptr || display != x11::openThreadDisplay() || window == 0 || image == nullptr
        || graphics == nullptr)
        return false;
    x11::ErrorCheck check (display);
    // The final False asks for no completion event, as the round trip below does that job. Once
    // blit returns, the pixels may be overwritten with the next frame.
    if (sharedMemory != nullptr)
        XShmPutImage (display, window, (GC) graphics, (XImage*) image, 0, 0, 0, 0, (unsigned int) width,
                      (unsigned int) height, False);
    else
        XPutImage (display, window, (GC) graphics, (XImage*) image, 0, 0, 0, 0, (unsigned int) width,
                   (unsigned int) height);
    // the round trip also tells when the server has read the shared pixels
    return check.firstError() == 0;
}

void WallpaperLayer::destroy (std::unique_ptr<WallpaperLayer>& layer)
{
    layer.reset();
}

// Answers null on failure, with the reason in lastWallpaperError. Whatever was already made is
// released by the layer's destructor when the unique_ptr goes out of scope.
std::unique_ptr<WallpaperLayer> liveWallpaperWindow (juce::Rectangle<int> area)
{
    setError ({});
    auto* display = x11::threadDisplay();
    if (display == nullptr || area.getWidth() <= 0 || area.getHeight() <= 0)
    {
        setError ("no wallpaper layer");
        return nullptr;
    }

    auto layer = std::make_unique<WallpaperLayer>();
    layer->connection = display;
    layer->width = area.getWidth();
    layer->height = area.getHeight();
    const int screen = DefaultScreen (display);
    auto* visual = DefaultVisual (display, screen);
    const int depth = DefaultDepth (display, screen);
    // Other visuals would need a colour conversion, which is not done here. The precise byte order
    // is tested later on the image itself.
    const bool trueColour = visual->c_class == TrueColor && (depth == 24 || depth == 32);
    // The size is tested before any memory is asked for: at the limit of 16384x16384 the pixels
    // alone take 1 GiB. Plain memory is tried only after shared memory has failed.
    if (! trueColour || layer->width > largestSide || layer->height > largestSide
        || ! (makeSharedImage (display, *layer, visual, depth) || makePlainImage (display, *layer, visual, depth)))
    {
        setError ("no bitmap");
        return nullptr;
    }

    if (const int error = makeWindow (display, *layer, area, visual, depth); error != 0)
    {
        setError ("the layer window could not be made: " + juce::String (error));
        return nullptr;
    }
    // The raw pointer stays good when the unique_ptr is moved, as the layer itself keeps its
    // address. Events that arrived during creation are still queued, so the first expose reaches
    // the handler.
    auto* made = layer.get();
    x11::setEventHandler (layer->window, [made] (const XEvent& event) { handleEvent (*made, event); });
    return layer;
}

// Empty after a successful creation, because each attempt clears the text first.
juce::String lastWallpaperError()
{
    const std::scoped_lock lock (errorLock);
    return lastError;
}

// Asks the server, since the window can be destroyed from outside while the layer still holds its
// id. False on another thread means only that it cannot be asked from there.
bool isWallpaperLayerValid (const WallpaperLayer* layer)
{
    if (layer == nullptr || layer->window == 0)
        return false;
    auto* display = (::Display*) layer->connection;
    if (display == nullptr || display != x11::openThreadDisplay())
        return false;
    x11::ErrorCheck check (display);
    XWindowAttributes attributes {};
    const bool found = XGetWindowAttributes (display, layer->window, &attributes) != 0;
    return check.firstError() == 0 && found;
}

void destroyWallpaperLayer (std::unique_ptr<WallpaperLayer>& layer)
{
    WallpaperLayer::destroy (layer);
}

// The frame must hold width * height * 4 bytes in the layer's byte order without row padding, so
// 8294400 bytes for 1920x1080. The caller keeps the buffer and may reuse it after the call.
bool presentWallpaperFrame (WallpaperLayer* layer, const std::uint8_t* pixels, int width, int height)
{
    if (layer == nullptr || pixels == nullptr || width <= 0 || height <= 0 || layer->window == 0
        || layer->pixels == nullptr)
        return false;
    // Equal sizes allow one block copy, which relies on the unpadded rows that isBgrx demanded.
    // Other sizes are scaled straight into the layer's image.
    if (width == layer->width && height == layer->height)
        std::memcpy (layer->pixels, pixels, (size_t) width * (size_t) height * 4);
    else
        scaleFrame (pixels, width, height, layer->pixels, layer->width, layer->height, layer->scaleRows);
    return layer->blit();
}

// Answers the root window's id, or 0 without a display. It may open the calling thread's
// connection.
unsigned long desktopLayerWindow()
{
    auto* display = x11::threadDisplay();
    return display != nullptr ? (unsigned long) DefaultRootWindow (display) : 0ul;
}

} // namespace tavelin::platform

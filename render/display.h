// The connection to the X display, the only place where the viewer's
// OpenGL comes from.
//
// The video driver: unless SDL_VIDEODRIVER names one, the media layer is
// asked for its X11 driver alone; its other drivers (a terminal's, a frame
// buffer's, a dummy) have no OpenGL, and those that draw characters would
// take the terminal over. Without a display the start fails with SDL's
// words at once.
//
// A display that refuses a new connection: X servers (a virtual one in
// particular) reset when their last client leaves, and refuse connections
// while they do. SDL's X11 driver opens a connection to test the display,
// closes it and opens its own at once, so a start on an otherwise idle
// display often meets the reset it caused. The start holds a connection of
// its own open while SDL starts, and tries again when the X11 driver could
// not open the display: five tries within 200 ms, then SDL's failure.
//
// A lost display: when the X server ends, or drops one of the viewer's
// connections, or refuses one of its requests, the viewer ends at once with
// one line in the log and status 255, without Xlib's message on the
// console. SIGPIPE is ignored from then on, so that a write to a closed X
// socket is an error that Xlib reports, never the viewer's death (the image
// decoder's service and children set their own).
#pragma once

#include <cstddef>

// The waits between two tries of the video subsystem's start, in
// milliseconds: five tries, 200 ms of waiting in all.
constexpr int DisplayRetryWaitsMs[] = {20, 40, 60, 80};

// The status the viewer ends with when its display is lost.
constexpr int DisplayLostStatus = 255;

// Whether a failed start of SDL's video subsystem is a display refusing a
// connection for now, and worth another try: the driver asked for is X11
// (driver is SDL_VIDEODRIVER, in any case), DISPLAY names a display, and SDL
// says that the X11 driver could not open it ("Couldn't open X11 display",
// or "No available video device" when its test connection was refused).
// driver and display may be null.
bool IsDisplayRefusal(const char *error, const char *driver, const char *display);

// Starts SDL's video subsystem on the X display, as described above, with
// the handlers of a lost display in place. Returns 0, or -1 with SDL's
// words in failure (size bytes); logs nothing.
int StartVideoOnDisplay(char *failure, size_t size);

#include "render/display.h"

#include "app/log.h"

#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>
#include <X11/Xlib.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

static const char *const DriverVariable = "SDL_VIDEODRIVER";
static const char *const LostLine = "ERROR: the connection to the X display was lost";

static bool NamesX11(const char *driver) {
    return driver && strcasecmp(driver, "x11") == 0;
}

bool IsDisplayRefusal(const char *error, const char *driver, const char *display) {
    if (!error || !NamesX11(driver) || !display || display[0] == '\0') {
        return false;
    }
    return strcmp(error, "Couldn't open X11 display") == 0 ||
           strcmp(error, "No available video device") == 0;
}

// Writes the line and ends the process: no Xlib call, no exit handler and
// nothing on the console after a display is gone.
[[noreturn]] static void EndWithLine(const char *line) {
    fprintf(DebugLog, "%s\n", line);
    fflush(DebugLog);
    _exit(DisplayLostStatus);
}

// Whether the server has closed one of SDL's connections (its window's and
// its drawing's): when a client is dropped, its requests on the other one
// fail, and it is the loss that the log tells.
static bool ServerClosedAConnection() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    Display *connections[] = {info.info.x11.display, info.info.x11.gfxdisplay};
    for (Display *connection : connections) {
        if (!connection) {
            continue;
        }
        struct pollfd ready = {ConnectionNumber(connection), POLLIN, 0};
        if (poll(&ready, 1, 0) == 1 && (ready.revents & (POLLHUP | POLLERR))) {
            return true;
        }
    }
    return false;
}

// Xlib calls this when a connection fails (the server ended or dropped the
// viewer), and would end the process with a message on the console after it.
static int OnConnectionLost(Display *) {
    EndWithLine(LostLine);
}

// Xlib calls this for a request the server refused (SDL passes on those it
// does not expect itself); Xlib would print it and end the process.
static int OnRequestRefused(Display *display, XErrorEvent *event) {
    if (ServerClosedAConnection()) {
        EndWithLine(LostLine);
    }
    char text[128];
    XGetErrorText(display, event->error_code, text, sizeof text);
    char line[256];
    snprintf(line, sizeof line, "ERROR: the X display refused a request: %s (request %d.%d)", text,
             event->request_code, event->minor_code);
    EndWithLine(line);
}

int StartVideoOnDisplay(char *failure, size_t size) {
    // A driver that the user chose is kept.
    setenv(DriverVariable, "x11", 0);
    const bool onX = NamesX11(getenv(DriverVariable));
    const char *display = getenv("DISPLAY");
    // Before SDL starts, so that SDL passes on to these what it does not
    // handle itself, and puts them back when it ends.
    signal(SIGPIPE, SIG_IGN);
    XSetIOErrorHandler(OnConnectionLost);
    XSetErrorHandler(OnRequestRefused);
    const int tries = static_cast<int>(std::size(DisplayRetryWaitsMs)) + 1;
    for (int attempt = 0;; ++attempt) {
        // While this connection is open the server has a client, so SDL's
        // test connection does not reset it when it closes.
        Display *holder = onX && display && display[0] != '\0' ? XOpenDisplay(nullptr) : nullptr;
        const int started = SDL_Init(SDL_INIT_VIDEO);
        char said[256];
        snprintf(said, sizeof said, "%s", started == 0 ? "" : SDL_GetError());
        if (holder) {
            XCloseDisplay(holder);
        }
        if (started == 0) {
            return 0;
        }
        if (attempt + 1 == tries || !IsDisplayRefusal(said, getenv(DriverVariable), display)) {
            snprintf(failure, size, "%s", said);
            return -1;
        }
        usleep(static_cast<useconds_t>(DisplayRetryWaitsMs[attempt]) * 1000);
    }
}

// The readout of a map with a place: one line of text at the top of the
// window with where the eye is on Earth, the ground's elevation under it,
// its own elevation and its heading from true north. The numbers are worked
// out apart from GL, from the place, the height map and the camera.
#pragma once

#include "terrain/place.h"
#include "terrain/vec3.h"

#include <cstddef>

struct Readout {
    int hasLatLon;         // 1: lat and lon; 0: metres from the south-west corner
    double lat, lon;       // degrees, lon within -180..180
    double east, north;    // metres east and north of the ground square's south-west corner
    int hasGround;         // 0 beyond the map's edge
    double groundMetres;   // the ground's elevation under the eye
    double eyeMetres;      // the eye's own elevation
    double headingDegrees; // of the view from true north, clockwise, 0 to 360
};

// The readout of an eye looking towards lookAt over the loaded height map,
// whose place is place (loaded).
void MakeReadout(const MapPlace *place, const Vec3f *eye, const Vec3f *lookAt, Readout *out);

// The readout as the line the window shows and the log keeps, such as
// "46.51234 N 8.12345 E  ground 1234 m  eye 2345 m  heading 123".
void FormatReadout(const Readout *readout, char *text, size_t size);

// Draws the readout line of the camera at the top left of a window h
// pixels high, over a dark backdrop so that it reads over any ground, in
// the overlay's projection. Does nothing for a map without a place. The
// text is worked out again only when the camera has moved.
void DrawReadout(int h);

// The readout line of the camera now; "" for a map without a place.
const char *CurrentReadoutText();

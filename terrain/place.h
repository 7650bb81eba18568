// A converted map's place: where its ground lies on Earth, and how its
// levels and world units become metres. Beside a map "maps/NAME.EXT" it is
// "maps/NAME.EXT.place", a text file of "key value" lines that the
// converter writes with the map:
//
//   vorn-place 1                     the format's version, always the first line
//   source NAME                      the file the map was made from
//   side N                           the map's side in samples
//   ground-metres-per-unit G         ground metres in one world unit
//   level0-metres E                  elevation of map level 0, metres
//   metres-per-level M               elevation in one level of the map, metres
//   exaggeration X                   vertical over horizontal scale used
//   crs PROJSTRING                   } only when the map is georeferenced: its
//   square XMIN YMIN XMAX YMAX       } own transverse Mercator and its square,
//   lattice 17                       } and 17 x 17 points, J (rows, north to
//   point I J LAT LON                } south) outer, I (columns) inner
//
// Point (I, J) is the ground at map sample I x (side - 1) / 16,
// J x (side - 1) / 16, in degrees, longitudes unwrapped across 180, so that
// positions between them are interpolated bilinearly without a projection
// library. Unknown keys are skipped.
//
// The file is a stranger's like every other: it is read only when it is a
// regular file of at most MaxPlaceBytes, and one that cannot be used (too
// big, not this version, a number missing, out of range or not finite, a
// lattice of the wrong size, latitudes outside -90..90, a side that is not
// the map's) leaves one "info: the place ..." line in the log, and the map
// opens as if it had none.
#pragma once

#include <cstddef>

constexpr int PlaceLatticeSide = 17;
constexpr size_t MaxPlaceBytes = 16384;

struct MapPlace {
    int loaded; // 1 when the map has a usable place
    int side;
    double groundMetresPerUnit;
    double level0Metres;
    double metresPerLevel;
    double exaggeration;
    int hasLattice;
    double lat[PlaceLatticeSide][PlaceLatticeSide]; // [J][I], degrees
    double lon[PlaceLatticeSide][PlaceLatticeSide]; // [J][I], degrees, unwrapped
};

// Written by LoadMapPlace at start-up; read by the readout.
extern MapPlace mapPlace;

// Parses a place file's n bytes. Returns 0 with out filled (loaded 1), or -1
// with the reason (for a log line) in why.
int ParsePlace(const char *text, size_t n, MapPlace *out, char *why, size_t whySize);

// Reads the place of the map at mapPath (its file name as the log names it)
// into mapPlace, for a map of mapSide samples. Returns 1 when the map has a
// usable place, 0 when it has none or it cannot be used (its line is in the
// log).
int LoadMapPlace(const char *mapPath, int mapSide);

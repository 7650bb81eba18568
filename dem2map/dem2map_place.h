// A map's place: the small text file OUTPUT.place beside the map
// (alps.png.place) that tells the viewer where the map lies on the Earth
// and how its levels become metres, so that it needs no projection library.
//
// ASCII, "\n" line ends, at most DemPlaceMaxBytes, numbers in the C locale.
// Lines, in this order:
//
//   vorn-place 1
//   source NAME                  the input's last path component, escaped
//                                as the summary escapes names
//   side N                       the map's side in samples
//   ground-metres-per-unit G     ground metres in one world unit
//   level0-metres E              elevation of level 0 (the lowest point)
//   metres-per-level M           metres of elevation in one level of the
//                                map's depth (8 or 16 bits)
//   exaggeration X               the exaggeration used, after compression
//   crs PROJSTRING               } only for a georeferenced map: the local
//   square XMIN YMIN XMAX YMAX   } transverse Mercator on the area's centre,
//   lattice 17                   } the map's ground square in it (metres),
//   point I J LAT LON            } 17 x 17 points, J outer, I inner
//
// G, E, M, X and the square are written with %.17g, LAT and LON in degrees
// with %.9f. Point (I, J) is the ground at map sample column
// I x (side - 1) / 16, row J x (side - 1) / 16 (rows north to south,
// columns west to east), by the centre convention: sample (c, r) lies at
// local x = XMIN + (c + 0.5) * s, y = YMAX - (r + 0.5) * s with
// s = (XMAX - XMIN) / N. LON is unwrapped across 180 degrees: no two
// neighbours of the lattice differ by a turn. A map whose ground size is
// known without a coordinate system (--width) has a place without the last
// four kinds of line; a map whose ground size is unknown has none.
#pragma once

#include <cstddef>
#include <string>

constexpr const char *DemPlaceSuffix = ".place";
constexpr int DemPlaceVersion = 1;
// Points along each side of the lattice, and in all.
constexpr int DemLatticeSide = 17;
constexpr int DemLatticePoints = DemLatticeSide * DemLatticeSide;
// The most bytes of a place file, and of its PROJ string.
constexpr size_t DemPlaceMaxBytes = 16384;
constexpr size_t DemPlaceMaxCrs = 1024;

// What a place file holds, before it is written.
struct DemPlace {
    int made = 0; // 0: the ground size is unknown, so there is no place
    int side = 0;
    double groundMetres = 0;           // the square's side on the ground
    double level0Metres = 0;           // elevation of level 0
    double metresPerLevel = 0;         // elevation in one level of the map's depth
    double exaggeration = 0;           // vertical over horizontal scale, as used
    int georeferenced = 0;             // 1: crs, square and the lattice follow
    std::string crs;                   // PROJ string of the local transverse Mercator
    double square[4] = {0, 0, 0, 0};   // xmin, ymin, xmax, ymax in it, metres
    double lat[DemLatticePoints] = {}; // degrees north, point (i, j) at j * 17 + i
    double lon[DemLatticePoints] = {}; // degrees east, unwrapped
};

// The map sample (column or row, fractional) of lattice index i (0..16) on
// a map of side samples: i * (side - 1) / 16.
double LatticeSample(int i, int side);

// The local ground (x, y) of lattice point (i, j) of place's square, by the
// centre convention.
void LatticeGround(const DemPlace *place, int i, int j, double *x, double *y);

// Unwraps the lattice's longitudes (j * 17 + i) in place: each point is
// moved by whole turns to lie within half a turn of its western neighbour
// (of the one north of it at the start of a row, of `centre` for the first).
void UnwrapLongitudes(double *lon, double centre);

// 0 when every number of place is finite and in range (a side of 1 to
// DemMaxSide; ground, metres a level and exaggeration above 0; latitudes
// -90 to 90; a printable one-line PROJ string of at most DemPlaceMaxCrs
// bytes for a georeferenced map), else -1 with the reason in why.
int CheckPlace(const DemPlace *place, std::string *why);

// The text of place's file for a map converted from the input at
// sourcePath. Returns 0, or -1 when it would pass DemPlaceMaxBytes.
int FormatPlace(const DemPlace *place, const char *sourcePath, std::string *text);

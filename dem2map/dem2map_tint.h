// The elevation tint of a map's drape, apart from any file: colours by
// elevation in metres (not by map level), so that a coastal plain is green
// whatever the relief around it.
//
// Where things sit: a texel and a height sample sit at the centres of their
// cells of the map's ground square. Sample (c, r) of an N x N map is the
// ground at ((c + 0.5) / N, (r + 0.5) / N) of the square from its
// north-west corner, texel (i, j) of a T x T drape at ((i + 0.5) / T,
// (j + 0.5) / T); row 0 is north in both. A texel takes its elevation,
// slope and water share bilinearly from the four samples around it
// (clamped at the square's rim).
//
// The ramp, from the bottom: water blue (flat ground at or below 0 m, and
// voids that were filled from the lowest ground), lowland green, green,
// yellow-green, tan, brown, grey rock and snow. Every stop above the sea is
// a share of the snow line, which follows the latitude (5000 m at the
// equator, about 3000 m at 46 degrees, lower towards the poles): where snow
// lies low, the tree line and the rock come down with it. Steep slopes turn
// towards rock at any height. A faint variation of brightness, smooth over
// a few map cells and the same on every run, keeps large plains from
// looking painted. Elevations that are not finite count as 0 m.
#pragma once

#include <cstddef>
#include <cstdint>

// The drape's side: the converter writes sides from DemDrapeMinSide to
// DemDrapeMaxSide, powers of two.
constexpr int DemDrapeMinSide = 1024;
constexpr int DemDrapeMaxSide = 4096;
// The snow line where the latitude is not known: that of the mid latitudes.
constexpr double DemDefaultSnowLine = 3000.0;
// Ground in one source pixel when nothing tells its size (a plain grid
// without --width): that of a one arc-second model, for the slopes.
constexpr double DemAssumedPixelMetres = 30.0;
// A sample is flat enough for water below this slope (rise over run).
constexpr double DemWaterSlope = 0.01;
// Sea level, with the slack of a resampled coast: at or below this many
// metres.
constexpr double DemWaterLevel = 0.5;

// The drape's side for so many pixels across the square (an image's own
// pixels, or the map's side): the next power of two, clamped to
// DemDrapeMinSide..DemDrapeMaxSide.
int DrapeSide(double pixelsAcross);

// The snow line in metres at latitude degrees (either sign).
double SnowLineAt(double latitude);

// The colour of ground at elev metres whose slope is `slope` (rise over
// run), under snowLine metres; water is the share (0..1) of water there.
// variation: a brightness factor near 1.
void TintColour(double elev, double slope, double water, double snowLine, double variation,
                unsigned char rgb[3]);

// One map's elevations, as the converter hands them to the tint.
struct DemTintGround {
    const float *elev = nullptr;      // side * side metres, row 0 north
    const uint8_t *lowFill = nullptr; // side * side: 1 where a void got the lowest ground; or null
    int side = 0;
    double cellMetres = 0.0; // ground across one map cell
    double snowLine = DemDefaultSnowLine;
};

// Tints a drape of drapeSide x drapeSide texels into rgb (3 bytes a texel,
// row 0 north). Where keep is not null, only texels whose keep is 0 are
// written (the ground an image did not cover). Returns 0, or -1 for a
// ground without samples.
int TintDrape(const DemTintGround *ground, int drapeSide, const uint8_t *keep, unsigned char *rgb);

// The image of a map's drape (--drape IMAGE), read with GDAL in the drape's
// confined worker: IMAGE's colours over the map's square of ground, at
// IMAGE's own resolution over it (the next power of two, 1024 to 4096
// texels across), texel (i, j) at the centre of its cell of the square,
// row 0 north, as dem2map_tint.h writes out.
//
// IMAGE is 3 or 4 bands of 8 bits (red, green, blue; a fourth that is alpha
// tells only where IMAGE has data, any other fourth band, such as an
// infrared one, is left out), or one band of 8 bits read as grey. A
// palette band, other types and other band counts are refused: expand a
// palette first (gdal_translate -expand rgb).
// - With a georeferenced map, IMAGE must have a coordinate system and a
//   geotransform, and is warped with GDAL's warper from its own system
//   onto the square (bilinear, averaged where IMAGE is finer than the
//   drape). An IMAGE without them, or one that misses the square, is
//   refused.
// - With a map without a coordinate system, IMAGE without one is stretched
//   over the source raster (or its region), cut to the map's window and
//   flipped as the map was. A georeferenced IMAGE is refused there: where
//   it lies on such a map is unknown.
// The part of IMAGE under the square is weighed before it is read, like an
// elevation model's region (at most DemMaxSamplesRead samples, whole blocks
// counted), and refused beyond.
#pragma once

#include "dem2map/dem2map_lib.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the drape worker is asked.
struct DemDrapeJob {
    const char *image = nullptr;
    int allowVrt = 0; // 1 once the check worker passed IMAGE's VRT
    DemSquare square;
    int mapSide = 0;
};

// What it makes.
struct DemDrapeImage {
    int side = 0;
    std::vector<uint8_t> rgb;   // side * side * 3, row 0 north
    std::vector<uint8_t> cover; // side * side: 1 where IMAGE has data
    std::string how;            // "warped from ..." or "stretched over the raster ..."
    std::vector<std::string> filesRead;
};

// Reads job->image with GDAL (GDALAllRegister first). Returns 0, or -1 with
// one line (no line end) in err naming IMAGE and the reason.
int MakeDrapeImage(const DemDrapeJob *job, DemDrapeImage *out, char *err, size_t errSize);

// dem2map's work on files: reading an elevation model with GDAL into a map
// of height steps, the summary of what was done, and writing the map.
#pragma once

#include "dem2map/dem2map_lib.h"
#include "dem2map/dem2map_place.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A converted map and what the summary tells about it.
struct DemResult {
    int side = 0;
    int depth = 8;                // bits a level: 8 (0..MaxHeightStep) or 16 (0..MaxLevel16)
    std::vector<uint16_t> levels; // side * side, row 0 the northern edge, west to east
    long levelsUsed = 0;          // different levels in the map

    int sourceW = 0, sourceH = 0;
    std::string dataType;
    std::string crs;                       // the coordinate system's name; empty when there is none
    double groundMetres = 0;               // the square's side on the ground; 0 when unknown
    double squareCols = 0, squareRows = 0; // the square across, in source pixels
    int hasCentre = 0;
    double centreLon = 0, centreLat = 0;
    double lowest = 0, highest = 0; // metres, over the map
    long long voids = 0;            // void source points filled
    long long farVoids = 0;         // of them, those beyond DemVoidReach of data
    DemReadWay readWay = DemReadWhole;
    std::string driver;                 // GDAL's short name of the input's format
    std::vector<std::string> filesRead; // every file GDAL read for the input
    int fit = 0;                        // 1: the relief was stretched over all levels
    int keptBits = 0;          // --scale levels: 8 or 16, the bits of the image's levels kept
    int inputs = 1;            // files laid side by side in a mosaic
    int resolutionsDiffer = 0; // 1: a mosaic's inputs had pixels of different sizes
    double finest[2] = {0, 0}; // then the mosaic's pixel, in its system's units
    std::string leftOut;       // a mosaic's "left out: ..." line, or empty
    DemHeightPlan plan = {};
    const char *resampling = "";
    DemPlace place; // made when the ground size is known; its lattice when georeferenced

    // For a drape (--tint or --drape) only:
    DemSquare square;             // where the map's square lies
    std::vector<float> elev;      // side * side metres at the map's samples, as levels
    std::vector<uint8_t> lowFill; // side * side: 1 where a void was given the lowest ground
    double cellMetres = 0;        // ground across a map cell (assumed when unknown)
};

// Reads opts->input with GDAL (band 1, elevations in metres), or the
// mosaic of opts->inputs when there are several (dem2map_mosaic.h), and
// makes its map, with levels of opts->depth bits. Needs GDALAllRegister
// first. With opts->allowVrt 0, an input that GDAL opens as a VRT is
// refused. Returns 0, or -1 with one line (no line end) in err naming the
// input (the first that fails) and the reason.
int ConvertDem(const DemOptions *opts, DemResult *result, char *err, size_t errSize);

// The few lines that tell what ConvertDem made.
void PrintDemSummary(FILE *out, const DemOptions *opts, const DemResult *result);

// Creates an empty temporary file beside output, into which the map is
// written before it takes output's name. Returns 0, or -1 with the reason
// in err when output cannot be written there.
int ReserveDemOutput(const char *output, std::string *tempPath, char *err, size_t errSize);

// A map's drape to be written with it: its temporary file (reserved with
// ReserveDemOutput for output + DemDrapeSuffix) and its texels.
struct DemDrapeOutput {
    std::string tempPath;
    int side = 0;
    const unsigned char *rgb = nullptr; // side * side * 3, row 0 north
};

// A map's place to be written with it: its temporary file (reserved with
// ReserveDemOutput for output + DemPlaceSuffix) and its text.
struct DemPlaceOutput {
    std::string tempPath;
    std::string text;
};

// Writes the map to tempPath and renames it to output: levels of 8 bits as
// an 8-bit BMP with a grey-ramp palette, of 16 bits as a single-channel
// 16-bit PNG. With a drape and or a place, their files are written to
// their temporary files too, and all take their names only when all are
// whole (the older ones put back should a later rename fail). Without a
// drape or a place, an older one of output is removed once the map is in
// place. Returns 0, or -1 with the reason in err (a full disk included);
// the temporary files are removed then and output, its drape and its
// place are left as they were.
int CommitDemOutput(const std::string &tempPath, const char *output, int side, int depth,
                    const uint16_t *levels, const DemDrapeOutput *drape,
                    const DemPlaceOutput *place, char *err, size_t errSize);

// Removes the temporary file of a conversion that failed.
void DropDemOutput(const std::string &tempPath);

// The converter's processes: the program itself never lets GDAL see the
// input. A first worker checks each input (a regular file; a VRT's sources
// against the rules; of several inputs, none a VRT); a second converts,
// confined to reading the inputs' folders, the VRT's sources and GDAL's and
// PROJ's data, and sends the map back through a pipe. For
// --drape IMAGE, the same check runs on IMAGE, then a drape worker, confined
// in the same way to IMAGE's folder, lays IMAGE on the map's square and
// sends its texels back. Each runs under limits on processor time, memory
// and wall-clock time, and the program checks the size of every reply.
#pragma once

#include "dem2map/dem2map_drape.h"
#include "dem2map/dem2map_lib.h"
#include "dem2map/dem2map_place.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the converting worker sent back.
struct DemRun {
    int side = 0;
    std::vector<uint16_t> levels; // side * side, of opts->depth bits
    std::string summary;          // the lines that tell what was made
    DemPlace place;               // checked; made 0 when the ground size is unknown

    // With --tint or --drape only:
    DemSquare square;             // where the map's square lies
    std::vector<float> elev;      // side * side metres at the map's samples
    std::vector<uint8_t> lowFill; // side * side: 1 where a void got the lowest ground
    double cellMetres = 0;        // ground across a map cell
    int groundKnown = 0;          // 0: cellMetres assumed (DemAssumedPixelMetres a source pixel)
    int hasCentre = 0;
    double centreLat = 0; // the square's centre, degrees north, when hasCentre
};

// What the check worker found in the inputs: whether the one input is a
// VRT that keeps the rules, and then its sources.
struct DemChecked {
    bool isVrt = false;
    std::vector<std::string> sources;
};

// Runs the check worker on each of opts->inputs in turn (of several, none
// may be a VRT). Returns 0, or -1 with one line (no line end) in err naming
// the first input that fails.
int CheckDemInputs(const DemOptions *opts, DemChecked *checked, char *err, size_t errSize);

// Converts the inputs that CheckDemInputs passed in the confined worker.
// Returns 0 with the map, or -1 with one line (no line end) in err: the
// worker's own reason, or how it was stopped.
int RunCheckedConversion(const DemOptions *opts, const DemChecked *checked, DemRun *run, char *err,
                         size_t errSize);

// CheckDemInputs, then RunCheckedConversion.
int RunConfinedConversion(const DemOptions *opts, DemRun *run, char *err, size_t errSize);

// Lays opts->drape over the square of a map that RunConfinedConversion
// made, in confined workers. Returns 0 with the drape's texels and where
// IMAGE had data, or -1 with one line (no line end) in err.
int RunConfinedDrape(const DemOptions *opts, const DemRun *run, DemDrapeImage *image, char *err,
                     size_t errSize);

// From now on INT, TERM and HUP stop the running worker, remove tempPath,
// drapeTempPath and placeTempPath and end the program by that signal; an
// empty path removes nothing.
void RemoveOnSignal(const std::string &tempPath, const std::string &drapeTempPath = "",
                    const std::string &placeTempPath = "");

// Several inputs, one map: in the converting worker, every input is opened
// as one given alone is (dem2map_vrt.h's checked opening), checked to lie
// side by side with the others, and the whole is laid out by GDAL's VRT
// builder in memory (no file is written anywhere). The converter then
// reads the mosaic as it reads one file.
//
// The inputs must be georeferenced, on grids that are not rotated, all in
// the coordinate system of the first (the builder does not reproject:
// tiles of one survey share one), and none a VRT. Inputs of different
// resolutions are laid at the finest; ground between inputs that do not
// touch has no data, and reads as voids (the mosaic's alpha band), filled
// as any void.
#pragma once

#include "dem2map/dem2map_lib.h"

#include <array>
#include <cstddef>
#include <gdal.h>
#include <string>
#include <vector>

// The mosaic and what the summary tells about its inputs.
struct DemMosaic {
    GDALDatasetH vrt = nullptr;                // the mosaic, in memory
    std::vector<std::string> names;            // the inputs, as given
    std::vector<std::array<double, 4>> bounds; // each input's xmin, ymin, xmax, ymax, system units
    std::vector<std::string> filesRead;        // every file GDAL read for the inputs
    int resolutionsDiffer = 0;                 // 1: the inputs' pixels were not all alike
    double finest[2] = {0, 0};                 // the mosaic's pixel across and down, system units
};

// Opens opts->inputs (two or more) and builds their mosaic. Needs
// GDALAllRegister first. Returns 0, or -1 with one line (no line end) in
// err naming the first input that fails and why.
int OpenMosaic(const DemOptions *opts, DemMosaic *mosaic, char *err, size_t errSize);

// Closes the mosaic.
void CloseMosaic(DemMosaic *mosaic);

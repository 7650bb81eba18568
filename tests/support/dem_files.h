// Helpers for the converter's tests: elevation rasters written with GDAL, a
// scratch folder that removes itself, a conversion in this process or by a
// built converter, and a map file's levels read back.
#pragma once

#include "dem2map/dem2map_convert.h"

#include <cstdint>
#include <functional>
#include <gdal.h>
#include <string>
#include <vector>

// Writes a w x h raster with driver (through a copy of a MEM dataset).
// gt null: no georeferencing. value(c, r) gives each pixel.
void WriteRaster(const std::string &path, const char *driver, int w, int h, GDALDataType type,
                 const double *gt, const char *crs, const std::function<double(int, int)> &value,
                 const double *noData = nullptr);

// Writes a w x h raster of `bands` bands the same way; value(c, r, b) gives
// band b (0 first) of each pixel. Three or four bands are red, green, blue
// (and alpha).
void WriteBands(const std::string &path, const char *driver, int w, int h, int bands,
                GDALDataType type, const double *gt, const char *crs,
                const std::function<double(int, int, int)> &value);

// A fresh scratch folder, removed with all in it at the end of its scope.
struct Scratch {
    std::string dir;
    Scratch();
    ~Scratch();
    std::string operator/(const char *name) const;
};

// Runs the converter at bin with args (a shell word list); returns its exit
// status (-1 when a signal ended it), with its output in s/out.txt and
// s/err.txt.
int RunDemTool(const char *bin, const Scratch &s, const std::string &args);

// Converts in this process: args are the converter's arguments after its
// name. Returns ConvertDem's status (a parse or conversion failure is a
// test failure), with the summary in *summary when given.
int ConvertInProcess(std::vector<const char *> args, DemResult *result,
                     std::string *summary = nullptr);

// A map file's levels, row 0 first, read back with GDAL; its side in
// *side. Empty (a test failure) when it cannot be read.
std::vector<uint16_t> ReadMapLevels(const std::string &path, int *side);

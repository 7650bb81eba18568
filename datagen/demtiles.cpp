// demtiles: writes synthetic one-degree elevation tiles of the fractal
// relief of demtiles_lib.h, for the converter's tests and benchmarks.
//
//   demtiles DIR WEST SOUTH COLUMNS ROWS [--side N] [--seed S]
//
// COLUMNS x ROWS tiles from the whole degrees WEST, SOUTH (the south-west
// corner of the south-western tile), each DIR/N46E008.tif: a GeoTIFF of
// N x N Int16 metres (default 3601: 1 arc-second), EPSG:4326, laid out as
// survey tiles are: pixel centres from the tile's west edge to its east
// edge, 1 / (N - 1) degree apart, so that neighbours share their edge
// rows and columns. Prints one line a tile; on failure one line on standard
// error and status 1.
#include "datagen/cli.h"
#include "datagen/demtiles_lib.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *Usage = "usage: demtiles DIR WEST SOUTH COLUMNS ROWS [--side N] [--seed S]";

// Parses a whole number of degrees, -180 to 180.
int ParseDegrees(const char *text, int *value) {
    char *end = nullptr;
    const long v = strtol(text, &end, 10);
    if (!text[0] || *end || v < -180 || v > 180) {
        return -1;
    }
    *value = static_cast<int>(v);
    return 0;
}

// Writes one tile. Returns 0, or -1 with GDAL's reason printed.
int WriteTile(const std::string &path, int lon, int lat, int side, uint32_t seed) {
    const double pixel = 1.0 / (side - 1);
    double gt[6] = {lon - pixel / 2, pixel, 0.0, lat + 1 + pixel / 2, 0.0, -pixel};
    char **create = CSLSetNameValue(nullptr, "TILED", "YES");
    create = CSLSetNameValue(create, "COMPRESS", "DEFLATE");
    create = CSLSetNameValue(create, "PREDICTOR", "2");
    GDALDatasetH tile =
        GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), side, side, 1, GDT_Int16, create);
    CSLDestroy(create);
    if (!tile) {
        fprintf(stderr, "demtiles: %s: %s\n", path.c_str(), CPLGetLastErrorMsg());
        return -1;
    }
    GDALSetGeoTransform(tile, gt);
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(wgs84, 4326);
    GDALSetSpatialRef(tile, wgs84);
    OSRDestroySpatialReference(wgs84);
    std::vector<int16_t> row(static_cast<size_t>(side));
    int rc = 0;
    for (int r = 0; r < side && rc == 0; ++r) {
        const double y = lat + 1.0 - r * pixel;
        for (int c = 0; c < side; ++c) {
            row[c] = static_cast<int16_t>(std::lround(FractalRelief(lon + c * pixel, y, seed)));
        }
        rc = GDALRasterIO(GDALGetRasterBand(tile, 1), GF_Write, 0, r, side, 1, row.data(), side, 1,
                          GDT_Int16, 0, 0) == CE_None
                 ? 0
                 : -1;
    }
    GDALClose(tile);
    if (rc != 0) {
        fprintf(stderr, "demtiles: %s: %s\n", path.c_str(), CPLGetLastErrorMsg());
    }
    return rc;
}

} // namespace

int main(int argc, char **argv) {
    int west = 0, south = 0;
    unsigned long long columns = 0, rows = 0, side = 3601, seed = 1;
    int count = 0;
    const char *positional[5] = {};
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--side") == 0 && i + 1 < argc) {
            if (ParseWholeNumber(argv[++i], 20000, &side) != 0 || side < 2) {
                fprintf(stderr, "demtiles: --side must be a whole number from 2 to 20000\n");
                return 1;
            }
        } else if (strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            if (ParseWholeNumber(argv[++i], 0xffffffffULL, &seed) != 0) {
                fprintf(stderr, "demtiles: --seed must be a whole number\n");
                return 1;
            }
        } else if (count < 5) {
            positional[count++] = argv[i];
        } else {
            count = 6;
        }
    }
    if (count != 5 || ParseDegrees(positional[1], &west) != 0 ||
        ParseDegrees(positional[2], &south) != 0 ||
        ParseWholeNumber(positional[3], 360, &columns) != 0 ||
        ParseWholeNumber(positional[4], 180, &rows) != 0 || columns < 1 || rows < 1) {
        fprintf(stderr, "%s\n", Usage);
        return 1;
    }
    GDALAllRegister();
    for (int j = 0; j < static_cast<int>(rows); ++j) {
        for (int i = 0; i < static_cast<int>(columns); ++i) {
            const int lon = west + i, lat = south + j;
            const std::string path =
                std::string(positional[0]) + "/" + OneDegreeTileName(lon, lat) + ".tif";
            if (WriteTile(path, lon, lat, static_cast<int>(side), static_cast<uint32_t>(seed)) !=
                0) {
                return 1;
            }
            printf("%s\n", path.c_str());
        }
    }
    return 0;
}

/*
 * Opens every input of a mosaic in turn, checks that each can be laid beside the others, then has
 * GDAL's VRT builder lay them all into one in-memory dataset. Each input is opened, tested and
 * closed by CheckTile, which appends its bounds and the files GDAL read to the mosaic. The first
 * input's coordinate system is cloned and becomes the reference for the rest; OpenMosaic frees it
 * on every path once it exists. The finest and coarsest pixel sizes seen decide whether the
 * inputs' resolutions differ. CloseMosaic releases the VRT and empties the record.
 */
#include "dem2map/dem2map_mosaic.h"
#include "dem2map/dem2map_vrt.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>

namespace {

// The coordinate system's name and code, for messages.
std::string CrsLabel(OGRSpatialReferenceH crs) {
    // A missing name reads "unnamed", and the authority and code are added only when both are
    // known.
    const char *name = OSRGetName(crs);
    std::string label = name ? name : "unnamed";
    const char *code = OSRGetAuthorityCode(crs, nullptr);
    const char *authority = OSRGetAuthorityName(crs, nullptr);
    if (code && authority) {
        label += std::string(" (") + authority + ":" + code + ")";
    }
    return label;
}

// 1 when a and b are the same pixel size within rounding.
bool SameSize(double a, double b) {
    // The tolerance is relative to the larger size: 30 and 30.00000001 differ by 1e-8, within
    // 3e-8, so they count as the same.
    return std::fabs(a - b) <= 1e-9 * std::fmax(std::fabs(a), std::fabs(b));
}

// Opens one input and checks it as a tile of the mosaic whose first input
// is in *first (null for the first itself: then set). Returns 0 with its
// bounds and pixel size, or -1 with err set.
int CheckTile(const char *file, OGRSpatialReferenceH *first, DemMosaic *mosaic, double pixel[2],
              char *err, size_t errSize) {
    std::string driver;
    GDALDatasetH tile = OpenCheckedRaster(file, 0, &driver, err, errSize);
    if (!tile) {
        return -1;
    }
    int rc = 0;
    double gt[6];
    OGRSpatialReferenceH crs = GDALGetSpatialRef(tile);
    // A raster with no bands is given GDT_Unknown, so it is refused as holding no elevations.
    const GDALDataType type = GDALGetRasterCount(tile) > 0
                                  ? GDALGetRasterDataType(GDALGetRasterBand(tile, 1))
                                  : GDT_Unknown;
    if (type == GDT_Unknown || GDALDataTypeIsComplex(type)) {
        DemFail(err, errSize, file, "it holds no elevations (band 1 of %s values)",
                GDALGetDataTypeName(type) ? GDALGetDataTypeName(type) : "unknown");
        rc = -1;
    } else if (GDALGetGeoTransform(tile, gt) != CE_None || !crs) {
        DemFail(err, errSize, file,
                "it is not georeferenced: every file of a mosaic must say where it lies (a "
                "geotransform and a coordinate system)");
        rc = -1;
    } else if (gt[2] != 0.0 || gt[4] != 0.0 || gt[1] == 0.0 || gt[5] == 0.0) {
        DemFail(err, errSize, file, "its grid is rotated: a mosaic lays only north-up grids");
        rc = -1;
    } else if (*first && !OSRIsSame(*first, crs)) {
        DemFail(err, errSize, file,
                "its coordinate system %s is not that of %s, %s: the files of a mosaic must "
                "share one (the converter does not reproject them)",
                CrsLabel(crs).c_str(), mosaic->names[0].c_str(), CrsLabel(*first).c_str());
        rc = -1;
    }
    if (rc == 0) {
        // The system is cloned because crs belongs to the tile, which is closed below; OpenMosaic
        // frees the clone.
        if (!*first) {
            *first = OSRClone(crs);
        }
        const double w = GDALGetRasterXSize(tile), h = GDALGetRasterYSize(tile);
        // The corners are put in order because gt[5] is usually negative: gt {500000, 30, 0,
        // 4600000, 0, -30} on 1000 x 1000 gives x 500000..530000 and y 4570000..4600000.
        const double x0 = gt[0], x1 = gt[0] + w * gt[1], y0 = gt[3], y1 = gt[3] + h * gt[5];
        mosaic->bounds.push_back(
            {std::fmin(x0, x1), std::fmin(y0, y1), std::fmax(x0, x1), std::fmax(y0, y1)});
        pixel[0] = std::fabs(gt[1]);
        pixel[1] = std::fabs(gt[5]);
        char **listed = GDALGetFileList(tile);
        // A file that several tiles share is listed once.
        for (char **f = listed; f && *f; ++f) {
            if (std::find(mosaic->filesRead.begin(), mosaic->filesRead.end(), *f) ==
                mosaic->filesRead.end()) {
                mosaic->filesRead.emplace_back(*f);
            }
        }
        CSLDestroy(listed);
    }
    // The tile is closed whether it passed or failed.
    GDALClose(tile);
    return rc;
}

} // namespace

int OpenMosaic(const DemOptions *opts, DemMosaic *mosaic, char *err, size_t errSize) {
    *mosaic = DemMosaic();
    OGRSpatialReferenceH first = nullptr;
    // Starting at HUGE_VAL and 0 lets the first input set both extremes.
    double finest[2] = {HUGE_VAL, HUGE_VAL}, coarsest[2] = {0.0, 0.0};
    for (const char *file : opts->inputs) {
        mosaic->names.emplace_back(file);
        double pixel[2];
        if (CheckTile(file, &first, mosaic, pixel, err, errSize) != 0) {
            // first is still null when the very first input fails.
            if (first) {
                OSRDestroySpatialReference(first);
            }
            return -1;
        }
        for (int i = 0; i < 2; ++i) {
            finest[i] = std::fmin(finest[i], pixel[i]);
            coarsest[i] = std::fmax(coarsest[i], pixel[i]);
        }
    }
    OSRDestroySpatialReference(first);
    // Inputs of 10 m and 30 m give finest 10 and coarsest 30, so the resolutions differ.
    mosaic->resolutionsDiffer =
        !SameSize(finest[0], coarsest[0]) || !SameSize(finest[1], coarsest[1]);
    mosaic->finest[0] = finest[0];
    mosaic->finest[1] = finest[1];

    // The builder opens the inputs again by name, through the same drivers
    // and within the same confinement. An empty destination keeps the
    // mosaic in memory; coarser inputs are laid at the finest pixel, and
    // ground that no input covers is alpha 0: a void.
    const char *args[] = {"-resolution", "highest", "-r", "bilinear", "-addalpha", nullptr};
    GDALBuildVRTOptions *options = GDALBuildVRTOptionsNew(const_cast<char **>(args), nullptr);
    std::vector<const char *> names(opts->inputs.begin(), opts->inputs.end());
    names.push_back(nullptr);
    int usageError = 0;
    // GDAL's last error is cleared first, so a message left over from the tile checks is not what
    // remains after the build.
    CPLErrorReset();
    // If the options could not be made, the build is skipped and the failure branch below reports
    // it.
    mosaic->vrt = options ? GDALBuildVRT("", static_cast<int>(opts->inputs.size()), nullptr,
                                         names.data(), options, &usageError)
                          : nullptr;
    GDALBuildVRTOptionsFree(options);
    if (!mosaic->vrt) {
        const std::string name = DemSourceName(opts);
        DemFail(err, errSize, name.c_str(), "building the mosaic failed (%s)",
                GdalReason("GDAL's VRT builder failed"));
        return -1;
    }
    return 0;
}

// The dataset is closed only when it is set; the reset leaves vrt null, so a second call does
// nothing.
void CloseMosaic(DemMosaic *mosaic) {
    if (mosaic->vrt) {
        GDALClose(mosaic->vrt);
    }
    *mosaic = DemMosaic();
}

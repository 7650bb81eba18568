/*
 * Builds the converter tests' inputs and reads their outputs. Rasters are filled in a MEM dataset
 * and then copied out with the named GDAL driver. The converter runs either as a shell command
 * with its streams captured in the scratch folder, or in this process through ParseDemArgs,
 * ConvertDem and PrintDemSummary. A map's levels are read back with GDAL as 16-bit values. Scratch
 * owns a fresh folder and removes it recursively when it goes out of scope.
 */
#include "tests/support/dem_files.h"
#include "tests/support/test_files.h"

#include <cpl_error.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>
#include <sys/wait.h>
#include <vector>

// A raster in memory of w x h samples in `bands` bands, with the
// geotransform and the coordinate system when they are given; null when
// GDAL cannot make it.
static GDALDatasetH MemoryRaster(int w, int h, int bands, GDALDataType type, const double *gt,
                                 const char *crs) {
    // Drivers must be registered before GDALGetDriverByName can find "MEM".
    GDALAllRegister();
    GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", w, h, bands, type, nullptr);
    if (mem && gt) {
        // The GDAL C API takes a non-const pointer here.
        GDALSetGeoTransform(mem, const_cast<double *>(gt));
    }
    if (mem && crs) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRSetFromUserInput(srs, crs);
        GDALSetSpatialRef(mem, srs);
        OSRDestroySpatialReference(srs);
    }
    return mem;
}

// Copies the raster in memory into path with the driver, and closes it.
static void SaveRaster(GDALDatasetH mem, const char *driver, const std::string &path) {
    GDALDatasetH out = GDALCreateCopy(GDALGetDriverByName(driver), path.c_str(), mem, FALSE,
                                      nullptr, nullptr, nullptr);
    // The message is taken before GDALClose, so a later error cannot replace it.
    const std::string why = CPLGetLastErrorMsg();
    // The MEM dataset is closed before the assertion, so it is freed even when the copy failed and
    // the helper returns early.
    GDALClose(mem);
    ASSERT_NE(out, nullptr) << why;
    GDALClose(out);
}

void WriteRaster(const std::string &path, const char *driver, int w, int h, GDALDataType type,
                 const double *gt, const char *crs, const std::function<double(int, int)> &value,
                 const double *noData) {
    GDALDatasetH mem = MemoryRaster(w, h, 1, type, gt, crs);
    ASSERT_NE(mem, nullptr);
    // Pixels are held row-major as doubles; GDALRasterIO converts them from GDT_Float64 to the
    // band's type.
    std::vector<double> px(static_cast<size_t>(w) * h);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            px[static_cast<size_t>(r) * w + c] = value(c, r);
        }
    }
    GDALRasterBandH band = GDALGetRasterBand(mem, 1);
    if (noData) {
        // No-data is set on the MEM band before the copy so that the written file can carry it.
        GDALSetRasterNoDataValue(band, *noData);
    }
    ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, w, h, px.data(), w, h, GDT_Float64, 0, 0),
              CE_None);
    SaveRaster(mem, driver, path);
}

void WriteBands(const std::string &path, const char *driver, int w, int h, int bands,
                GDALDataType type, const double *gt, const char *crs,
                const std::function<double(int, int, int)> &value) {
    GDALDatasetH mem = MemoryRaster(w, h, bands, type, gt, crs);
    ASSERT_NE(mem, nullptr);
    // Three bands are red, green and blue, a fourth alpha.
    const GDALColorInterp colours[4] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    // Colour interpretation is set only for 3 or 4 bands; other band counts keep GDAL's default.
    for (int b = 0; (bands == 3 || bands == 4) && b < bands; ++b) {
        GDALSetRasterColorInterpretation(GDALGetRasterBand(mem, b + 1), colours[b]);
    }
    std::vector<double> px(static_cast<size_t>(w) * h);
    // One buffer is reused for every band.
    for (int b = 0; b < bands; ++b) {
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                px[static_cast<size_t>(r) * w + c] = value(c, r, b);
            }
        }
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(mem, b + 1), GF_Write, 0, 0, w, h, px.data(), w, h,
                               GDT_Float64, 0, 0),
                  CE_None);
    }
    SaveRaster(mem, driver, path);
}

Scratch::Scratch() : dir(MakeScratchDir()) {}

Scratch::~Scratch() {
    std::filesystem::remove_all(dir);
}

std::string Scratch::operator/(const char *name) const {
    return dir + "/" + name;
}

int RunDemTool(const char *bin, const Scratch &s, const std::string &args) {
    // The binary's path is single-quoted so it survives spaces, while args are passed on as raw
    // shell words.
    const std::string cmd =
        std::string("'") + bin + "' " + args + " >" + s / "out.txt" + " 2>" + s / "err.txt";
    const int rc = system(cmd.c_str());
    // A status that did not come from a normal exit (a signal) is reported as -1.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

int ConvertInProcess(std::vector<const char *> args, DemResult *result, std::string *summary) {
    // ParseDemArgs expects argv[0] to be the program's name.
    args.insert(args.begin(), "dem2map");
    DemOptions opts;
    char err[1024];
    if (ParseDemArgs(static_cast<int>(args.size()), const_cast<char **>(args.data()), &opts, err,
                     sizeof err) != 0) {
        ADD_FAILURE() << err;
        return -1;
    }
    GDALAllRegister();
    const int rc = ConvertDem(&opts, result, err, sizeof err);
    // EXPECT rather than ASSERT, so a failed conversion still prints its summary and returns its
    // status.
    EXPECT_EQ(rc, 0) << err;
    if (summary) {
        char *text = nullptr;
        size_t size = 0;
        // open_memstream collects the printed summary in a malloc'd buffer, whose text and size
        // are valid only after fclose.
        FILE *out = open_memstream(&text, &size);
        PrintDemSummary(out, &opts, result);
        fclose(out);
        summary->assign(text, size);
        free(text);
    }
    return rc;
}

std::vector<uint16_t> ReadMapLevels(const std::string &path, int *side) {
    GDALDatasetH d = GDALOpen(path.c_str(), GA_ReadOnly);
    EXPECT_NE(d, nullptr) << path;
    std::vector<uint16_t> levels;
    *side = 0;
    if (!d) {
        return levels;
    }
    *side = GDALGetRasterXSize(d);
    // Maps are square, so the width alone sizes the levels.
    EXPECT_EQ(GDALGetRasterYSize(d), *side) << path;
    levels.resize(static_cast<size_t>(*side) * *side);
    // Levels are read as UInt16 whatever the band's stored type.
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(d, 1), GF_Read, 0, 0, *side, *side, levels.data(),
                           *side, *side, GDT_UInt16, 0, 0),
              CE_None);
    GDALClose(d);
    return levels;
}

// Several inputs, one map: tiles laid side by side as survey tiles are
// (neighbours share their edge rows), tiles with a gap, and every refusal
// of a mosaic: another coordinate system, a hostile or non-elevation file,
// an OUTPUT that is an input.
#include "dem2map/dem2map_convert.h"
#include "dem2map/dem2map_lib.h"
#include "tests/support/dem_files.h"
#include "tests/support/test_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gdal.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Samples along each side of a small tile: one degree in 60 steps.
constexpr int TileSide = 61;

// The ground of every tile: one smooth function of longitude and latitude,
// rising east and north, so that a doubled row or a step shows.
double Ground(double lon, double lat) {
    return 1000.0 + 900.0 * (lon - 8.0) + 600.0 * (lat - 46.0) +
           80.0 * std::sin(2.0 * lon) * std::cos(3.0 * lat);
}

// The one-degree tile whose south-west corner is (lon, lat), laid out as
// survey tiles are: samples from edge to edge, the edge rows shared.
void WriteDegreeTile(const std::string &path, int lon, int lat, const char *crs = "EPSG:4326") {
    const double step = 1.0 / (TileSide - 1);
    const double gt[6] = {lon - step / 2, step, 0, lat + 1 + step / 2, 0, -step};
    WriteRaster(path, "GTiff", TileSide, TileSide, GDT_Float32, gt, crs,
                [&](int c, int r) { return Ground(lon + c * step, lat + 1 - r * step); });
}

// Converts the inputs in this process into a map with a drape (for its
// elevations); the summary in *summary.
int ConvertMosaic(const std::vector<std::string> &inputs, DemResult *result, std::string *summary) {
    std::vector<const char *> args;
    args.reserve(inputs.size() + 2);
    for (const std::string &in : inputs) {
        args.push_back(in.c_str());
    }
    args.push_back("unused.png");
    args.push_back("--tint");
    return ConvertInProcess(args, result, summary);
}

// The steps between neighbours along a line of the map change smoothly,
// as on ground without a seam: a doubled row makes one step about 0, a
// step in the ground one step far larger, either a jump of about a whole
// step from its neighbour.
void ExpectEvenSteps(const std::vector<double> &line, const char *what) {
    std::vector<double> steps;
    for (size_t i = 1; i < line.size(); ++i) {
        steps.push_back(line[i] - line[i - 1]);
    }
    std::vector<double> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    ASSERT_GT(std::fabs(median), 5.0) << what;
    for (size_t i = 1; i < steps.size(); ++i) {
        EXPECT_NEAR(steps[i], steps[i - 1], 0.2 * std::fabs(median)) << what << " at " << i;
    }
}

int Files(const std::string &dir) {
    int n = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        n += entry.is_regular_file();
    }
    return n;
}

TEST(Dem2mapMosaic, TilesThatShareTheirEdgesAreOneSeamlessMap) {
    Scratch s;
    std::vector<std::string> tiles;
    for (int lat : {46, 47}) {
        for (int lon : {8, 9}) {
            char name[32];
            snprintf(name, sizeof name, "N%02dE%03d.tif", lat, lon);
            tiles.push_back(s / name);
            WriteDegreeTile(tiles.back(), lon, lat);
        }
    }
    DemResult r;
    std::string summary;
    ASSERT_EQ(ConvertMosaic(tiles, &r, &summary), 0);
    // The shared edges are one row and one column: 2 x 61 - 1 samples.
    EXPECT_EQ(r.sourceW, 2 * TileSide - 1);
    EXPECT_EQ(r.sourceH, 2 * TileSide - 1);
    for (const std::string &t : tiles) {
        EXPECT_NE(summary.find("\nread: " + t + "\n"), std::string::npos) << summary;
    }
    EXPECT_NE(summary.find("source: the mosaic of 4 files"), std::string::npos) << summary;
    // At 46 to 48 N two degrees of longitude are narrower than two of
    // latitude: strips north and south are left out, and the summary says so.
    EXPECT_NE(summary.find("\nleft out: "), std::string::npos) << summary;
    EXPECT_NE(summary.find(" km on the north, "), std::string::npos) << summary;
    EXPECT_EQ(summary.find("resolutions:"), std::string::npos) << summary;
    EXPECT_EQ(r.voids, 0);
    // Across the middle row and down the middle column (both cross a seam
    // at the map's centre), the ground rises evenly: no step, no double.
    ASSERT_EQ(r.elev.size(), static_cast<size_t>(r.side) * r.side);
    std::vector<double> across, down;
    for (int i = 2; i < r.side - 2; ++i) {
        across.push_back(r.elev[static_cast<size_t>(r.side / 2) * r.side + i]);
        down.push_back(r.elev[static_cast<size_t>(i) * r.side + r.side / 2]);
    }
    EXPECT_GT(across.back(), across.front() + 1000); // east to the right
    EXPECT_GT(down.front(), down.back() + 500);      // north up
    ExpectEvenSteps(across, "west to east");
    ExpectEvenSteps(down, "north to south");
    EXPECT_NEAR(r.elev[static_cast<size_t>(r.side / 2) * r.side + r.side / 2], Ground(9, 47), 15);
}

TEST(Dem2mapMosaic, GroundBetweenTilesIsFilledAsVoids) {
    Scratch s;
    // Two tiles a degree apart, and a coarser one north of them: the gap
    // reads as voids (filled from both sides), never as ground at 0 m.
    WriteDegreeTile(s / "west.tif", 8, 46);
    WriteDegreeTile(s / "east.tif", 10, 46);
    DemResult r;
    std::string summary;
    ASSERT_EQ(ConvertMosaic({s / "west.tif", s / "east.tif"}, &r, &summary), 0);
    EXPECT_GT(r.voids, 30 * TileSide) << summary;
    EXPECT_GT(r.lowest, 900.0) << summary;
    const double centre = r.elev[static_cast<size_t>(r.side / 2) * r.side + r.side / 2];
    EXPECT_GT(centre, Ground(9, 46.5) - 400) << summary;
    EXPECT_LT(centre, Ground(10, 46.5) + 400) << summary;

    const double step = 1.0 / 30;
    const double gt[6] = {8 - step / 2, step, 0, 48 + step / 2, 0, -step};
    WriteRaster(s / "coarse.tif", "GTiff", 31, 31, GDT_Float32, gt, "EPSG:4326",
                [&](int c, int row) { return Ground(8 + c * step, 48 - row * step); });
    WriteDegreeTile(s / "below.tif", 8, 46);
    ASSERT_EQ(ConvertMosaic({s / "coarse.tif", s / "below.tif"}, &r, &summary), 0);
    EXPECT_NE(summary.find("resolutions: the files' pixels differ; all brought to the finest"),
              std::string::npos)
        << summary;
}

int RunConverter(const Scratch &s, const std::string &args) {
    return RunDemTool(VORN_DEM2MAP_BIN, s, args);
}

// A refusal: status 1, one line naming what, nothing written beside the
// inputs (no map, no temporary file).
void ExpectRefused(const Scratch &s, const std::string &args, const std::string &named,
                   const std::string &why, int files) {
    EXPECT_EQ(RunConverter(s, args), 1) << args;
    const std::string err = ReadFile(s / "err.txt");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("dem2map: " + named + ": "), std::string::npos) << err;
    EXPECT_NE(err.find(why), std::string::npos) << err;
    EXPECT_EQ(ReadFile(s / "out.txt"), "");
    EXPECT_EQ(Files(s.dir), files) << args; // out.txt and err.txt besides the inputs
}

TEST(Dem2mapMosaic, EveryRefusalNamesItsFileAndWritesNothing) {
    Scratch s;
    WriteDegreeTile(s / "a.tif", 8, 46);
    WriteDegreeTile(s / "b.tif", 9, 46);
    const double gt[6] = {500000, 1000, 0, 5200000, 0, -1000};
    WriteRaster(s / "utm.tif", "GTiff", 40, 40, GDT_Float32, gt, "EPSG:32632",
                [](int c, int r) { return 500.0 + c + r; });
    FILE *f = fopen((s / "notes.txt").c_str(), "w");
    fputs("not elevations\n", f);
    fclose(f);
    f = fopen((s / "m.vrt").c_str(), "w");
    fprintf(f, "<VRTDataset rasterXSize=\"61\" rasterYSize=\"61\"><VRTRasterBand "
               "dataType=\"Float32\" band=\"1\"><SimpleSource><SourceFilename "
               "relativeToVRT=\"1\">a.tif</SourceFilename><SourceBand>1</SourceBand>"
               "</SimpleSource></VRTRasterBand></VRTDataset>\n");
    fclose(f);
    ASSERT_EQ(mkfifo((s / "pipe.tif").c_str(), 0600), 0);
    std::filesystem::create_symlink(s / "b.tif", s / "link.png");
    const std::string before = ReadFile(s / "b.tif");
    const int files = Files(s.dir) + 2; // and out.txt, err.txt
    const std::string a = s / "a.tif", b = s / "b.tif", out = " " + s / "m.png";
    ExpectRefused(s, a + " " + s / "utm.tif" + out, s / "utm.tif", "is not that of " + a, files);
    ExpectRefused(s, a + " " + s / "m.vrt" + out, s / "m.vrt", "a VRT cannot be part of a mosaic",
                  files);
    ExpectRefused(s, s / "pipe.tif " + a + out, s / "pipe.tif", "not a regular file", files);
    ExpectRefused(s, a + " " + s / "notes.txt" + out, s / "notes.txt", "GDAL cannot open it",
                  files);
    ExpectRefused(s, a + " " + b + " " + s / "m.tif", s / "m.tif", "ending in .png or .bmp", files);
    ExpectRefused(s, a + " " + b + " " + a + out, a, "given twice", files);
    // An OUTPUT that is an input, by its name or through a link: the input
    // stays as it was. "a.tif b.tif" is taken for two inputs gone wrong.
    ExpectRefused(s, a + " " + b + " " + s / "link.png", s / "link.png", "one of the inputs",
                  files);
    ExpectRefused(s, s / "link.png " + s / "link.png", s / "link.png", "one of the inputs", files);
    ExpectRefused(s, a + " " + b, b, "it exists and is not a map", files);
    EXPECT_EQ(ReadFile(s / "b.tif"), before);
    // The same two tiles make a map; a map of any name is written over.
    ASSERT_EQ(RunConverter(s, a + " " + b + out), 0) << ReadFile(s / "err.txt");
    EXPECT_NE(ReadFile(s / "out.txt").find("read: " + b + "\n"), std::string::npos);
    ASSERT_EQ(RunConverter(s, a + " " + s / "plain --side 16"), 0) << ReadFile(s / "err.txt");
    EXPECT_EQ(RunConverter(s, a + " " + s / "plain --side 16"), 0) << ReadFile(s / "err.txt");
}

TEST(Dem2mapMosaic, LeftOutLines) {
    const double none[4] = {0, 0, 0, 0};
    EXPECT_EQ(LeftOutLine(none, 100000, {}), "");
    const double strip[4] = {50000, 50000, 900, 0}; // 0.9 % on the north: not told
    EXPECT_EQ(LeftOutLine(strip, 100000, {"N46E010.hgt"}),
              "left out: 50.0 km on the west, 50.0 km on the east; wholly outside the square: "
              "N46E010.hgt (the map is the largest square centred on the mosaic, 100.0 km)");
}

} // namespace

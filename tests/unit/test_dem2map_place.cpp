// The converter's place files: their text, their lattice against GDAL's own
// transformation of the same ground, their scales against the model's
// elevations, and that a place changes with its map or not at all.
#include "app/world.h"
#include "dem2map/dem2map_place.h"
#include "tests/support/dem_files.h"
#include "tests/support/test_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gdal.h>
#include <gtest/gtest.h>
#include <map>
#include <ogr_srs_api.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A place file as the test reads it: the keys in their order, the numbers.
struct Place {
    std::vector<std::string> keys;
    std::map<std::string, std::string> value;
    int side = 0;
    double g = 0, level0 = 0, perLevel = 0, exaggeration = 0;
    std::string crs;
    double square[4] = {0, 0, 0, 0};
    std::vector<double> lat, lon; // j * 17 + i
};

Place ParsePlace(const std::string &text) {
    Place p;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (key != "point") {
            p.keys.push_back(key);
            p.value[key] = rest;
            continue;
        }
        int i = -1, j = -1;
        double la = 0, lo = 0;
        EXPECT_EQ(sscanf(rest.c_str(), "%d %d %lf %lf", &i, &j, &la, &lo), 4) << line;
        EXPECT_EQ(j * 17 + i, static_cast<int>(p.lat.size())) << line;
        p.lat.push_back(la);
        p.lon.push_back(lo);
    }
    p.side = atoi(p.value["side"].c_str());
    p.g = strtod(p.value["ground-metres-per-unit"].c_str(), nullptr);
    p.level0 = strtod(p.value["level0-metres"].c_str(), nullptr);
    p.perLevel = strtod(p.value["metres-per-level"].c_str(), nullptr);
    p.exaggeration = strtod(p.value["exaggeration"].c_str(), nullptr);
    p.crs = p.value["crs"];
    sscanf(p.value["square"].c_str(), "%lf %lf %lf %lf", &p.square[0], &p.square[1], &p.square[2],
           &p.square[3]);
    return p;
}

// The local ground of map sample (c, r), fractional, by the centre
// convention.
void SampleGround(const Place &p, double c, double r, double *x, double *y) {
    const double cell = (p.square[2] - p.square[0]) / p.side;
    *x = p.square[0] + (c + 0.5) * cell;
    *y = p.square[3] - (r + 0.5) * cell;
}

// Latitude and longitude of map sample (c, r), bilinear in the lattice.
void Interpolate(const Place &p, double c, double r, double *lat, double *lon) {
    const double u = p.side > 1 ? c * 16.0 / (p.side - 1) : 0.0;
    const double v = p.side > 1 ? r * 16.0 / (p.side - 1) : 0.0;
    const int i = std::min(15, static_cast<int>(u)), j = std::min(15, static_cast<int>(v));
    const double fu = u - i, fv = v - j;
    auto mix = [&](const std::vector<double> &a) {
        const int k = j * 17 + i;
        return (a[k] * (1 - fu) + a[k + 1] * fu) * (1 - fv) +
               (a[k + 17] * (1 - fu) + a[k + 18] * fu) * fv;
    };
    *lat = mix(p.lat);
    *lon = mix(p.lon);
}

// The place's local system and the geographic system of its datum, built
// from the crs line alone, with both ways between them.
struct Systems {
    OGRSpatialReferenceH local = nullptr, geo = nullptr;
    OGRCoordinateTransformationH toGeo = nullptr, toLocal = nullptr;
    explicit Systems(const std::string &proj) {
        local = OSRNewSpatialReference(nullptr);
        EXPECT_EQ(OSRImportFromProj4(local, proj.c_str()), OGRERR_NONE) << proj;
        OSRSetAxisMappingStrategy(local, OAMS_TRADITIONAL_GIS_ORDER);
        geo = OSRCloneGeogCS(local);
        OSRSetAxisMappingStrategy(geo, OAMS_TRADITIONAL_GIS_ORDER);
        toGeo = OCTNewCoordinateTransformation(local, geo);
        toLocal = OCTNewCoordinateTransformation(geo, local);
        EXPECT_NE(toGeo, nullptr);
        EXPECT_NE(toLocal, nullptr);
    }
    ~Systems() {
        OCTDestroyCoordinateTransformation(toGeo);
        OCTDestroyCoordinateTransformation(toLocal);
        OSRDestroySpatialReference(geo);
        OSRDestroySpatialReference(local);
    }
};

// The lattice's largest error over `samples` random map positions (seeded),
// in metres of ground: the interpolated latitude and longitude taken back
// into the local system, against the sample's own ground. Also checks the
// corner points against the transformation, to the file's precision.
double LatticeError(const Place &p, int samples) {
    Systems sys(p.crs);
    EXPECT_EQ(p.lat.size(), 289u);
    if (p.lat.size() != 289u) {
        return HUGE_VAL;
    }
    for (int k : {0, 16, 272, 288}) {
        double x, y;
        const int i = k % 17, j = k / 17;
        SampleGround(p, i * (p.side - 1) / 16.0, j * (p.side - 1) / 16.0, &x, &y);
        EXPECT_TRUE(OCTTransform(sys.toGeo, 1, &x, &y, nullptr));
        EXPECT_NEAR(p.lat[k], y, 1e-9) << k;
        EXPECT_NEAR(std::remainder(p.lon[k] - x, 360.0), 0.0, 1e-9) << k;
    }
    std::mt19937 random(17);
    std::uniform_real_distribution<double> along(0.0, p.side - 1.0);
    double worst = 0;
    for (int n = 0; n < samples; ++n) {
        const double c = along(random), r = along(random);
        double x, y, lat, lon;
        SampleGround(p, c, r, &x, &y);
        Interpolate(p, c, r, &lat, &lon);
        EXPECT_TRUE(OCTTransform(sys.toLocal, 1, &lon, &lat, nullptr));
        worst = std::fmax(worst, std::hypot(lon - x, lat - y));
    }
    return worst;
}

int Convert(const Scratch &s, const std::string &args) {
    return RunDemTool(VORN_DEM2MAP_BIN, s, args);
}

// A one-degree geographic tile of side x side pixels whose north-west
// corner is (lon0, lat0 + 1), its pixels' centres on whole fractions of a
// degree as SRTM has them, elevations from f(lon, lat).
void WriteDegreeTile(const std::string &path, double lon0, double lat0, int side,
                     const std::function<double(double, double)> &f) {
    const double step = 1.0 / (side - 1);
    const double gt[6] = {lon0 - step / 2, step, 0, lat0 + 1 + step / 2, 0, -step};
    WriteRaster(path, "GTiff", side, side, GDT_Int16, gt, "EPSG:4326",
                [&](int c, int r) { return f(lon0 + c * step, lat0 + 1 - r * step); });
}

// The highest map sample of a map file, refined by a parabola on each axis.
void Peak(const std::string &path, double *c, double *r, int *mapSide) {
    int side = 0;
    const std::vector<uint16_t> m = ReadMapLevels(path, &side);
    *mapSide = side;
    ASSERT_FALSE(m.empty());
    size_t best = 0;
    for (size_t k = 0; k < m.size(); ++k) {
        best = m[k] > m[best] ? k : best;
    }
    const int bc = static_cast<int>(best % side), br = static_cast<int>(best / side);
    auto at = [&](int cc, int rr) {
        return static_cast<double>(m[static_cast<size_t>(rr) * side + cc]);
    };
    auto vertex = [](double a, double b, double cc) {
        const double d2 = a - 2 * b + cc;
        return d2 < 0 ? 0.5 * (a - cc) / d2 : 0.0;
    };
    *c = bc + vertex(at(bc - 1, br), at(bc, br), at(bc + 1, br));
    *r = br + vertex(at(bc, br - 1), at(bc, br), at(bc, br + 1));
}

TEST(Dem2mapPlace, TextAndChecks) {
    DemPlace p;
    p.made = 1;
    p.side = 1;
    p.groundMetres = 30000;
    p.level0Metres = -12.5;
    p.metresPerLevel = 0.1;
    p.exaggeration = 1;
    p.georeferenced = 1;
    p.crs = "+proj=tmerc +lat_0=46 +lon_0=180";
    p.square[0] = -15000;
    p.square[1] = -15000;
    p.square[2] = 15000;
    p.square[3] = 15000;
    // A lattice across 180 degrees as PROJ gives it, wrapped: unwrapped, no
    // neighbours differ by a turn, and the first follows the centre.
    for (int k = 0; k < DemLatticePoints; ++k) {
        p.lat[k] = 46.0;
        const int row = k / 17;
        const double lon = 179.9 + 0.0125 * (k % 17) + 0.001 * row;
        p.lon[k] = lon > 180 ? lon - 360 : lon;
    }
    UnwrapLongitudes(p.lon, 180.0);
    for (int k = 0; k < DemLatticePoints; ++k) {
        const int row = k / 17;
        EXPECT_NEAR(p.lon[k], 179.9 + 0.0125 * (k % 17) + 0.001 * row, 1e-9) << k;
    }
    // With side 1 every point is the one sample's ground: the square's centre.
    double x, y;
    LatticeGround(&p, 16, 16, &x, &y);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(LatticeSample(16, 4097), 4096.0);
    EXPECT_EQ(LatticeSample(3, 4097), 768.0);

    std::string why, text;
    ASSERT_EQ(CheckPlace(&p, &why), 0) << why;
    ASSERT_EQ(FormatPlace(&p, "/data/tiles/N46E179 \x1b[31m.tif", &text), 0);
    EXPECT_EQ(text.substr(0, text.find("point ")),
              "vorn-place 1\nsource N46E179 \\x1b[31m.tif\nside 1\nground-metres-per-unit 2\n"
              "level0-metres -12.5\nmetres-per-level 0.10000000000000001\nexaggeration 1\n"
              "crs +proj=tmerc +lat_0=46 +lon_0=180\nsquare -15000 -15000 15000 15000\n"
              "lattice 17\n");
    EXPECT_NE(text.find("\npoint 16 16 46.000000000 180.116000000\n"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10 + 289);
    // Names beyond ASCII are escaped byte by byte.
    ASSERT_EQ(FormatPlace(&p, "Z\xc3\xbcrich.tif", &text), 0);
    EXPECT_NE(text.find("source Z\\xc3\\xbcrich.tif\n"), std::string::npos);

    // What the program refuses to write, from a worker not to be believed.
    const auto refused = [&](const std::function<void(DemPlace *)> &spoil) {
        DemPlace bad = p;
        spoil(&bad);
        std::string reason;
        return CheckPlace(&bad, &reason) == -1 && !reason.empty();
    };
    EXPECT_TRUE(refused([](DemPlace *b) { b->lat[100] = 90.5; }));
    EXPECT_TRUE(refused([](DemPlace *b) { b->lon[7] = NAN; }));
    EXPECT_TRUE(refused([](DemPlace *b) { b->metresPerLevel = 0; }));
    EXPECT_TRUE(refused([](DemPlace *b) { b->level0Metres = INFINITY; }));
    EXPECT_TRUE(refused([](DemPlace *b) { b->crs += "\nside 9"; }));
    EXPECT_TRUE(refused([](DemPlace *b) { b->crs.assign(DemPlaceMaxCrs + 1, 'a'); }));
    EXPECT_TRUE(refused([](DemPlace *b) { b->square[2] = b->square[0]; }));
    EXPECT_TRUE(refused([](DemPlace *b) { b->side = 0; }));
    // The largest place a checked record makes is within the bound.
    p.crs.assign(DemPlaceMaxCrs, 'a');
    for (int k = 0; k < DemLatticePoints; ++k) {
        p.lat[k] = -89.123456789;
        p.lon[k] = -719.123456789;
    }
    p.groundMetres = -1.2345678901234567e-300;
    EXPECT_EQ(FormatPlace(&p, std::string(255, '\x01').c_str(), &text), 0);
    EXPECT_LT(text.size(), DemPlaceMaxBytes);
}

TEST(Dem2mapPlace, LatticeFollowsTheGround) {
    Scratch s;
    GDALAllRegister();
    // A one-degree tile at 46 N, 3 arc-seconds, a peak north-east of its
    // centre: the lattice says where the map shows it.
    const double peakLon = 7.7, peakLat = 46.8;
    WriteDegreeTile(s / "n46.tif", 7, 46, 1201, [&](double lon, double lat) {
        const double dx = (lon - peakLon) * 77000, dy = (lat - peakLat) * 111000;
        return 500 + 2000 * std::exp(-(dx * dx + dy * dy) / (2 * 1500.0 * 1500.0));
    });
    ASSERT_EQ(Convert(s, s / "n46.tif " + s / "n46.png"), 0) << ReadFile(s / "err.txt");
    const Place p = ParsePlace(ReadFile(s / "n46.png.place"));
    const std::vector<std::string> order = {
        "vorn-place",    "source",           "side",         "ground-metres-per-unit",
        "level0-metres", "metres-per-level", "exaggeration", "crs",
        "square",        "lattice"};
    EXPECT_EQ(p.keys, order);
    EXPECT_EQ(p.value.at("source"), "n46.tif");
    EXPECT_EQ(p.value.at("lattice"), "17");
    EXPECT_NE(p.crs.find("+proj=tmerc"), std::string::npos) << p.crs;
    EXPECT_NEAR(p.g * WorldExtent, p.square[2] - p.square[0], 1e-6);
    EXPECT_NEAR(p.square[3] - p.square[1], p.square[2] - p.square[0], 1e-6);
    double c = 0, r = 0, lat = 0, lon = 0;
    int side = 0;
    Peak(s / "n46.png", &c, &r, &side);
    EXPECT_EQ(p.side, side);
    ASSERT_GT(p.side, 100);
    Interpolate(p, c, r, &lat, &lon);
    const double cell = (p.square[2] - p.square[0]) / p.side;
    EXPECT_NEAR((lat - peakLat) * 111000, 0, cell);
    EXPECT_NEAR((lon - peakLon) * 77000, 0, cell);
    EXPECT_LE(LatticeError(p, 200), 0.1 * cell);

    // At 60 N, across 180 degrees at 60 N, and a UTM square.
    WriteDegreeTile(s / "n60.tif", 24, 60, 1201, [](double lon, double lat) {
        return 100 + 50 * std::sin(lon * 20) + 40 * std::cos(lat * 30);
    });
    WriteDegreeTile(s / "date.tif", 179.5, 60, 601, [](double lon, double) { return lon; });
    const double gt[6] = {400000, 30, 0, 5200000, 0, -30};
    WriteRaster(s / "utm.tif", "GTiff", 1000, 800, GDT_Float32, gt, "EPSG:32633",
                [](int cc, int rr) { return 300.0 + cc * 0.1 + rr * 0.05; });
    for (const char *name : {"n60.tif", "date.tif", "utm.tif"}) {
        ASSERT_EQ(Convert(s, s / name + " " + s / "m.bmp"), 0) << ReadFile(s / "err.txt");
        const Place q = ParsePlace(ReadFile(s / "m.bmp.place"));
        const double qcell = (q.square[2] - q.square[0]) / q.side;
        EXPECT_LE(LatticeError(q, 200), 0.1 * qcell) << name;
        // Longitudes run on across 180 degrees: the whole lattice of the
        // tile there spans about its degree, not a turn.
        const auto [west, east] = std::minmax_element(q.lon.begin(), q.lon.end());
        ASSERT_FALSE(q.lon.empty());
        EXPECT_LT(*east - *west, 1.05) << name;
    }
}

// The elevation of every map sample from its level and the place's
// scales, against f at that sample's ground in the source's system.
double WorstElevation(const std::string &map, const Place &p, int epsg,
                      const std::function<double(double, double)> &f) {
    int side = 0;
    const std::vector<uint16_t> m = ReadMapLevels(map, &side);
    if (m.empty()) {
        return HUGE_VAL;
    }
    EXPECT_EQ(side, p.side);
    Systems sys(p.crs);
    OGRSpatialReferenceH source = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(source, epsg);
    OSRSetAxisMappingStrategy(source, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH toSource = OCTNewCoordinateTransformation(sys.local, source);
    double worst = 0;
    // Away from the rim, where the warper has data all round.
    for (int r = 2; r < side - 2; r += 3) {
        for (int c = 2; c < side - 2; c += 3) {
            double x, y;
            SampleGround(p, c, r, &x, &y);
            EXPECT_TRUE(OCTTransform(toSource, 1, &x, &y, nullptr));
            const double metres = p.level0 + m[static_cast<size_t>(r) * side + c] * p.perLevel;
            worst = std::fmax(worst, std::fabs(metres - f(x, y)));
        }
    }
    OCTDestroyCoordinateTransformation(toSource);
    OSRDestroySpatialReference(source);
    return worst;
}

TEST(Dem2mapPlace, ExaggerationKeepsTheMetres) {
    Scratch s;
    GDALAllRegister();
    // 15 km of UTM ground rising 300 m: it fits at 3 times true scale.
    const double gt[6] = {492500, 50, 0, 5102500, 0, -50};
    auto f = [&](double x, double y) { return 1000 + (x - gt[0]) * 0.01 + (gt[3] - y) * 0.01; };
    WriteRaster(s / "ramp.tif", "GTiff", 300, 300, GDT_Float32, gt, "EPSG:32632",
                [&](int c, int r) { return f(gt[0] + (c + 0.5) * 50, gt[3] - (r + 0.5) * 50); });
    ASSERT_EQ(Convert(s, s / "ramp.tif " + s / "one.bmp"), 0) << ReadFile(s / "err.txt");
    ASSERT_EQ(Convert(s, s / "ramp.tif " + s / "three.bmp --exaggerate 3"), 0)
        << ReadFile(s / "err.txt");
    EXPECT_EQ(ReadFile(s / "out.txt").find("compressed"), std::string::npos);
    ASSERT_EQ(Convert(s, s / "ramp.tif " + s / "deep.png --exaggerate 3"), 0)
        << ReadFile(s / "err.txt");
    const Place one = ParsePlace(ReadFile(s / "one.bmp.place"));
    const Place three = ParsePlace(ReadFile(s / "three.bmp.place"));
    const Place deep = ParsePlace(ReadFile(s / "deep.png.place"));
    EXPECT_NEAR(one.exaggeration, 1.0, 1e-12);
    EXPECT_NEAR(three.exaggeration, 3.0, 1e-12);
    EXPECT_EQ(one.g, three.g);
    EXPECT_EQ(one.level0, three.level0);
    EXPECT_NEAR(one.perLevel / three.perLevel, 3.0, 1e-12);
    EXPECT_NEAR(three.perLevel / deep.perLevel, LevelsPerStep16, 1e-9);
    // A level is HeightStep world units of an 8-bit map: the world units in
    // a metre of elevation are the exaggeration over the ground metres in
    // a unit.
    for (const Place *p : {&one, &three}) {
        EXPECT_NEAR(HeightStep / p->perLevel, p->exaggeration / p->g,
                    1e-6 * p->exaggeration / p->g);
    }
    // Each map gives back the model's metres within one of its levels.
    EXPECT_LE(WorstElevation(s / "one.bmp", one, 32632, f), one.perLevel);
    EXPECT_LE(WorstElevation(s / "three.bmp", three, 32632, f), three.perLevel);
}

// What a refusal must leave: status 1, the older map and place as they
// were, no temporary file.
void ExpectKept(const Scratch &s, const std::string &args, const std::string &map) {
    EXPECT_EQ(Convert(s, args), 1) << args;
    EXPECT_EQ(ReadFile(map), "older map") << args;
    EXPECT_EQ(ReadFile(map + ".place"), "older place") << args;
}

void WriteText(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

TEST(Dem2mapPlace, WrittenWithTheMapOrNotAtAll) {
    Scratch s;
    GDALAllRegister();
    const double gt[6] = {492500, 50, 0, 5102500, 0, -50};
    WriteRaster(s / "model.tif", "GTiff", 64, 64, GDT_Float32, gt, "EPSG:32632",
                [](int c, int r) { return 500.0 + c + r; });
    WriteRaster(s / "grid.asc", "AAIGrid", 80, 60, GDT_Float32, nullptr, nullptr,
                [](int c, int r) { return 20.0 + c - r; });
    const std::string map = s / "map.png";
    WriteText(map, "older map");
    WriteText(map + ".place", "older place");
    ExpectKept(s, s / "missing.tif " + map, map);
    ExpectKept(s, s / "model.tif " + map + " --width 100", map);
    // A name whose map fits the folder but whose place would not.
    ExpectKept(s, s / "model.tif " + s.dir + "/" + std::string(240, 'n') + ".png", map);
    EXPECT_NE(ReadFile(s / "err.txt").find("too long for its place"), std::string::npos);

    // With a drape, the summary tells of both before the files read.
    ASSERT_EQ(Convert(s, s / "model.tif " + map + " --tint"), 0) << ReadFile(s / "err.txt");
    const std::string summary = ReadFile(s / "out.txt");
    const size_t line = summary.find("\nplace: " + map + ".place (lattice 17 x 17)\nread: ");
    EXPECT_NE(line, std::string::npos) << summary;
    EXPECT_LT(summary.find("drape: "), line);
    EXPECT_EQ(ParsePlace(ReadFile(map + ".place")).lat.size(), 289u);

    // --width without a coordinate system: metres, no lattice.
    ASSERT_EQ(Convert(s, s / "grid.asc " + map + " --width 8000"), 0) << ReadFile(s / "err.txt");
    EXPECT_NE(ReadFile(s / "out.txt")
                  .find("place: " + map + ".place (no coordinate system: positions in metres)\n"),
              std::string::npos)
        << ReadFile(s / "out.txt");
    const Place flat = ParsePlace(ReadFile(map + ".place"));
    const std::vector<std::string> order = {
        "vorn-place",    "source",           "side",        "ground-metres-per-unit",
        "level0-metres", "metres-per-level", "exaggeration"};
    EXPECT_EQ(flat.keys, order);
    EXPECT_EQ(flat.side, 60);
    EXPECT_NEAR(flat.g * WorldExtent, 8000.0 * 60 / 80, 1e-9);
    EXPECT_TRUE(flat.lat.empty());

    // No ground size: no place, and the older one goes with the new map.
    ASSERT_EQ(Convert(s, s / "grid.asc " + map), 0) << ReadFile(s / "err.txt");
    EXPECT_EQ(ReadFile(s / "out.txt").find("place"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(map + ".place"));
    for (const auto &entry : std::filesystem::directory_iterator(s.dir)) {
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
    }
}

} // namespace

namespace {

// The lattice's error over one-degree tiles of 1 arc-second at latitudes
// from the equator to 70 N, printed for the record; up to 60 N it stays
// within a tenth of a map cell.
TEST(Dem2mapPlace, LatticeErrorByLatitude) {
    Scratch s;
    GDALAllRegister();
    for (int lat0 : {0, 30, 46, 60, 70}) {
        WriteDegreeTile(s / "t.tif", 10, lat0, 3601, [](double lon, double lat) {
            return 200 + 100 * std::sin(lon * 7) * std::cos(lat * 5);
        });
        ASSERT_EQ(Convert(s, s / "t.tif " + s / "t.png"), 0) << ReadFile(s / "err.txt");
        const Place p = ParsePlace(ReadFile(s / "t.png.place"));
        const double cell = (p.square[2] - p.square[0]) / p.side;
        const double worst = LatticeError(p, 20000);
        printf("latitude %d N: side %d, cell %.2f m, worst %.3f m = %.4f cells\n", lat0, p.side,
               cell, worst, worst / cell);
        if (lat0 <= 60) {
            EXPECT_LE(worst, 0.1 * cell) << lat0;
        }
    }
}

} // namespace

// A map's place: its file's checks, and the readout's numbers for an eye at
// known world positions over a known model.
#include "app/world.h"
#include "render/readout.h"
#include "terrain/heightmap.h"
#include "terrain/place.h"
#include "tests/support/test_files.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

constexpr int Side = 33; // lattice points every two samples
// Degrees of longitude in a degree of latitude's length of ground at 46 N.
const double LonScale = 1.0 / std::cos(46.0 * M_PI / 180.0);

// A place whose lattice runs north-south along the columns and east-west
// along the rows, or is turned by `turn` degrees of grid convergence.
std::string PlaceText(double turn = 0.0, bool lattice = true) {
    std::string text = "vorn-place 1\nsource model.tif\nside " + std::to_string(Side) +
                       "\nground-metres-per-unit 2\nlevel0-metres 100\nmetres-per-level 0.5\n"
                       "exaggeration 1\n";
    if (!lattice) {
        return text;
    }
    text += "crs +proj=tmerc +lat_0=46 +lon_0=8 +k=1 +x_0=0 +y_0=0 +datum=WGS84 +units=m\n"
            "square -15000 -15000 15000 15000\nlattice 17\n";
    const double t = turn * M_PI / 180.0;
    char line[128];
    for (int j = 0; j < PlaceLatticeSide; ++j) {
        for (int i = 0; i < PlaceLatticeSide; ++i) {
            // A hundredth of a degree of latitude's ground a lattice cell,
            // square on the ground, north up and east right, or the grid
            // turned so that its columns run t east of true north.
            const double east = i - 8, south = j - 8;
            const double lat = 46.0 - 0.01 * (south * std::cos(t) + east * std::sin(t));
            const double lon = 8.0 + 0.01 * LonScale * (east * std::cos(t) - south * std::sin(t));
            snprintf(line, sizeof line, "point %d %d %.9f %.9f\n", i, j, lat, lon);
            text += line;
        }
    }
    return text;
}

TEST(Place, AGoodPlaceIsTakenAndEveryFaultIsRefusedWithItsReason) {
    MapPlace place;
    char why[160] = "";
    const std::string good = PlaceText();
    ASSERT_EQ(ParsePlace(good.data(), good.size(), &place, why, sizeof why), 0) << why;
    EXPECT_EQ(place.loaded, 1);
    EXPECT_EQ(place.hasLattice, 1);
    EXPECT_EQ(place.side, Side);
    EXPECT_DOUBLE_EQ(place.lat[0][0], 46.08);
    EXPECT_NEAR(place.lon[16][16], 8.0 + 0.08 * LonScale, 1e-9);
    const std::string plain = PlaceText(0.0, false);
    ASSERT_EQ(ParsePlace(plain.data(), plain.size(), &place, why, sizeof why), 0) << why;
    EXPECT_EQ(place.hasLattice, 0);

    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string text = good;
        const size_t at = text.find(from);
        return at == std::string::npos ? std::string("not found")
                                       : text.replace(at, from.size(), to);
    };
    const struct {
        std::string text;
        const char *reason;
    } faults[] = {
        {good + std::string(MaxPlaceBytes, '#'), "larger than 16384 bytes"},
        {replaced("vorn-place 1", "vorn-place 2"), "not a place of version 1"},
        {replaced("level0-metres 100", "level0-metres nan"), "\"level0-metres\" is not a number"},
        {replaced("metres-per-level 0.5", "metres-per-level inf"), "\"metres-per-level\""},
        {replaced("exaggeration 1", "exaggeration -2"),
         "\"exaggeration\" is not a number in range"},
        {replaced("side 33", "side 9000"), "\"side\" is not a number in range"},
        {replaced("exaggeration 1\n", ""), "no \"exaggeration\""},
        {replaced("lattice 17", "lattice 100000"), "lattice is not 17 x 17"},
        {replaced("point 3 4 46.", "point 3 4 -96."), "outside -90..90"},
        {replaced("point 3 4 ", "point 3 5 "), "given twice"},
        {replaced("point 16 16 ", "junk 16 16 "), "no \"a point of the lattice\""},
        {replaced("point 2 2 ", "point 2 2 1e999 "), "not I J LAT LON"},
        {replaced("side 33", "side 33\nside 33"), "given twice"},
    };
    for (const auto &fault : faults) {
        SCOPED_TRACE(fault.reason);
        EXPECT_EQ(ParsePlace(fault.text.data(), fault.text.size(), &place, why, sizeof why), -1);
        EXPECT_NE(std::string(why).find(fault.reason), std::string::npos) << why;
        EXPECT_EQ(place.loaded, 0);
    }
}

TEST(Place, AFileThatCannotBeUsedLeavesOneLineAndNoPlace) {
    const std::string dir = MakeScratchDir();
    const std::string map = dir + "/m.png";
    auto write = [&](const std::string &text) {
        FILE *f = fopen((map + ".place").c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    };
    CaptureLog();
    EXPECT_EQ(LoadMapPlace(map.c_str(), Side), 0);
    EXPECT_EQ(CapturedLog(), ""); // none: nothing to say
    write(PlaceText());
    EXPECT_EQ(LoadMapPlace(map.c_str(), Side), 1);
    EXPECT_EQ(mapPlace.loaded, 1);
    CaptureLog();
    EXPECT_EQ(LoadMapPlace(map.c_str(), 64), 0);
    EXPECT_EQ(mapPlace.loaded, 0);
    EXPECT_EQ(CapturedLog(), "info: the place " + map +
                                 ".place is not used: its side, 33, is not the map's, 64; the map "
                                 "opens without it\n");
    write("vorn-place 1\nlattice 4000000000\n");
    CaptureLog();
    EXPECT_EQ(LoadMapPlace(map.c_str(), Side), 0);
    EXPECT_NE(CapturedLog().find("lattice is not 17 x 17"), std::string::npos) << CapturedLog();
    remove((map + ".place").c_str());
    remove(dir.c_str());
}

class Readouts : public ::testing::Test {
  protected:
    void SetUp() override {
        // Level 4 c + 2 r: metres 100 + 0.5 (4 c + 2 r).
        ASSERT_EQ(
            UseTestMap16(Side, [](int c, int r) { return static_cast<uint16_t>(4 * c + 2 * r); }),
            0);
        char why[160];
        const std::string text = PlaceText();
        ASSERT_EQ(ParsePlace(text.data(), text.size(), &place, why, sizeof why), 0) << why;
    }
    void TearDown() override {
        ReleaseTestMap();
    }
    // The world position of sample (c, r) at world height y.
    static Vec3f At(double c, double r, double y) {
        const double cell = static_cast<double>(WorldExtent) / Side;
        return {static_cast<float>(c * cell - WorldHalfExtent), static_cast<float>(y),
                static_cast<float>(r * cell - WorldHalfExtent)};
    }
    MapPlace place;
};

TEST_F(Readouts, TheEyeOverKnownGroundReadsThePlacesNumbers) {
    // Sample (16, 8) is lattice point (8, 4): 46.04 N 8.00 E.
    const Vec3f eye = At(16, 8, 100.0f);
    Vec3f north = eye, east = eye;
    north.z -= 50.0f;
    east.x += 50.0f;
    Readout r;
    MakeReadout(&place, &eye, &north, &r);
    EXPECT_EQ(r.hasLatLon, 1);
    EXPECT_NEAR(r.lat, 46.04, 1e-7);
    EXPECT_NEAR(r.lon, 8.0, 1e-7);
    EXPECT_EQ(r.hasGround, 1);
    EXPECT_NEAR(r.groundMetres, 100 + 0.5 * (4 * 16 + 2 * 8), 1e-6);
    // 650 world units above level 0, at heightScale units a level.
    EXPECT_NEAR(r.eyeMetres, 100 + 650.0 / heightMap.heightScale * 0.5, 1e-3);
    EXPECT_NEAR(r.headingDegrees, 0.0, 1e-6);
    MakeReadout(&place, &eye, &east, &r);
    EXPECT_NEAR(r.headingDegrees, 90.0, 1e-6);
    char text[160], expected[160];
    FormatReadout(&r, text, sizeof text);
    snprintf(expected, sizeof expected,
             "46.04000 N 8.00000 E  ground 140 m  eye %.0f m  heading 90", r.eyeMetres);
    EXPECT_STREQ(text, expected);

    // Between samples the ground is interpolated; between lattice points too.
    const Vec3f between = At(16.5, 8.25, 0.0f);
    MakeReadout(&place, &between, &north, &r);
    EXPECT_NEAR(r.groundMetres, 100 + 0.5 * (4 * 16.5 + 2 * 8.25), 1e-3);
    EXPECT_NEAR(r.lat, 46.04 - 0.01 * 0.125, 1e-7);
    EXPECT_NEAR(r.lon, 8.0 + 0.01 * 0.25 * LonScale, 1e-7);
}

TEST_F(Readouts, BeyondTheEdgeThePositionGoesOnAndTheGroundIsAbsent) {
    // Two samples west of the map: one lattice cell beyond its edge.
    const Vec3f eye = At(-2, 16, 0.0f);
    Vec3f south = eye;
    south.z += 10.0f;
    Readout r;
    MakeReadout(&place, &eye, &south, &r);
    EXPECT_EQ(r.hasGround, 0);
    EXPECT_NEAR(r.lon, 8.0 - 0.09 * LonScale, 1e-7);
    EXPECT_NEAR(r.lat, 46.0, 1e-7);
    EXPECT_NEAR(r.headingDegrees, 180.0, 1e-6);
    char text[160];
    FormatReadout(&r, text, sizeof text);
    EXPECT_NE(std::string(text).find("ground -  eye"), std::string::npos) << text;
}

TEST_F(Readouts, HeadingIsFromTrueNorthWhereTheGridIsTurned) {
    char why[160];
    const std::string text = PlaceText(3.0);
    ASSERT_EQ(ParsePlace(text.data(), text.size(), &place, why, sizeof why), 0) << why;
    // Up the grid's columns, north on the window, is 3 degrees east of true
    // north; the heading is the ground's, not the window's.
    const Vec3f eye = At(16, 16, 0.0f);
    Vec3f up = eye;
    up.z -= 10.0f;
    Readout r;
    MakeReadout(&place, &eye, &up, &r);
    EXPECT_NEAR(r.headingDegrees, 3.0, 0.05);
}

TEST_F(Readouts, WithoutALatticeThePositionIsInMetresFromTheSouthWestCorner) {
    char why[160];
    const std::string text = PlaceText(0.0, false);
    ASSERT_EQ(ParsePlace(text.data(), text.size(), &place, why, sizeof why), 0) << why;
    // Sample (0, Side - 1), the south-west one, sits half a cell in from the
    // corner; a cell is 15000 / 33 units of 2 m.
    const Vec3f eye = At(0, Side - 1, 0.0f);
    Vec3f west = eye;
    west.x -= 10.0f;
    Readout r;
    MakeReadout(&place, &eye, &west, &r);
    const double halfCell = 0.5 * WorldExtent / Side * 2.0;
    EXPECT_EQ(r.hasLatLon, 0);
    EXPECT_NEAR(r.east, halfCell, 1e-3);
    EXPECT_NEAR(r.north, halfCell, 1e-3);
    EXPECT_NEAR(r.headingDegrees, 270.0, 1e-6);
}

} // namespace

// What the terrain display list is compiled from: positions, texture
// coordinates, colours and the layout of the strips.
#include "app/world.h"
#include "tests/support/test_files.h"
#include "terrain/drape.h"
#include "terrain/heightmap.h"
#include "terrain/mesh.h"
#include "render/texture.h"
#include "terrain/terrain_list.h"
#include "tests/support/map_fixture.h"

#include <GL/gl.h>
#include <SDL/SDL.h>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using TerrainGeometryTest = TerrainMapTest;

// The vertex the list compiles for a grid point of the loaded map.
TerrainVertex VertexAt(uint16_t column, uint16_t row) {
    // The straight-up normal is enough here: the helpers below read only the vertex's position and
    // green, which depend on the column, row and level alone.
    const Vec3f up = {0.0f, 1.0f, 0.0f};
    TerrainVertex v;
    MakeTerrainVertex(column, row, GetLevel(column, row), &up, &v);
    return v;
}

Vec3f PositionOf(uint16_t column, uint16_t row) {
    return VertexAt(column, row).position;
}

float GreenOf(uint16_t column, uint16_t row) {
    return VertexAt(column, row).green;
}

// A cell is WorldExtent / side units: with side 256 and a half-extent of 7500, 15000 / 256 =
// 58.59375, so column 255 sits at 255 × 58.59375 − 7500 = 7441.40625 and column 128 at 0.
TEST_F(TerrainGeometryTest, TerrainIsCentredOnTheOrigin) {
    UseMap(256, [](int c, int r) { return c == 255 && r == 255 ? 255 : 0; });
    Vec3f first = PositionOf(0, 0);
    EXPECT_EQ(first.x, -WorldHalfExtent);
    EXPECT_EQ(first.y, -HalfHeight);
    EXPECT_EQ(first.z, -WorldHalfExtent);
    Vec3f last = PositionOf(255, 255);
    EXPECT_EQ(last.x, 7441.40625f);
    EXPECT_EQ(last.z, 7441.40625f);
    EXPECT_FLOAT_EQ(last.y, 255 * HeightStep - HalfHeight);
    // Level 255 must rise above +HalfHeight, so 255 × HeightStep is more than twice HalfHeight and
    // the top of the map is not held inside ±HalfHeight.
    EXPECT_GT(last.y, HalfHeight);
    Vec3f corner = PositionOf(255, 0);
    EXPECT_EQ(corner.x, 7441.40625f);
    EXPECT_EQ(corner.z, -WorldHalfExtent);
    Vec3f middle = PositionOf(128, 128);
    EXPECT_EQ(middle.x, 0.0f);
    EXPECT_EQ(middle.z, 0.0f);
}

// TexturePerCell is 0.15 (column 20 gives s = 3, row 10 gives t = 1.5), so the texture repeats
// every 1 / 0.15 cells.
TEST_F(TerrainGeometryTest, TextureRepeatsEverySixAndTwoThirdCells) {
    float s = -1, t = -1;
    TerrainTexCoord(20, 10, &s, &t);
    EXPECT_EQ(s, 3.0f);
    EXPECT_EQ(t, 1.5f);
    TerrainTexCoord(0, 0, &s, &t);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(t, 0.0f);
    // Worked out in double precision and rounded once.
    TerrainTexCoord(4095, 7, &s, &t);
    // The expected value is the double product rounded once to float, so rounding twice would fail
    // at columns this large.
    EXPECT_EQ(s, static_cast<float>(4095 * TexturePerCell));
    EXPECT_EQ(t, static_cast<float>(7 * TexturePerCell));
}

TEST_F(TerrainGeometryTest, VertexColourIsAGreenRampOfTheHeight) {
    // The row is ignored, so sample (2, 3) has level 51, and 51 / 255 gives a green of 0.2.
    UseMap(4, [](int c, int) { return c == 0 ? 0 : (c == 1 ? 255 : 51); });
    EXPECT_EQ(GreenOf(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(GreenOf(1, 0), 1.0f);
    EXPECT_FLOAT_EQ(GreenOf(2, 3), 0.2f);
}

// Level is 20 × column, so (3, 5) has level 60, s = 3 × 0.15 and t = 5 × 0.15; each cell is 15000
// / 8 = 1875 units.
TEST_F(TerrainGeometryTest, AVertexCarriesItsNormalColourAndPosition) {
    UseMap(8, [](int c, int) { return static_cast<unsigned char>(c * 20); });
    BuildTerrainMesh();
    TerrainVertex v;
    Vec3f normal;
    GetVertexNormal(3, 5, &normal);
    MakeTerrainVertex(3, 5, GetLevel(3, 5), &normal, &v);
    EXPECT_FLOAT_EQ(v.s, 0.45f);
    EXPECT_FLOAT_EQ(v.t, 0.75f);
    EXPECT_LT(v.normal.x, 0.0f); // ground rising towards +x leans back
    EXPECT_GT(v.normal.y, 0.0f);
    // Heights do not change along a column, so the normal has no z part.
    EXPECT_EQ(v.normal.z, 0.0f);
    EXPECT_FLOAT_EQ(v.green, 60.0f / 255.0f);
    EXPECT_FLOAT_EQ(v.position.x, 3 * 1875.0f - WorldHalfExtent);
    EXPECT_FLOAT_EQ(v.position.y, 60 * HeightStep - HalfHeight);
    EXPECT_FLOAT_EQ(v.position.z, 5 * 1875.0f - WorldHalfExtent);
}

// Strip k pairs columns k and k + 1, alternating left and right as it walks down the rows; this
// gives side − 1 strips of 2 × side vertices each.
TEST_F(TerrainGeometryTest, ThreeByThreeMapMakesTwoStripsOfSixVertices) {
    ASSERT_EQ(TerrainStripCount(3), 2);
    ASSERT_EQ(TerrainStripLength(3), 6);
    const uint16_t expected[2][6][2] = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}},
                                        {{1, 0}, {2, 0}, {1, 1}, {2, 1}, {1, 2}, {2, 2}}};
    for (int strip = 0; strip < 2; ++strip) {
        for (int i = 0; i < 6; ++i) {
            uint16_t c = 99, r = 99;
            TerrainStripPoint(strip, i, &c, &r);
            EXPECT_EQ(c, expected[strip][i][0]) << "strip " << strip << " vertex " << i;
            EXPECT_EQ(r, expected[strip][i][1]) << "strip " << strip << " vertex " << i;
        }
    }
    EXPECT_EQ(TerrainStripCount(1024), 1023);
    EXPECT_EQ(TerrainStripLength(1024), 2048);
    // A one-sample map has no cell, so it makes no strip.
    EXPECT_EQ(TerrainStripCount(1), 0);
}

// With clockwise front faces, every triangle of the strips must turn
// clockwise when seen from above, so that the ground is seen from above and
// culled from below.
TEST_F(TerrainGeometryTest, EveryTriangleIsClockwiseFromAbove) {
    // Only x and z enter the turn below, so these mixed levels cannot hide a wrongly wound
    // triangle.
    UseMap(5, [](int c, int r) { return static_cast<unsigned char>((c * 53 + r * 97) % 256); });
    const int size = 5;
    int triangles = 0;
    for (int strip = 0; strip < TerrainStripCount(size); ++strip) {
        std::vector<Vec3f> v;
        for (int i = 0; i < TerrainStripLength(size); ++i) {
            uint16_t c, r;
            TerrainStripPoint(strip, i, &c, &r);
            v.push_back(PositionOf(c, r));
        }
        for (size_t i = 0; i + 2 < v.size(); ++i) {
            // GL swaps the first two vertices of every odd triangle of a strip.
            const Vec3f &a = i % 2 ? v[i + 1] : v[i];
            const Vec3f &b = i % 2 ? v[i] : v[i + 1];
            const Vec3f &c = v[i + 2];
            // y of (b - a) x (c - a): negative means clockwise seen from +y.
            float turn = (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z);
            EXPECT_LT(turn, 0.0f) << "strip " << strip << " triangle " << i;
            ++triangles;
        }
    }
    // Each strip of 2 × size vertices makes 2 × size − 2 triangles, and there are size − 1 strips:
    // 2 × 4 × 4 = 32 for side 5.
    EXPECT_EQ(triangles, 2 * (size - 1) * (size - 1));
}

TEST_F(TerrainGeometryTest, OnlyThreeAndFourBytePixelsAreUploaded) {
    EXPECT_EQ(TextureFormatFor(3), static_cast<unsigned>(GL_RGB));
    EXPECT_EQ(TextureFormatFor(4), static_cast<unsigned>(GL_RGBA));
    // Every other pixel width gets 0, the value for no upload.
    for (int bytes : {0, 1, 2, 5}) {
        EXPECT_EQ(TextureFormatFor(bytes), 0u) << bytes;
    }
}

// A drape covers the map's square of ground once: its texel (i, j) and the
// map's sample (c, r) sit at the centres of their cells, whatever the sides.
TEST(Drape, SamplesTakeTheTextureAtTheCentresOfTheirCellsAndOnlyUsableSidesAreTaken) {
    // Side 1 checks the degenerate single cell, whose centre must map to 0.5.
    for (int side : {1, 3, 64, 4096}) {
        double s[4], t[4];
        DrapeTexturePlanes(side, s, t);
        // The cell size is rounded to float, as the terrain's positions are, so the planes are
        // checked against the same x and z that the geometry produces.
        const float cellSize = static_cast<float>(static_cast<double>(WorldExtent) / side);
        for (int c : {0, side / 2, side - 1}) {
            const double x = c * cellSize - WorldHalfExtent;
            // Row side − 1 − c walks the anti-diagonal, so one loop checks both s and t at three
            // points each.
            const double z = (side - 1 - c) * cellSize - WorldHalfExtent;
            EXPECT_NEAR(s[0] * x + s[1] * 0.0 + s[2] * z + s[3], (c + 0.5) / side, 1e-6);
            EXPECT_NEAR(t[0] * x + t[1] * 0.0 + t[2] * z + t[3], (side - 1 - c + 0.5) / side, 1e-6);
        }
    }
    char text[128];
    // Null means the size is usable; the text buffer is filled only when a problem is reported.
    EXPECT_EQ(DrapeSizeProblem(1, 1, 16384, text, sizeof text), nullptr);
    EXPECT_EQ(DrapeSizeProblem(4096, 4096, 16384, text, sizeof text), nullptr);
    EXPECT_STREQ(DrapeSizeProblem(64, 32, 16384, text, sizeof text), "it is 64 x 32, not square");
    EXPECT_STREQ(DrapeSizeProblem(96, 96, 16384, text, sizeof text),
                 "its side, 96, is not a power of two");
    EXPECT_STREQ(DrapeSizeProblem(8192, 8192, 16384, text, sizeof text),
                 "its side, 8192, is larger than 4096");
    EXPECT_STREQ(DrapeSizeProblem(4096, 4096, 2048, text, sizeof text),
                 "its side, 4096, is larger than the GL's largest texture, 2048");
    char path[32];
    EXPECT_EQ(DrapePathFor("maps/alps.png", path, sizeof path), 0);
    EXPECT_STREQ(path, "maps/alps.png.drape.png");
    // The result, "maps/a-rather-long-name.png.drape.png", needs 38 bytes with its terminator,
    // more than the 32 given, so it is refused with −1 instead of being cut short.
    EXPECT_EQ(DrapePathFor("maps/a-rather-long-name.png", path, sizeof path), -1);
}

} // namespace

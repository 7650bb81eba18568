// The drape, an image laid once over the whole map, in a real GL context:
// where it lands on the ground, the light it is shown under, and the
// drapes that are refused while the map opens with its grass.
#include "app/world.h"
#include "camera/camera.h"
#include "render/frame.h"
#include "render/help.h"
#include "render/video_state.h"
#include "terrain/drape.h"
#include "terrain/heightmap.h"
#include "terrain/terrain_list.h"
#include "tests/support/test_files.h"
#include "tests/support/viewer_fixture.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Side = 64;
// A round hill north-east of the centre, its top under a red texel; a blue
// texel on flat ground south-west of the centre.
constexpr int PeakColumn = 38, PeakRow = 28;
constexpr int BlueColumn = 26, BlueRow = 36;
constexpr int PeakLevel = 200;
const char *const MapName = "hill.bmp";
const char *const DrapePath = "maps/hill.bmp.drape.png";

unsigned char Hill(int c, int r) {
    const double d2 = (c - PeakColumn) * (c - PeakColumn) + (r - PeakRow) * (r - PeakRow);
    const double k = std::fmax(0.0, 1.0 - d2 / 49.0);
    return static_cast<unsigned char>(std::lround(PeakLevel * k * k));
}

unsigned int Marks(int c, int r) {
    if (c == PeakColumn && r == PeakRow) {
        return 0xFF0000u;
    }
    return c == BlueColumn && r == BlueRow ? 0x0000FFu : 0x707070u;
}

class DrapeGL : public ScratchViewerTest {
  protected:
    static void SetUpTestSuite() {
        StartInScratch(MapName, [] {
            return WriteGreyBmp(std::string("maps/") + MapName, Side, Side, Hill) != 0
                       ? -1
                       : WriteRgbPng(DrapePath, Side, Side, Marks);
        });
    }
    static void TearDownTestSuite() {
        unlink(DrapePath);
        LeaveScratch();
    }
};

// Where the pixels of one colour lie on the window, on average.
struct Spot {
    double x = 0, y = 0;
    int count = 0;
};

Spot FindSpot(const std::vector<unsigned char> &rgb, int w, int h, int channel) {
    Spot spot;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned char *p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            const int mine = p[channel];
            const int others = channel == 0 ? std::max(p[1], p[2]) : std::max(p[0], p[1]);
            if (mine > 40 && mine > 2 * others + 10) {
                spot.x += x;
                spot.y += y;
                ++spot.count;
            }
        }
    }
    if (spot.count > 0) {
        spot.x /= spot.count;
        spot.y /= spot.count;
    }
    return spot;
}

// The window position of grid point (c, r) in the frame the camera sees.
void ProjectGridPoint(int c, int r, double *x, double *y) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(45.0, videoState.aspect, 4.0, 5000.0);
    GLdouble projection[16], modelview[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    gluLookAt(camera.eye.x, camera.eye.y, camera.eye.z, camera.lookAt.x, camera.lookAt.y,
              camera.lookAt.z, 0.0, 1.0, 0.0);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glPopMatrix();
    const double wx = c * static_cast<double>(heightMap.cellSize) - WorldHalfExtent;
    const double wy = GroundHeight(static_cast<uint16_t>(c), static_cast<uint16_t>(r)) - HalfHeight;
    const double wz = r * static_cast<double>(heightMap.cellSize) - WorldHalfExtent;
    double z;
    gluProject(wx, wy, wz, modelview, projection, viewport, x, y, &z);
}

TEST_F(DrapeGL, MarksLandOnTheirGroundSeenFromAboveUnderANeutralLight) {
    ASSERT_NE(terrainDrape.texture, 0u) << startLog;
    EXPECT_EQ(terrainDrape.side, Side);
    EXPECT_EQ(startLog.find("drape"), std::string::npos) << startLog;
    GLfloat ambient[4], diffuse[4];
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    EXPECT_TRUE(ambient[0] == ambient[1] && ambient[1] == ambient[2]) << ambient[1];
    EXPECT_TRUE(diffuse[0] == diffuse[1] && diffuse[1] == diffuse[2]) << diffuse[1];

    // High above the centre, looking down with north at the top of the
    // window and east to the right.
    camera.eye = {0.0f, 3500.0f, 300.0f};
    camera.lookAt = {0.0f, -HalfHeight, 0.0f};
    helpVisible = 0;
    glDisable(GL_FOG);
    for (int frame = 0; frame < 30 && (frame < 2 || terrainView.chunksWaiting > 0); ++frame) {
        DrawFrame();
    }
    const int w = videoState.screen->w, h = videoState.screen->h;
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glEnable(GL_FOG);

    // A grid cell is about 45 pixels across from here: a mark off by a cell,
    // by half a cell, mirrored or turned would be far from its point.
    const Spot red = FindSpot(pixels, w, h, 0), blue = FindSpot(pixels, w, h, 2);
    double peakX, peakY, blueX, blueY;
    ProjectGridPoint(PeakColumn, PeakRow, &peakX, &peakY);
    ProjectGridPoint(BlueColumn, BlueRow, &blueX, &blueY);
    ASSERT_GT(red.count, 20);
    ASSERT_GT(blue.count, 20);
    EXPECT_NEAR(red.x, peakX, 6.0);
    EXPECT_NEAR(red.y, peakY, 6.0);
    EXPECT_NEAR(blue.x, blueX, 6.0);
    EXPECT_NEAR(blue.y, blueY, 6.0);
    // North-east of the centre is up and right on the window.
    EXPECT_GT(red.x, w / 2.0);
    EXPECT_GT(red.y, blue.y);

    // The texture coordinates made for the terrain stop with it.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_T));
}

// Writes the drape that BuildTerrainList finds next.
using DrapeWriter = int (*)();

TEST_F(DrapeGL, ADrapeThatCannotBeUsedLeavesOneLineAndTheGrass) {
    const std::string original = ReadFile(DrapePath);
    struct Case {
        const char *what;
        DrapeWriter write;
        const char *reason;
    };
    const Case cases[] = {
        {"truncated",
         [] {
             const std::string whole = ReadFile(DrapePath + std::string(".whole"));
             FILE *f = fopen(DrapePath, "wb");
             const bool ok = f && fwrite(whole.data(), 1, whole.size() / 2, f) == whole.size() / 2;
             return (f && fclose(f) == 0 && ok) ? 0 : -1;
         },
         ""},
        {"16-bit",
         [] {
             return WriteGrey16Png(
                 DrapePath, Side, Side, [](int, int) { return 1000; }, 3);
         },
         "16-bit"},
        {"oblong", [] { return WriteRgbPng(DrapePath, Side, Side / 2, Marks); }, "not square"},
        {"3 x 3", [] { return WriteRgbPng(DrapePath, 3, 3, Marks); }, "not a power of two"},
        {"grey", [] { return WriteGreyBmp(DrapePath, Side, Side, Hill); }, "not a PNG"},
        {"a folder", [] { return mkdir(DrapePath, 0755); }, "not a regular file"},
        {"hostile",
         [] {
             const std::string bomb = ReadFile(VORN_HOSTILE_IMAGES "/bomb.png");
             FILE *f = fopen(DrapePath, "wb");
             const bool ok = f && fwrite(bomb.data(), 1, bomb.size(), f) == bomb.size();
             return (f && fclose(f) == 0 && ok && !bomb.empty()) ? 0 : -1;
         },
         ""},
    };
    {
        FILE *f = fopen((DrapePath + std::string(".whole")).c_str(), "wb");
        ASSERT_TRUE(f && fwrite(original.data(), 1, original.size(), f) == original.size());
        fclose(f);
    }
    const std::string prefix = std::string("info: the drape ") + DrapePath + " is not used: ";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(DrapePath);
        rmdir(DrapePath);
        ASSERT_EQ(c.write(), 0);
        CaptureLog();
        ASSERT_EQ(BuildTerrainList(), 0);
        const std::string log = CapturedLog();
        EXPECT_EQ(log.rfind(prefix, 0), 0u) << log;
        EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_EQ(terrainDrape.texture, 0u);
        glCallList(TerrainListId);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<unsigned int>(bound), grassTexture);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
    }
    rmdir(DrapePath);
    unlink((DrapePath + std::string(".whole")).c_str());

    // Without a drape file the map has none, and nothing is said of it.
    unlink(DrapePath);
    CaptureLog();
    ASSERT_EQ(BuildTerrainList(), 0);
    EXPECT_EQ(CapturedLog(), "");
    EXPECT_EQ(terrainDrape.texture, 0u);
}

} // namespace

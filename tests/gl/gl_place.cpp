// A map's place in a real GL context: a place that cannot be used leaves its
// line and the map opens; with a place the readout line is drawn at the top
// of the window and nothing else changes; a screenshot of a place logs where
// it was taken.
#include "camera/keys.h"
#include "render/frame.h"
#include "render/help.h"
#include "render/readout.h"
#include "render/video_state.h"
#include "terrain/heightmap.h"
#include "terrain/place.h"
#include "tests/support/gl_window.h"
#include "tests/support/test_files.h"
#include "tests/support/viewer_fixture.h"

#include <GL/gl.h>
#include <SDL/SDL.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The map is 33 x 33 samples; GoodPlace's "side 33" and its 17-point lattice are written for this
// side.
constexpr int Side = 33;
const char *const PlacePath = "maps/flat.bmp.place";

// fclose always runs, even after a short write, and 0 comes back only when both the write and the
// close succeeded.
int WritePlace(const std::string &text) {
    FILE *f = fopen(PlacePath, "wb");
    if (!f) {
        return -1;
    }
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok ? 0 : -1;
}

// Latitude falls 0.01 per lattice row from 61.5 and longitude rises 0.02 per column from -149.9;
// point 16 16, for example, is 61.34, -149.58. So every readout starts with "61." and has "N 149."
// before "W", which is what the second test checks.
std::string GoodPlace() {
    std::string text = "vorn-place 1\nsource flat.tif\nside 33\nground-metres-per-unit 2\n"
                       "level0-metres 250\nmetres-per-level 4\nexaggeration 1\nlattice 17\n";
    char line[96];
    for (int j = 0; j < 17; ++j) {
        for (int i = 0; i < 17; ++i) {
            snprintf(line, sizeof line, "point %d %d %.6f %.6f\n", i, j, 61.5 - 0.01 * j,
                     -149.9 + 0.02 * i);
            text += line;
        }
    }
    return text;
}

class PlaceGL : public ScratchViewerTest {
  protected:
    static void SetUpTestSuite() {
        // The map's level equals its column. The place written with it has an impossible lattice,
        // so the suite opens with a refused place and the first test finds its line in startLog.
        StartInScratch("flat.bmp", [] {
            return WriteGreyBmp("maps/flat.bmp", Side, Side, [](int c, int) { return c; }) != 0
                       ? -1
                       : WritePlace("vorn-place 1\nlattice 100000\n");
        });
    }
    // screen1.bmp and screen2.bmp are the shots the second test takes by pressing p.
    static void TearDownTestSuite() {
        unlink(PlacePath);
        unlink("screen1.bmp");
        unlink("screen2.bmp");
        LeaveScratch();
    }
};

// The frame's pixels in rows y0 to y1 (from the bottom), whole width.
std::vector<unsigned char> DrawAndRead(int y0, int y1) {
    DrawFrame();
    const int w = videoState.screen->w;
    // y1 must be above y0. Pack alignment 1 makes each row exactly w * 3 bytes, whatever the
    // width.
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * (y1 - y0) * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, y0, w, y1 - y0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

double Mean(const std::vector<unsigned char> &v) {
    double sum = 0;
    for (unsigned char b : v) {
        sum += b;
    }
    // An empty vector gives 0 rather than a division by zero.
    return v.empty() ? 0 : sum / v.size();
}

TEST_F(PlaceGL, APlaceThatCannotBeUsedLeavesItsLineAndTheMapOpens) {
    EXPECT_NE(startLog.find("info: the place maps/flat.bmp.place is not used: its lattice is not "
                            "17 x 17 points (line 2); the map opens without it\n"),
              std::string::npos)
        << startLog;
    EXPECT_EQ(mapPlace.loaded, 0);
    EXPECT_STREQ(CurrentReadoutText(), "");
}

TEST_F(PlaceGL, TheReadoutIsDrawnAtTheTopOnlyWithAPlaceAndShotsLogTheirPlace) {
    helpVisible = 0;
    const int h = videoState.screen->h;
    // The place is cleared so the first frames and the first shot are taken without one.
    mapPlace = MapPlace{};
    // The top 30 rows hold the readout line; the rows below them must not change.
    const std::vector<unsigned char> topWithout = DrawAndRead(h - 30, h);
    const std::vector<unsigned char> restWithout = DrawAndRead(0, h - 30);
    CaptureLog();
    HandleKeyDown(SDLK_p);
    // A shot without a place logs nothing.
    EXPECT_EQ(CapturedLog(), "");

    ASSERT_EQ(WritePlace(GoodPlace()), 0);
    // 1 means the place was loaded.
    ASSERT_EQ(LoadMapPlace(RequestedMapPath(), heightMap.size), 1);
    const std::vector<unsigned char> topWith = DrawAndRead(h - 30, h);
    const std::vector<unsigned char> restWith = DrawAndRead(0, h - 30);
    // The line's dark band over the pale sky, and nothing else changed.
    EXPECT_GT(CountDifferingPixels(topWithout, topWith), 2000);
    EXPECT_LT(Mean(topWith), Mean(topWithout) - 40);
    // Not a single pixel below the band may differ.
    EXPECT_EQ(CountDifferingPixels(restWithout, restWith), 0);

    const std::string line = CurrentReadoutText();
    EXPECT_EQ(line.rfind("61.", 0), 0u) << line;
    EXPECT_NE(line.find(" N 149."), std::string::npos) << line;
    EXPECT_NE(line.find(" W  ground "), std::string::npos) << line;
    CaptureLog();
    HandleKeyDown(SDLK_p);
    // The second press takes screen2.bmp, and its log line carries the readout text as drawn.
    EXPECT_EQ(CapturedLog(), "info: screenshot screen2.bmp: " + line + "\n");
    struct stat st;
    EXPECT_EQ(stat("screen2.bmp", &st), 0);
}

} // namespace

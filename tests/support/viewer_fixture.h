// A test suite that runs on one whole start-up of the viewer: map, mesh,
// window, GL state, sky, font, help panel and terrain list.
#pragma once

#include "tests/support/gl_window.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

class StartedViewerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        started = StartViewerGL("mapa256.bmp");
        startLog = CapturedLog();
    }
    void SetUp() override {
        ASSERT_EQ(started, 0) << startLog;
        CaptureLog();
    }
    static inline int started = -1;
    static inline std::string startLog;
};

// A test suite that writes its own maps into a scratch directory (with the
// build's textures and fonts) and runs one whole start-up of the viewer on
// one of them.
class ScratchViewerTest : public ::testing::Test {
  protected:
    // Enters the scratch directory, has write() make the files (returning 0
    // when it did) and starts the viewer on mapName from maps/.
    template <typename Writer> static void StartInScratch(const char *mapName, Writer write) {
        if (EnterViewerScratchDir(&buildDir) != 0 || write() != 0) {
            return;
        }
        started = StartViewerGL(mapName);
        startLog = CapturedLog();
    }
    // Goes back to the build directory.
    static void LeaveScratch() {
        if (chdir(buildDir.c_str()) != 0) {
            ADD_FAILURE() << "could not return to " << buildDir;
        }
    }
    void SetUp() override {
        ASSERT_EQ(started, 0) << startLog;
    }
    static inline int started = -1;
    static inline std::string startLog;
    static inline std::string buildDir;
};

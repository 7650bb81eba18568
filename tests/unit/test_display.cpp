#include "render/display.h"

#include <gtest/gtest.h>

namespace {

// Only the X11 driver's failure to open a named display is tried again:
// no display, another driver, or any other failure ends the start at once.
TEST(DisplayStart, OnlyARefusedXConnectionIsTriedAgain) {
    const char *open = "Couldn't open X11 display";
    const char *probe = "No available video device";
    EXPECT_TRUE(IsDisplayRefusal(open, "x11", ":0"));
    EXPECT_TRUE(IsDisplayRefusal(probe, "x11", ":0"));
    EXPECT_TRUE(IsDisplayRefusal(open, "X11", "localhost:10.0"));

    EXPECT_FALSE(IsDisplayRefusal(open, "x11", nullptr));
    EXPECT_FALSE(IsDisplayRefusal(probe, "x11", ""));
    EXPECT_FALSE(IsDisplayRefusal(probe, "dummy", ":0"));
    EXPECT_FALSE(IsDisplayRefusal(probe, nullptr, ":0"));
    EXPECT_FALSE(IsDisplayRefusal("Couldn't find matching GLX visual", "x11", ":0"));
    EXPECT_FALSE(IsDisplayRefusal("Out of memory", "x11", ":0"));
    EXPECT_FALSE(IsDisplayRefusal(nullptr, "x11", ":0"));
}

} // namespace

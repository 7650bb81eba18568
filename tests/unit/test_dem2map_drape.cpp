// The converter's drapes: the tint's ramp and water rule, the RGB PNG
// writer, and through the built program where a drape's texels land on the
// map, which IMAGEs are refused, and that a map and its drape change
// together.
#include "datagen/pngfile.h"
#include "dem2map/dem2map_lib.h"
#include "dem2map/dem2map_tint.h"
#include "tests/support/dem_files.h"
#include "tests/support/test_files.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>
#include <png.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char *Canary = "CANARY-d4e1-private-bytes";

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// Tints a side x side ground (elevations from f(c, r)) onto a 1024 drape.
std::vector<unsigned char> Tint(int side, double cell, double snow,
                                const std::function<double(int, int)> &f,
                                const std::vector<uint8_t> *lowFill = nullptr) {
    std::vector<float> elev(static_cast<size_t>(side) * side);
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            elev[static_cast<size_t>(r) * side + c] = static_cast<float>(f(c, r));
        }
    }
    DemTintGround g;
    g.elev = elev.data();
    g.lowFill = lowFill ? lowFill->data() : nullptr;
    g.side = side;
    g.cellMetres = cell;
    g.snowLine = snow;
    std::vector<unsigned char> rgb(size_t{1024} * 1024 * 3, 0);
    EXPECT_EQ(TintDrape(&g, 1024, nullptr, rgb.data()), 0);
    return rgb;
}

// The mean colour of texels x0..x1 by y0..y1 (exclusive) of a T-wide drape.
Rgb Mean(const std::vector<unsigned char> &rgb, int t, int x0, int y0, int x1, int y1) {
    Rgb m;
    const double n = static_cast<double>(x1 - x0) * (y1 - y0);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const unsigned char *p = &rgb[3 * (static_cast<size_t>(y) * t + x)];
            m.r += p[0] / n;
            m.g += p[1] / n;
            m.b += p[2] / n;
        }
    }
    return m;
}

bool IsWater(const Rgb &c) {
    return c.b > c.r + 40 && c.b > c.g + 20;
}

TEST(Dem2mapTint, ColoursFollowMetresSlopesAndWater) {
    EXPECT_EQ(DrapeSide(1), 1024);
    EXPECT_EQ(DrapeSide(1024), 1024);
    EXPECT_EQ(DrapeSide(1025), 2048);
    EXPECT_EQ(DrapeSide(3601), 4096);
    EXPECT_EQ(DrapeSide(100000), 4096);
    EXPECT_NEAR(SnowLineAt(0), 5000, 1);
    EXPECT_NEAR(SnowLineAt(46), 3000, 150);
    EXPECT_EQ(SnowLineAt(-46), SnowLineAt(46));
    EXPECT_LT(SnowLineAt(70), 1500);
    EXPECT_GT(SnowLineAt(70), SnowLineAt(80));

    // The same gentle hill, 0 to 200 m and 2000 to 4000 m, 100 m cells:
    // green low, not green high; the metres decide, not the relief.
    auto hill = [](double base, double height) {
        return [=](int c, int r) {
            return base + height * std::exp(-(std::pow(c - 31.5, 2) + std::pow(r - 31.5, 2)) / 400);
        };
    };
    const std::vector<unsigned char> low = Tint(64, 100, 3000, hill(0, 200));
    const std::vector<unsigned char> high = Tint(64, 100, 3000, hill(2000, 2000));
    const Rgb lowMean = Mean(low, 1024, 0, 0, 1024, 1024);
    const Rgb highMean = Mean(high, 1024, 0, 0, 1024, 1024);
    EXPECT_GT(lowMean.g, lowMean.r + 20) << lowMean.r << " " << lowMean.g << " " << lowMean.b;
    EXPECT_GT(lowMean.g, lowMean.b + 40);
    EXPECT_LT(highMean.g, highMean.r + 10) << highMean.r << " " << highMean.g;
    const Rgb summit = Mean(high, 1024, 500, 500, 524, 524); // 4000 m at 46 N: snow
    EXPECT_GT(summit.r, 220);
    EXPECT_GT(summit.b, 220);
    // At the equator the same summit is below the snow line.
    EXPECT_LT(Mean(Tint(64, 100, 5000, hill(2000, 2000)), 1024, 500, 500, 524, 524).r, 200);

    // Flat sea at 0 m west of a coast, land rising from 1 m east of it: the
    // sea is water, the land is not. A bowl from its rim down to -400 m,
    // with relief, is land; so is its floor.
    const std::vector<unsigned char> coast =
        Tint(64, 30, 3000, [](int c, int) { return c < 32 ? 0.0 : 1.0 + (c - 32) * 3.0; });
    EXPECT_TRUE(IsWater(Mean(coast, 1024, 0, 0, 480, 1024)));
    EXPECT_FALSE(IsWater(Mean(coast, 1024, 560, 0, 1024, 1024)));
    const std::vector<unsigned char> bowl = Tint(64, 30, 3000, [](int c, int r) {
        return -400.0 + 350.0 * std::hypot(c - 31.5, r - 31.5) / 30.0;
    });
    for (int y = 0; y < 1024; y += 32) {
        for (int x = 0; x < 1024; x += 32) {
            ASSERT_FALSE(IsWater(Mean(bowl, 1024, x, y, x + 32, y + 32))) << x << " " << y;
        }
    }
    // Voids given the lowest ground are water at any height.
    std::vector<uint8_t> voids(size_t{64} * 64, 0);
    for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < 16; ++c) {
            voids[static_cast<size_t>(r) * 64 + c] = 1;
        }
    }
    const std::vector<unsigned char> lake = Tint(
        64, 30, 3000, [](int c, int) { return c < 16 ? 800.0 : 800.0 + c; }, &voids);
    EXPECT_TRUE(IsWater(Mean(lake, 1024, 0, 0, 224, 1024)));
    EXPECT_FALSE(IsWater(Mean(lake, 1024, 300, 0, 1024, 1024)));

    // A cliff of slope 2 at 300 m turns to grey rock; the plain beside it
    // stays green.
    const std::vector<unsigned char> cliff = Tint(
        64, 30, 3000, [](int c, int) { return 300.0 + (c >= 24 && c < 40 ? (c - 24) * 60 : 0); });
    const Rgb rock = Mean(cliff, 1024, 450, 0, 600, 1024);
    EXPECT_LT(std::fabs(rock.r - rock.g) + std::fabs(rock.g - rock.b), 25)
        << rock.r << " " << rock.g << " " << rock.b;
    const Rgb plain = Mean(cliff, 1024, 0, 0, 300, 1024);
    EXPECT_GT(plain.g, plain.r + 20);

    // No hard bands: a long even ramp from 0 to 6000 m changes little from
    // one texel to the next, and it is the same on every run.
    auto ramp = [](int c, int) { return c * 6000.0 / 255; };
    const std::vector<unsigned char> a = Tint(256, 100, 3000, ramp);
    EXPECT_EQ(a, Tint(256, 100, 3000, ramp));
    int jump = 0;
    for (int x = 1; x < 1024; ++x) {
        for (int k = 0; k < 3; ++k) {
            jump = std::max(
                jump, std::abs(a[3 * (512 * 1024 + x) + k] - a[3 * (512 * 1024 + x - 1) + k]));
        }
    }
    EXPECT_LE(jump, 8);

    // Only texels not kept are tinted.
    std::vector<float> one(4, 100.0f);
    DemTintGround g;
    g.elev = one.data();
    g.side = 2;
    g.cellMetres = 30;
    std::vector<unsigned char> rgb(size_t{1024} * 1024 * 3, 7);
    std::vector<uint8_t> keep(size_t{1024} * 1024, 1);
    keep[5] = 0;
    ASSERT_EQ(TintDrape(&g, 1024, keep.data(), rgb.data()), 0);
    EXPECT_EQ(rgb[0], 7);
    EXPECT_NE(rgb[15], 7);
    EXPECT_EQ(rgb[18], 7);
}

TEST(Dem2mapTint, RgbPngReadsBackAsWritten) {
    Scratch s;
    const int side = 37; // rows of 111 bytes
    std::vector<unsigned char> rgb(static_cast<size_t>(side) * side * 3);
    for (size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = static_cast<unsigned char>((i * 7919) >> 3);
    }
    ASSERT_EQ(WriteRgbPng8((s / "a.png").c_str(), side, rgb.data()), 0);
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, (s / "a.png").c_str()), 0);
    EXPECT_EQ(image.width, 37u);
    EXPECT_EQ(image.height, 37u);
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> back(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr), 0);
    EXPECT_EQ(back, rgb);
    // Colour type 2, bit depth 8, not interlaced.
    const std::string head = ReadFile(s / "a.png").substr(0, 29);
    EXPECT_EQ(head[24], 8);
    EXPECT_EQ(head[25], 2);
    EXPECT_EQ(head[28], 0);
    errno = 0;
    EXPECT_EQ(
        WriteRgbPng8("/dev/full", 512, std::vector<unsigned char>(size_t{512} * 512 * 3).data()),
        -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(WriteRgbPng8((s / "b.png").c_str(), 0, rgb.data()), -1);
}

// A drape file read back: its side and texels, row 0 first.
struct Drape {
    int side = 0;
    std::vector<unsigned char> rgb;
};

Drape ReadDrape(const std::string &path) {
    Drape d;
    const std::string head = ReadFile(path).substr(0, 29);
    EXPECT_EQ(head.size(), 29u) << path;
    if (head.size() < 29) {
        return d;
    }
    EXPECT_EQ(head[24], 8); // bit depth
    EXPECT_EQ(head[25], 2); // RGB
    EXPECT_EQ(head[28], 0); // not interlaced
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    EXPECT_NE(ds, nullptr);
    if (!ds) {
        return d;
    }
    d.side = GDALGetRasterXSize(ds);
    EXPECT_EQ(GDALGetRasterYSize(ds), d.side);
    d.rgb.resize(static_cast<size_t>(d.side) * d.side * 3);
    EXPECT_EQ(GDALDatasetRasterIO(ds, GF_Read, 0, 0, d.side, d.side, d.rgb.data(), d.side, d.side,
                                  GDT_Byte, 3, nullptr, 3, d.side * 3, 1),
              CE_None);
    GDALClose(ds);
    return d;
}

// The centre of the texels of one colour, as fractions of the square from
// its north-west corner by the centre convention; false when none.
bool MarkCentre(const Drape &d, int r, int g, int b, double *fx, double *fy) {
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < d.side; ++y) {
        for (int x = 0; x < d.side; ++x) {
            const unsigned char *p = &d.rgb[3 * (static_cast<size_t>(y) * d.side + x)];
            if (std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++n;
            }
        }
    }
    *fx = sx / n / d.side;
    *fy = sy / n / d.side;
    return n > 0;
}

// The highest point of a map within the window, refined between samples
// by a parabola on each axis, as fractions of the square by the centre
// convention.
void PeakCentre(const std::vector<uint16_t> &m, int side, int x0, int y0, int x1, int y1,
                double *fx, double *fy) {
    int bc = x0, br = y0;
    for (int r = y0; r < y1; ++r) {
        for (int c = x0; c < x1; ++c) {
            if (m[static_cast<size_t>(r) * side + c] > m[static_cast<size_t>(br) * side + bc]) {
                bc = c;
                br = r;
            }
        }
    }
    auto at = [&](int c, int r) {
        return static_cast<double>(m[static_cast<size_t>(r) * side + c]);
    };
    auto vertex = [](double a, double b, double c) {
        const double d = a - 2 * b + c;
        return d < 0 ? 0.5 * (a - c) / d : 0.0;
    };
    *fx = (bc + 0.5 + vertex(at(bc - 1, br), at(bc, br), at(bc + 1, br))) / side;
    *fy = (br + 0.5 + vertex(at(bc, br - 1), at(bc, br), at(bc, br + 1))) / side;
}

// lon/lat degrees to UTM zone 32 north metres.
void ToUtm32(double lon, double lat, double *x, double *y) {
    OGRSpatialReferenceH geo = OSRNewSpatialReference(nullptr),
                         utm = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(geo, 4326);
    OSRImportFromEPSG(utm, 32632);
    OSRSetAxisMappingStrategy(geo, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(utm, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH t = OCTNewCoordinateTransformation(geo, utm);
    *x = lon;
    *y = lat;
    EXPECT_TRUE(OCTTransform(t, 1, x, y, nullptr));
    OCTDestroyCoordinateTransformation(t);
    OSRDestroySpatialReference(geo);
    OSRDestroySpatialReference(utm);
}

int Convert(const Scratch &s, const std::string &args) {
    return RunDemTool(VORN_DEM2MAP_BIN, s, args);
}

TEST(Dem2mapDrape, MarksLandOnTheirGroundInTheDrape) {
    Scratch s;
    GDALAllRegister();
    // A geographic model, 0.001 degree pixels: a peak near its north-east
    // corner and a smaller one in its south-west, on a plain at 400 m.
    const double step = 0.001, lon0 = 9.0, lat0 = 46.2;
    const double peak[2] = {9.165, 46.165}, knoll[2] = {9.05, 46.06};
    auto bump = [](double dx, double dy, double height) {
        return height * std::exp(-(dx * dx + dy * dy) / (2 * 300.0 * 300.0));
    };
    auto metres = [](double lon, double lat, const double at[2], double *dx, double *dy) {
        *dx = (lon - at[0]) * 111320.0 * std::cos(at[1] * M_PI / 180);
        *dy = (lat - at[1]) * 110950.0;
    };
    const double gt[6] = {lon0, step, 0, lat0, 0, -step};
    WriteRaster(s / "model.tif", "GTiff", 200, 200, GDT_Float32, gt, "EPSG:4326",
                [&](int c, int r) {
                    const double lon = lon0 + (c + 0.5) * step, lat = lat0 - (r + 0.5) * step;
                    double px, py, kx, ky;
                    metres(lon, lat, peak, &px, &py);
                    metres(lon, lat, knoll, &kx, &ky);
                    return 400.0 + bump(px, py, 1500) + bump(kx, ky, 600);
                });
    // The image in UTM 32 north, 10 m pixels over the whole model: grey,
    // a red disc on the peak's ground and a blue one on the knoll's.
    double px, py, kx, ky, wx, ny;
    ToUtm32(peak[0], peak[1], &px, &py);
    ToUtm32(knoll[0], knoll[1], &kx, &ky);
    ToUtm32(lon0 - 0.01, lat0 + 0.01, &wx, &ny);
    const double igt[6] = {std::floor(wx), 10, 0, std::ceil(ny), 0, -10};
    // A fourth band, alpha, is 0 east of eastLimit: no data there.
    auto image = [&](const std::string &path, double eastLimit) {
        WriteBands(path, "GTiff", 1800, 2500, 4, GDT_Byte, igt, "EPSG:32632",
                   [&](int c, int r, int b) {
                       const double x = igt[0] + (c + 0.5) * 10, y = igt[3] - (r + 0.5) * 10;
                       if (b == 3) {
                           return x > eastLimit ? 0.0 : 255.0;
                       }
                       if (x > eastLimit) {
                           return b == 0 ? 200.0 : 90.0; // never in the drape
                       }
                       if (std::hypot(x - px, y - py) < 120) {
                           return b == 0 ? 230.0 : 20.0;
                       }
                       if (std::hypot(x - kx, y - ky) < 120) {
                           return b == 2 ? 230.0 : 20.0;
                       }
                       return 128.0;
                   });
    };
    image(s / "photo.tif", HUGE_VAL);
    ASSERT_EQ(Convert(s, s / "model.tif " + s / "plain.png"), 0) << ReadFile(s / "err.txt");
    ASSERT_EQ(Convert(s, s / "model.tif " + s / "map.png --drape " + s / "photo.tif"), 0)
        << ReadFile(s / "err.txt");
    const std::string summary = ReadFile(s / "out.txt");
    // The drape leaves the map as it was; the summary says which drape was
    // written and lists the image among the files read.
    EXPECT_EQ(ReadFile(s / "map.png"), ReadFile(s / "plain.png"));
    EXPECT_NE(summary.find("drape: " + s / "map.png.drape.png, 2048 x 2048, from " +
                           s / "photo.tif (warped from EPSG:32632)\n"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("\nread: " + s / "photo.tif\n"), std::string::npos) << summary;
    EXPECT_LT(summary.find("drape: "), summary.find("read: "));

    int side = 0;
    const std::vector<uint16_t> map = ReadMapLevels(s / "map.png", &side);
    const Drape drape = ReadDrape(s / "map.png.drape.png");
    ASSERT_EQ(drape.side, 2048); // 15.4 km of 10 m pixels
    ASSERT_GT(side, 100);
    const double tolerance = std::fmax(0.5 / drape.side, 0.5 / side);
    double mx, my, dx, dy;
    PeakCentre(map, side, side / 2, 1, side - 1, side / 2, &mx, &my);
    ASSERT_TRUE(MarkCentre(drape, 230, 20, 20, &dx, &dy));
    EXPECT_GT(mx, 0.75); // north-east, as the model has it
    EXPECT_LT(my, 0.25);
    EXPECT_NEAR(dx, mx, tolerance);
    EXPECT_NEAR(dy, my, tolerance);
    PeakCentre(map, side, 1, side / 2, side / 2, side - 1, &mx, &my);
    ASSERT_TRUE(MarkCentre(drape, 20, 20, 230, &dx, &dy));
    EXPECT_LT(mx, 0.3); // south-west
    EXPECT_GT(my, 0.7);
    EXPECT_NEAR(dx, mx, tolerance);
    EXPECT_NEAR(dy, my, tolerance);

    // An image whose alpha covers only the west of the square: the rest is
    // tinted, and the summary tells how much.
    image(s / "west.tif", (px + kx) / 2);
    ASSERT_EQ(Convert(s, s / "model.tif " + s / "map.png --drape " + s / "west.tif"), 0)
        << ReadFile(s / "err.txt");
    EXPECT_NE(ReadFile(s / "out.txt")
                  .find("% of the square tinted where it has no data (snow line "
                        "3000 m at 46.1 N)"),
              std::string::npos)
        << ReadFile(s / "out.txt");
    double ex, ey;
    EXPECT_FALSE(MarkCentre(ReadDrape(s / "map.png.drape.png"), 200, 90, 90, &ex, &ey));

    // Without georeferencing, IMAGE is stretched over the raster and cut
    // and flipped as the map: a grid stored south row first, 300 x 200, a
    // peak in its first rows (the map's south) and the red mark on the same
    // pixels of an image twice as fine.
    const double flipped[6] = {0, 1, 0, 0, 0, 1};
    WriteRaster(s / "grid.tif", "GTiff", 300, 200, GDT_Float32, flipped, nullptr,
                [&](int c, int r) { return 100.0 + bump((c - 180.0) * 20, (r - 40.0) * 20, 300); });
    WriteBands(
        s / "plain.png", "PNG", 600, 400, 3, GDT_Byte, nullptr, nullptr, [](int c, int r, int b) {
            return std::hypot(c / 2.0 - 180, r / 2.0 - 40) < 4 ? (b == 0 ? 230.0 : 20.0) : 128.0;
        });
    ASSERT_EQ(Convert(s, s / "grid.tif " + s / "grid.png --drape " + s / "plain.png"), 0)
        << ReadFile(s / "err.txt");
    EXPECT_NE(ReadFile(s / "out.txt").find("stretched over the raster"), std::string::npos);
    const std::vector<uint16_t> grid = ReadMapLevels(s / "grid.png", &side);
    ASSERT_EQ(side, 200);
    PeakCentre(grid, side, 1, 1, side - 1, side - 1, &mx, &my);
    EXPECT_GT(my, 0.7); // the first rows are the south
    ASSERT_TRUE(MarkCentre(ReadDrape(s / "grid.png.drape.png"), 230, 20, 20, &dx, &dy));
    EXPECT_NEAR(dx, mx, std::fmax(0.5 / 1024, 0.5 / side));
    EXPECT_NEAR(dy, my, std::fmax(0.5 / 1024, 0.5 / side));
}

TEST(Dem2mapDrape, TintsAreByMetres) {
    Scratch s;
    // Two UTM models of one shape, 0 to 200 m and 2000 to 4000 m (15 km of
    // 50 m pixels), and a coast: a sea at 0 m, and a bowl below sea level.
    auto model = [&](const char *name, const std::function<double(double, double)> &f) {
        const double gt[6] = {492500, 50, 0, 5102500, 0, -50};
        WriteRaster(s / name, "GTiff", 300, 300, GDT_Float32, gt, "EPSG:32632",
                    [&](int c, int r) { return f((c + 0.5) / 300, (r + 0.5) / 300); });
    };
    auto dome = [](double x, double y) {
        return std::exp(-(std::pow(x - 0.5, 2) + std::pow(y - 0.5, 2)) * 8);
    };
    model("low.tif", [&](double x, double y) { return 200 * dome(x, y); });
    model("high.tif", [&](double x, double y) { return 2000 + 2000 * dome(x, y); });
    model("coast.tif", [](double x, double y) {
        if (x < 0.3) {
            return 0.0; // the sea
        }
        const double d = std::hypot(x - 0.7, y - 0.5);
        return d < 0.2 ? -300.0 + 1500.0 * d : 5.0 + 100.0 * (x - 0.3);
    });
    std::vector<Rgb> means;
    for (const char *name : {"low.tif", "high.tif", "coast.tif"}) {
        ASSERT_EQ(Convert(s, s / name + " " + s / "m.png --tint"), 0) << ReadFile(s / "err.txt");
        EXPECT_NE(ReadFile(s / "out.txt")
                      .find("drape: " + s / "m.png.drape.png, 1024 x 1024, "
                                            "elevation tint (snow line 3000 m at 46.0 N)"),
                  std::string::npos)
            << ReadFile(s / "out.txt");
        const Drape d = ReadDrape(s / "m.png.drape.png");
        ASSERT_EQ(d.side, 1024);
        means.push_back(Mean(d.rgb, 1024, 0, 0, 1024, 1024));
        if (std::string(name) == "coast.tif") {
            EXPECT_TRUE(IsWater(Mean(d.rgb, 1024, 0, 0, 280, 1024)));
            // The bowl, down to -300 m with relief, and the land are not water.
            for (int y = 0; y < 1024; y += 64) {
                for (int x = 320; x + 64 <= 1024; x += 64) {
                    ASSERT_FALSE(IsWater(Mean(d.rgb, 1024, x, y, x + 64, y + 64))) << x << " " << y;
                }
            }
        }
    }
    EXPECT_GT(means[0].g, means[0].r + 20);
    EXPECT_GT(std::fabs(means[0].r - means[1].r) + std::fabs(means[0].g - means[1].g) +
                  std::fabs(means[0].b - means[1].b),
              60);
}

// What a refusal must leave: one line, status 1, the older map and drape
// as they were, no temporary file.
void ExpectRefused(const Scratch &s, const std::string &args, const std::string &why,
                   const std::string &out) {
    EXPECT_EQ(Convert(s, args), 1) << args;
    const std::string err = ReadFile(s / "err.txt");
    EXPECT_NE(err.find(why), std::string::npos) << args << " -> " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(ReadFile(s / "out.txt"), "");
    EXPECT_EQ(ReadFile(out), "older map") << args;
    EXPECT_EQ(ReadFile(out + ".drape.png"), "older drape") << args;
    for (const auto &entry :
         std::filesystem::directory_iterator(std::filesystem::path(out).parent_path())) {
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
    }
}

void WriteText(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

TEST(Dem2mapDrape, RefusedImagesLeaveTheMapAndItsDrape) {
    Scratch s;
    GDALAllRegister();
    const std::string in = s / "in", img = s / "img", out = s / "out", secret = s / "secret";
    for (const std::string &d : {in, img, out, secret}) {
        std::filesystem::create_directories(d);
    }
    const double gt[6] = {492500, 50, 0, 5102500, 0, -50};
    WriteRaster(in + "/model.tif", "GTiff", 64, 64, GDT_Float32, gt, "EPSG:32632",
                [](int c, int r) { return 500.0 + c + r; });
    // A grid without georeferencing, for the images that are stretched.
    WriteRaster(in + "/grid.asc", "AAIGrid", 64, 64, GDT_Float32, nullptr, nullptr,
                [](int c, int r) { return 500.0 + c + r; });
    auto rgb = [&](const char *name, int bands, GDALDataType type, const double *where,
                   const char *crs) {
        WriteBands(img + "/" + name, "GTiff", 64, 64, bands, type, where, crs,
                   [](int c, int, int) { return c * 3.0; });
    };
    const double far[6] = {100000, 50, 0, 1000000, 0, -50};
    rgb("plain.tif", 3, GDT_Byte, nullptr, nullptr);
    rgb("far.tif", 3, GDT_Byte, far, "EPSG:32632");
    rgb("wide.tif", 3, GDT_UInt16, gt, "EPSG:32632");
    rgb("two.tif", 2, GDT_Byte, gt, "EPSG:32632");
    rgb("placed.tif", 3, GDT_Byte, gt, "EPSG:32632");
    WriteText(secret + "/canary.txt", Canary);
    WriteText(img + "/canary.txt", Canary);
    const std::string raw = "<VRTDataset rasterXSize=\"5\" rasterYSize=\"5\">"
                            "<VRTRasterBand dataType=\"Byte\" band=\"1\" "
                            "subClass=\"VRTRawRasterBand\"><SourceFilename relativeToVRT=\"1\">"
                            "canary.txt</SourceFilename><ImageOffset>0</ImageOffset>"
                            "<PixelOffset>1</PixelOffset><LineOffset>5</LineOffset>"
                            "</VRTRasterBand></VRTDataset>";
    WriteText(img + "/raw.vrt", raw);
    WriteText(img + "/raw.png", raw);
    WriteText(img + "/outside.vrt",
              "<VRTDataset rasterXSize=\"5\" rasterYSize=\"5\"><VRTRasterBand dataType=\"Byte\" "
              "band=\"1\"><SimpleSource><SourceFilename relativeToVRT=\"1\">../secret/canary.txt"
              "</SourceFilename></SimpleSource></VRTRasterBand></VRTDataset>");
    mkfifo((img + "/pipe.png").c_str(), 0600);

    const std::string map = out + "/map.png";
    WriteText(map, "older map");
    WriteText(map + ".drape.png", "older drape");
    const std::string model = in + "/model.tif " + map, grid = in + "/grid.asc " + map;
    const struct {
        std::string args, why;
    } cases[] = {
        {model + " --drape " + img + "/plain.tif", "no georeferencing"},
        {model + " --drape " + img + "/far.tif", "does not overlap"},
        {model + " --drape " + img + "/wide.tif", "UInt16"},
        {model + " --drape " + img + "/two.tif", "2 bands"},
        {grid + " --drape " + img + "/placed.tif", "is georeferenced but the elevation model"},
        {model + " --drape " + img + "/raw.vrt", "raw band"},
        {model + " --drape " + img + "/raw.png", "raw band"},
        {model + " --drape " + img + "/outside.vrt", "outside the VRT's folder"},
        {model + " --drape " + img + "/pipe.png", "not a regular file"},
        {model + " --drape " + img + "/missing.png", "missing.png"},
        {model + " --drape /vsistdin/", "virtual file systems"},
        {model + " --tint --drape " + img + "/placed.tif", "cannot go together"},
        {in + "/model.tif " + out + "/" + std::string(240, 'n') + ".png --tint", "too long"},
        {grid + " --drape " + std::string(VORN_HOSTILE_IMAGES) + "/bomb.png", "bomb.png"},
        {grid + " --drape " + std::string(VORN_HOSTILE_IMAGES) + "/crash.gif", "crash.gif"},
        {grid + " --drape " + std::string(VORN_HOSTILE_IMAGES) + "/loop.png", "loop.png"},
        {model + " --drape " + std::string(VORN_HOSTILE_IMAGES) + "/bomb.png", "bomb.png"},
    };
    for (const auto &c : cases) {
        ExpectRefused(s, c.args, c.why, map);
    }
    // The drape's worker cannot read beside a private file outside IMAGE's
    // folder, but reads the files beside IMAGE.
    setenv("DEM2MAP_TEST_DRAPE_STEP", ("open:" + secret + "/canary.txt").c_str(), 1);
    EXPECT_EQ(RunDemTool(VORN_DEM2MAP_STEPS_BIN, s, model + " --drape " + img + "/placed.tif"), 0)
        << ReadFile(s / "err.txt");
    setenv("DEM2MAP_TEST_DRAPE_STEP", ("open:" + img + "/canary.txt").c_str(), 1);
    EXPECT_EQ(RunDemTool(VORN_DEM2MAP_STEPS_BIN, s, model + " --drape " + img + "/placed.tif"), 1);
    EXPECT_NE(ReadFile(s / "err.txt").find("test step: opened"), std::string::npos)
        << ReadFile(s / "err.txt");
    unsetenv("DEM2MAP_TEST_DRAPE_STEP");
    EXPECT_TRUE(std::filesystem::exists(map + ".drape.png"));
    for (const auto &entry : std::filesystem::directory_iterator(out)) {
        EXPECT_EQ(ReadFile(entry.path()).find(Canary), std::string::npos) << entry.path();
    }

    // A failed conversion keeps the drape; one without a drape removes it.
    WriteText(map, "older map");
    WriteText(map + ".drape.png", "older drape");
    ExpectRefused(s, s / "missing.tif " + map, "missing.tif", map);
    ASSERT_EQ(Convert(s, model), 0) << ReadFile(s / "err.txt");
    EXPECT_EQ(ReadFile(s / "out.txt").find("drape"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(map + ".drape.png"));
}

} // namespace

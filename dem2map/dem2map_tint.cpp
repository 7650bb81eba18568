#include "dem2map/dem2map_tint.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct RampStop {
    double share; // of the snow line
    double r, g, b;
};

// Chosen by looking at tints of real tiles (the Alps, a coast, a plain):
// greens that read as vegetation under a neutral light, a tan and a brown
// that tell the alpine meadows and bare slopes apart, then rock and snow.
constexpr RampStop Ramp[] = {
    {0.00, 96, 132, 64},   // lowland green
    {0.12, 78, 118, 52},   // green: forests and farmland
    {0.30, 126, 140, 72},  // yellow-green: uplands
    {0.48, 160, 146, 98},  // tan: high pastures
    {0.66, 134, 110, 82},  // brown: bare ground
    {0.84, 130, 126, 120}, // grey rock
    {1.00, 204, 206, 210}, // patchy snow
    {1.08, 246, 247, 250}, // snow
};
constexpr double WaterRgb[3] = {46, 84, 138};
constexpr double RockRgb[3] = {124, 120, 114};
// Slopes (rise over run) between which ground turns to rock: about 27 and
// 45 degrees; at most this share of rock.
constexpr double RockSlopeFrom = 0.5, RockSlopeTo = 1.0, MostRock = 0.85;
// The variation: its strength, and its two scales in map cells.
constexpr double VariationDepth = 0.05;
constexpr int VariationFine = 4, VariationCoarse = 16;

double Smooth(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

double Finite(double v) {
    return std::isfinite(v) ? v : 0.0;
}

// 0..1 from a lattice point, the same on every run.
double LatticeValue(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^
                 seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xffffu) / 65535.0;
}

// Smooth value noise at (u, v) map cells (both at least 0), lattice every
// `scale` cells.
double ValueNoise(double u, double v, int scale, uint32_t seed) {
    const double x = u / scale, y = v / scale;
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const double fx = Smooth(x - x0), fy = Smooth(y - y0);
    const double top = LatticeValue(x0, y0, seed) * (1 - fx) + LatticeValue(x0 + 1, y0, seed) * fx;
    const double bottom =
        LatticeValue(x0, y0 + 1, seed) * (1 - fx) + LatticeValue(x0 + 1, y0 + 1, seed) * fx;
    return top * (1 - fy) + bottom * fy;
}

// One row of a map's samples, as the texels take them: the elevation (0
// where not finite), the slope (central differences), 1 where the sample
// is water, and the brightness variation.
struct SampleRow {
    int row = -1;
    std::vector<float> height, slope, water, variation;
};

// Fills the row r of samples. Water is a void given the lowest ground, or
// ground at or below sea level that is flat towards its flattest neighbour
// along each axis (the sea and its shore are; the floor and sides of a
// depression with relief are not).
void FillSampleRow(const DemTintGround *g, int r, SampleRow *out) {
    const int n = g->side;
    const double cell = g->cellMetres > 0.0 ? g->cellMetres : 1.0;
    out->row = r;
    out->height.resize(n);
    out->slope.resize(n);
    out->water.resize(n);
    out->variation.resize(n);
    auto at = [&](int c, int rr) {
        c = std::clamp(c, 0, n - 1);
        rr = std::clamp(rr, 0, n - 1);
        return Finite(g->elev[static_cast<size_t>(rr) * n + c]);
    };
    for (int c = 0; c < n; ++c) {
        const size_t i = static_cast<size_t>(r) * n + c;
        const double h = at(c, r);
        const double west = at(c - 1, r), east = at(c + 1, r);
        const double north = at(c, r - 1), south = at(c, r + 1);
        const double spanX = (c > 0 && c < n - 1) ? 2.0 : 1.0;
        const double spanY = (r > 0 && r < n - 1) ? 2.0 : 1.0;
        const double gx = (east - west) / (spanX * cell), gy = (south - north) / (spanY * cell);
        const double flatX = std::fmin(c < n - 1 ? std::fabs(east - h) : HUGE_VAL,
                                       c > 0 ? std::fabs(h - west) : HUGE_VAL);
        const double flatY = std::fmin(r < n - 1 ? std::fabs(south - h) : HUGE_VAL,
                                       r > 0 ? std::fabs(h - north) : HUGE_VAL);
        const double fx = n > 1 ? flatX : 0.0, fy = n > 1 ? flatY : 0.0;
        const double flattest = std::sqrt(fx * fx + fy * fy) / cell;
        const bool sea = h <= DemWaterLevel && flattest < DemWaterSlope;
        out->height[c] = static_cast<float>(h);
        out->slope[c] = static_cast<float>(std::sqrt(gx * gx + gy * gy));
        out->water[c] = (g->lowFill && g->lowFill[i]) || sea ? 1.0f : 0.0f;
        out->variation[c] =
            static_cast<float>(1.0 + VariationDepth * (ValueNoise(c, r, VariationFine, 1) +
                                                       ValueNoise(c, r, VariationCoarse, 2) - 1.0));
    }
}

} // namespace

int DrapeSide(double pixelsAcross) {
    int side = DemDrapeMinSide;
    while (side < DemDrapeMaxSide && side < pixelsAcross) {
        side *= 2;
    }
    return side;
}

double SnowLineAt(double latitude) {
    const double c = std::cos(std::clamp(std::fabs(Finite(latitude)), 0.0, 90.0) * M_PI / 180.0);
    // 5000 m at the equator, 3000 m at 46 degrees, 1100 m at 70, 0 at the
    // poles.
    return 5000.0 * std::pow(c, 1.4);
}

void TintColour(double elev, double slope, double water, double snowLine, double variation,
                unsigned char rgb[3]) {
    elev = Finite(elev);
    snowLine = snowLine > 1.0 ? snowLine : 1.0;
    const double share = elev / snowLine;
    const int last = static_cast<int>(sizeof Ramp / sizeof Ramp[0]) - 1;
    double land[3] = {Ramp[last].r, Ramp[last].g, Ramp[last].b};
    if (share <= Ramp[0].share) {
        land[0] = Ramp[0].r;
        land[1] = Ramp[0].g;
        land[2] = Ramp[0].b;
    }
    for (int k = 0; k < last; ++k) {
        const RampStop &a = Ramp[k], &b = Ramp[k + 1];
        if (share > a.share && share <= b.share) {
            const double t = Smooth((share - a.share) / (b.share - a.share));
            land[0] = a.r + (b.r - a.r) * t;
            land[1] = a.g + (b.g - a.g) * t;
            land[2] = a.b + (b.b - a.b) * t;
        }
    }
    const double rock =
        MostRock * Smooth((Finite(slope) - RockSlopeFrom) / (RockSlopeTo - RockSlopeFrom));
    const double wet = std::clamp(Finite(water), 0.0, 1.0);
    const double bright = std::clamp(Finite(variation), 0.5, 1.5);
    for (int k = 0; k < 3; ++k) {
        const double ground = land[k] + (RockRgb[k] - land[k]) * rock;
        const double v = (ground + (WaterRgb[k] - ground) * wet) * bright;
        rgb[k] = static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 255.0)));
    }
}

int TintDrape(const DemTintGround *g, int drapeSide, const uint8_t *keep, unsigned char *rgb) {
    const int n = g ? g->side : 0;
    if (!g || !g->elev || !rgb || n < 1 || drapeSide < 1) {
        return -1;
    }
    // The two rows of samples around the texels' row, filled as the texels
    // move south.
    SampleRow rows[2];
    const double perTexel = static_cast<double>(n) / drapeSide;
    for (int j = 0; j < drapeSide; ++j) {
        // Texel centre in map-sample coordinates: sample k sits at k.
        const double v = std::clamp((j + 0.5) * perTexel - 0.5, 0.0, n - 1.0);
        const int r0 = std::min(static_cast<int>(v), n - 1), r1 = std::min(r0 + 1, n - 1);
        const double fy = v - r0;
        if (rows[0].row != r0) {
            if (rows[1].row == r0) {
                std::swap(rows[0], rows[1]);
            } else {
                FillSampleRow(g, r0, &rows[0]);
            }
        }
        if (rows[1].row != r1) {
            FillSampleRow(g, r1, &rows[1]);
        }
        for (int i = 0; i < drapeSide; ++i) {
            const size_t t = static_cast<size_t>(j) * drapeSide + i;
            if (keep && keep[t]) {
                continue;
            }
            const double u = std::clamp((i + 0.5) * perTexel - 0.5, 0.0, n - 1.0);
            const int c0 = std::min(static_cast<int>(u), n - 1), c1 = std::min(c0 + 1, n - 1);
            const double fx = u - c0;
            auto mix = [&](const std::vector<float> &top, const std::vector<float> &bottom) {
                return (top[c0] * (1 - fx) + top[c1] * fx) * (1 - fy) +
                       (bottom[c0] * (1 - fx) + bottom[c1] * fx) * fy;
            };
            const SampleRow &a = rows[0], &b = rows[1];
            TintColour(mix(a.height, b.height), mix(a.slope, b.slope), mix(a.water, b.water),
                       g->snowLine, mix(a.variation, b.variation), rgb + 3 * t);
        }
    }
    return 0;
}

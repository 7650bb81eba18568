#include "datagen/demtiles_lib.h"
#include "datagen/synth.h"

#include <cmath>
#include <cstdio>

namespace {

// Octaves of the relief; the first has a lattice of LatticeDegrees.
constexpr int Octaves = 12;
constexpr double LatticeDegrees = 0.75;

// The lattice value at (i, j) of octave o, in -1..1.
double LatticeValue(int64_t i, int64_t j, int o, uint32_t seed) {
    uint32_t h = Mix32(seed ^ 0x9e3779b9U * static_cast<uint32_t>(o + 1));
    h = Mix32(h ^ static_cast<uint32_t>(i));
    h = Mix32(h ^ static_cast<uint32_t>(j) * 0x85ebca6bU);
    return h / 2147483647.5 - 1.0;
}

double Quintic(double t) {
    return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}

double ValueNoise(double x, double y, int o, uint32_t seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    const int64_t i = static_cast<int64_t>(fx), j = static_cast<int64_t>(fy);
    const double u = Quintic(x - fx), v = Quintic(y - fy);
    const double a = LatticeValue(i, j, o, seed), b = LatticeValue(i + 1, j, o, seed);
    const double c = LatticeValue(i, j + 1, o, seed), d = LatticeValue(i + 1, j + 1, o, seed);
    const double top = a + (b - a) * u, bottom = c + (d - c) * u;
    return top + (bottom - top) * v;
}

} // namespace

double FractalRelief(double lon, double lat, uint32_t seed) {
    // Longitudes shrink with the latitude: features as wide as they are
    // tall on the ground.
    const double x = lon * std::cos(lat * M_PI / 180.0);
    double sum = 0.0, amplitude = 1.0, total = 0.0, scale = 1.0 / LatticeDegrees;
    for (int o = 0; o < Octaves; ++o) {
        sum += amplitude * ValueNoise(x * scale, lat * scale, o, seed);
        total += amplitude;
        amplitude *= 0.5;
        scale *= 2.0;
    }
    // Sums of noise gather near 0: stretched so that the relief spans most
    // of its range, then clamped to it.
    const double t = 0.5 + 0.9 * sum / total;
    const double clamped = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    return TileReliefLow + (TileReliefHigh - TileReliefLow) * clamped;
}

std::string OneDegreeTileName(int lon, int lat) {
    char name[32];
    snprintf(name, sizeof name, "%c%02d%c%03d", lat < 0 ? 'S' : 'N', std::abs(lat),
             lon < 0 ? 'W' : 'E', std::abs(lon));
    return name;
}

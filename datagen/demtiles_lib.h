// The ground of the synthetic elevation tiles (demtiles): one smooth
// fractal relief over the whole Earth, a function of longitude and latitude
// alone, so that tiles of it that share an edge agree there to the bit, and
// a map made of several tiles shows any step or doubled row.
//
// The relief is a sum of octaves of value noise on a lattice of degrees,
// each half the amplitude and twice the frequency of the one before (a
// spectrum like that of real mountains), scaled to 300 to 4000 m. It is
// smooth (quintic interpolation, no kinks) and the same on every run for a
// seed.
#pragma once

#include <cstdint>
#include <string>

// Lowest and highest ground of the relief, metres.
constexpr double TileReliefLow = 300.0;
constexpr double TileReliefHigh = 4000.0;

// Elevation in metres of the relief of seed at (lon, lat) degrees.
double FractalRelief(double lon, double lat, uint32_t seed);

// The name of the one-degree tile whose south-west corner is at the whole
// degrees (lon, lat), as survey tiles are named: "N46E008", "S01W072".
std::string OneDegreeTileName(int lon, int lat);

// The drape: an image of the map's own ground (an orthophoto, a satellite
// scene, or colours by elevation) laid once over the whole terrain instead
// of the repeated grass. Beside a map "maps/NAME.EXT" its drape is
// "maps/NAME.EXT.drape.png": an 8-bit RGB PNG, square, a power of two from
// 1 to MaxDrapeSide on a side, north up, its first row at the map's first
// row.
//
// A texel and a height sample sit at the centres of their cells of the
// map's ground square: sample (c, r) of an N x N map is the ground at
// ((c + 0.5) / N, (r + 0.5) / N) of the square from its north-west corner,
// and texel (i, j) of a T x T drape at ((i + 0.5) / T, (j + 0.5) / T).
//
// A map without a drape file is drawn with the grass. A drape that cannot
// be used (refused by the decoder, not 8-bit RGB, not square, not a power of
// two, too large) leaves one "info: the drape ..." line in the log, and the
// map is drawn with the grass as well: a bad drape never stops a good map.
#pragma once

#include <cstddef>

// Largest drape side taken.
constexpr int MaxDrapeSide = 4096;

struct TerrainDrape {
    unsigned int texture; // GL texture name; 0 when the map is drawn with the grass
    int side;             // texels along each side of the texture
};

// Written by ReceiveTerrainDrape at start-up; read by the terrain list and the
// light set-up.
extern TerrainDrape terrainDrape;

// ---- the pure part ----

// The drape's file name of a map's path: the whole name and ".drape.png".
// Returns 0, or -1 when it does not fit into size bytes.
int DrapePathFor(const char *mapPath, char *out, size_t size);

// Why a decoded drape of width x height cannot be laid over a map, when GL
// takes textures of at most maxTextureSide texels: null when it can. The
// text is the reason in a log line.
const char *DrapeSizeProblem(int width, int height, int maxTextureSide, char *text, size_t size);

// The planes that turn a terrain vertex's object coordinates (x, z) into
// the drape's texture coordinates for a map of mapSize samples a side:
// s = (x + WorldHalfExtent) / WorldExtent + 0.5 / mapSize, t likewise from z,
// so that sample (c, r) takes the texture at ((c + 0.5) / N, (r + 0.5) / N).
void DrapeTexturePlanes(int mapSize, double sPlane[4], double tPlane[4]);

// ---- GL ----

// Looks for the drape of the map at mapPath (its file name as the log
// names it) and, when there is a file, asks the isolated decoder for it and
// returns at once, so that it is decoded while the viewer starts; a refusal
// that needs no decoding is logged here. Needs no GL.
void RequestTerrainDrape(const char *mapPath);

// 1 when a drape has been asked for and not yet received.
int TerrainDrapeRequested();

// Waits for the drape asked for and, when it can be used, uploads it with
// its mipmaps into terrainDrape, in place of any drape of an earlier call.
// Needs a current GL context. Returns 1 when the drape is in place, 0 when
// the map has none or it cannot be used (its line is in the log).
int ReceiveTerrainDrape();

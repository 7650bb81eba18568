/*
 * Loads the height map in two steps. RequestHeightMap builds "maps/NAME" and hands it to the
 * isolated decoder. ReceiveHeightMap then takes back either 16-bit samples or an 8-bit image and
 * passes them to UseHeightMapSamples or UseHeightMapImage. Both of those first release the
 * previous map, check the side through UseSquareMap, and fill heightMap and levelHeights, the
 * table that turns a sample value into a height. Because the request keeps the whole name's
 * length, a name too long to fit is reported only when the map is received.
 */
#include "terrain/heightmap.h"

#include "decoder/image_decoder.h"
#include "app/log.h"
#include "app/world.h"

#include <SDL/SDL.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

HeightMap heightMap;
float levelHeights[MaxLevel16 + 1];

static const char *const MapDirectory = "maps";

// Fills levelHeights for a map of 8 or 16 bits a sample.
static void TabulateLevels(bool wide) {
    if (wide) {
        // Each entry is v * HeightStep / LevelsPerStep16, worked out in double and then narrowed
        // to float.
        for (int v = 0; v <= MaxLevel16; ++v) {
            levelHeights[v] = static_cast<float>(static_cast<double>(v) *
                                                 static_cast<double>(HeightStep) / LevelsPerStep16);
        }
        return;
    }
    // For 8-bit maps each level is a whole number of height steps.
    for (int h = 0; h <= MaxHeightStep; ++h) {
        levelHeights[h] = h * HeightStep;
    }
}

// The map asked of the decoder and not yet received.
static struct {
    char path[1024];
    int length; // that of the whole name, which may not have fitted
} requestedMap;

void RequestHeightMap(const char *name) {
    // The length is that of the whole name even when it was cut short, and a negative or too large
    // length means the decoder is never asked.
    requestedMap.length =
        snprintf(requestedMap.path, sizeof requestedMap.path, "%s/%s", MapDirectory, name);
    if (requestedMap.length >= 0 &&
        static_cast<size_t>(requestedMap.length) < sizeof requestedMap.path) {
        RequestMapIsolated(requestedMap.path);
    }
}

const char *RequestedMapPath() {
    const int length = requestedMap.length;
    // An empty string stands for a name that did not fit, and a map with it gets no drape.
    return length >= 0 && static_cast<size_t>(length) < sizeof requestedMap.path ? requestedMap.path
                                                                                 : "";
}

int ReceiveHeightMap() {
    const char *path = requestedMap.path;
    const int length = requestedMap.length;
    if (length < 0 || static_cast<size_t>(length) >= sizeof requestedMap.path) {
        // The stated limit subtracts the terminating byte and the five characters of "maps/".
        fprintf(DebugLog, "ERROR: map file name is too long (%d characters, at most %d)\n", length,
                static_cast<int>(sizeof requestedMap.path) - 1 - 5);
        return -1;
    }
    DecodedMap map;
    if (ReceiveMapIsolated(&map) != 0) {
        fprintf(DebugLog, "ERROR: loading map file %s failed with error: %s\n", path,
                SDL_GetError());
        return -1;
    }
    // A non-null samples pointer marks a 16-bit map; otherwise the decoder returned an image.
    if (map.samples) {
        return UseHeightMapSamples(map.samples, map.width, map.height, path);
    }
    return UseHeightMapImage(map.image, path);
}

int LoadHeightMap(const char *name) {
    RequestHeightMap(name);
    return ReceiveHeightMap();
}

// The checks every map gets once its depth is known, and the fields they
// settle. Returns 0, or -1 with the reason in the log.
static int UseSquareMap(int width, int height, const char *path) {
    if (width != height) {
        fprintf(DebugLog, "error reding file: %s - your terrain must be square sized!\n", path);
        return -1;
    }
    if (width < 1 || width > MaxMapSize) {
        fprintf(DebugLog, "ERROR: height map %s is %d x %d; the side must be 1 to %d\n", path,
                width, height, MaxMapSize);
        return -1;
    }
    heightMap.size = width;
    // A 512-sample map gets cells of WorldExtent / 512 world units.
    heightMap.cellSize = static_cast<float>(static_cast<double>(WorldExtent) / heightMap.size);
    return 0;
}

int UseHeightMapImage(SDL_Surface *image, const char *path) {
    FreeHeightMap();
    // The image is stored before any check, so FreeHeightMap releases it later even when the map
    // is refused.
    heightMap.image = image;
    if (image->format->BitsPerPixel != 8) {
        fprintf(DebugLog, "ERROR: height map must be one 8bit channel file!\n");
        return -1;
    }
    if (UseSquareMap(image->w, image->h, path) != 0) {
        return -1;
    }
    heightMap.maxLevel = MaxHeightStep;
    heightMap.heightScale = HeightStep;
    heightMap.pitch = image->pitch;
    heightMap.pixels = static_cast<const unsigned char *>(image->pixels);
    TabulateLevels(false);
    return 0;
}

int UseHeightMapSamples(const uint16_t *samples, int width, int height, const char *path) {
    FreeHeightMap();
    // As with an image, the samples are owned by heightMap before the checks, so a refused map is
    // still freed later.
    heightMap.wide = samples;
    heightMap.wideCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (UseSquareMap(width, height, path) != 0) {
        return -1;
    }
    heightMap.maxLevel = MaxLevel16;
    // Each 16-bit level is 1 / LevelsPerStep16 of a height step.
    heightMap.heightScale = static_cast<float>(static_cast<double>(HeightStep) / LevelsPerStep16);
    TabulateLevels(true);
    return 0;
}

int LookAtMapCompanion(const char *path, const char **why) {
    struct stat st;
    // A missing file or directory means there is no companion (0), while any other stat failure is
    // a refusal (-1); why is set in both cases.
    if (stat(path, &st) != 0) {
        *why = strerror(errno);
        return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = "it is not a regular file";
        return -1;
    }
    return 1;
}

void FreeHeightMap() {
    if (heightMap.image) {
        SDL_FreeSurface(heightMap.image);
    }
    FreeMapSamples(heightMap.wide, heightMap.wideCount);
    // The record is reset after freeing, so a later call frees nothing twice.
    heightMap = HeightMap{};
}

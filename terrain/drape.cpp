/*
 * Loads the map's drape in two steps. RequestTerrainDrape builds the companion file name, checks
 * that the file exists, hands it to the isolated decoder and remembers the path in requestedDrape.
 * ReceiveTerrainDrape later deletes any earlier texture, takes the decoded surface, checks it and
 * uploads it with mipmaps into terrainDrape. Each refusal is written by RefuseDrape as one log
 * line, and the map then keeps the grass. Receiving needs a current GL context, and without a
 * pending request it only clears the drape.
 */
#include "terrain/drape.h"

#include "app/log.h"
#include "app/world.h"
#include "decoder/image_decoder.h"
#include "render/texture.h"
#include "terrain/heightmap.h"

#include <GL/gl.h>
#include <SDL/SDL.h>
#include <cstdio>

TerrainDrape terrainDrape;

static const char *const DrapeSuffix = ".drape.png";

int DrapePathFor(const char *mapPath, char *out, size_t size) {
    // snprintf returns the length the whole name needs, so a result of size or more means it was
    // cut short: with size 16 and a 20-character name, n is 20 and -1 is returned.
    const int n = snprintf(out, size, "%s%s", mapPath, DrapeSuffix);
    return n >= 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

static bool IsPowerOfTwo(int n) {
    // n & (n - 1) clears the lowest set bit, so only a power of two leaves 0: 8 & 7 is 0, but 12 &
    // 11 is 8.
    return n > 0 && (n & (n - 1)) == 0;
}

// Only the first failing check is reported, and the reason returned is the caller's own text
// buffer, so it lasts only as long as that buffer.
const char *DrapeSizeProblem(int width, int height, int maxTextureSide, char *text, size_t size) {
    if (width != height) {
        snprintf(text, size, "it is %d x %d, not square", width, height);
    } else if (!IsPowerOfTwo(width)) {
        snprintf(text, size, "its side, %d, is not a power of two", width);
    } else if (width > MaxDrapeSide) {
        snprintf(text, size, "its side, %d, is larger than %d", width, MaxDrapeSide);
    } else if (width > maxTextureSide) {
        snprintf(text, size, "its side, %d, is larger than the GL's largest texture, %d", width,
                 maxTextureSide);
    } else {
        return nullptr;
    }
    return text;
}

void DrapeTexturePlanes(int mapSize, double sPlane[4], double tPlane[4]) {
    // For mapSize 4 the offset is 0.625: the 0.5 moves x from around zero into 0 to 1, and 0.5 / 4
    // adds the half-sample shift.
    const double offset = 0.5 + 0.5 / mapSize;
    const double perUnit = 1.0 / WorldExtent;
    sPlane[0] = perUnit;
    sPlane[1] = 0.0;
    sPlane[2] = 0.0;
    sPlane[3] = offset;
    tPlane[0] = 0.0;
    tPlane[1] = 0.0;
    tPlane[2] = perUnit;
    tPlane[3] = offset;
}

static void RefuseDrape(const char *path, const char *why) {
    fprintf(DebugLog, "info: the drape %s is not used: %s; the map is drawn with grass\n", path,
            why);
}

// Checks a decoded drape's size and layout. Returns 0, or -1 with its line
// in the log.
static int CheckDrapeImage(const SDL_Surface *image, const char *path) {
    GLint maxTextureSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSide);
    char text[128];
    const char *why = DrapeSizeProblem(image->w, image->h, maxTextureSide, text, sizeof text);
    const int bytesPerPixel = image->format->BytesPerPixel;
    // Each later check runs only while why is still null, so the log always gets the first problem
    // found.
    if (!why && bytesPerPixel != 3 && bytesPerPixel != 4) {
        snprintf(text, sizeof text, "its pixels are %d bytes deep, not RGB", bytesPerPixel);
        why = text;
    }
    if (!why && !HasPackedRows(image)) {
        snprintf(text, sizeof text, "it was decoded with rows of %d bytes", image->pitch);
        why = text;
    }
    if (why) {
        RefuseDrape(path, why);
        return -1;
    }
    return 0;
}

// The drape asked of the decoder and not yet received.
static struct {
    char path[1100];
    bool asked;
} requestedDrape;

void RequestTerrainDrape(const char *mapPath) {
    requestedDrape.asked = false;
    char *path = requestedDrape.path;
    // A name too long for the buffer leaves asked false, so ReceiveTerrainDrape will only clear
    // the drape.
    if (!mapPath[0] || DrapePathFor(mapPath, path, sizeof requestedDrape.path) != 0) {
        return; // no such name can be opened: the map has no drape
    }
    const char *problem = nullptr;
    const int found = LookAtMapCompanion(path, &problem);
    if (found < 0) {
        RefuseDrape(path, problem);
    }
    // found is 0 for a missing file, which is silent, and -1 for a refusal already logged above;
    // only 1 goes on to the decoder.
    if (found <= 0) {
        return;
    }
    RequestDrapeIsolated(path);
    requestedDrape.asked = true;
}

int TerrainDrapeRequested() {
    return requestedDrape.asked ? 1 : 0;
}

int ReceiveTerrainDrape() {
    // The old texture is deleted and the record cleared before anything else, so a failed receive
    // leaves the grass rather than an earlier drape.
    if (terrainDrape.texture != 0) {
        glDeleteTextures(1, &terrainDrape.texture);
    }
    terrainDrape = TerrainDrape{};
    if (!requestedDrape.asked) {
        return 0;
    }
    // The flag is cleared before waiting, so a second call without a new request returns 0.
    requestedDrape.asked = false;
    const char *path = requestedDrape.path;
    SDL_Surface *image = ReceiveDrapeIsolated();
    if (!image) {
        RefuseDrape(path, SDL_GetError());
        return 0;
    }
    const int usable = CheckDrapeImage(image, path) == 0;
    if (usable) {
        // Alpha, if any, is dropped: the terrain stays opaque.
        const GLenum format = image->format->BytesPerPixel == 4 ? GL_RGBA : GL_RGB;
        // The internal format is RGB whatever the source holds, which drops any alpha.
        terrainDrape.texture = UploadMipmappedTexture(image, format, GL_RGB);
        terrainDrape.side = image->w;
    }
    SDL_FreeSurface(image);
    return usable;
}

/*
 * Builds what a test feeds the viewer: scratch directories, BMP and PNG files drawn from per-pixel
 * callbacks, and height maps made in memory. CaptureLog points DebugLog at a temporary file that
 * the file-static capturedLog keeps, and CapturedLog reads it back, so CaptureLog must come first.
 * UseTestMap and UseTestMap16 release the previous map before installing theirs. Both PNG writers
 * share WritePngRows and differ only in how they fill a row.
 */
#include "tests/support/test_files.h"

#include "app/log.h"
#include "terrain/heightmap.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

std::string MakeScratchDir() {
    const char *base = getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp rewrites the XXXXXX in place, which is
    // why the string's own buffer is passed.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vorn-test-XXXXXX";
    char *made = mkdtemp(&pattern[0]);
    // An empty string stands for failure, which EnterViewerScratchDir checks.
    return made ? std::string(made) : std::string();
}

int EnterViewerScratchDir(std::string *buildDir) {
    char here[4096];
    if (!getcwd(here, sizeof here)) {
        return -1;
    }
    *buildDir = here;
    const std::string scratch = MakeScratchDir();
    // chdir comes before mkdir and symlink so the relative names maps, textures and fonts are made
    // inside the scratch directory, while the link targets are absolute paths under buildDir.
    if (scratch.empty() || chdir(scratch.c_str()) != 0 || mkdir("maps", 0755) != 0 ||
        symlink((*buildDir + "/textures").c_str(), "textures") != 0 ||
        symlink((*buildDir + "/fonts").c_str(), "fonts") != 0) {
        return -1;
    }
    return 0;
}

int WriteGreyBmp(const std::string &path, int w, int h,
                 const std::function<unsigned char(int, int)> &value, bool greyPalette) {
    // Zero masks at 8 bits give a palettised surface, so each pixel byte is a palette index.
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 8, 0, 0, 0, 0);
    if (!s) {
        return -1;
    }
    SDL_Color colours[256];
    for (int i = 0; i < 256; ++i) {
        if (greyPalette) {
            colours[i].r = colours[i].g = colours[i].b = static_cast<Uint8>(i);
        } else {
            // Index 10, for example, becomes (245, 5, 7).
            colours[i].r = static_cast<Uint8>(255 - i);
            colours[i].g = static_cast<Uint8>(i / 2);
            colours[i].b = 7;
        }
    }
    SDL_SetColors(s, colours, 0, 256);
    for (int r = 0; r < h; ++r) {
        // Rows are stepped by pitch, which can be wider than w bytes.
        Uint8 *row = static_cast<Uint8 *>(s->pixels) + static_cast<ptrdiff_t>(r) * s->pitch;
        for (int c = 0; c < w; ++c) {
            row[c] = value(c, r);
        }
    }
    int result = SDL_SaveBMP(s, path.c_str());
    SDL_FreeSurface(s);
    return result;
}

int WriteColourBmp(const std::string &path, int w, int h, int bitsPerPixel,
                   const std::function<unsigned int(int, int)> &rgb) {
    // Only a 32-bit surface gets an alpha mask; a 24-bit one has none.
    Uint32 amask = bitsPerPixel == 32 ? 0xFF000000u : 0;
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, bitsPerPixel, 0x00FF0000u,
                                          0x0000FF00u, 0x000000FFu, amask);
    if (!s) {
        return -1;
    }
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            unsigned int v = rgb(c, r);
            // 0x123456 splits into red 0x12, green 0x34, blue 0x56, always at full alpha.
            Uint32 pixel = SDL_MapRGBA(s->format, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, 255);
            Uint8 *p = static_cast<Uint8 *>(s->pixels) + static_cast<ptrdiff_t>(r) * s->pitch +
                       static_cast<ptrdiff_t>(c) * s->format->BytesPerPixel;
            // Only BytesPerPixel bytes are copied, so a 24-bit pixel does not run into its
            // neighbour.
            memcpy(p, &pixel, s->format->BytesPerPixel);
        }
    }
    int result = SDL_SaveBMP(s, path.c_str());
    SDL_FreeSurface(s);
    return result;
}

static FILE *capturedLog = nullptr;

void CaptureLog() {
    if (capturedLog) {
        // Closing a tmpfile deletes it, so an earlier capture is gone once a new one starts.
        fclose(capturedLog);
    }
    capturedLog = tmpfile();
    DebugLog = capturedLog;
}

std::string CapturedLog() {
    // The flush puts buffered log text into the file, and the rewind makes every call return the
    // whole capture, not only what came since the last call.
    fflush(capturedLog);
    std::string text;
    rewind(capturedLog);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, capturedLog)) > 0) {
        text.append(buffer, n);
    }
    return text;
}

std::string ReadFile(const std::string &path) {
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int UseTestMap(int size, const std::function<unsigned char(int, int)> &value) {
    // Frees the previous map first, so successive calls do not pile maps up.
    ReleaseTestMap();
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, size, size, 8, 0, 0, 0, 0);
    if (!s) {
        return -1;
    }
    for (int r = 0; r < size; ++r) {
        Uint8 *row = static_cast<Uint8 *>(s->pixels) + static_cast<ptrdiff_t>(r) * s->pitch;
        for (int c = 0; c < size; ++c) {
            row[c] = value(c, r);
        }
    }
    // The surface is not freed here; it goes to UseHeightMapImage under the name "test map".
    return UseHeightMapImage(s, "test map");
}

int UseTestMap16(int size, const std::function<uint16_t(int, int)> &value) {
    ReleaseTestMap();
    // Mapped, as the decoder hands samples out.
    void *mapped = mmap(nullptr, sizeof(uint16_t) * static_cast<size_t>(size) * size,
                        PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return -1;
    }
    uint16_t *samples = static_cast<uint16_t *>(mapped);
    for (int r = 0; r < size; ++r) {
        for (int c = 0; c < size; ++c) {
            // Samples are row-major at r * size + c; the size_t cast keeps the product from
            // overflowing int.
            samples[static_cast<size_t>(r) * size + c] = value(c, r);
        }
    }
    return UseHeightMapSamples(samples, size, size, "test map");
}

// Writes a PNG of w x h whose rows fill(r, row) makes, rowBytes each.
static int WritePngRows(const std::string &path, int w, int h, int depth, int colourType,
                        const PngLayout &layout, size_t rowBytes,
                        const std::function<void(int, unsigned char *)> &fill) {
    FILE *out = fopen(path.c_str(), "wb");
    if (!out) {
        return -1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<unsigned char> row(rowBytes);
    // libpng longjmps back here on any write error, and that path destroys both structs, closes
    // the file and returns -1.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(out);
        return -1;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth,
                 colourType, layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A zero filter mask or chunk size leaves libpng's defaults in place.
    if (layout.filters != 0) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, layout.filters);
    }
    if (layout.chunkBytes != 0) {
        png_set_compression_buffer_size(png, layout.chunkBytes);
    }
    png_text text = {};
    // The tEXt chunk is set before png_write_info, so it lands ahead of the image data.
    if (layout.comment) {
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char *>("Comment");
        text.text = const_cast<char *>(layout.comment);
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    // Adam7 needs 7 passes and a plain image 1; each pass writes all h rows, so fill is called
    // again for every pass and must give the same row each time.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (int r = 0; r < h; ++r) {
            fill(r, row.data());
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // A failing fclose, where buffered bytes are written, also counts as failure.
    return fclose(out) == 0 ? 0 : -1;
}

int WriteGrey16Png(const std::string &path, int w, int h,
                   const std::function<uint16_t(int, int)> &value, int channels,
                   const PngLayout &layout) {
    // Two bytes a sample: w 4 with 3 channels gives 24 bytes a row.
    const size_t rowBytes = static_cast<size_t>(w) * 2 * channels;
    return WritePngRows(path, w, h, 16, channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                        layout, rowBytes, [&](int r, unsigned char *row) {
                            for (int c = 0; c < w; ++c) {
                                const uint16_t v = value(c, r);
                                for (int k = 0; k < channels; ++k) {
                                    unsigned char *at =
                                        row + (static_cast<size_t>(c) * channels + k) * 2;
                                    // PNG stores 16-bit samples most significant byte first:
                                    // 0x1234 becomes 0x12, 0x34.
                                    at[0] = static_cast<unsigned char>(v >> 8);
                                    at[1] = static_cast<unsigned char>(v & 0xFF);
                                }
                            }
                        });
}

int WriteRgbPng(const std::string &path, int w, int h,
                const std::function<unsigned int(int, int)> &rgb, bool alpha) {
    const int channels = alpha ? 4 : 3;
    // The empty layout means not interlaced, with default filters and chunk size.
    return WritePngRows(path, w, h, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, {},
                        static_cast<size_t>(w) * channels, [&](int r, unsigned char *row) {
                            for (int c = 0; c < w; ++c) {
                                const unsigned int v = rgb(c, r);
                                unsigned char *at = row + static_cast<size_t>(c) * channels;
                                at[0] = static_cast<unsigned char>(v >> 16);
                                at[1] = static_cast<unsigned char>(v >> 8);
                                at[2] = static_cast<unsigned char>(v);
                                if (alpha) {
                                    // Alpha is always 255, so an RGBA image draws like the RGB
                                    // one.
                                    at[3] = 255;
                                }
                            }
                        });
}

void ReleaseTestMap() {
    FreeHeightMap();
}

/*
 * Recognises seven image formats from a file's first bytes. Each reader returns 0 when the bytes
 * are not its format, -1 when they are but the header is short or malformed, and 1 after filling
 * format, width, height and eightBit; only the PNG reader sets grey16. ProbeHeightMapHeader resets
 * the header, tries TGA first by name, then the signature readers in a fixed order, and stops at
 * the first that does not return 0. It then judges the flags and the size. RefusedFileKind names
 * the kinds of file that a caller refuses to read.
 */
#include "launcher/mapprobe_lib.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <strings.h>

namespace {

// Little-endian reads; each caller checks first that the bytes lie inside the buffer.
uint32_t Le16(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

uint32_t Le32(const unsigned char *p) {
    return Le16(p) | (Le16(p + 2) << 16);
}

// PNG stores its sizes big-endian.
uint32_t Be32(const unsigned char *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

int ReadPng(const unsigned char *d, size_t n, ImageHeader *h) {
    static const unsigned char Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (n < 8 || memcmp(d, Signature, 8) != 0) {
        return 0;
    }
    // IHDR must be the first chunk, after the 8-byte signature and its 4-byte length; width,
    // height, depth and colour type end at byte 25, hence the 26 bytes.
    if (n < 26 || memcmp(d + 12, "IHDR", 4) != 0) {
        return -1;
    }
    uint32_t w = Be32(d + 16), hgt = Be32(d + 20);
    unsigned depth = d[24], colour = d[25];
    h->format = "png";
    // A size above the signed 32-bit range becomes -1, which the probe refuses as a width below 1.
    h->width = w > 0x7fffffffu ? -1 : static_cast<long>(w);
    h->height = hgt > 0x7fffffffu ? -1 : static_cast<long>(hgt);
    // Grey and palettised images of up to 8 bits decode to one byte a pixel.
    // 16-bit grey is a map of 65536 levels; with alpha or colour it is
    // elevation data or a picture, for the converter.
    h->eightBit = (colour == 0 && depth <= 8) || (colour == 3 && depth <= 8);
    // Colour type 0 with depth 16: one grey channel of 16 bits.
    h->grey16 = colour == 0 && depth == 16;
    return 1;
}

int ReadBmp(const unsigned char *d, size_t n, ImageHeader *h) {
    if (n < 2 || d[0] != 'B' || d[1] != 'M') {
        return 0;
    }
    if (n < 18) {
        return -1;
    }
    // The info header's size picks the layout: 12 holds 16-bit sizes, 40 or more holds signed
    // 32-bit ones; any other size is refused.
    uint32_t infoSize = Le32(d + 14);
    long w, hgt;
    unsigned bits;
    if (infoSize == 12) {
        if (n < 26) {
            return -1;
        }
        w = static_cast<long>(Le16(d + 18));
        hgt = static_cast<long>(Le16(d + 20));
        bits = Le16(d + 24);
    } else if (infoSize >= 40) {
        if (n < 34) {
            return -1;
        }
        int32_t sw = static_cast<int32_t>(Le32(d + 18)), sh = static_cast<int32_t>(Le32(d + 22));
        // A negative width stays negative and fails the probe's width test.
        w = sw;
        // A negative height stores the rows top-down.
        hgt = sh == INT32_MIN ? -1 : (sh < 0 ? -static_cast<long>(sh) : static_cast<long>(sh));
        bits = Le16(d + 28);
    } else {
        return -1;
    }
    h->format = "bmp";
    h->width = w;
    h->height = hgt;
    // Only 1, 4 and 8 bits per pixel count as one byte a pixel after decoding.
    h->eightBit = bits == 1 || bits == 4 || bits == 8;
    return 1;
}

// The first image's own size: a GIF decodes to its first frame.
int ReadGif(const unsigned char *d, size_t n, ImageHeader *h) {
    if (n < 6 || (memcmp(d, "GIF87a", 6) != 0 && memcmp(d, "GIF89a", 6) != 0)) {
        return 0;
    }
    if (n < 13) {
        return -1;
    }
    // The screen descriptor ends at byte 13; when bit 7 of its flags is set, a global colour table
    // of 3 * 2^(k+1) bytes follows, k being the low three bits: k = 7 gives 768 bytes.
    size_t at = 13;
    if (d[10] & 0x80) {
        at += static_cast<size_t>(3) << ((d[10] & 7) + 1);
    }
    while (at < n) {
        if (d[at] == 0x2c) {
            // The image descriptor needs 10 bytes, its width at offset 5 and height at offset 7.
            if (n - at < 10) {
                return -1;
            }
            h->format = "gif";
            h->width = static_cast<long>(Le16(d + at + 5));
            h->height = static_cast<long>(Le16(d + at + 7));
            // Every GIF decodes to palette indices, one byte a pixel.
            h->eightBit = 1;
            return 1;
        }
        // Any other block, or an extension cut before its label, ends the search as damage.
        if (d[at] != 0x21 || n - at < 2) {
            return -1;
        }
        // An extension: its label, then sub-blocks up to an empty one.
        at += 2;
        // Each sub-block is a length byte and that many bytes; a length running past n ends the
        // loop, and the search then fails.
        while (at < n && d[at] != 0) {
            at += static_cast<size_t>(d[at]) + 1;
        }
        ++at;
    }
    // No image descriptor within the bytes read.
    return -1;
}

int ReadPcx(const unsigned char *d, size_t n, ImageHeader *h) {
    if (n < 3 || d[0] != 0x0a || d[2] != 1 || (d[1] != 0 && d[1] != 2 && d[1] != 3 && d[1] != 5)) {
        return 0;
    }
    // Byte 65 holds the plane count, so 66 bytes are needed.
    if (n < 66) {
        return -1;
    }
    // The size is the inclusive window: xmin 0 and xmax 511 give 512; xmax below xmin gives a
    // width below 1, which the probe refuses.
    long xmin = static_cast<long>(Le16(d + 4)), ymin = static_cast<long>(Le16(d + 6));
    long xmax = static_cast<long>(Le16(d + 8)), ymax = static_cast<long>(Le16(d + 10));
    unsigned bits = d[3], planes = d[65];
    h->format = "pcx";
    h->width = xmax - xmin + 1;
    h->height = ymax - ymin + 1;
    h->eightBit = (bits == 1 && planes >= 1 && planes <= 4) || (bits == 8 && planes == 1);
    return 1;
}

int ReadTga(const unsigned char *d, size_t n, const char *name, ImageHeader *h) {
    // With no name, or a name without ".tga", the file is never taken as TGA.
    const char *dot = name ? strrchr(name, '.') : nullptr;
    if (!dot || strcasecmp(dot, ".tga") != 0) {
        return 0;
    }
    if (n < 18) {
        return -1;
    }
    unsigned mapType = d[1], type = d[2], depth = d[16];
    h->format = "tga";
    h->width = static_cast<long>(Le16(d + 12));
    h->height = static_cast<long>(Le16(d + 14));
    // 8 bits per pixel, and either a colour-mapped type (plain or run-length) with a colour map
    // present, or a grey type (plain or run-length).
    h->eightBit =
        depth == 8 && (((type == 1 || type == 9) && mapType == 1) || type == 3 || type == 11);
    return 1;
}

// One decimal field of a PNM (or XPM) header, after blanks and comments. Returns the
// number, or -1.
long PnmNumber(const unsigned char *d, size_t n, size_t *at) {
    // Blanks are skipped, and a '#' skips to the end of its line.
    while (*at < n) {
        unsigned char c = d[*at];
        if (c == '#') {
            while (*at < n && d[*at] != '\n') {
                ++*at;
            }
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++*at;
        } else {
            break;
        }
    }
    long value = 0;
    size_t start = *at;
    while (*at < n && d[*at] >= '0' && d[*at] <= '9') {
        // The cap stops a long digit run before it overflows: 100000000 still takes one more digit
        // (at most 1000000009), and the digit after that gives -1.
        if (value > 100000000) {
            return -1;
        }
        value = value * 10 + (d[*at] - '0');
        ++*at;
    }
    // No digit at all gives -1.
    return *at == start ? -1 : value;
}

int ReadPnm(const unsigned char *d, size_t n, ImageHeader *h) {
    if (n < 2 || d[0] != 'P' || d[1] < '1' || d[1] > '6') {
        return 0;
    }
    char kind = static_cast<char>(d[1]);
    size_t at = 2;
    long w = PnmNumber(d, n, &at);
    long hgt = PnmNumber(d, n, &at);
    // Bitmaps (P1, P4) have no maximum value in their header; it counts as 1.
    long maxval = kind == '1' || kind == '4' ? 1 : PnmNumber(d, n, &at);
    if (w < 0 || hgt < 0 || maxval < 0) {
        return -1;
    }
    h->format = "pnm";
    h->width = w;
    h->height = hgt;
    // Bitmaps and greymaps of up to 255 levels decode to one byte a pixel.
    h->eightBit = kind == '1' || kind == '4' || ((kind == '2' || kind == '5') && maxval <= 255);
    return 1;
}

// An XPM picture: C source whose first string holds "width height colours
// chars-per-pixel". Up to 256 colours decode to one byte a pixel.
int ReadXpm(const unsigned char *d, size_t n, ImageHeader *h) {
    static const char Marker[] = "/* XPM */";
    const size_t markerSize = sizeof Marker - 1;
    if (n < markerSize || memcmp(d, Marker, markerSize) != 0) {
        return 0;
    }
    size_t at = markerSize;
    // The header string is the first double-quoted one after the marker; width, height and colour
    // count are read from it, and the chars-per-pixel field is not read.
    while (at < n && d[at] != '"') {
        ++at;
    }
    if (at >= n) {
        return -1;
    }
    ++at;
    long w = PnmNumber(d, n, &at);
    long hgt = PnmNumber(d, n, &at);
    long colours = PnmNumber(d, n, &at);
    if (w < 0 || hgt < 0 || colours < 0) {
        return -1;
    }
    h->format = "xpm";
    h->width = w;
    h->height = hgt;
    h->eightBit = colours <= 256;
    return 1;
}

} // namespace

int ProbeHeightMapHeader(const unsigned char *data, size_t size, const char *name,
                         ImageHeader *header) {
    // Reset first, so a refused file leaves format null and both flags 0.
    header->format = nullptr;
    header->width = 0;
    header->height = 0;
    header->eightBit = 0;
    header->grey16 = 0;
    if (!data) {
        return ProbeNoMap;
    }
    // The image library takes a ".tga" name for TGA before any signature.
    int found = ReadTga(data, size, name, header);
    if (found == 0) {
        found = ReadPng(data, size, header);
    }
    if (found == 0) {
        found = ReadBmp(data, size, header);
    }
    if (found == 0) {
        found = ReadGif(data, size, header);
    }
    if (found == 0) {
        found = ReadPcx(data, size, header);
    }
    if (found == 0) {
        found = ReadPnm(data, size, header);
    }
    if (found == 0) {
        found = ReadXpm(data, size, header);
    }
    // A reader's -1 means a damaged header; format is cleared even if that reader had already set
    // it.
    if (found != 1) {
        header->format = nullptr;
        return ProbeNoMap;
    }
    // This also refuses the -1 that stands for an overlarge PNG or BMP size.
    if (!(header->eightBit || header->grey16) || header->width < 1 ||
        header->width != header->height) {
        return ProbeNoMap;
    }
    return header->width <= MaxProbeSide ? ProbeMap : ProbeLargeMap;
}

const char *RefusedFileKind(mode_t mode) {
    // A regular file is the only kind that gives null.
    if (S_ISREG(mode)) {
        return nullptr;
    }
    if (S_ISFIFO(mode)) {
        return "a named pipe";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    return "a special file";
}

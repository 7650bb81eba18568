/*
 * Prepares a map's place file: it checks a DemPlace and writes it as ASCII text. LatticeSample and
 * LatticeGround turn a lattice index into a map sample and a ground point by the centre
 * convention. UnwrapLongitudes removes jumps of a whole turn between neighbouring lattice points.
 * CheckPlace is meant to run before FormatPlace, which refuses any text that reaches
 * DemPlaceMaxBytes.
 */
#include "dem2map/dem2map_place.h"
#include "dem2map/dem2map_lib.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The input's last path component, escaped as the summary escapes names
// and every byte beyond ASCII written as \xHH too: the file is ASCII.
std::string SourceName(const char *path) {
    const char *slash = strrchr(path, '/');
    // A path ending in "/" leaves nothing after the slash, so the whole path is used.
    const char *name = slash && slash[1] ? slash + 1 : path;
    const std::string escaped = EscapeForTerminal(name);
    std::string out;
    for (unsigned char c : escaped) {
        // Bytes left unescaped beyond ASCII become hex, so 0xC3 is written as \xc3.
        if (c >= 0x80) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    // An empty name becomes "?", so the source line always names something.
    return out.empty() ? "?" : out;
}

bool Finite(double v) {
    return std::isfinite(v);
}

} // namespace

double LatticeSample(int i, int side) {
    // The index is spread over the map's first to last sample: on side 1025, i = 8 gives sample
    // 512.0.
    return static_cast<double>(i) * (side - 1) / (DemLatticeSide - 1);
}

void LatticeGround(const DemPlace *place, int i, int j, double *x, double *y) {
    // A cell is the square's width over side samples; x counts east from XMIN, and y counts south
    // from YMAX.
    const double cell = (place->square[2] - place->square[0]) / place->side;
    *x = place->square[0] + (LatticeSample(i, place->side) + 0.5) * cell;
    *y = place->square[3] - (LatticeSample(j, place->side) + 0.5) * cell;
}

void UnwrapLongitudes(double *lon, double centre) {
    for (int j = 0; j < DemLatticeSide; ++j) {
        for (int i = 0; i < DemLatticeSide; ++i) {
            const int k = j * DemLatticeSide + i;
            const double ref = i > 0 ? lon[k - 1] : j > 0 ? lon[k - DemLatticeSide] : centre;
            // Whole turns are added to bring the point within half a turn of ref: ref 179 and lon
            // -179 give round(358/360) = 1, so lon becomes 181.
            lon[k] += 360.0 * std::round((ref - lon[k]) / 360.0);
        }
    }
}

int CheckPlace(const DemPlace *p, std::string *why) {
    if (p->side < 1 || p->side > DemMaxSide) {
        *why = "a side out of range";
        return -1;
    }
    const bool positive = p->groundMetres > 0 && p->metresPerLevel > 0 && p->exaggeration > 0;
    // level0Metres may be negative, but at most 1e7 from zero.
    if (!positive || !Finite(p->groundMetres) || !Finite(p->metresPerLevel) ||
        !Finite(p->exaggeration) || !Finite(p->level0Metres) || std::fabs(p->level0Metres) > 1e7) {
        *why = "a scale out of range";
        return -1;
    }
    // Without georeferencing the file has no crs, square or lattice, so none is checked.
    if (!p->georeferenced) {
        return 0;
    }
    if (p->crs.empty() || p->crs.size() > DemPlaceMaxCrs) {
        *why = "a coordinate system of the wrong size";
        return -1;
    }
    for (unsigned char c : p->crs) {
        // Only printable ASCII passes, so the string cannot add a line break to the file.
        if (c < 0x20 || c > 0x7e) {
            *why = "a coordinate system that is not one line of text";
            return -1;
        }
    }
    const double *sq = p->square;
    if (!Finite(sq[0]) || !Finite(sq[1]) || !Finite(sq[2]) || !Finite(sq[3]) || !(sq[2] > sq[0]) ||
        !(sq[3] > sq[1])) {
        *why = "a square out of range";
        return -1;
    }
    for (int k = 0; k < DemLatticePoints; ++k) {
        // Longitudes may lie up to two turns from zero, which leaves room for unwrapping.
        if (!(p->lat[k] >= -90.0 && p->lat[k] <= 90.0) || !(std::fabs(p->lon[k]) <= 720.0)) {
            *why = "a lattice point out of range";
            return -1;
        }
    }
    return 0;
}

int FormatPlace(const DemPlace *p, const char *sourcePath, std::string *text) {
    char line[512];
    std::string out;
    snprintf(line, sizeof line, "vorn-place %d\n", DemPlaceVersion);
    out += line;
    out += "source " + SourceName(sourcePath) + "\n";
    snprintf(line, sizeof line,
             "side %d\nground-metres-per-unit %.17g\nlevel0-metres %.17g\nmetres-per-level "
             "%.17g\nexaggeration %.17g\n",
             p->side, p->groundMetres / WorldExtent, p->level0Metres, p->metresPerLevel,
             p->exaggeration);
    out += line;
    if (p->georeferenced) {
        out += "crs " + p->crs + "\n";
        snprintf(line, sizeof line, "square %.17g %.17g %.17g %.17g\nlattice %d\n", p->square[0],
                 p->square[1], p->square[2], p->square[3], DemLatticeSide);
        out += line;
        for (int j = 0; j < DemLatticeSide; ++j) {
            for (int i = 0; i < DemLatticeSide; ++i) {
                const int k = j * DemLatticeSide + i;
                snprintf(line, sizeof line, "point %d %d %.9f %.9f\n", i, j, p->lat[k], p->lon[k]);
                out += line;
            }
        }
    }
    // The cap is tested on the whole text, and *text is left untouched when it is refused.
    if (out.size() >= DemPlaceMaxBytes) {
        return -1;
    }
    text->swap(out);
    return 0;
}

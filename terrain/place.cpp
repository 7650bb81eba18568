/*
 * Finds, reads and checks a map's companion place file. LoadMapPlace builds "<mapPath>.place",
 * lets LookAtMapCompanion turn away anything but a regular file, reads it without blocking, hands
 * the bytes to ParsePlace, and keeps the result only when its side equals the map's. ParsePlace
 * wants the version line first and passes every other non-empty line to TakeLine, which fills a
 * MapPlace and records in a Seen which keys and lattice points have come. Any refusal leaves one
 * log line and mapPlace empty, because mapPlace is reset before each load and written only at the
 * end.
 */
#include "terrain/place.h"

#include "app/log.h"
#include "app/world.h"
#include "terrain/heightmap.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

MapPlace mapPlace;

static const char *const PlaceSuffix = ".place";
static const char *const PlaceVersionLine = "vorn-place 1";

namespace {

// Reads one finite number that ends its field. Returns 0, or -1.
int ReadNumber(const char **at, double *value) {
    // Only spaces are skipped here; the number must then end at a space or the line's end, so
    // "12x" is refused while " 12.5 7" yields 12.5 and leaves at on " 7".
    const char *p = *at;
    while (*p == ' ') {
        ++p;
    }
    if (*p == '\0') {
        return -1;
    }
    char *end = nullptr;
    errno = 0;
    const double v = strtod(p, &end);
    // strtod accepts "inf" and "nan" and flags overflow with ERANGE; the isfinite and ERANGE tests
    // turn both away.
    if (end == p || errno == ERANGE || !std::isfinite(v) || (*end != ' ' && *end != '\0')) {
        return -1;
    }
    *value = v;
    *at = end;
    return 0;
}

// Reads exactly count numbers that fill the rest of the line. Returns 0, or -1.
int ReadNumbers(const char *rest, double *values, int count) {
    for (int i = 0; i < count; ++i) {
        if (ReadNumber(&rest, &values[i]) != 0) {
            return -1;
        }
    }
    // Trailing spaces are allowed, but a spare number is not: "side 1025 3" is refused.
    while (*rest == ' ') {
        ++rest;
    }
    return *rest == '\0' ? 0 : -1;
}

bool IsWhole(double v) {
    return v == std::floor(v);
}

// One parse's record of the keys already taken, used to refuse repeats; point is indexed [J][I]
// like MapPlace's lat and lon.
struct Seen {
    bool side, ground, level0, perLevel, exaggeration, lattice;
    int points;
    bool point[PlaceLatticeSide][PlaceLatticeSide];
};

// format must take the key as %s, then the line number as %d.
int Refuse(char *why, size_t whySize, const char *format, const char *key, int line) {
    snprintf(why, whySize, format, key, line);
    return -1;
}

// Takes one "key value" line. Returns 0, or -1 with the reason in why.
int TakeLine(const char *line, int number, MapPlace *out, Seen *seen, char *why, size_t whySize) {
    // A line with no space is a bare key with an empty rest, so a known key on its own fails to
    // read its number.
    const char *space = strchr(line, ' ');
    const std::string key = space ? std::string(line, space - line) : std::string(line);
    const char *rest = space ? space + 1 : "";
    double v[4];
    struct Scalar {
        const char *key;
        double *field;
        bool *seen;
        double least, most; // the range taken, both ends included
    };
    // side is read as a double like the other scalars, then stored in out->side as an int.
    double side = 0.0;
    const Scalar scalars[] = {
        {"side", &side, &seen->side, 1.0, MaxMapSize},
        {"ground-metres-per-unit", &out->groundMetresPerUnit, &seen->ground, 1e-6, 1e5},
        {"level0-metres", &out->level0Metres, &seen->level0, -20000.0, 20000.0},
        {"metres-per-level", &out->metresPerLevel, &seen->perLevel, 0.0, 1e5},
        {"exaggeration", &out->exaggeration, &seen->exaggeration, 0.0, 1e4},
    };
    for (const Scalar &s : scalars) {
        if (key != s.key) {
            continue;
        }
        if (*s.seen) {
            return Refuse(why, whySize, "\"%s\" is given twice (line %d)", s.key, number);
        }
        // Both ends of the range are included, but a key whose least value is 0 must be above it:
        // "exaggeration 0" is refused and "exaggeration 0.5" is taken.
        if (ReadNumbers(rest, v, 1) != 0 || !(v[0] >= s.least && v[0] <= s.most) ||
            (s.field == &side && !IsWhole(v[0])) || (s.least == 0.0 && v[0] == 0.0)) {
            return Refuse(why, whySize, "its \"%s\" is not a number in range (line %d)", s.key,
                          number);
        }
        *s.field = v[0];
        *s.seen = true;
        if (s.field == &side) {
            out->side = static_cast<int>(side);
        }
        return 0;
    }
    if (key == "lattice") {
        if (seen->lattice) {
            return Refuse(why, whySize, "\"%s\" is given twice (line %d)", "lattice", number);
        }
        // Only "lattice 17" is taken; any other size is refused.
        if (ReadNumbers(rest, v, 1) != 0 || v[0] != PlaceLatticeSide) {
            snprintf(why, whySize, "its lattice is not %d x %d points (line %d)", PlaceLatticeSide,
                     PlaceLatticeSide, number);
            return -1;
        }
        seen->lattice = true;
        return 0;
    }
    if (key == "point") {
        // A point must follow the lattice line, so each point counted belongs to a declared
        // lattice.
        if (!seen->lattice) {
            return Refuse(why, whySize, "a \"%s\" comes before the lattice (line %d)", "point",
                          number);
        }
        if (ReadNumbers(rest, v, 4) != 0 || !IsWhole(v[0]) || !IsWhole(v[1]) || v[0] < 0 ||
            v[1] < 0 || v[0] >= PlaceLatticeSide || v[1] >= PlaceLatticeSide) {
            return Refuse(why, whySize, "its \"%s\" is not I J LAT LON of the lattice (line %d)",
                          "point", number);
        }
        // Longitudes may run out to ±540 because they are unwrapped across 180.
        if (!(v[2] >= -90.0 && v[2] <= 90.0) || !(v[3] >= -540.0 && v[3] <= 540.0)) {
            return Refuse(why, whySize, "its \"%s\" lies outside -90..90 degrees (line %d)",
                          "point", number);
        }
        const int i = static_cast<int>(v[0]), j = static_cast<int>(v[1]);
        // Repeats are refused, so a count of 289 means each lattice point was given exactly once.
        if (seen->point[j][i]) {
            return Refuse(why, whySize, "a \"%s\" is given twice (line %d)", "point", number);
        }
        seen->point[j][i] = true;
        ++seen->points;
        out->lat[j][i] = v[2];
        out->lon[j][i] = v[3];
        return 0;
    }
    return 0; // crs, square, source and keys of later versions: not needed here
}

} // namespace

int ParsePlace(const char *text, size_t n, MapPlace *out, char *why, size_t whySize) {
    *out = MapPlace{};
    // LoadMapPlace reads up to MaxPlaceBytes + 1 bytes, so an oversized file arrives here too long
    // and is refused rather than cut short.
    if (n > MaxPlaceBytes) {
        snprintf(why, whySize, "it is larger than %zu bytes", MaxPlaceBytes);
        return -1;
    }
    // An embedded NUL would cut a line short when it is passed on through c_str.
    if (memchr(text, '\0', n)) {
        snprintf(why, whySize, "it is not text");
        return -1;
    }
    const std::string all(text, n);
    Seen seen = {};
    size_t at = 0;
    int number = 0;
    // A final newline adds no empty line, because the loop stops once at reaches the end.
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) {
            end = all.size();
        }
        const std::string line = all.substr(at, end - at);
        at = end + 1;
        ++number;
        if (number == 1) {
            if (line != PlaceVersionLine) {
                snprintf(why, whySize, "it is not a place of version 1 (\"%s\" expected)",
                         PlaceVersionLine);
                return -1;
            }
            continue;
        }
        // Blank lines are skipped.
        if (!line.empty() && TakeLine(line.c_str(), number, out, &seen, why, whySize) != 0) {
            *out = MapPlace{};
            return -1;
        }
    }
    // number is 0 only for an empty file. Missing keys are named in this fixed order. The lattice
    // is optional, but once it is declared, all 17 x 17 points must be there.
    const char *missing = number == 0          ? "the version line"
                          : !seen.side         ? "side"
                          : !seen.ground       ? "ground-metres-per-unit"
                          : !seen.level0       ? "level0-metres"
                          : !seen.perLevel     ? "metres-per-level"
                          : !seen.exaggeration ? "exaggeration"
                          : seen.lattice && seen.points != PlaceLatticeSide * PlaceLatticeSide
                              ? "a point of the lattice"
                              : nullptr;
    if (missing) {
        snprintf(why, whySize, "it has no \"%s\"", missing);
        *out = MapPlace{};
        return -1;
    }
    out->hasLattice = seen.lattice ? 1 : 0;
    out->loaded = 1;
    return 0;
}

static void RefusePlace(const char *path, const char *why) {
    fprintf(DebugLog, "info: the place %s is not used: %s; the map opens without it\n", path, why);
}

int LoadMapPlace(const char *mapPath, int mapSide) {
    mapPlace = MapPlace{};
    char path[1100];
    const int length = snprintf(path, sizeof path, "%s%s", mapPath, PlaceSuffix);
    // An empty or overlong path means there is no place, and no log line is written.
    if (!mapPath[0] || length < 0 || static_cast<size_t>(length) >= sizeof path) {
        return 0;
    }
    const char *problem = nullptr;
    const int found = LookAtMapCompanion(path, &problem);
    if (found < 0) {
        RefusePlace(path, problem);
    }
    // A missing file (0) is quiet; an unusable one (-1) has already been logged above.
    if (found <= 0) {
        return 0;
    }
    // Never blocks, even when the file turns into a pipe after the look.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        RefusePlace(path, strerror(errno));
        return 0;
    }
    // One byte beyond the limit, so that an oversized file shows up as too long; the buffer is
    // static and shared by every call.
    static char text[MaxPlaceBytes + 1];
    size_t n = 0;
    ssize_t got;
    // Reading stops at end of file, when the buffer is full, or on a failed read (including EAGAIN
    // on a pipe), and ParsePlace then judges whatever arrived.
    while (n < sizeof text && (got = read(fd, text + n, sizeof text - n)) > 0) {
        n += static_cast<size_t>(got);
    }
    close(fd);
    char why[160];
    MapPlace place;
    if (ParsePlace(text, n, &place, why, sizeof why) != 0) {
        RefusePlace(path, why);
        return 0;
    }
    // For example, a 1024-sample place beside a 1025-sample map is logged and not used.
    if (place.side != mapSide) {
        snprintf(why, sizeof why, "its side, %d, is not the map's, %d", place.side, mapSide);
        RefusePlace(path, why);
        return 0;
    }
    mapPlace = place;
    return 1;
}

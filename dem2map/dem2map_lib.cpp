/*
 * Implements the converter's arithmetic apart from any file: ParseDemArgs fills a DemOptions from
 * argv, and the geometry helpers find the square of ground a map covers. PlanHeights yields the
 * stepsPerMetre that ElevationsToLevels and MetresPerLevel use, and CountLevelsUsed feeds
 * FlattenedByEightBits. AxisBlockCost, DecimatedAxisCost and ExceedsSampleCap feed
 * PlanRegionRead's choice of read. EscapeForTerminal guards every name and reason that reaches a
 * message, DemFail included. The only state touched outside arguments is errno and GDAL's last
 * error message.
 */
#include "dem2map/dem2map_lib.h"

#include "app/world.h"
#include "datagen/cli.h"

#include <cerrno>
#include <cmath>
#include <cpl_error.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// A finite decimal number above 0 and at most max, nothing after it.
int ParsePositive(const char *text, double max, double *value) {
    // A null pointer is refused before strtod would read it.
    if (!text || text[0] == '\0') {
        return -1;
    }
    // strtod sets ERANGE on overflow but never clears errno, so a stale value from an earlier call
    // would refuse a good number.
    errno = 0;
    char *end = nullptr;
    double v = strtod(text, &end);
    // end must reach the terminator, so "2x" or "1.5 " is refused. isfinite refuses "inf" and
    // "nan", which strtod accepts and which slip past both comparisons, and "1e400" fails on
    // ERANGE.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0.0 || v > max) {
        return -1;
    }
    *value = v;
    return 0;
}

// Chebyshev distance from the origin to the segment a-b: the convex,
// piecewise linear max(|x(t)|, |y(t)|) takes its least value at an end or
// where one of |x|, |y|, x - y, x + y changes sign.
double ChebyshevToSegment(double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    // Slots 0 and 1 are the segment's ends and always tried. Slots 2 to 5 hold where x, y, x - y
    // and x + y reach zero; they stay -1, skipped below, when the segment runs parallel so that
    // the quantity never changes sign.
    double ts[6] = {0.0, 1.0, -1.0, -1.0, -1.0, -1.0};
    if (dx != 0.0) {
        ts[2] = -ax / dx;
    }
    if (dy != 0.0) {
        ts[3] = -ay / dy;
    }
    if (dx - dy != 0.0) {
        ts[4] = -(ax - ay) / (dx - dy);
    }
    if (dx + dy != 0.0) {
        ts[5] = -(ax + ay) / (dx + dy);
    }
    // Segment (-2, 1) to (2, 1): the candidates t = 0.25, 0.5 and 0.75 all give 1, and the ends
    // give 2, so the result is 1.
    double best = HUGE_VAL;
    for (double t : ts) {
        if (t < 0.0 || t > 1.0) {
            continue;
        }
        const double d = fmax(fabs(ax + t * dx), fabs(ay + t * dy));
        if (d < best) {
            best = d;
        }
    }
    return best;
}

} // namespace

int ParseDemArgs(int argc, char **argv, DemOptions *opts, char *err, size_t errSize) {
    *opts = DemOptions();
    std::vector<const char *> positional;
    // With no arguments at all, the usage is the whole message.
    if (argc < 2) {
        snprintf(err, errSize, "%s", DemUsage);
        return -1;
    }
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // Any word not starting with "--" is positional, including "-" and "-x". The last one
        // becomes OUTPUT after the loop.
        if (strncmp(arg, "--", 2) != 0) {
            // The size is checked before the push, so DemMaxInputs + 1 words pass: DemMaxInputs
            // inputs plus the output.
            if (positional.size() > static_cast<size_t>(DemMaxInputs)) {
                snprintf(err, errSize, "dem2map: too many arguments at '%s': at most %d inputs",
                         EscapeForTerminal(arg).c_str(), DemMaxInputs);
                return -1;
            }
            positional.push_back(arg);
            continue;
        }
        if (strcmp(arg, "--tint") == 0) {
            opts->tint = 1;
            continue;
        }
        // --tint has already been handled and takes no value. --region takes four values and every
        // other option one; i skips them at the loop's end.
        const int values = strcmp(arg, "--region") == 0 ? 4 : 1;
        const bool known = strcmp(arg, "--side") == 0 || strcmp(arg, "--max-side") == 0 ||
                           strcmp(arg, "--scale") == 0 || strcmp(arg, "--exaggerate") == 0 ||
                           strcmp(arg, "--region") == 0 || strcmp(arg, "--width") == 0 ||
                           strcmp(arg, "--drape") == 0;
        if (!known) {
            snprintf(err, errSize, "dem2map: unknown option '%s'", arg);
            return -1;
        }
        // All values must exist. With argc 5 and --region at i = 2, 2 + 4 >= 5 is refused, since
        // its last value would be argv[6].
        if (i + values >= argc) {
            snprintf(err, errSize, "dem2map: %s needs %s", arg,
                     values == 4                   ? "XOFF YOFF WIDTH HEIGHT"
                     : strcmp(arg, "--drape") == 0 ? "the path of an image"
                                                   : "a value");
            return -1;
        }
        const char *value = argv[i + 1];
        if (strcmp(arg, "--side") == 0 || strcmp(arg, "--max-side") == 0) {
            unsigned long long side = 0;
            // A side of 0 is refused here as well.
            if (ParseWholeNumber(value, DemMaxSide, &side) != 0 || side < 1) {
                snprintf(err, errSize, "dem2map: %s must be a whole number from 1 to %d, not '%s'",
                         arg, DemMaxSide, value);
                return -1;
            }
            *(strcmp(arg, "--side") == 0 ? &opts->side : &opts->maxSide) = static_cast<int>(side);
        } else if (strcmp(arg, "--scale") == 0) {
            // Only these exact lower-case words are accepted.
            if (strcmp(value, "true") == 0) {
                opts->scale = DemScaleTrue;
            } else if (strcmp(value, "fit") == 0) {
                opts->scale = DemScaleFit;
            } else if (strcmp(value, "levels") == 0) {
                opts->scale = DemScaleLevels;
            } else {
                snprintf(err, errSize,
                         "dem2map: --scale must be 'true', 'fit' or 'levels', not '%s'", value);
                return -1;
            }
        } else if (strcmp(arg, "--exaggerate") == 0) {
            if (ParsePositive(value, DemMaxExaggeration, &opts->exaggerate) != 0) {
                snprintf(err, errSize,
                         "dem2map: --exaggerate must be a number above 0 and at most %g, not '%s'",
                         DemMaxExaggeration, value);
                return -1;
            }
            // Kept apart from exaggerate, whose default is 1.0, so that "--exaggerate 1" still
            // clashes with --scale fit below.
            opts->hasExaggerate = 1;
        } else if (strcmp(arg, "--drape") == 0) {
            // The drape path gets the same two checks as the inputs get after the loop.
            if (value[0] == '\0') {
                snprintf(err, errSize, "dem2map: --drape needs the path of an image");
                return -1;
            }
            if (strncmp(value, "/vsi", 4) == 0) {
                snprintf(err, errSize,
                         "dem2map: %s: the converter reads only local files, not GDAL's virtual "
                         "file systems; give the path of a file on disk",
                         EscapeForTerminal(value).c_str());
                return -1;
            }
            // Points into argv. A later --drape replaces it.
            opts->drape = value;
        } else if (strcmp(arg, "--width") == 0) {
            if (ParsePositive(value, 1e9, &opts->width) != 0) {
                snprintf(err, errSize,
                         "dem2map: --width must be a number of metres above 0, not '%s'", value);
                return -1;
            }
        } else {
            // Only --region is left here. Each number is bounded by 2^31, so the casts to long
            // long below keep its value.
            unsigned long long v[4];
            for (int k = 0; k < 4; ++k) {
                if (ParseWholeNumber(argv[i + 1 + k], 1ULL << 31, &v[k]) != 0) {
                    snprintf(err, errSize,
                             "dem2map: --region takes four whole numbers of source pixels, not "
                             "'%s'",
                             argv[i + 1 + k]);
                    return -1;
                }
            }
            // An empty region gets its own message before the minimum-size check.
            if (v[2] == 0 || v[3] == 0) {
                snprintf(err, errSize, "dem2map: --region %llu x %llu is empty", v[2], v[3]);
                return -1;
            }
            if (v[2] < static_cast<unsigned long long>(DemMinRegionSide) ||
                v[3] < static_cast<unsigned long long>(DemMinRegionSide)) {
                snprintf(err, errSize,
                         "dem2map: --region %llu x %llu is too small: at least %d x %d pixels",
                         v[2], v[3], DemMinRegionSide, DemMinRegionSide);
                return -1;
            }
            opts->hasRegion = 1;
            opts->regionX = static_cast<long long>(v[0]);
            opts->regionY = static_cast<long long>(v[1]);
            opts->regionW = static_cast<long long>(v[2]);
            opts->regionH = static_cast<long long>(v[3]);
        }
        i += values;
    }
    // Options alone, or a single word, leave nothing to convert.
    if (positional.size() < 2) {
        snprintf(err, errSize, "%s", DemUsage);
        return -1;
    }
    // OUTPUT is the last positional word wherever the options stood.
    const char *output = positional.back();
    positional.pop_back();
    for (const char *in : positional) {
        if (in[0] == '\0') {
            snprintf(err, errSize, "dem2map: empty input path");
            return -1;
        }
        if (strncmp(in, "/vsi", 4) == 0) {
            snprintf(err, errSize,
                     "dem2map: %s: the converter reads only local files, not GDAL's virtual file "
                     "systems; give the path of a file on disk",
                     EscapeForTerminal(in).c_str());
            return -1;
        }
    }
    if (output[0] == '\0') {
        snprintf(err, errSize, "dem2map: empty output path");
        return -1;
    }
    const size_t outLength = strlen(output);
    // Compared in any case. A single input may be written under any other name, which
    // DemOutputDepth maps to 8 bits.
    const bool mapName = outLength >= 4 && (strcasecmp(output + outLength - 4, ".png") == 0 ||
                                            strcasecmp(output + outLength - 4, ".bmp") == 0);
    if (positional.size() > 1 && !mapName) {
        snprintf(err, errSize,
                 "dem2map: %s: a map of several inputs is written to a name ending in .png or "
                 ".bmp (the last word is the map, all before it are inputs)",
                 EscapeForTerminal(output).c_str());
        return -1;
    }
    // These combinations are checked only after every option is read, so the order of options on
    // the line does not matter.
    if (positional.size() > 1 && opts->scale == DemScaleLevels) {
        snprintf(err, errSize,
                 "dem2map: --scale levels reads one height map image, not a mosaic of several");
        return -1;
    }
    if (opts->hasExaggerate && opts->scale == DemScaleFit) {
        snprintf(err, errSize,
                 "dem2map: --exaggerate multiplies the true scale; it cannot go "
                 "with --scale fit");
        return -1;
    }
    if (opts->scale == DemScaleLevels &&
        (opts->hasExaggerate || opts->width > 0.0 || opts->tint || opts->drape)) {
        snprintf(err, errSize,
                 "dem2map: --scale levels keeps an image's values as the map's levels: it has no "
                 "ground size or elevations, so it takes no --exaggerate, --width, --tint or "
                 "--drape");
        return -1;
    }
    if (opts->tint && opts->drape) {
        snprintf(err, errSize,
                 "dem2map: --tint and --drape cannot go together: a drape is either the "
                 "elevation tint or an image (tinted where the image has no data)");
        return -1;
    }
    // The output has already been popped, so inputs holds only inputs.
    opts->inputs = positional;
    opts->input = positional[0];
    opts->output = output;
    opts->depth = DemOutputDepth(opts->output);
    return 0;
}

// A single input that is null gives an empty name.
std::string DemSourceName(const DemOptions *opts) {
    if (opts->inputs.size() > 1) {
        return "the mosaic of " + std::to_string(opts->inputs.size()) + " files";
    }
    return opts->input ? opts->input : "";
}

// A strip is told when it exceeds DemLeftOutShare of the square's side. With a 10000 m square the
// threshold is 100 m, so a west strip of 1500 m reads "1.5 km on the west".
std::string LeftOutLine(const double strips[4], double squareMetres,
                        const std::vector<std::string> &outside) {
    const char *sides[4] = {"west", "east", "north", "south"};
    std::string line;
    for (int i = 0; i < 4; ++i) {
        // Written negated, so a NaN strip is skipped as well.
        if (!(strips[i] > DemLeftOutShare * squareMetres)) {
            continue;
        }
        char part[64];
        snprintf(part, sizeof part, "%s%.1f km on the %s", line.empty() ? "" : ", ",
                 strips[i] / 1000.0, sides[i]);
        line += part;
    }
    if (!outside.empty()) {
        line += line.empty() ? "" : "; ";
        line += "wholly outside the square: ";
        for (size_t i = 0; i < outside.size(); ++i) {
            line += (i ? ", " : "") + EscapeForTerminal(outside[i].c_str());
        }
    }
    // Nothing left out gives an empty line with no prefix or tail.
    if (line.empty()) {
        return line;
    }
    char tail[96];
    snprintf(tail, sizeof tail, " (the map is the largest square centred on the mosaic, %.1f km)",
             squareMetres / 1000.0);
    return "left out: " + line + tail;
}

// The least Chebyshev distance from the centre to any edge. For the polygon (0,0), (10,0),
// (10,10), (0,10) with centre (5,5), each edge is 5 away, so the result is 5.
double LargestCentredSquare(const double *xs, const double *ys, int count, double cx, double cy) {
    if (!xs || !ys || count < 3) {
        return 0.0;
    }
    double best = HUGE_VAL;
    for (int i = 0; i < count; ++i) {
        // j wraps to 0 on the last point, which closes the polygon.
        const int j = (i + 1) % count;
        const double d = ChebyshevToSegment(xs[i] - cx, ys[i] - cy, xs[j] - cx, ys[j] - cy);
        if (d < best) {
            best = d;
        }
    }
    return best;
}

// Region 1000 x 800 pixels of 30 x 30: ground = min(30000, 24000) = 24000, the window is 800 x
// 800, and x moves in by 100 pixels. fmin keeps rounding from making the window larger than the
// region.
DemWindow CentredSquareWindow(double regionX, double regionY, double regionW, double regionH,
                              double pixelW, double pixelH) {
    DemWindow win;
    win.ground = fmin(regionW * pixelW, regionH * pixelH);
    win.w = fmin(regionW, win.ground / pixelW);
    win.h = fmin(regionH, win.ground / pixelH);
    win.x = regionX + (regionW - win.w) / 2.0;
    win.y = regionY + (regionH - win.h) / 2.0;
    return win;
}

// In true scale the exaggeration works out as exaggerate exactly, and it is less only when
// compressed. Flat ground under fit, or of unknown width, gets stepsPerMetre 0 and highestStep 0.
DemHeightPlan PlanHeights(double lowest, double highest, double groundWidth, int fit,
                          double exaggerate) {
    DemHeightPlan plan;
    const double relief = highest > lowest ? highest - lowest : 0.0;
    // World units per metre of ground, when the ground's size is known.
    const double worldPerMetre = groundWidth > 0.0 ? WorldExtent / groundWidth : 0.0;
    plan.compressed = 0;
    if (fit || worldPerMetre == 0.0) {
        plan.stepsPerMetre = relief > 0.0 ? MaxHeightStep / relief : 0.0;
    } else {
        plan.stepsPerMetre = worldPerMetre / HeightStep * exaggerate;
        // The same rounded highest step as highestStep below, so "compressed" agrees with what is
        // reported.
        if (floor(relief * plan.stepsPerMetre + 0.5) > MaxHeightStep) {
            plan.stepsPerMetre = MaxHeightStep / relief;
            plan.compressed = 1;
        }
    }
    // -1 marks an unknown ground width, where no vertical-over-horizontal ratio exists.
    plan.exaggeration =
        worldPerMetre > 0.0 ? plan.stepsPerMetre * HeightStep / worldPerMetre : -1.0;
    if (relief == 0.0 && worldPerMetre > 0.0) {
        // Flat ground keeps any scale: report the one asked for.
        plan.exaggeration = fit ? 1.0 : exaggerate;
    }
    // The fmin bounds highestStep by MaxHeightStep.
    plan.highestStep =
        static_cast<int>(fmin(floor(relief * plan.stepsPerMetre + 0.5), MaxHeightStep));
    return plan;
}

// The file name must fit in nameMax, while the path must be strictly below pathMax, which leaves
// room for its terminator. For "maps/a.png" with DemDrapeSuffix, extra is 10 + 11 = 21, the name
// is 26 bytes and the path 31.
int CheckCompanionNameFits(const char *output, const char *suffix, long nameMax, long pathMax,
                           char *err, size_t errSize) {
    const char *slash = strrchr(output, '/');
    const size_t extra = strlen(suffix) + strlen(DemTempSuffix);
    const size_t name = strlen(slash ? slash + 1 : output) + extra;
    const size_t path = strlen(output) + extra;
    if (name <= static_cast<size_t>(nameMax) && path < static_cast<size_t>(pathMax)) {
        return 0;
    }
    // Any suffix other than the drape's is called the place.
    const char *what = strcmp(suffix, DemDrapeSuffix) == 0 ? "drape" : "place";
    snprintf(err, errSize,
             "dem2map: %s: the name is too long for its %s: the %s's temporary file adds "
             "%zu bytes, and %s takes at most %ld",
             EscapeForTerminal(output).c_str(), what, what, extra,
             name > static_cast<size_t>(nameMax) ? "a file name" : "a path",
             name > static_cast<size_t>(nameMax) ? nameMax : pathMax - 1);
    return -1;
}

// A null name gives 8.
int DemOutputDepth(const char *output) {
    const size_t length = output ? strlen(output) : 0;
    return length >= 4 && strcasecmp(output + length - 4, ".png") == 0 ? 16 : 8;
}

// With 8 bits, elev 105.4, lowest 100 and stepsPerMetre 2, s = floor(10.8 + 0.5) = 11.
void ElevationsToLevels(const float *elev, size_t count, double lowest, double stepsPerMetre,
                        int depth, uint16_t *out) {
    // For 8 bits the step itself (times 1.0, exactly): the same bytes as
    // ever.
    const double perStep = depth == 16 ? LevelsPerStep16 : 1.0;
    const double top = depth == 16 ? MaxLevel16 : MaxHeightStep;
    for (size_t i = 0; i < count; ++i) {
        double s = floor((elev[i] - lowest) * stepsPerMetre * perStep + 0.5);
        // Negated, so NaN elevations and those below lowest both become level 0.
        if (!(s > 0.0)) {
            s = 0.0;
        }
        if (s > top) {
            s = top;
        }
        out[i] = static_cast<uint16_t>(s);
    }
}

// The table covers 0..MaxLevel16, the range ElevationsToLevels and KeptLevel clamp to. A level is
// counted only on its first appearance.
long CountLevelsUsed(const uint16_t *levels, size_t count) {
    std::vector<unsigned char> seen(MaxLevel16 + 1, 0);
    long used = 0;
    for (size_t i = 0; i < count; ++i) {
        used += seen[levels[i]] == 0;
        seen[levels[i]] = 1;
    }
    return used;
}

// With 8 bits and stepsPerMetre 0.5, a level is 2 m. With 16 bits it is further divided by
// LevelsPerStep16.
double MetresPerLevel(const DemHeightPlan &plan, int depth) {
    const double levelsPerMetre = plan.stepsPerMetre * (depth == 16 ? LevelsPerStep16 : 1);
    return levelsPerMetre > 0.0 ? 1.0 / levelsPerMetre : 0.0;
}

// With reliefSteps 10, an 8-bit map using 11 levels is flattened, since 16 bits would hold 2571
// levels.
int FlattenedByEightBits(int depth, long used, double reliefSteps) {
    // The 16-bit map would hold about reliefSteps * 257 + 1 levels.
    return depth == 8 && used < DemFewLevels &&
           floor(reliefSteps * LevelsPerStep16 + 0.5) + 1 >= DemFewLevels;
}

// Sums in double. With side 6 and k = 3, out is 2 x 2 and out[0] averages rows 0-2 and columns
// 0-2. k must be above 0.
void BoxAverage(const float *in, int side, int k, float *out) {
    const int n = side / k;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            double sum = 0.0;
            for (int y = r * k; y < (r + 1) * k; ++y) {
                for (int x = c * k; x < (c + 1) * k; ++x) {
                    sum += in[static_cast<size_t>(y) * side + x];
                }
            }
            out[static_cast<size_t>(r) * n + c] = static_cast<float>(sum / (k * k));
        }
    }
}

// Ceiling division: a longest side of 10000 with a bound of 4096 gives 2 + 1 = 3.
long long WorkShrinkFactor(long long w, long long h, long long maxWorkSide) {
    const long long longest = w > h ? w : h;
    return longest / maxWorkSide + (longest % maxWorkSide != 0);
}

// For a 5000 x 5000 region with a bound of 4096, samples exceed 4096^2 and the scale is 0.8192,
// giving a 4096 x 4096 copy with step floor(1.22) = 1. The +1e-9 keeps a product that is exactly
// an integer from flooring one below it.
void WorkCopySize(long long w, long long h, long long maxWorkSide, int *workW, int *workH,
                  long long *step) {
    const long long longest = w > h ? w : h;
    const double samples = static_cast<double>(w) * static_cast<double>(h);
    const double most = static_cast<double>(maxWorkSide) * static_cast<double>(maxWorkSide);
    const double longestKept = static_cast<double>(DemWorkLengthFactor * maxWorkSide);
    double scale = samples > most ? sqrt(most / samples) : 1.0;
    scale = fmin(scale, longestKept / static_cast<double>(longest));
    if (scale >= 1.0) {
        *workW = static_cast<int>(w);
        *workH = static_cast<int>(h);
        *step = 1;
        return;
    }
    // Rounded down, so that the copy stays within both bounds.
    *workW = static_cast<int>(fmax(1.0, floor(static_cast<double>(w) * scale + 1e-9)));
    *workH = static_cast<int>(fmax(1.0, floor(static_cast<double>(h) * scale + 1e-9)));
    *step = static_cast<long long>(fmax(1.0, floor(1.0 / scale)));
}

// An 8-bit 200 becomes 51400 in 16 bits and back again. A 16-bit 128 into 8 bits gives 0.498,
// which rounds to 0.
uint16_t KeptLevel(double v, int sourceBits, int depth) {
    double level = v;
    if (sourceBits == 8 && depth == 16) {
        level = v * LevelsPerStep16;
    } else if (sourceBits == 16 && depth == 8) {
        level = v / LevelsPerStep16;
    }
    const double top = depth == 16 ? MaxLevel16 : MaxHeightStep;
    level = floor(level + 0.5);
    // NaN and values of zero or below give level 0.
    if (!(level > 0.0)) {
        return 0;
    }
    return static_cast<uint16_t>(level > top ? top : level);
}

// Divides rather than multiplying, so w * h can never overflow. With w = 16384 the cap allows h up
// to 16384, and 16385 exceeds it. A w of 0 or below never exceeds.
int ExceedsSampleCap(long long w, long long h) {
    return w > 0 && h > DemMaxSamplesRead / w;
}

// n = 10000, block 256, k = 3: the blocks are wider than the step, so all 40 blocks, 10240
// samples. With block 1 and k = 3 it is 3334. The count ignores where the region starts, unlike
// AxisBlockCost.
long long DecimatedAxisCost(long long n, long long block, long long k) {
    if (n <= 0) {
        return 0;
    }
    // A block wider than the region is still decoded whole.
    if (block <= 0) {
        block = n;
    }
    if (k <= 1 || block >= k) {
        return (n + block - 1) / block * block;
    }
    // One sample every k falls in a block of its own.
    return (n + k - 1) / k * block;
}

// first = 100, n = 200, block 128: samples 100 to 299 touch blocks 0 to 2, so the cost is 384.
// Unblocked data costs just n.
long long AxisBlockCost(long long first, long long n, long long block) {
    if (n <= 0) {
        return 0;
    }
    if (block <= 0) {
        return n;
    }
    return ((first + n - 1) / block - first / block + 1) * block;
}

// Tried in order: whole when its block-rounded cost fits the cap; refused when the region itself
// fits but its blocks do not, where overviews and sampling are not tried; an overview when one is
// given within the cap; else sampling, if its decoded cost fits.
DemReadWay PlanRegionRead(long long x, long long y, long long w, long long h, long long blockW,
                          long long blockH, long long factor, long long overviewSamples) {
    if (!ExceedsSampleCap(AxisBlockCost(x, w, blockW), AxisBlockCost(y, h, blockH))) {
        return DemReadWhole;
    }
    if (!ExceedsSampleCap(w, h)) {
        return DemReadRefused; // a small region in blocks too large to decode
    }
    if (overviewSamples > 0 && overviewSamples <= DemMaxSamplesRead) {
        return DemReadOverview;
    }
    const long long across = DecimatedAxisCost(w, blockW, factor);
    const long long down = DecimatedAxisCost(h, blockH, factor);
    return ExceedsSampleCap(across, down) ? DemReadRefused : DemReadSampled;
}

// Exact, case-sensitive names only. A null name matches none.
int IsAllowedDemDriver(const char *shortName) {
    for (const char *name : DemAllowedDrivers) {
        if (shortName && strcmp(shortName, name) == 0) {
            return 1;
        }
    }
    return 0;
}

// Length of the well-formed UTF-8 sequence at p (2 to 4 bytes) that is not
// a C1 control (U+0080 to U+009F), or 0.
static int PrintableUtf8Length(const unsigned char *p) {
    // A stray continuation byte or 0xf8 and above is no lead byte and gives 0.
    int length;
    unsigned int code;
    if ((p[0] & 0xe0) == 0xc0) {
        length = 2;
        code = p[0] & 0x1fu;
    } else if ((p[0] & 0xf0) == 0xe0) {
        length = 3;
        code = p[0] & 0x0fu;
    } else if ((p[0] & 0xf8) == 0xf0) {
        length = 4;
        code = p[0] & 0x07u;
    } else {
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        // The terminator fails this test, so a sequence cut short by the end of the text is never
        // read past.
        if ((p[k] & 0xc0) != 0x80) {
            return 0; // the end of the text included
        }
        code = (code << 6) | (p[k] & 0x3fu);
    }
    // least[] refuses overlong forms: C0 80 decodes to 0, below 0x80. Lead bytes F5 to F7 decode
    // above 0x10ffff.
    const unsigned int least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ||
        code <= 0x9f) {
        return 0;
    }
    return length;
}

std::string EscapeForTerminal(const char *text) {
    std::string out;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : "");
    while (*p) {
        const unsigned char c = *p;
        // ASCII bytes pass one at a time. Each byte of a refused sequence is escaped on its own as
        // the loop steps one byte.
        const int length = c >= 0x80 ? PrintableUtf8Length(p) : 1;
        // The backslash is escaped too, so a literal "\x41" in a name cannot be taken for an
        // escape.
        if (c < 0x20 || c == 0x7f || c == '\\' || length == 0) {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
            ++p;
        } else {
            out.append(reinterpret_cast<const char *>(p), static_cast<size_t>(length));
            p += length;
        }
    }
    return out;
}

void DemFail(char *err, size_t errSize, const char *file, const char *fmt, ...) {
    // A reason longer than 511 bytes is cut. A UTF-8 sequence split by the cut is then escaped
    // byte by byte.
    char reason[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(reason, sizeof reason, fmt, ap);
    va_end(ap);
    snprintf(err, errSize, "dem2map: %s: %s", EscapeForTerminal(file).c_str(),
             EscapeForTerminal(reason).c_str());
}

const char *GdalReason(const char *fallback) {
    const char *msg = CPLGetLastErrorMsg();
    // An empty message, as when GDAL has recorded no error, gives the fallback.
    return msg && msg[0] ? msg : fallback;
}

// dem2map: turns an elevation model that GDAL reads, or several laid side
// by side, into a height map for the viewer, at true scale.
//
//   dem2map INPUT [INPUT ...] OUTPUT.png|OUTPUT.bmp [--side N] [--max-side N]
//           [--scale true|fit|levels] [--exaggerate K] [--region XOFF YOFF WIDTH HEIGHT]
//           [--width METRES] [--tint | --drape IMAGE]
//
// Several inputs are one map: their mosaic (dem2map_mosaic.h), laid out in
// the converting worker's memory; OUTPUT must then end in .png or .bmp.
// OUTPUT is never one of the inputs, nor is an input given twice.
//
// Band 1 of INPUT is the elevation in metres. The map covers the largest
// square of ground centred in the data (or in the region, in source
// pixels), north up; its side is N pixels (default the square's side in
// source pixels, at most MaxMapSize, 8192). OUTPUT.png is a single-channel 16-bit PNG,
// any other OUTPUT an 8-bit grey BMP, written whole or not at all. With
// --tint or --drape IMAGE the map gets a drape, OUTPUT.drape.png (an 8-bit
// RGB PNG over the same square, 1024 to 4096 texels across): the elevation
// tint, or IMAGE laid on the square and tinted where it has no data; the
// map and its drape are written together or not at all. Without either, an
// older drape of OUTPUT is removed once the new map is in place. A map
// whose ground size is known gets a place, OUTPUT.place (see
// dem2map_place.h), written with it; an older place of a map that gets
// none is removed in the same way. Prints a
// short summary on success; on failure one line on standard error, status
// 1, and OUTPUT, its drape and its place untouched.
//
// GDAL never reads INPUT or IMAGE in this process: confined workers do (see
// dem2map_run.h).
#include "dem2map/dem2map_convert.h"
#include "dem2map/dem2map_lib.h"
#include "dem2map/dem2map_place.h"
#include "dem2map/dem2map_run.h"
#include "dem2map/dem2map_tint.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// 0 when the longest temporary name of a conversion (the drape's, else the
// place's) fits the output's folder, else -1 with the reason.
int CheckNames(const char *output, bool drape, char *err, size_t errSize) {
    const std::string path = output;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) {
        nameMax = NAME_MAX;
    }
    return CheckCompanionNameFits(output, drape ? DemDrapeSuffix : DemPlaceSuffix, nameMax,
                                  PATH_MAX, err, errSize);
}

// 0 when no two inputs are one file and OUTPUT is none of them (after
// symbolic links: the same device and inode), else -1 with the reason: the
// converter never writes over one of its inputs.
int CheckOutputIsNoInput(const DemOptions *opts, char *err, size_t errSize) {
    struct stat out;
    const bool outExists = stat(opts->output, &out) == 0;
    // "dem2map a.tif b.tif" meant two inputs more often than a BMP named
    // b.tif: only a map's name is written over.
    const size_t length = strlen(opts->output);
    const bool mapName = length >= 4 && (strcasecmp(opts->output + length - 4, ".png") == 0 ||
                                         strcasecmp(opts->output + length - 4, ".bmp") == 0);
    if (outExists && S_ISREG(out.st_mode) && !mapName) {
        snprintf(err, errSize,
                 "dem2map: %s: it exists and is not named as a map (.png or .bmp), so it may be "
                 "data: the converter writes over a .png or .bmp only (the last word is the map, "
                 "all before it are inputs)",
                 EscapeForTerminal(opts->output).c_str());
        return -1;
    }
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (const char *in : opts->inputs) {
        struct stat st;
        if (stat(in, &st) != 0) {
            continue; // the check worker tells why it cannot be read
        }
        if (outExists && st.st_dev == out.st_dev && st.st_ino == out.st_ino) {
            snprintf(err, errSize,
                     "dem2map: %s: it is one of the inputs (%s), and the converter never writes "
                     "over its input: give another OUTPUT",
                     EscapeForTerminal(opts->output).c_str(), EscapeForTerminal(in).c_str());
            return -1;
        }
        const std::pair<dev_t, ino_t> id(st.st_dev, st.st_ino);
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
            snprintf(err, errSize, "dem2map: %s: this file is given twice as an input",
                     EscapeForTerminal(in).c_str());
            return -1;
        }
        seen.push_back(id);
    }
    return 0;
}

// A line of the summary (the drape's, the place's), before the files read,
// and the files that IMAGE's worker read after them.
void AddDrapeLines(DemRun *run, const std::string &line, const std::vector<std::string> &reads) {
    std::string &summary = run->summary;
    size_t at = summary.find("\nread: ");
    at = at == std::string::npos ? summary.size() : at + 1;
    summary.insert(at, line + "\n");
    for (const std::string &f : reads) {
        const std::string entry = "read: " + f + "\n";
        if (summary.find("\n" + entry) == std::string::npos) {
            summary += entry;
        }
    }
}

// The place's line of the summary, before the files read. Returns 0 with
// the place's text, or -1 with err set.
int MakePlace(const DemOptions *opts, DemRun *run, std::string *text, char *err, size_t errSize) {
    const std::string name = std::string(opts->output) + DemPlaceSuffix;
    if (FormatPlace(&run->place, opts->input, text) != 0) {
        snprintf(err, errSize, "dem2map: %s: cannot write it: more than %zu bytes",
                 EscapeForTerminal(name.c_str()).c_str(), DemPlaceMaxBytes);
        return -1;
    }
    char line[64];
    if (run->place.georeferenced) {
        snprintf(line, sizeof line, " (lattice %d x %d)", DemLatticeSide, DemLatticeSide);
    } else {
        snprintf(line, sizeof line, " (no coordinate system: positions in metres)");
    }
    AddDrapeLines(run, "place: " + EscapeForTerminal(name.c_str()) + line, {});
    return 0;
}

// The map's drape: IMAGE's texels where it has data, the elevation tint
// elsewhere (everywhere with --tint). Returns 0, or -1 with err set.
int MakeDrape(const DemOptions *opts, DemRun *run, DemDrapeImage *drape, char *err,
              size_t errSize) {
    DemTintGround ground;
    ground.elev = run->elev.data();
    ground.lowFill = run->lowFill.data();
    ground.side = run->side;
    ground.cellMetres = run->cellMetres;
    ground.snowLine = run->hasCentre ? SnowLineAt(run->centreLat) : DemDefaultSnowLine;
    if (opts->drape) {
        if (RunConfinedDrape(opts, run, drape, err, errSize) != 0) {
            return -1;
        }
    } else {
        drape->side = DrapeSide(run->side);
        const size_t count = static_cast<size_t>(drape->side) * drape->side;
        drape->rgb.assign(count * 3, 0);
        drape->cover.assign(count, 0);
    }
    TintDrape(&ground, drape->side, drape->cover.data(), drape->rgb.data());

    char tint[160];
    const int snow = static_cast<int>(std::lround(ground.snowLine / 100.0) * 100);
    if (run->hasCentre) {
        snprintf(tint, sizeof tint, "snow line %d m at %.1f %c", snow, std::fabs(run->centreLat),
                 run->centreLat < 0 ? 'S' : 'N');
    } else {
        snprintf(tint, sizeof tint, "snow line %d m, latitude unknown", snow);
    }
    std::string assumed;
    if (!run->groundKnown) {
        assumed = "; slopes as if a source pixel were " +
                  std::to_string(static_cast<int>(DemAssumedPixelMetres)) + " m across";
    }
    const std::string name =
        EscapeForTerminal((std::string(opts->output) + DemDrapeSuffix).c_str());
    char line[1024];
    if (!opts->drape) {
        snprintf(line, sizeof line, "drape: %s, %d x %d, elevation tint (%s%s)", name.c_str(),
                 drape->side, drape->side, tint, assumed.c_str());
    } else {
        const size_t uncovered = static_cast<size_t>(
            std::count(drape->cover.begin(), drape->cover.end(), static_cast<uint8_t>(0)));
        const double share = 100.0 * static_cast<double>(uncovered) / drape->cover.size();
        char rest[400] = "";
        if (uncovered > 0) {
            snprintf(rest, sizeof rest,
                     "; %.1f %% of the square tinted where it has no data (%s%s)",
                     std::fmax(share, 0.1), tint, assumed.c_str());
        }
        snprintf(line, sizeof line, "drape: %s, %d x %d, from %s (%s)%s", name.c_str(), drape->side,
                 drape->side, EscapeForTerminal(opts->drape).c_str(), drape->how.c_str(), rest);
    }
    AddDrapeLines(run, line, drape->filesRead);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    char err[1024];
    DemOptions opts;
    if (ParseDemArgs(argc, argv, &opts, err, sizeof err) != 0) {
        fprintf(stderr, "%s\n", err);
        return 1;
    }
    const bool drape = opts.tint || opts.drape;
    if (CheckNames(opts.output, drape, err, sizeof err) != 0 ||
        CheckOutputIsNoInput(&opts, err, sizeof err) != 0) {
        fprintf(stderr, "%s\n", err);
        return 1;
    }
    // A signal from here on leaves no temporary file and no worker behind.
    RemoveOnSignal("");
    // Every input is checked before any output is reserved.
    DemChecked checked;
    if (CheckDemInputs(&opts, &checked, err, sizeof err) != 0) {
        fprintf(stderr, "%s\n", err);
        return 1;
    }
    std::string temp, drapeTemp, placeTemp;
    if (ReserveDemOutput(opts.output, &temp, err, sizeof err) != 0) {
        fprintf(stderr, "%s\n", err);
        return 1;
    }
    RemoveOnSignal(temp);
    const std::string drapeName = std::string(opts.output) + DemDrapeSuffix;
    if (drape && ReserveDemOutput(drapeName.c_str(), &drapeTemp, err, sizeof err) != 0) {
        DropDemOutput(temp);
        fprintf(stderr, "%s\n", err);
        return 1;
    }
    RemoveOnSignal(temp, drapeTemp);
    // Whether the map gets a place is known only once it is made: its
    // temporary file is reserved before, and dropped when it gets none.
    const std::string placeName = std::string(opts.output) + DemPlaceSuffix;
    if (ReserveDemOutput(placeName.c_str(), &placeTemp, err, sizeof err) != 0) {
        DropDemOutput(temp);
        DropDemOutput(drapeTemp);
        fprintf(stderr, "%s\n", err);
        return 1;
    }
    RemoveOnSignal(temp, drapeTemp, placeTemp);
    DemRun run;
    DemDrapeImage texels;
    DemPlaceOutput where;
    where.tempPath = placeTemp;
    int rc = RunCheckedConversion(&opts, &checked, &run, err, sizeof err);
    if (rc == 0 && drape) {
        rc = MakeDrape(&opts, &run, &texels, err, sizeof err);
    }
    if (rc == 0 && run.place.made) {
        rc = MakePlace(&opts, &run, &where.text, err, sizeof err);
    }
    if (rc == 0) {
        if (!run.place.made) {
            DropDemOutput(placeTemp);
        }
        DemDrapeOutput out;
        out.tempPath = drapeTemp;
        out.side = texels.side;
        out.rgb = texels.rgb.data();
        rc = CommitDemOutput(temp, opts.output, run.side, opts.depth, run.levels.data(),
                             drape ? &out : nullptr, run.place.made ? &where : nullptr, err,
                             sizeof err);
    } else {
        DropDemOutput(temp);
        DropDemOutput(drapeTemp);
        DropDemOutput(placeTemp);
    }
    RemoveOnSignal("");
    if (rc != 0) {
        fprintf(stderr, "%s\n", err);
        return 1;
    }
    fputs(run.summary.c_str(), stdout);
    return 0;
}

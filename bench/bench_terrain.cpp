// The terrain's cost on generated maps of 1024, 4096 and 8192 on a side:
// frame_vorn with the chunks and with the whole map as one list (where it
// fits), run in turns in one run, and the floor's first frame at 1024. Prints
// one table: time to the first frame, median and 99th-percentile frame at
// the start view and along a scripted flight, triangles drawn, list memory
// and the peak resident size of the viewer and of its helper processes. The
// 4096 map also runs as its 16-bit twin (its levels times 257, a PNG), which
// draws the same picture from samples twice the size, once more with a
// 4096 x 4096 drape laid over it instead of the grass, and once with a place
// and its readout line.
//
// Three more rows draw real-sized ground: a 2 x 2 mosaic of one-degree tiles
// of a synthetic relief (3601 x 3601 each, as SRTM's) from the tile
// generator, made into 16-bit maps by the converter, at the mosaic's own side, at
// 8192 and at 4096. The tiles and maps are kept in bench-mosaic/ of the
// build directory and made again only when what they are made from changes.
// The last lines hold the 8192 map against its bounds: its median frames at
// most 1.25 times its 4096 twin's, its first frame at most 0.8 s, the peak
// memory of the viewer and its helpers at most 1 GB.
//
//   bench_terrain [ROUNDS]     (in the build directory, on an X display)
#include "bench/bench_support.h"
#include "datagen/demtiles_lib.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Bytes a vertex takes in a display list of this GL driver, measured as the
// growth of the resident size over a whole-map list (see the closing figures
// of the benchmark).
static const int ListBytesPerVertex = 48;

// What the 8192 mosaic may cost: its median frames against its 4096 twin's,
// its first frame, and the peak memory of the viewer and its helpers
// together (MB of 2^20 bytes).
static const double MosaicFrameBound = 1.25;
static const double MosaicFirstFrameBoundMs = 800.0;
static const double MosaicMemoryBoundMb = 1024.0;

// The system's load average over the last minute, as /proc/loadavg says.
static double LoadAverage() {
    double load = -1;
    FILE *f = fopen("/proc/loadavg", "r");
    if (f) {
        if (fscanf(f, "%lf", &load) != 1) {
            load = -1;
        }
        fclose(f);
    }
    return load;
}

// The mosaic's tiles by their south-west corners, and its maps: the side
// asked of the converter (0: its own) and the file's name.
static const int MosaicTiles[4][2] = {{8, 46}, {9, 46}, {8, 47}, {9, 47}};
struct MosaicMap {
    int side;
    const char *name;
};
static const MosaicMap MosaicMaps[3] = {
    {0, "mosaic-own.png"}, {8192, "mosaic-8192.png"}, {4096, "mosaic-4096.png"}};
// Where the tiles and maps are kept, below the build directory.
static const char *const MosaicDirectory = "bench-mosaic";

static std::string TileName(const int corner[2]) {
    return OneDegreeTileName(corner[0], corner[1]) + ".tif";
}

// Seconds since the epoch of the file's last change, or -1 when there is none.
static double ChangedAt(const std::string &path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec * 1e-9;
}

// Runs the program at path with args, its standard output and error into
// the file said. Returns its exit status, or -1 when it did not end by itself.
static int RunQuietly(const std::string &path, const std::vector<std::string> &args,
                      const std::string &said) {
    std::vector<std::string> words = {path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0) {
            _exit(127);
        }
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        close(out);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Runs the converter on the tiles into dir/map.name, its output into
// dir/map.name.txt. Returns 0, or -1 after a line on standard error.
static int ConvertMosaic(const std::string &dir, const std::string &converter,
                         const MosaicMap &map) {
    std::vector<std::string> args;
    for (const auto &corner : MosaicTiles) {
        args.push_back(dir + "/" + TileName(corner));
    }
    const std::string out = dir + "/" + map.name;
    args.push_back(out);
    if (map.side != 0) {
        args.push_back("--side");
        args.push_back(std::to_string(map.side));
    }
    fprintf(stderr, "bench_terrain: converting the mosaic into %s\n", out.c_str());
    const auto start = std::chrono::steady_clock::now();
    if (RunQuietly(converter, args, out + ".txt") != 0) {
        fprintf(stderr, "bench_terrain: the converter failed on the mosaic (see %s.txt)\n",
                out.c_str());
        return -1;
    }
    fprintf(stderr, "bench_terrain: converted in %.1f s\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}

// Writes the four tiles into dir with the tile generator unless they are
// there and newer than it. Returns 0, or -1 after a line on standard error.
static int MakeMosaicTiles(const std::string &dir, const std::string &generator) {
    bool current = true;
    for (const auto &corner : MosaicTiles) {
        current = current && ChangedAt(dir + "/" + TileName(corner)) > ChangedAt(generator);
    }
    if (current) {
        return 0;
    }
    fprintf(stderr, "bench_terrain: writing the mosaic's tiles into %s\n", dir.c_str());
    const std::string west = std::to_string(MosaicTiles[0][0]);
    const std::string south = std::to_string(MosaicTiles[0][1]);
    if (RunQuietly(generator, {dir, west, south, "2", "2"}, dir + "/tiles.txt") != 0) {
        fprintf(stderr, "bench_terrain: the tile generator failed (see %s/tiles.txt)\n",
                dir.c_str());
        return -1;
    }
    return 0;
}

// Makes the mosaic's tiles and maps in the build directory's bench-mosaic/,
// each unless it is there and newer than what it is made from. Returns 0,
// or -1.
static int MakeMosaicMaps(const std::string &build, const std::string &generator,
                          const std::string &converter) {
    const std::string dir = build + "/" + MosaicDirectory;
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        return -1;
    }
    if (MakeMosaicTiles(dir, generator) != 0) {
        return -1;
    }
    double inputs = ChangedAt(converter);
    for (const auto &corner : MosaicTiles) {
        inputs = std::max(inputs, ChangedAt(dir + "/" + TileName(corner)));
    }
    for (const MosaicMap &map : MosaicMaps) {
        if (ChangedAt(dir + "/" + map.name) <= inputs && ConvertMosaic(dir, converter, map) != 0) {
            return -1;
        }
    }
    return 0;
}

// The side of a PNG map from its header, or 0.
static int PngSide(const std::string &path) {
    unsigned char head[24];
    FILE *f = fopen(path.c_str(), "rb");
    const bool read = f && fread(head, 1, sizeof head, f) == sizeof head;
    if (f) {
        fclose(f);
    }
    return read ? static_cast<int>(static_cast<uint32_t>(head[16]) << 24 | head[17] << 16 |
                                   head[18] << 8 | head[19])
                : 0;
}

// Replaces the scratch directory's link to the build's maps by a folder of
// generated maps. Returns 1 when all were written.
static bool MakeBenchMaps(std::initializer_list<int> sides, const std::string &mosaic) {
    if (unlink("maps") != 0 || mkdir("maps", 0755) != 0) {
        return false;
    }
    for (const MosaicMap &map : MosaicMaps) {
        if (symlink((mosaic + "/" + map.name).c_str(), (std::string("maps/") + map.name).c_str()) !=
            0) {
            return false;
        }
    }
    for (int side : sides) {
        if (WriteBenchMap("maps/bench" + std::to_string(side) + ".bmp", side) != 0) {
            return false;
        }
    }
    // The draped twin: the same 16-bit map under another name, with its drape.
    return WriteBenchMap16("maps/bench4096.png", 4096) == 0 &&
           link("maps/bench4096.png", "maps/draped4096.png") == 0 &&
           WriteBenchDrape("maps/draped4096.png.drape.png", 4096) == 0 &&
           link("maps/bench4096.png", "maps/placed4096.png") == 0 &&
           WriteBenchPlace("maps/placed4096.png.place", 4096) == 0;
}

static void RemoveBenchMaps(std::initializer_list<int> sides) {
    for (int side : sides) {
        unlink(("maps/bench" + std::to_string(side) + ".bmp").c_str());
    }
    unlink("maps/bench4096.png");
    unlink("maps/draped4096.png");
    unlink("maps/draped4096.png.drape.png");
    unlink("maps/placed4096.png");
    unlink("maps/placed4096.png.place");
    for (const MosaicMap &map : MosaicMaps) {
        unlink((std::string("maps/") + map.name).c_str());
    }
    rmdir("maps");
}

struct Run {
    double firstSeconds = -1;
    double stillMedian = 0, stillP99 = 0, flightMedian = 0, flightP99 = 0;
    long stillTriangles = 0, flightTriangles = 0;
    long listVertices = 0, listVerticesAfterFlight = 0;
    long viewerKb = 0, helperKb = 0;
    int waiting = 0, fullAfter = 0;
};

// Reads frame_vorn's figures from its output.
static int ParseRun(const std::string &said, Run *run) {
    std::istringstream in(said);
    std::string word;
    int found = 0;
    while (in >> word) {
        size_t count;
        double ignored;
        long compiled;
        if (word == "first") {
            std::string rest;
            in >> rest;
            if (rest == "frame") {
                continue;
            }
            in >> word >> run->waiting >> word >> run->fullAfter;
            ++found;
        } else if (word == "still") {
            in >> count >> run->stillMedian >> run->stillP99 >> run->stillTriangles >> ignored >>
                compiled;
            ++found;
        } else if (word == "flight") {
            in >> count >> run->flightMedian >> run->flightP99 >> run->flightTriangles >> ignored >>
                compiled;
            ++found;
        } else if (word == "lists") {
            in >> run->listVertices >> run->listVerticesAfterFlight >> word >> compiled;
            ++found;
        } else if (word == "rss") {
            in >> run->viewerKb >> run->helperKb;
            ++found;
        }
    }
    return found == 5 ? 0 : -1;
}

// A virtual display refuses a connection now and then: a run that shows no
// frame is tried again, twice at most.
static double RunWithRetries(const std::string &path, const std::vector<std::string> &args,
                             std::string *said) {
    double seconds = -1;
    for (int attempt = 0; attempt < 3 && seconds < 0; ++attempt) {
        seconds = RunToFirstFrame(path, args, said);
    }
    return seconds;
}

// What a map has beside it, or the mosaic's map of that side.
enum Companion { Alone = 0, Draped = 1, Placed = 2, Mosaic = 3 };

// The side of the mosaic's map at the converter's own side, once made.
static int mosaicOwnSide = 0;

// A row's name in the table: side and mode, "16-bit" for the twin, and
// "draped" or "placed" for the twin with a drape or a place; "mosaic" and
// its side for the mosaic's maps.
static std::string Key(int side, const char *mode, bool deep, int with) {
    if (with == Mosaic) {
        return "mosaic " + std::to_string(side == 0 ? mosaicOwnSide : side) + " " + mode +
               " 16-bit";
    }
    return std::to_string(side) + " " + mode + (deep ? " 16-bit" : "") +
           (with == Draped   ? " draped"
            : with == Placed ? " placed"
                             : "");
}

// The map a row draws, in the scratch directory's maps/.
static std::string MapName(int side, bool deep, int with) {
    if (with == Mosaic) {
        for (const MosaicMap &map : MosaicMaps) {
            if (map.side == side) {
                return map.name;
            }
        }
    }
    const char *stem = with == Draped ? "draped" : with == Placed ? "placed" : "bench";
    return stem + std::to_string(side) + (deep ? ".png" : ".bmp");
}

static double Median(std::vector<double> v) {
    if (v.empty()) {
        return -1;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main(int argc, char **argv) {
    const int rounds = argc >= 2 ? atoi(argv[1]) : 2;
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "bench_terrain: needs an X display\n");
        return 1;
    }
    const std::string programs = ProgramDirectory();
    char build[PATH_MAX];
    if (programs.empty() || !getcwd(build, sizeof build)) {
        return 1;
    }
    const std::string mosaic = std::string(build) + "/" + MosaicDirectory;
    if (MakeMosaicMaps(build, programs + "/../datagen/demtiles",
                       programs + "/../dem2map/vorn-dem2map") != 0) {
        fprintf(stderr, "bench_terrain: could not make the mosaic's maps\n");
        return 1;
    }
    mosaicOwnSide = PngSide(mosaic + "/" + MosaicMaps[0].name);
    const std::string scratch = EnterScratchWithData("bench_terrain");
    if (scratch.empty()) {
        return 1;
    }
    // The generated maps go beside the links to the build's data.
    if (!MakeBenchMaps({1024, 4096, 8192}, mosaic)) {
        fprintf(stderr, "bench_terrain: could not make the maps\n");
        RemoveBenchMaps({1024, 4096, 8192});
        LeaveScratch(scratch);
        return 1;
    }
    struct Case {
        int side;
        const char *mode;
        int still, flight;
        bool deep; // the 16-bit twin
        int with;  // the 16-bit twin with a drape or a place
    };
    const Case cases[] = {
        {1024, "whole", 60, 60, false, Alone},   {1024, "chunks", 60, 300, false, Alone},
        {4096, "whole", 10, 10, false, Alone},   {4096, "chunks", 60, 300, false, Alone},
        {4096, "chunks", 60, 300, true, Alone},  {4096, "chunks", 60, 300, true, Draped},
        {4096, "chunks", 60, 300, true, Placed}, {8192, "chunks", 60, 300, false, Alone},
        {0, "chunks", 60, 300, true, Mosaic},    {8192, "chunks", 60, 300, true, Mosaic},
        {4096, "chunks", 60, 300, true, Mosaic}};
    std::map<std::string, std::vector<Run>> runs;
    std::vector<double> floorSeconds;
    int status = 0;
    const double loadBefore = LoadAverage();
    for (int round = 0; round < rounds; ++round) {
        std::string said;
        const double floor = RunWithRetries(programs + "/startup_floor", {"bench1024.bmp"}, &said);
        if (floor > 0) {
            floorSeconds.push_back(floor);
        }
        for (const Case &c : cases) {
            const std::string map = MapName(c.side, c.deep, c.with);
            Run run;
            run.firstSeconds = RunWithRetries(
                programs + "/frame_vorn",
                {map, c.mode, std::to_string(c.still), std::to_string(c.flight)}, &said);
            if (run.firstSeconds < 0 || ParseRun(said, &run) != 0) {
                fprintf(stderr, "bench_terrain: %s %s failed\n", map.c_str(), c.mode);
                status = 1;
                continue;
            }
            runs[Key(c.side, c.mode, c.deep, c.with)].push_back(run);
        }
    }

    printf("load average over a minute: %.2f before the runs, %.2f after them\n", loadBefore,
           LoadAverage());
    printf("floor first frame at 1024: %.0f ms (median of %zu)\n", Median(floorSeconds) * 1000,
           floorSeconds.size());
    printf("%-26s %8s %8s %8s %8s %8s %10s %10s %9s %8s %8s\n", "map", "first", "still", "still99",
           "flight", "flight99", "triangles", "lists", "viewer", "helper", "sharp");
    printf("%-26s %8s %8s %8s %8s %8s %10s %10s %9s %8s %8s\n", "", "ms", "ms", "ms", "ms", "ms",
           "still", "MB est.", "MB", "MB", "frames");
    std::map<std::string, std::vector<double>> medians; // first, still, flight, memory
    for (const Case &c : cases) {
        const std::string key = Key(c.side, c.mode, c.deep, c.with);
        const std::vector<Run> &list = runs[key];
        if (list.empty()) {
            continue;
        }
        std::vector<double> first, still, still99, flight, flight99, viewer, helper, memory;
        for (const Run &r : list) {
            first.push_back(r.firstSeconds * 1000);
            still.push_back(r.stillMedian);
            still99.push_back(r.stillP99);
            flight.push_back(r.flightMedian);
            flight99.push_back(r.flightP99);
            viewer.push_back(static_cast<double>(r.viewerKb) / 1024);
            helper.push_back(static_cast<double>(r.helperKb) / 1024);
            memory.push_back(static_cast<double>(r.viewerKb + r.helperKb) / 1024);
        }
        medians[key] = {Median(first), Median(still), Median(flight), Median(memory)};
        const Run &last = list.back();
        printf("%-26s %8.0f %8.1f %8.1f %8.1f %8.1f %10ld %10.0f %9.0f %8.0f %8d\n", key.c_str(),
               Median(first), Median(still), Median(still99), Median(flight), Median(flight99),
               last.stillTriangles,
               static_cast<double>(std::max(last.listVertices, last.listVerticesAfterFlight)) *
                   ListBytesPerVertex / 1e6,
               Median(viewer), Median(helper), last.fullAfter);
    }
    printf("(medians of %d rounds run in turns; lists: vertices held x %d bytes; sharp: frames "
           "until every chunk drew the level it asked for; whole-list rows hold the whole map)\n",
           rounds, ListBytesPerVertex);
    const std::vector<double> &grass = medians[Key(4096, "chunks", true, Alone)];
    const std::vector<double> &draped = medians[Key(4096, "chunks", true, Draped)];
    const std::vector<double> &placed = medians[Key(4096, "chunks", true, Placed)];
    if (!grass.empty() && !draped.empty()) {
        printf("4096 16-bit draped against grass: first frame %+.0f ms, still frame x %.3f, flight "
               "frame x %.3f, viewer and helper %+.0f MB\n",
               draped[0] - grass[0], draped[1] / grass[1], draped[2] / grass[2],
               draped[3] - grass[3]);
    }
    if (!grass.empty() && !placed.empty()) {
        printf(
            "4096 16-bit with a place against without: still frame x %.3f, flight frame x %.3f\n",
            placed[1] / grass[1], placed[2] / grass[2]);
    }
    // The 8192 mosaic against its bounds.
    const std::vector<double> &large = medians[Key(8192, "chunks", true, Mosaic)];
    const std::vector<double> &twin = medians[Key(4096, "chunks", true, Mosaic)];
    if (!large.empty() && !twin.empty()) {
        const double worse = std::max(large[1] / twin[1], large[2] / twin[2]);
        printf("mosaic 8192 against its 4096 twin: still frame x %.3f, flight frame x %.3f (at "
               "most x %.2f: %s)\n",
               large[1] / twin[1], large[2] / twin[2], MosaicFrameBound,
               worse <= MosaicFrameBound ? "met" : "NOT MET");
    }
    if (!large.empty()) {
        printf("mosaic 8192 first frame: %.0f ms (at most %.0f ms: %s)\n", large[0],
               MosaicFirstFrameBoundMs, large[0] <= MosaicFirstFrameBoundMs ? "met" : "NOT MET");
        printf("mosaic 8192 peak memory, viewer and helpers: %.0f MB (at most %.0f MB: %s)\n",
               large[3], MosaicMemoryBoundMb, large[3] <= MosaicMemoryBoundMb ? "met" : "NOT MET");
    }
    RemoveBenchMaps({1024, 4096, 8192});
    LeaveScratch(scratch);
    return status;
}

/*
 * Helpers for the benchmark programs: they write generated maps, drapes and place files, run
 * Google Benchmark, and time how long a child viewer takes to print its first frame. Each map
 * writer starts from GenerateHeightMap's 8-bit heights and then converts or decorates them before
 * writing. The Enter functions make a directory under /tmp and change the process's working
 * directory into it, so later relative paths such as maps/... resolve there. LeaveScratch undoes
 * EnterScratchWithData.
 */
#include "bench/bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/world.h"
#include "datagen/bmpfile.h"
#include "datagen/heightgen.h"
#include "datagen/pngfile.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int WriteBenchMap(const std::string &path, int side) {
    // side * side is computed in size_t, so a large side does not overflow int.
    std::vector<unsigned char> heights(static_cast<size_t>(side) * side);
    if (GenerateHeightMap(side, 1, 1, heights.data()) != 0) {
        return -1;
    }
    return WriteBmp(path.c_str(), side, side, 1, heights.data());
}

int WriteBenchMap16(const std::string &path, int side) {
    std::vector<unsigned char> heights(static_cast<size_t>(side) * side);
    if (GenerateHeightMap(side, 1, 1, heights.data()) != 0) {
        return -1;
    }
    std::vector<uint16_t> levels(heights.size());
    for (size_t i = 0; i < heights.size(); ++i) {
        // Every 8-bit height is scaled by the same LevelsPerStep16, so the heights keep their
        // proportions and only the sample size changes.
        levels[i] = static_cast<uint16_t>(LevelsPerStep16 * heights[i]);
    }
    return WriteGreyPng16(path.c_str(), side, levels.data());
}

int WriteBenchDrape(const std::string &path, int side) {
    std::vector<unsigned char> heights(static_cast<size_t>(side) * side);
    if (GenerateHeightMap(side, 1, 1, heights.data()) != 0) {
        return -1;
    }
    std::vector<unsigned char> rgb(heights.size() * 3);
    // grain is a xorshift generator with a fixed seed, so every run writes the same drape; the
    // seed must be nonzero, or every later value stays zero.
    uint32_t grain = 2463534242u;
    for (size_t i = 0; i < heights.size(); ++i) {
        grain ^= grain << 13;
        grain ^= grain >> 17;
        grain ^= grain << 5;
        const int h = heights[i];
        // grain % 41 lies in 0..40, so jitter runs from -20 to 20. For h = 100 and jitter -20 the
        // texel is (100, 113, 55); std::clamp keeps every sum within 0..255.
        const int jitter = static_cast<int>(grain % 41) - 20;
        const int channel[3] = {70 + h / 2, 100 + h / 3, 50 + h / 4};
        for (int k = 0; k < 3; ++k) {
            rgb[i * 3 + k] = static_cast<unsigned char>(std::clamp(channel[k] + jitter, 0, 255));
        }
    }
    return WriteRgbPng8(path.c_str(), side, rgb.data());
}

int WriteBenchPlace(const std::string &path, int side) {
    FILE *f = fopen(path.c_str(), "w");
    if (!f) {
        return -1;
    }
    // At 111320 metres per degree of latitude, 15000 m of ground is about 0.135 degrees.
    const double ground = 15000.0, degreesLat = ground / 111320.0;
    fprintf(f, "vorn-place 1\nsource bench\nside %d\nground-metres-per-unit 1\n", side);
    fprintf(f, "level0-metres 400\nmetres-per-level %.9f\nexaggeration 1\nlattice 17\n",
            static_cast<double>(HeightStep) / LevelsPerStep16);
    // On the 17 x 17 lattice, j = 0 lies half the span north of 46.5 and j = 16 half the span
    // south. i runs west to east, and dividing by cos(lat) widens the longitude span so that it
    // covers the same metres at that latitude.
    for (int j = 0; j < 17; ++j) {
        for (int i = 0; i < 17; ++i) {
            const double lat = 46.5 + degreesLat * (0.5 - j / 16.0);
            const double lon = 8.5 + degreesLat / std::cos(lat * M_PI / 180.0) * (i / 16.0 - 0.5);
            fprintf(f, "point %d %d %.9f %.9f\n", i, j, lat, lon);
        }
    }
    // fclose reports failures of buffered writes, so its result decides the return value.
    return fclose(f) == 0 ? 0 : -1;
}

std::string EnterBenchDirectoryWithMaps(std::initializer_list<int> sides) {
    char pattern[] = "/tmp/vorn-bench-XXXXXX";
    // mkdtemp rewrites the X's of pattern in place, which is why pattern is returned as the
    // directory's name. After a failure past chdir, the process stays inside the new directory.
    if (!mkdtemp(pattern) || chdir(pattern) != 0 || mkdir("maps", 0755) != 0) {
        return {};
    }
    for (int side : sides) {
        if (WriteBenchMap("maps/bench" + std::to_string(side) + ".bmp", side) != 0) {
            return {};
        }
    }
    return pattern;
}

int RunBenchmarksHere(int argc, char **argv) {
    // Initialize removes the flags it recognises from argc and argv before the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

int RunBenchmarksOnMaps(int argc, char **argv, std::initializer_list<int> sides) {
    if (EnterBenchDirectoryWithMaps(sides).empty()) {
        fprintf(stderr, "could not make the benchmark maps\n");
        return 1;
    }
    return RunBenchmarksHere(argc, argv);
}

std::string EnterScratchWithData(const char *program) {
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here)) {
        return {};
    }
    struct stat info;
    // If this file is present, the working directory is taken to be the build directory.
    if (stat("maps/mapa1024.bmp", &info) != 0) {
        fprintf(stderr, "%s: run it in the build directory (no maps/mapa1024.bmp)\n", program);
        return {};
    }
    char pattern[] = "/tmp/vorn-startup-XXXXXX";
    if (!mkdtemp(pattern)) {
        return {};
    }
    for (const char *dir : {"maps", "textures", "fonts"}) {
        // The links point at absolute paths built from here, so they still resolve after the chdir
        // below.
        const std::string from = std::string(here) + "/" + dir;
        const std::string to = std::string(pattern) + "/" + dir;
        if (symlink(from.c_str(), to.c_str()) != 0) {
            return {};
        }
    }
    if (chdir(pattern) != 0) {
        return {};
    }
    return pattern;
}

void LeaveScratch(const std::string &dir) {
    // Only the three links and the viewer's log are removed; rmdir removes the directory only when
    // nothing else was left in it.
    for (const char *name : {"maps", "textures", "fonts", "debug.txt"}) {
        unlink((dir + "/" + name).c_str());
    }
    rmdir(dir.c_str());
}

std::string ProgramDirectory() {
    char self[PATH_MAX];
    // readlink writes no terminator, so one byte is kept free for it.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return {};
    }
    self[length] = '\0';
    std::string dir = self;
    // The link holds an absolute path, so rfind finds a slash and the file name is cut off at it.
    dir.erase(dir.rfind('/'));
    return dir;
}

double RunToFirstFrame(const std::string &path, const std::vector<std::string> &args,
                       std::string *output) {
    output->clear();
    int out[2];
    if (pipe(out) != 0) {
        return -1;
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path.c_str()));
    for (const std::string &arg : args) {
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);
    // The clock starts before fork, so creating the process and running exec count toward the time
    // to the first frame.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        close(out[0]);
        close(out[1]);
        return -1;
    }
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execv(path.c_str(), argv.data());
        // The child reaches this line only when execv fails; _exit leaves without running the exit
        // handlers inherited from the parent.
        _exit(127);
    }
    // Closing the parent's copy of the write end lets read return 0 once the child closes its own;
    // otherwise the loop would never end.
    close(out[1]);
    char buffer[256];
    ssize_t n;
    double seconds = -1;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        output->append(buffer, static_cast<size_t>(n));
        // The whole output so far is searched, so a marker split across two reads is still found.
        // Reading goes on to the end so the child never blocks on a full pipe.
        if (seconds < 0 && output->find("first frame\n") != std::string::npos) {
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A time is returned only when the child exited normally with status 0; a run that printed the
    // marker and then failed still gives -1.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

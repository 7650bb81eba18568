#include "bench/bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/world.h"
#include "datagen/bmpfile.h"
#include "datagen/heightgen.h"
#include "datagen/pngfile.h"

#include <benchmark/benchmark.h>
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>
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
    uint32_t grain = 2463534242u;
    for (size_t i = 0; i < heights.size(); ++i) {
        grain ^= grain << 13;
        grain ^= grain >> 17;
        grain ^= grain << 5;
        const int h = heights[i];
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
    const double ground = 15000.0, degreesLat = ground / 111320.0;
    fprintf(f, "vorn-place 1\nsource bench\nside %d\nground-metres-per-unit 1\n", side);
    fprintf(f, "level0-metres 400\nmetres-per-level %.9f\nexaggeration 1\nlattice 17\n",
            static_cast<double>(HeightStep) / LevelsPerStep16);
    for (int j = 0; j < 17; ++j) {
        for (int i = 0; i < 17; ++i) {
            const double lat = 46.5 + degreesLat * (0.5 - j / 16.0);
            const double lon = 8.5 + degreesLat / std::cos(lat * M_PI / 180.0) * (i / 16.0 - 0.5);
            fprintf(f, "point %d %d %.9f %.9f\n", i, j, lat, lon);
        }
    }
    return fclose(f) == 0 ? 0 : -1;
}

std::string EnterBenchDirectoryWithMaps(std::initializer_list<int> sides) {
    char pattern[] = "/tmp/vorn-bench-XXXXXX";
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
    if (stat("maps/mapa1024.bmp", &info) != 0) {
        fprintf(stderr, "%s: run it in the build directory (no maps/mapa1024.bmp)\n", program);
        return {};
    }
    char pattern[] = "/tmp/vorn-startup-XXXXXX";
    if (!mkdtemp(pattern)) {
        return {};
    }
    for (const char *dir : {"maps", "textures", "fonts"}) {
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
    for (const char *name : {"maps", "textures", "fonts", "debug.txt"}) {
        unlink((dir + "/" + name).c_str());
    }
    rmdir(dir.c_str());
}

std::string ProgramDirectory() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return {};
    }
    self[length] = '\0';
    std::string dir = self;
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
        _exit(127);
    }
    close(out[1]);
    char buffer[256];
    ssize_t n;
    double seconds = -1;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        output->append(buffer, static_cast<size_t>(n));
        if (seconds < 0 && output->find("first frame\n") != std::string::npos) {
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Smooth value noise: hashed lattice values blended with a quintic fade,
// so that the surface has continuous slope and curvature (no steps or
// creases a chunk's error would mistake for relief).
static double LatticeValue(int64_t i, int64_t j, uint32_t octave) {
    uint64_t h = static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull ^
                 static_cast<uint64_t>(j) * 0xC2B2AE3D27D4EB4Full ^ octave * 0x165667B19E3779F9ull;
    h ^= h >> 31;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return static_cast<double>(h & 0xFFFFFF) / 0x7FFFFF - 1.0;
}

static double Fade(double t) {
    return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}

static double ValueNoise(double x, double y, uint32_t octave) {
    const double fx = std::floor(x), fy = std::floor(y);
    const int64_t i = static_cast<int64_t>(fx), j = static_cast<int64_t>(fy);
    const double u = Fade(x - fx), v = Fade(y - fy);
    const double a = LatticeValue(i, j, octave), b = LatticeValue(i + 1, j, octave);
    const double c = LatticeValue(i, j + 1, octave), d = LatticeValue(i + 1, j + 1, octave);
    return (a + u * (b - a)) * (1.0 - v) + (c + u * (d - c)) * v;
}

double BenchRelief(double lon, double lat) {
    // Kilometres east and north of 46 N 8 E, at the region's middle latitude.
    const double x = (lon - 8.0) * 76.0, y = (lat - 46.0) * 111.2;
    // Wavelengths from 48 km down to 23 m, each octave's amplitude 0.55 of
    // the one above: the spectrum of worn mountain relief.
    double sum = 0.0, amplitude = 1.0, frequency = 1.0 / 48.0;
    for (uint32_t octave = 0; octave < 12; ++octave) {
        sum += amplitude * ValueNoise(x * frequency, y * frequency, octave);
        amplitude *= 0.55;
        frequency *= 2.0;
    }
    // sum stays within about +-1.2; squeezed smoothly into 300..4000 m.
    return 300.0 + 3700.0 * (0.5 + 0.5 * std::tanh(1.6 * sum));
}

int WriteBenchTile(const std::string &path, int lon, int lat) {
    const int side = 3601;
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    char **options = CSLSetNameValue(nullptr, "COMPRESS", "DEFLATE");
    options = CSLSetNameValue(options, "TILED", "YES");
    GDALDatasetH tile =
        driver ? GDALCreate(driver, path.c_str(), side, side, 1, GDT_Int16, options) : nullptr;
    CSLDestroy(options);
    if (!tile) {
        fprintf(stderr, "bench: cannot write %s: %s\n", path.c_str(), CPLGetLastErrorMsg());
        return -1;
    }
    const double step = 1.0 / 3600.0;
    double gt[6] = {lon - step / 2, step, 0.0, lat + 1 + step / 2, 0.0, -step};
    GDALSetGeoTransform(tile, gt);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    GDALSetSpatialRef(tile, srs);
    OSRDestroySpatialReference(srs);
    std::vector<int16_t> row(side);
    GDALRasterBandH band = GDALGetRasterBand(tile, 1);
    int status = 0;
    for (int r = 0; r < side && status == 0; ++r) {
        const double rowLat = lat + 1 - r * step;
        for (int c = 0; c < side; ++c) {
            row[c] = static_cast<int16_t>(std::lround(BenchRelief(lon + c * step, rowLat)));
        }
        if (GDALRasterIO(band, GF_Write, 0, r, side, 1, row.data(), side, 1, GDT_Int16, 0, 0) !=
            CE_None) {
            status = -1;
        }
    }
    CPLErrorReset();
    GDALClose(tile);
    if (CPLGetLastErrorType() >= CE_Failure) {
        status = -1;
    }
    if (status != 0) {
        fprintf(stderr, "bench: cannot write %s: %s\n", path.c_str(), CPLGetLastErrorMsg());
        unlink(path.c_str());
    }
    return status;
}

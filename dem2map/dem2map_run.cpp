#include "dem2map/dem2map_run.h"
#include "decoder/child_limits.h"
#include "dem2map/dem2map_confine.h"
#include "dem2map/dem2map_convert.h"
#include "dem2map/dem2map_drape.h"
#include "dem2map/dem2map_tint.h"
#include "dem2map/dem2map_vrt.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint32_t ReplyMagic = 0x524d4544; // "DEMR"
// A reply's text: a summary, a reason or a list of sources.
constexpr uint32_t MaxReplyText = 1u << 20;

// The most bytes of the coordinate system of a map's square.
constexpr uint32_t MaxSquareWkt = 1u << 16;

struct ReplyHeader {
    uint32_t magic;
    int32_t status; // 0 done, -1 refused or failed
    int32_t side;   // the map's or drape's side; for the check, 1 when the input is a VRT
    uint32_t textSize;
};

// What follows a map's levels when it gets a drape: where its square lies,
// then the square's WKT, the elevations (floats) and the voids given the
// lowest ground (bytes), side * side each.
struct GroundReply {
    int32_t georeferenced, flipRows, flipCols, hasCentre;
    double centreLat, cellMetres;
    double gt[6], window[4], region[4];
    uint32_t wktSize;
    int32_t groundKnown; // 0: cellMetres assumed
};

// What follows a map's levels always: its place (made 0 when the ground
// size is unknown), then the place's PROJ string.
struct PlaceReply {
    int32_t made, georeferenced, side;
    uint32_t crsSize;
    double groundMetres, level0Metres, metresPerLevel, exaggeration;
    double square[4];
    double lat[DemLatticePoints], lon[DemLatticePoints];
};

// What the program must undo when a signal ends it.
struct DemCleanup {
    volatile pid_t worker = 0;
    char tempPath[PATH_MAX] = "";
    char drapeTempPath[PATH_MAX] = "";
    char placeTempPath[PATH_MAX] = "";
};
DemCleanup demCleanup;

void StopAndRemove(int sig) {
    const pid_t worker = demCleanup.worker;
    if (worker > 0) {
        kill(worker, SIGKILL);
    }
    if (demCleanup.tempPath[0]) {
        unlink(demCleanup.tempPath);
    }
    if (demCleanup.drapeTempPath[0]) {
        unlink(demCleanup.drapeTempPath);
    }
    if (demCleanup.placeTempPath[0]) {
        unlink(demCleanup.placeTempPath);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

int WriteAll(int fd, const void *data, size_t size) {
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return -1;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// The payload follows the text: a map's levels, two bytes each in the
// machine's order, and what its drape needs; a drape's texels.
[[noreturn]] void Reply(int fd, int status, int side, const std::string &text,
                        const std::vector<std::pair<const void *, size_t>> &payload = {}) {
    const ReplyHeader header = {ReplyMagic, status, side,
                                static_cast<uint32_t>(std::min<size_t>(text.size(), MaxReplyText))};
    int rc = WriteAll(fd, &header, sizeof header);
    rc |= WriteAll(fd, text.data(), header.textSize);
    for (const auto &part : payload) {
        rc |= status == 0 ? WriteAll(fd, part.first, part.second) : 0;
    }
    _exit(rc == 0 ? 0 : 1);
}

// The start of every worker: its signals as the program's were before, no
// terminal, and an end with the program.
void BeginWorker(int replyFd) {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int quiet = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (quiet >= 0) {
        dup2(quiet, STDIN_FILENO);
        dup2(quiet, STDOUT_FILENO);
        close(quiet);
    }
    // Only the reply pipe and the standard streams stay open.
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != replyFd) {
            close(fd);
        }
    }
}

// The first worker: reads the head of the file (the input, or a drape's
// image) and, for a VRT, its whole text, and checks its sources against the
// rules; an input of a mosaic may be no VRT at all. It may read the file
// and nothing else.
[[noreturn]] void CheckWorker(const char *file, bool inMosaic, int replyFd) {
    BeginWorker(replyFd);
    const int input = open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (SetChildLimits(DemCheckCpuSeconds, DemCheckMemoryBytes) != 0 ||
        RestrictFileAccess({}, {}) < 0 || InstallConverterFilter() != 0) {
        Reply(replyFd, -1, 0, "the converter cannot confine itself");
    }
    if (input < 0) {
        Reply(replyFd, -1, 0, std::string("cannot read it: ") + strerror(errno));
    }
    // A pipe or a device would block GDAL's open or never end.
    struct stat st;
    if (fstat(input, &st) != 0 || !S_ISREG(st.st_mode)) {
        Reply(replyFd, -1, 0, "it is not a regular file");
    }
    // A VRT as GDAL tells one: by its first kilobyte.
    char head[1024];
    const ssize_t n = pread(input, head, sizeof head, 0);
    if (n <= 0 || !LooksLikeVrt(head, static_cast<size_t>(n))) {
        Reply(replyFd, 0, 0, "");
    }
    if (inMosaic) {
        Reply(replyFd, -1, 0,
              "it is a VRT, and a VRT cannot be part of a mosaic: give its tiles, or the VRT "
              "alone");
    }
    // A VRT is a small text; a huge one is no mosaic of tiles.
    constexpr size_t MaxVrtBytes = 16u << 20;
    std::string text;
    char block[65536];
    ssize_t got;
    while ((got = read(input, block, sizeof block)) > 0 && text.size() <= MaxVrtBytes) {
        text.append(block, static_cast<size_t>(got));
    }
    if (text.size() > MaxVrtBytes) {
        Reply(replyFd, -1, 0, "its VRT is larger than 16 MB, more than a VRT of tiles needs");
    }
    std::vector<std::string> sources;
    std::string why;
    if (CheckVrtText(text.c_str(), file, &sources, &why) != 0) {
        Reply(replyFd, -1, 0, why);
    }
    std::string list;
    for (const std::string &s : sources) {
        list += s;
        list += '\0';
    }
    Reply(replyFd, 0, 1, list);
}

#ifdef VORN_DEM2MAP_TEST_STEP
// Steps that only a test build takes inside the confined worker, to show
// that the confinement holds: "socket" opens one, "open:PATH" reads a file,
// "stall" waits for ever (for a signal to the program to end it). The
// drape's worker takes its steps from DEM2MAP_TEST_DRAPE_STEP.
void TestStep(int replyFd, const char *variable = "DEM2MAP_TEST_STEP") {
    const char *step = getenv(variable);
    if (!step) {
        return;
    }
    if (strcmp(step, "stall") == 0) {
        for (;;) {
            pause();
        }
    }
    if (strcmp(step, "socket") == 0) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        Reply(replyFd, -1, 0, s >= 0 ? "test step: a socket was opened" : "test step: no socket");
    }
    if (strncmp(step, "open:", 5) == 0) {
        const int fd = open(step + 5, O_RDONLY);
        char byte;
        if (fd >= 0 && read(fd, &byte, 1) >= 0) {
            Reply(replyFd, -1, 0, std::string("test step: opened ") + (step + 5));
        }
    }
}
#endif

// A source that is itself a VRT would bring sources of its own, unchecked.
bool AnySourceIsVrt(const std::vector<std::string> &sources, std::string *which) {
    for (const std::string &s : sources) {
        const int fd = open(s.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        char head[1024];
        const ssize_t n = fd >= 0 ? pread(fd, head, sizeof head, 0) : -1;
        if (fd >= 0) {
            close(fd);
        }
        if (n > 0 && LooksLikeVrt(head, static_cast<size_t>(n))) {
            *which = s;
            return true;
        }
    }
    return false;
}

// What a worker that runs GDAL does first: limits, only the local raster
// drivers, reads confined to the files directly in each file's folder, the
// sources and GDAL's and PROJ's data, then the system-call filter. Returns
// the Landlock version in force (0: none in this kernel); replies with the
// failure and ends when it cannot confine itself.
int ConfineGdalWorker(const std::vector<const char *> &inputs,
                      const std::vector<std::string> &sources, int replyFd) {
    std::vector<std::string> files, data, folder;
    for (const char *file : inputs) {
        ListFolderFiles(file, &folder);
        files.insert(files.end(), folder.begin(), folder.end());
    }
    files.insert(files.end(), sources.begin(), sources.end());
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    ListLibraryData(&data);
    if (SetChildLimits(DemCpuSeconds, DemMemoryBytes) != 0) {
        Reply(replyFd, -1, 0, "the converter cannot set its limits");
    }
    GDALAllRegister();
    KeepLocalRasterDrivers();
    // No side files, no directory listings, no network for PROJ, a bounded
    // block cache.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "YES");
    CPLSetConfigOption("GDAL_CACHEMAX", "256");
    OSRSetPROJEnableNetwork(FALSE);
    const int landlock = RestrictFileAccess(files, data);
    if (landlock < 0 || InstallConverterFilter() != 0) {
        Reply(replyFd, -1, 0, "the converter cannot confine itself");
    }
    return landlock;
}

// A VRT's sources that are VRTs themselves are refused.
void RefuseNestedVrt(bool isVrt, const std::vector<std::string> &sources, int replyFd) {
    std::string nested;
    if (isVrt && AnySourceIsVrt(sources, &nested)) {
        Reply(replyFd, -1, 0,
              "its VRT names the source \"" + nested +
                  "\", itself a VRT: build one VRT over the files themselves");
    }
}

// The second worker: GDAL, confined, converts; the map goes back through
// the pipe, and for a drape where its square lies and its elevations.
[[noreturn]] void ConvertWorker(const DemOptions *opts, bool isVrt,
                                const std::vector<std::string> &sources, int replyFd) {
    BeginWorker(replyFd);
    char err[1024];
    const int landlock = ConfineGdalWorker(opts->inputs, sources, replyFd);
#ifdef VORN_DEM2MAP_TEST_STEP
    TestStep(replyFd);
#endif
    RefuseNestedVrt(isVrt, sources, replyFd);
    DemOptions confined = *opts;
    confined.allowVrt = isVrt;
    DemResult result;
    if (ConvertDem(&confined, &result, err, sizeof err) != 0) {
        Reply(replyFd, -1, 0, err);
    }
    char *text = nullptr;
    size_t size = 0;
    FILE *summary = open_memstream(&text, &size);
    if (!summary) {
        Reply(replyFd, -1, 0, "no memory for the summary");
    }
    PrintDemSummary(summary, opts, &result);
    if (landlock == 0) {
        fprintf(summary, "confinement: this kernel has no Landlock, so reads are not limited to "
                         "the input's folder\n");
    }
    fclose(summary);
    const std::string lines(text, size);
    free(text);
    const size_t count = static_cast<size_t>(result.side) * result.side;
    const DemPlace &place = result.place;
    PlaceReply where = {place.made,
                        place.georeferenced,
                        place.side,
                        static_cast<uint32_t>(std::min(place.crs.size(), DemPlaceMaxCrs)),
                        place.groundMetres,
                        place.level0Metres,
                        place.metresPerLevel,
                        place.exaggeration,
                        {},
                        {},
                        {}};
    std::copy(place.square, place.square + 4, where.square);
    std::copy(place.lat, place.lat + DemLatticePoints, where.lat);
    std::copy(place.lon, place.lon + DemLatticePoints, where.lon);
    std::vector<std::pair<const void *, size_t>> payload = {
        {result.levels.data(), count * sizeof(uint16_t)},
        {&where, sizeof where},
        {place.crs.data(), where.crsSize}};
    GroundReply ground = {};
    if (opts->tint || opts->drape) {
        const DemSquare &sq = result.square;
        ground = {sq.georeferenced,
                  sq.flipRows,
                  sq.flipCols,
                  result.hasCentre,
                  result.centreLat,
                  result.cellMetres,
                  {},
                  {},
                  {},
                  static_cast<uint32_t>(std::min<size_t>(sq.wkt.size(), MaxSquareWkt)),
                  result.groundMetres > 0.0};
        std::copy(sq.gt, sq.gt + 6, ground.gt);
        std::copy(sq.window, sq.window + 4, ground.window);
        std::copy(sq.region, sq.region + 4, ground.region);
        payload.emplace_back(&ground, sizeof ground);
        payload.emplace_back(sq.wkt.data(), ground.wktSize);
        payload.emplace_back(result.elev.data(), count * sizeof(float));
        payload.emplace_back(result.lowFill.data(), count);
    }
    Reply(replyFd, 0, result.side, lines, payload);
}

// The drape's worker: GDAL, confined to IMAGE's folder as the converting
// worker is to the input's, reads IMAGE onto the map's square; the texels
// and where IMAGE had data go back through the pipe, after the way it was
// laid and the files read (one per line).
[[noreturn]] void DrapeWorker(const DemDrapeJob *job, bool isVrt,
                              const std::vector<std::string> &sources, int replyFd) {
    BeginWorker(replyFd);
    char err[1024];
    ConfineGdalWorker({job->image}, sources, replyFd);
#ifdef VORN_DEM2MAP_TEST_STEP
    TestStep(replyFd, "DEM2MAP_TEST_DRAPE_STEP");
#endif
    RefuseNestedVrt(isVrt, sources, replyFd);
    DemDrapeJob confined = *job;
    confined.allowVrt = isVrt;
    DemDrapeImage image;
    if (MakeDrapeImage(&confined, &image, err, sizeof err) != 0) {
        Reply(replyFd, -1, 0, err);
    }
    std::string text = EscapeForTerminal(image.how.c_str()) + "\n";
    for (const std::string &f : image.filesRead) {
        text += "read: " + EscapeForTerminal(f.c_str()) + "\n";
    }
    Reply(replyFd, 0, image.side, text,
          {{image.rgb.data(), image.rgb.size()}, {image.cover.data(), image.cover.size()}});
}

// How one worker ended, and what it sent.
struct WorkerEnd {
    bool timedOut = false;
    int status = 0; // waitpid's
    std::string reply;
};

// The three kinds of worker.
enum WorkerKind { CheckKind, ConvertKind, DrapeKind };

// The bytes of a whole reply whose header is this, as a worker of the kind
// sends it (with the ground of a drape when drape is set), at most most: a
// map of 8192 x 8192 with its ground is about 450 MB, received once into
// room of that size rather than grown by doubling.
size_t ReplySize(WorkerKind kind, bool drape, const ReplyHeader &header, size_t most);

// Reads the worker's reply until it closes the pipe or the deadline
// passes, then collects the worker (killed at the deadline). Once the
// header is in, room for the whole reply is made at once.
void AwaitWorker(pid_t worker, int fd, int wallSeconds, size_t most, WorkerKind kind, bool drape,
                 WorkerEnd *end) {
    bool sized = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wallSeconds);
    char block[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            end->timedOut = true;
            break;
        }
        struct pollfd ready = {fd, POLLIN, 0};
        const int n = poll(&ready, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            continue;
        }
        const ssize_t got = read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        if (end->reply.size() + static_cast<size_t>(got) > most) {
            break; // more than any reply: the worker is not to be believed
        }
        end->reply.append(block, static_cast<size_t>(got));
        if (!sized && end->reply.size() >= sizeof(ReplyHeader)) {
            ReplyHeader header;
            memcpy(&header, end->reply.data(), sizeof header);
            end->reply.reserve(ReplySize(kind, drape, header, most));
            sized = true;
        }
    }
    close(fd);
    if (end->timedOut) {
        kill(worker, SIGKILL);
    }
    while (waitpid(worker, &end->status, 0) < 0 && errno == EINTR) {
    }
    demCleanup.worker = 0;
}

// What one worker is started for.
struct WorkerTask {
    WorkerKind kind = CheckKind;
    const char *file = nullptr;       // the file it reads: the input or IMAGE
    const char *what = "";            // "the conversion" or "the drape", in messages
    const DemOptions *opts = nullptr; // a conversion's
    const DemDrapeJob *job = nullptr; // a drape's
    bool isVrt = false;
    bool inMosaic = false; // a check of one input of several
    std::vector<std::string> sources;
};

// The most bytes a worker of this kind may send.
size_t MostReply(WorkerKind kind) {
    const size_t most = static_cast<size_t>(DemMaxSide) * DemMaxSide;
    const size_t texels = static_cast<size_t>(DemDrapeMaxSide) * DemDrapeMaxSide;
    const size_t base = sizeof(ReplyHeader) + MaxReplyText;
    if (kind == ConvertKind) {
        return base + most * sizeof(uint16_t) + sizeof(PlaceReply) + DemPlaceMaxCrs +
               sizeof(GroundReply) + MaxSquareWkt + most * (sizeof(float) + 1);
    }
    return kind == DrapeKind ? base + texels * 4 : base;
}

size_t ReplySize(WorkerKind kind, bool drape, const ReplyHeader &header, size_t most) {
    const size_t side = header.side > 0 && header.side <= DemMaxSide ? header.side : 0;
    const size_t count = side * side;
    size_t size = sizeof header + std::min<size_t>(header.textSize, MaxReplyText);
    if (header.magic != ReplyMagic || header.status != 0) {
        return std::min(size, most);
    }
    if (kind == ConvertKind) {
        size += count * sizeof(uint16_t) + sizeof(PlaceReply) + DemPlaceMaxCrs;
        size += drape ? sizeof(GroundReply) + MaxSquareWkt + count * (sizeof(float) + 1) : 0;
    } else if (kind == DrapeKind) {
        size += count * 4;
    }
    return std::min(size, most);
}

// One worker: 0 for a reply that it sent and ended after, with its header,
// text and where its payload begins in *reply; -1 with err telling how it
// ended, or the reason it gave.
int RunWorker(const WorkerTask &task, ReplyHeader *header, std::string *text, std::string *reply,
              size_t *payloadAt, char *err, size_t errSize) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        snprintf(err, errSize, "dem2map: cannot start a worker: %s", strerror(errno));
        return -1;
    }
    const pid_t worker = fork();
    if (worker < 0) {
        close(fds[0]);
        close(fds[1]);
        snprintf(err, errSize, "dem2map: cannot start a worker: %s", strerror(errno));
        return -1;
    }
    if (worker == 0) {
        close(fds[0]);
        if (task.kind == CheckKind) {
            CheckWorker(task.file, task.inMosaic, fds[1]);
        }
        if (task.kind == DrapeKind) {
            DrapeWorker(task.job, task.isVrt, task.sources, fds[1]);
        }
        ConvertWorker(task.opts, task.isVrt, task.sources, fds[1]);
    }
    demCleanup.worker = worker;
    close(fds[1]);
    const bool check = task.kind == CheckKind;
    const int wall = check ? DemCheckWallSeconds : DemWallSeconds;
    const long cpu = check ? DemCheckCpuSeconds : DemCpuSeconds;
    WorkerEnd end;
    const bool drape = task.opts && (task.opts->tint || task.opts->drape);
    AwaitWorker(worker, fds[0], wall, MostReply(task.kind), task.kind, drape, &end);
    const std::string file = EscapeForTerminal(task.file);
    const char *what = task.what;
    if (end.timedOut) {
        snprintf(err, errSize, "dem2map: %s: %s was stopped after %d s", file.c_str(), what, wall);
        return -1;
    }
    if (WIFSIGNALED(end.status)) {
        const int sig = WTERMSIG(end.status);
        if (sig == SIGXCPU || sig == SIGKILL) {
            snprintf(err, errSize, "dem2map: %s: %s was stopped after %ld s of processor time",
                     file.c_str(), what, cpu);
        } else if (sig == SIGSYS) {
            snprintf(err, errSize,
                     "dem2map: %s: %s was stopped by its system-call filter (it tried the "
                     "network, another program or a new process)",
                     file.c_str(), what);
        } else {
            snprintf(err, errSize, "dem2map: %s: %s failed (%s)", file.c_str(), what,
                     strsignal(sig));
        }
        return -1;
    }
    reply->swap(end.reply);
    const std::string &r = *reply;
    if (r.size() >= sizeof *header) {
        memcpy(header, r.data(), sizeof *header);
    }
    const size_t textEnd = sizeof *header + (r.size() >= sizeof *header ? header->textSize : 0);
    const bool whole = r.size() >= sizeof *header && header->magic == ReplyMagic &&
                       header->textSize <= MaxReplyText && r.size() >= textEnd;
    if (!whole || WEXITSTATUS(end.status) != 0) {
        snprintf(err, errSize, "dem2map: %s: %s failed (%s)", file.c_str(), what,
                 WEXITSTATUS(end.status) != 0 ? "its worker ended with an error" : "no reply");
        return -1;
    }
    text->assign(r, sizeof *header, header->textSize);
    *payloadAt = textEnd;
    if (header->status != 0) {
        // A GDAL worker's text is already a whole message; the checker's is
        // a reason.
        if (check) {
            snprintf(err, errSize, "dem2map: %s: %s", file.c_str(),
                     EscapeForTerminal(text->c_str()).c_str());
        } else {
            snprintf(err, errSize, "%s", text->c_str());
        }
        return -1;
    }
    return 0;
}

// The sources of a VRT from the check worker's text: paths, each ended by
// a zero byte.
void SplitSources(const std::string &text, std::vector<std::string> *sources) {
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\0', at);
        sources->push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
}

// The check worker on file, then the worker of task on what it found.
int RunCheckedWorker(WorkerTask task, ReplyHeader *header, std::string *text, std::string *reply,
                     size_t *payloadAt, char *err, size_t errSize) {
    WorkerTask check;
    check.kind = CheckKind;
    check.file = task.file;
    check.what = task.what;
    if (RunWorker(check, header, text, reply, payloadAt, err, errSize) != 0) {
        return -1;
    }
    task.isVrt = header->side == 1;
    if (task.isVrt) {
        SplitSources(*text, &task.sources);
    }
    return RunWorker(task, header, text, reply, payloadAt, err, errSize);
}

// The map's place from the converting worker's payload at *at, checked
// (a place of another side, or with numbers out of range, is refused).
// Returns 0 with *at past it, or -1 with why set.
int TakePlace(const std::string &r, size_t *at, int side, DemPlace *place, std::string *why) {
    PlaceReply where = {};
    if (r.size() < *at + sizeof where) {
        *why = "a place of the wrong size";
        return -1;
    }
    memcpy(&where, r.data() + *at, sizeof where);
    if (where.crsSize > DemPlaceMaxCrs || r.size() < *at + sizeof where + where.crsSize) {
        *why = "a place of the wrong size";
        return -1;
    }
    *at += sizeof where + where.crsSize;
    *place = DemPlace();
    if (where.made == 0) {
        return 0;
    }
    place->made = 1;
    place->georeferenced = where.georeferenced != 0;
    place->side = where.side;
    place->groundMetres = where.groundMetres;
    place->level0Metres = where.level0Metres;
    place->metresPerLevel = where.metresPerLevel;
    place->exaggeration = where.exaggeration;
    place->crs.assign(r, *at - where.crsSize, where.crsSize);
    std::copy(where.square, where.square + 4, place->square);
    std::copy(where.lat, where.lat + DemLatticePoints, place->lat);
    std::copy(where.lon, where.lon + DemLatticePoints, place->lon);
    if (where.made != 1 || place->side != side) {
        *why = "a place of another map";
        return -1;
    }
    return CheckPlace(place, why);
}

// The map's levels, its place and, for a drape, its ground from the
// converting worker's payload. Returns 0, or -1 with err set.
int TakeMap(const DemOptions *opts, const ReplyHeader &header, const std::string &r, size_t at,
            DemRun *run, char *err, size_t errSize) {
    const std::string file = EscapeForTerminal(DemSourceName(opts).c_str());
    const long long side = header.side;
    const size_t count = side >= 1 && side <= DemMaxSide ? static_cast<size_t>(side * side) : 0;
    const bool drape = opts->tint || opts->drape;
    const size_t levelsAt = at;
    at += count * sizeof(uint16_t);
    std::string why;
    if (count == 0 || TakePlace(r, &at, static_cast<int>(side), &run->place, &why) != 0) {
        snprintf(err, errSize, "dem2map: %s: the conversion failed (%s)", file.c_str(),
                 count == 0 ? "a map of the wrong size" : why.c_str());
        return -1;
    }
    GroundReply ground = {};
    size_t expect = at;
    if (drape && r.size() >= expect + sizeof ground) {
        memcpy(&ground, r.data() + expect, sizeof ground);
        expect += sizeof ground + ground.wktSize + count * (sizeof(float) + 1);
    }
    double numbers[3 + 6 + 4 + 4] = {ground.centreLat, ground.cellMetres, 0.0};
    std::copy(ground.gt, ground.gt + 6, numbers + 3);
    std::copy(ground.window, ground.window + 4, numbers + 9);
    std::copy(ground.region, ground.region + 4, numbers + 13);
    const bool finite = std::all_of(std::begin(numbers), std::end(numbers),
                                    [](double v) { return std::isfinite(v); });
    if (count == 0 || r.size() != expect || (drape && (ground.wktSize > MaxSquareWkt || !finite))) {
        snprintf(err, errSize, "dem2map: %s: the conversion failed (a map of the wrong size)",
                 file.c_str());
        return -1;
    }
    run->side = static_cast<int>(side);
    run->levels.resize(count);
    memcpy(run->levels.data(), r.data() + levelsAt, count * sizeof(uint16_t));
    const uint16_t top = opts->depth == 16 ? MaxLevel16 : MaxHeightStep;
    if (std::any_of(run->levels.begin(), run->levels.end(),
                    [top](uint16_t v) { return v > top; })) {
        snprintf(err, errSize,
                 "dem2map: %s: the conversion failed (a level beyond the map's depth)",
                 file.c_str());
        return -1;
    }
    if (!drape) {
        return 0;
    }
    at += sizeof ground;
    DemSquare &sq = run->square;
    sq.georeferenced = ground.georeferenced != 0;
    sq.flipRows = ground.flipRows != 0;
    sq.flipCols = ground.flipCols != 0;
    std::copy(ground.gt, ground.gt + 6, sq.gt);
    std::copy(ground.window, ground.window + 4, sq.window);
    std::copy(ground.region, ground.region + 4, sq.region);
    sq.wkt.assign(r, at, ground.wktSize);
    at += ground.wktSize;
    run->hasCentre = ground.hasCentre != 0;
    run->centreLat = ground.centreLat;
    run->cellMetres = ground.cellMetres;
    run->groundKnown = ground.groundKnown != 0;
    run->elev.resize(count);
    memcpy(run->elev.data(), r.data() + at, count * sizeof(float));
    at += count * sizeof(float);
    run->lowFill.assign(r.begin() + static_cast<ptrdiff_t>(at), r.end());
    return 0;
}

} // namespace

int CheckDemInputs(const DemOptions *opts, DemChecked *checked, char *err, size_t errSize) {
    *checked = DemChecked();
    for (const char *file : opts->inputs) {
        WorkerTask check;
        check.kind = CheckKind;
        check.file = file;
        check.what = "the conversion";
        check.inMosaic = opts->inputs.size() > 1;
        ReplyHeader header = {};
        std::string text, reply;
        size_t at = 0;
        if (RunWorker(check, &header, &text, &reply, &at, err, errSize) != 0) {
            return -1;
        }
        if (header.side == 1) {
            checked->isVrt = true;
            SplitSources(text, &checked->sources);
        }
    }
    return 0;
}

int RunCheckedConversion(const DemOptions *opts, const DemChecked *checked, DemRun *run, char *err,
                         size_t errSize) {
    *run = DemRun();
    const std::string name = DemSourceName(opts);
    WorkerTask task;
    task.kind = ConvertKind;
    task.file = name.c_str();
    task.what = "the conversion";
    task.opts = opts;
    task.isVrt = checked->isVrt;
    task.sources = checked->sources;
    ReplyHeader header = {};
    std::string reply;
    size_t at = 0;
    if (RunWorker(task, &header, &run->summary, &reply, &at, err, errSize) != 0) {
        return -1;
    }
    return TakeMap(opts, header, reply, at, run, err, errSize);
}

int RunConfinedConversion(const DemOptions *opts, DemRun *run, char *err, size_t errSize) {
    DemChecked checked;
    if (CheckDemInputs(opts, &checked, err, errSize) != 0) {
        return -1;
    }
    return RunCheckedConversion(opts, &checked, run, err, errSize);
}

int RunConfinedDrape(const DemOptions *opts, const DemRun *run, DemDrapeImage *image, char *err,
                     size_t errSize) {
    *image = DemDrapeImage();
    DemDrapeJob job;
    job.image = opts->drape;
    job.square = run->square;
    job.mapSide = run->side;
    WorkerTask task;
    task.kind = DrapeKind;
    task.file = opts->drape;
    task.what = "the drape";
    task.job = &job;
    ReplyHeader header = {};
    std::string text, reply;
    size_t at = 0;
    if (RunCheckedWorker(task, &header, &text, &reply, &at, err, errSize) != 0) {
        return -1;
    }
    const long long side = header.side;
    const bool power = side > 0 && (side & (side - 1)) == 0;
    const size_t count = static_cast<size_t>(std::max(0LL, side * side));
    if (!power || side < DemDrapeMinSide || side > DemDrapeMaxSide ||
        reply.size() != at + count * 4) {
        snprintf(err, errSize, "dem2map: %s: the drape failed (a drape of the wrong size)",
                 EscapeForTerminal(opts->drape).c_str());
        return -1;
    }
    image->side = static_cast<int>(side);
    image->rgb.assign(reply.begin() + static_cast<ptrdiff_t>(at),
                      reply.begin() + static_cast<ptrdiff_t>(at + count * 3));
    image->cover.assign(reply.begin() + static_cast<ptrdiff_t>(at + count * 3), reply.end());
    // The way it was laid, then the files it read.
    const size_t line = text.find('\n');
    image->how = text.substr(0, line);
    for (size_t from = line; from != std::string::npos && from + 1 < text.size();) {
        const size_t next = text.find('\n', from + 1);
        const std::string entry = text.substr(from + 1, next - from - 1);
        if (entry.rfind("read: ", 0) == 0) {
            image->filesRead.push_back(entry.substr(6));
        }
        from = next;
    }
    return 0;
}

void RemoveOnSignal(const std::string &tempPath, const std::string &drapeTempPath,
                    const std::string &placeTempPath) {
    sigset_t all, old;
    sigemptyset(&all);
    sigaddset(&all, SIGINT);
    sigaddset(&all, SIGTERM);
    sigaddset(&all, SIGHUP);
    sigprocmask(SIG_BLOCK, &all, &old);
    snprintf(demCleanup.tempPath, sizeof demCleanup.tempPath, "%s", tempPath.c_str());
    snprintf(demCleanup.drapeTempPath, sizeof demCleanup.drapeTempPath, "%s",
             drapeTempPath.c_str());
    snprintf(demCleanup.placeTempPath, sizeof demCleanup.placeTempPath, "%s",
             placeTempPath.c_str());
    struct sigaction action = {};
    action.sa_handler = StopAndRemove;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(sig, &action, nullptr);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

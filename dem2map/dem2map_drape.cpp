/*
 * Builds a drape for the map: an RGB picture with a per-texel cover flag, read with GDAL from
 * job->image and fitted to the map's square. MakeDrapeImage turns off GDAL's auxiliary files,
 * silences GDAL's messages and hands off to MakeDrape. MakeDrape checks the image (1, 3 or 4
 * bands, all 8-bit, not a palette) and records the files GDAL read. It then takes the route that
 * matches the elevation model: WarpImage reprojects a georeferenced image onto the square, and
 * StretchImage resamples a plain image over the map's window. Both routes fill an in-memory
 * dataset of colours + 1 bands, the last one being cover, which TakePlanes turns into interleaved
 * texels. Every GDAL and OSR handle lives in one DrapeWork, and ReleaseDrapeWork frees it once,
 * whether the work succeeded or not.
 */
#include "dem2map/dem2map_drape.h"
#include "dem2map/dem2map_tint.h"
#include "dem2map/dem2map_vrt.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdalwarper.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Points along each side of the square, and across it, when it is found in
// IMAGE's pixels.
constexpr int SquarePoints = 33;

// Everything one drape holds, released in one place.
struct DrapeWork {
    // The opened IMAGE; it is closed last in ReleaseDrapeWork.
    GDALDatasetH image = nullptr;
    // The T x T in-memory drape that a route writes and TakePlanes reads back.
    GDALDatasetH drape = nullptr;
    // The square's system, built from job->square.wkt in WarpImage only.
    OGRSpatialReferenceH local = nullptr;
    // A clone of IMAGE's system set to traditional GIS axis order, so that x is always easting or
    // longitude. It is owned here, not by the dataset.
    OGRSpatialReferenceH imageCrs = nullptr;
    // From the square's system into IMAGE's system; it is made only on the georeferenced route.
    OGRCoordinateTransformationH toImage = nullptr;
};

// Each handle is freed only if it was made, so a failure at any step can call this. Resetting to
// an empty DrapeWork makes a second call do nothing.
void ReleaseDrapeWork(DrapeWork *w) {
    if (w->toImage) {
        OCTDestroyCoordinateTransformation(w->toImage);
    }
    if (w->imageCrs) {
        OSRDestroySpatialReference(w->imageCrs);
    }
    if (w->local) {
        OSRDestroySpatialReference(w->local);
    }
    if (w->drape) {
        GDALClose(w->drape);
    }
    if (w->image) {
        GDALClose(w->image);
    }
    *w = DrapeWork();
}

// The coordinate system's authority code, else its name.
std::string CrsName(OGRSpatialReferenceH crs) {
    // Prefers "authority:code" when both parts are known. Otherwise it uses the system's name, and
    // failing that a phrase that still reads well in an error line.
    const char *code = OSRGetAuthorityCode(crs, nullptr);
    const char *authority = OSRGetAuthorityName(crs, nullptr);
    if (code && authority) {
        return std::string(authority) + ":" + code;
    }
    const char *name = OSRGetName(crs);
    return name ? name : "its coordinate system";
}

// 0 when reading the window x0..x1, y0..y1 of IMAGE's pixels decodes at
// most DemMaxSamplesRead samples, its blocks counted whole; else -1.
int WindowWithinCap(GDALDatasetH image, double x0, double y0, double x1, double y1) {
    // Widens the window to whole pixels before costing it. For example, x0 = 10.4 and x1 = 20.2
    // give fx = 10 and w = 21 - 10 = 11. A window narrower than one pixel still counts as width 1,
    // so it costs at least one block.
    int blockW = 0, blockH = 0;
    GDALGetBlockSize(GDALGetRasterBand(image, 1), &blockW, &blockH);
    const long long fx = static_cast<long long>(std::floor(x0));
    const long long fy = static_cast<long long>(std::floor(y0));
    const long long w = static_cast<long long>(std::ceil(x1)) - fx;
    const long long h = static_cast<long long>(std::ceil(y1)) - fy;
    return ExceedsSampleCap(AxisBlockCost(fx, std::max(1LL, w), blockW),
                            AxisBlockCost(fy, std::max(1LL, h), blockH))
               ? -1
               : 0;
}

// IMAGE's alpha band: a fourth band that says it is alpha; 0 when there is
// none (a fourth band of another kind, near infrared say, is left out).
int AlphaBandOf(GDALDatasetH image) {
    // Only an image of exactly four bands whose fourth band declares alpha qualifies. Grey and RGB
    // images get 0, and the warper then has no source alpha to follow.
    return GDALGetRasterCount(image) == 4 &&
                   GDALGetRasterColorInterpretation(GDALGetRasterBand(image, 4)) == GCI_AlphaBand
               ? 4
               : 0;
}

// The colour planes (and the alpha or mask plane) of a T x T drape dataset
// into the job's interleaved pixels and cover.
int TakePlanes(GDALDatasetH drape, int colours, int alphaBand, DemDrapeImage *out) {
    // rgb starts as zeros. When colours is 1, the reads for green and blue are skipped, but the
    // copy loop still runs and copies band 1's plane, still in the buffer, into them. Cover is 1
    // everywhere unless an alpha plane is given. Both callers pass colours + 1, the dataset's last
    // band.
    const int t = out->side;
    const size_t count = static_cast<size_t>(t) * t;
    std::vector<uint8_t> plane(count);
    out->rgb.assign(count * 3, 0);
    for (int b = 0; b < 3; ++b) {
        if (b < colours && GDALRasterIO(GDALGetRasterBand(drape, b + 1), GF_Read, 0, 0, t, t,
                                        plane.data(), t, t, GDT_Byte, 0, 0) != CE_None) {
            return -1;
        }
        for (size_t i = 0; i < count; ++i) {
            out->rgb[3 * i + b] = plane[i];
        }
    }
    out->cover.assign(count, 1);
    if (alphaBand > 0) {
        if (GDALRasterIO(GDALGetRasterBand(drape, alphaBand), GF_Read, 0, 0, t, t, plane.data(), t,
                         t, GDT_Byte, 0, 0) != CE_None) {
            return -1;
        }
        for (size_t i = 0; i < count; ++i) {
            // The threshold is half-way: alpha 127 leaves a texel uncovered, and alpha 128 covers
            // it.
            out->cover[i] = plane[i] >= 128;
        }
    }
    return 0;
}

// The georeferenced route: IMAGE warped onto the square.
int WarpImage(const DemDrapeJob *job, DrapeWork *work, int colours, DemDrapeImage *out, char *err,
              size_t errSize) {
    const char *file = job->image;
    double gt[6];
    GDALGetGeoTransform(work->image, gt);
    double inv[6];
    // GDALInvGeoTransform fails when the transform has a zero determinant, so pixel positions
    // could not be recovered from coordinates.
    if (!GDALInvGeoTransform(gt, inv)) {
        DemFail(err, errSize, file, "its geotransform cannot be inverted");
        return -1;
    }
    work->local = OSRNewSpatialReference(job->square.wkt.c_str());
    if (work->local) {
        OSRSetAxisMappingStrategy(work->local, OAMS_TRADITIONAL_GIS_ORDER);
    }
    work->toImage =
        work->local ? OCTNewCoordinateTransformation(work->local, work->imageCrs) : nullptr;
    if (!work->toImage) {
        DemFail(err, errSize, file,
                "cannot project the map's ground into its coordinate system (%s)",
                GdalReason("PROJ failed"));
        return -1;
    }
    // A grid of points over the square, in IMAGE's pixels: their bounds, and
    // the square's width and height in them.
    const double *sg = job->square.gt;
    // The square's side in its system's units, taken as the cell size times the number of cells.
    // For example, 30 × 1024 gives 30720.
    const double ground = sg[1] * job->mapSide;
    const int n = SquarePoints;
    std::vector<double> xs(static_cast<size_t>(n) * n), ys(xs.size());
    std::vector<int> ok(xs.size());
    // Row 0 lies on the northern edge (sg[3]) and rows step south. Column 0 lies on the western
    // edge and columns step east, with 33 points each way including both ends.
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            xs[static_cast<size_t>(r) * n + c] = sg[0] + ground * c / (n - 1);
            ys[static_cast<size_t>(r) * n + c] = sg[3] - ground * r / (n - 1);
        }
    }
    // Transforms the points in place. A point that fails is flagged 0 in ok and is left out of the
    // bounds below.
    OCTTransformEx(work->toImage, static_cast<int>(xs.size()), xs.data(), ys.data(), nullptr,
                   ok.data());
    const double w = GDALGetRasterXSize(work->image), h = GDALGetRasterYSize(work->image);
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (size_t i = 0; i < xs.size(); ++i) {
        double px, py;
        // The inverse geotransform turns each point into IMAGE's pixel and line. The results
        // overwrite xs and ys because the middle-line measure below reuses them.
        px = inv[0] + xs[i] * inv[1] + ys[i] * inv[2];
        py = inv[3] + xs[i] * inv[4] + ys[i] * inv[5];
        xs[i] = px;
        ys[i] = py;
        if (ok[i] && std::isfinite(px) && std::isfinite(py)) {
            x0 = std::fmin(x0, px);
            y0 = std::fmin(y0, py);
            x1 = std::fmax(x1, px);
            y1 = std::fmax(y1, py);
        }
    }
    // Clamps the bounds to the raster. If no point projected, x0 stays at HUGE_VAL and x1 at
    // -HUGE_VAL, so the test below reports no overlap.
    x0 = std::fmax(x0, 0.0);
    y0 = std::fmax(y0, 0.0);
    x1 = std::fmin(x1, w);
    y1 = std::fmin(y1, h);
    if (!(x1 > x0) || !(y1 > y0)) {
        DemFail(err, errSize, file, "it does not overlap the map's square of ground");
        return -1;
    }
    // The square's sides through its middle, in IMAGE's pixels.
    const size_t mid = static_cast<size_t>(n / 2);
    const size_t west = mid * n, east = mid * n + n - 1, north = mid,
                 south = static_cast<size_t>(n - 1) * n + mid;
    double across = std::fmax(std::hypot(xs[east] - xs[west], ys[east] - ys[west]),
                              std::hypot(xs[south] - xs[north], ys[south] - ys[north]));
    // When the middle-line span is not finite, as it can be when one of its points did not
    // project, the clamped bounds' larger side is used instead.
    if (!std::isfinite(across)) {
        across = std::fmax(x1 - x0, y1 - y0);
    }
    // The cap is checked before the drape is allocated or any pixel is decoded.
    if (WindowWithinCap(work->image, x0, y0, x1, y1) != 0) {
        DemFail(err, errSize, file,
                "its part under the map is %.0f x %.0f pixels, more than the converter reads (at "
                "most %lld samples); make a smaller copy (gdal_translate -outsize)",
                x1 - x0, y1 - y0, DemMaxSamplesRead);
        return -1;
    }
    out->side = DrapeSide(across);
    const int t = out->side;

    // colours + 1 bands: one or three colour bands, plus one that the warper fills with
    // destination alpha and that becomes cover.
    work->drape = GDALCreate(GDALGetDriverByName("MEM"), "", t, t, colours + 1, GDT_Byte, nullptr);
    if (!work->drape) {
        DemFail(err, errSize, file, "no memory for a %d x %d drape", t, t);
        return -1;
    }
    // The square spans t texels each way, north up. For example, ground 30720 and t 2048 give 15
    // units per texel.
    const double dgt[6] = {sg[0], ground / t, 0.0, sg[3], 0.0, -ground / t};
    GDALSetGeoTransform(work->drape, const_cast<double *>(dgt));
    GDALSetSpatialRef(work->drape, work->local);

    char *srcWkt = nullptr;
    OSRExportToWkt(work->imageCrs, &srcWkt);
    GDALWarpOptions *wo = GDALCreateWarpOptions();
    wo->nBandCount = colours;
    wo->panSrcBands = static_cast<int *>(CPLMalloc(sizeof(int) * colours));
    wo->panDstBands = static_cast<int *>(CPLMalloc(sizeof(int) * colours));
    for (int b = 0; b < colours; ++b) {
        wo->panSrcBands[b] = b + 1;
        wo->panDstBands[b] = b + 1;
    }
    wo->nDstAlphaBand = colours + 1;
    wo->nSrcAlphaBand = AlphaBandOf(work->image);
    int hasNoData = 0;
    // Band 1's nodata value is applied to every colour band.
    const double noData = GDALGetRasterNoDataValue(GDALGetRasterBand(work->image, 1), &hasNoData);
    if (hasNoData) {
        wo->padfSrcNoDataReal = static_cast<double *>(CPLMalloc(sizeof(double) * colours));
        for (int b = 0; b < colours; ++b) {
            wo->padfSrcNoDataReal[b] = noData;
        }
    }
    // Averages when several image pixels fall on one texel, and uses bilinear otherwise. For
    // example, across 5000 against t 2048 chooses average.
    const GDALResampleAlg alg = across > t ? GRA_Average : GRA_Bilinear;
    // The arguments after the algorithm are the warp memory limit (0, GDAL's default) and the
    // largest error in pixels allowed when approximating the transform (0.125).
    const CPLErr rc = GDALReprojectImage(work->image, srcWkt, work->drape, job->square.wkt.c_str(),
                                         alg, 0.0, 0.125, nullptr, nullptr, wo);
    // Destroying the options also frees the band and nodata arrays allocated above with CPLMalloc.
    GDALDestroyWarpOptions(wo);
    CPLFree(srcWkt);
    if (rc != CE_None) {
        DemFail(err, errSize, file, "warping it failed (%s)", GdalReason("warper failed"));
        return -1;
    }
    if (TakePlanes(work->drape, colours, colours + 1, out) != 0) {
        DemFail(err, errSize, file, "reading the warped drape failed (%s)",
                GdalReason("GDAL failed"));
        return -1;
    }
    // The grid can overlap the image while no texel receives an opaque pixel, for instance when
    // all of them are nodata. That case is refused the same way.
    if (std::none_of(out->cover.begin(), out->cover.end(), [](uint8_t c) { return c != 0; })) {
        DemFail(err, errSize, file, "it does not overlap the map's square of ground");
        return -1;
    }
    out->how = "warped from " + CrsName(work->imageCrs);
    return 0;
}

// The route without georeferencing: IMAGE stretched over the source
// raster's region, the map's window cut from it, flipped as the map.
int StretchImage(const DemDrapeJob *job, DrapeWork *work, int colours, DemDrapeImage *out,
                 char *err, size_t errSize) {
    const char *file = job->image;
    const DemSquare &sq = job->square;
    const int w = GDALGetRasterXSize(work->image), h = GDALGetRasterYSize(work->image);
    // Scale from source-raster pixels to IMAGE pixels. For example, a region 1000 wide and an
    // image 4000 wide give sx = 4, so a window starting 250 into the region starts at wx = 1000.
    const double sx = w / sq.region[2], sy = h / sq.region[3];
    const double wx = (sq.window[0] - sq.region[0]) * sx, wy = (sq.window[1] - sq.region[1]) * sy;
    const double ww = sq.window[2] * sx, wh = sq.window[3] * sy;
    // Catches a zero-sized region, which makes the scale infinite, and a window that is empty or
    // NaN.
    if (!std::isfinite(wx + wy + ww + wh) || !(ww > 0.0) || !(wh > 0.0)) {
        DemFail(err, errSize, file, "the map's window cannot be found in its pixels");
        return -1;
    }
    const double x0 = std::fmax(0.0, wx), y0 = std::fmax(0.0, wy);
    const double x1 = std::fmin(w, wx + ww), y1 = std::fmin(h, wy + wh);
    if (WindowWithinCap(work->image, x0, y0, x1, y1) != 0) {
        DemFail(err, errSize, file,
                "its part under the map is %.0f x %.0f pixels, more than the converter reads (at "
                "most %lld samples); make a smaller copy (gdal_translate -outsize)",
                ww, wh, DemMaxSamplesRead);
        return -1;
    }
    const double across = std::fmax(ww, wh);
    out->side = DrapeSide(across);
    const int t = out->side;
    const int alpha = AlphaBandOf(work->image);
    work->drape = GDALCreate(GDALGetDriverByName("MEM"), "", t, t, colours + 1, GDT_Byte, nullptr);
    if (!work->drape) {
        DemFail(err, errSize, file, "no memory for a %d x %d drape", t, t);
        return -1;
    }
    std::vector<uint8_t> plane(static_cast<size_t>(t) * t);
    // An integer window covering the fractional one is required by the call. The exact fractional
    // window is passed in extra so that resampling follows it.
    const int ix = static_cast<int>(std::floor(x0)), iy = static_cast<int>(std::floor(y0));
    const int iw = std::max(1, static_cast<int>(std::ceil(x1)) - ix);
    const int ih = std::max(1, static_cast<int>(std::ceil(y1)) - iy);
    for (int b = 1; b <= colours + 1; ++b) {
        // The last plane is the alpha band, or the mask of IMAGE's nodata.
        GDALRasterBandH from = b <= colours ? GDALGetRasterBand(work->image, b)
                               : alpha      ? GDALGetRasterBand(work->image, alpha)
                                            : GDALGetMaskBand(GDALGetRasterBand(work->image, 1));
        GDALRasterIOExtraArg extra;
        INIT_RASTERIO_EXTRA_ARG(extra);
        // The cover plane is read with nearest neighbour so that its values are not blended at
        // edges. The colour planes average or use bilinear on the same rule as the warp.
        extra.eResampleAlg = b > colours  ? GRIORA_NearestNeighbour
                             : across > t ? GRIORA_Average
                                          : GRIORA_Bilinear;
        extra.bFloatingPointWindowValidity = TRUE;
        extra.dfXOff = x0;
        extra.dfYOff = y0;
        extra.dfXSize = x1 - x0;
        extra.dfYSize = y1 - y0;
        // Each plane is resampled straight to t x t, then written into the drape's band b, so that
        // TakePlanes reads both routes the same way.
        if (GDALRasterIOEx(from, GF_Read, ix, iy, iw, ih, plane.data(), t, t, GDT_Byte, 0, 0,
                           &extra) != CE_None ||
            GDALRasterIO(GDALGetRasterBand(work->drape, b), GF_Write, 0, 0, t, t, plane.data(), t,
                         t, GDT_Byte, 0, 0) != CE_None) {
            DemFail(err, errSize, file, "reading its pixels failed (%s)",
                    GdalReason("read error or not enough memory"));
            return -1;
        }
    }
    if (TakePlanes(work->drape, colours, colours + 1, out) != 0) {
        DemFail(err, errSize, file, "reading its pixels failed (%s)", GdalReason("GDAL failed"));
        return -1;
    }
    // The map's flips, on the drape's texels.
    for (int r = 0; sq.flipRows && r < t / 2; ++r) {
        std::swap_ranges(out->rgb.begin() + static_cast<ptrdiff_t>(r) * t * 3,
                         out->rgb.begin() + static_cast<ptrdiff_t>(r + 1) * t * 3,
                         out->rgb.begin() + static_cast<ptrdiff_t>(t - 1 - r) * t * 3);
        std::swap_ranges(out->cover.begin() + static_cast<ptrdiff_t>(r) * t,
                         out->cover.begin() + static_cast<ptrdiff_t>(r + 1) * t,
                         out->cover.begin() + static_cast<ptrdiff_t>(t - 1 - r) * t);
    }
    // Swaps whole 3-byte texels and their cover flags across each row.
    for (int r = 0; sq.flipCols && r < t; ++r) {
        for (int c = 0; c < t / 2; ++c) {
            const size_t a = static_cast<size_t>(r) * t + c,
                         b = static_cast<size_t>(r) * t + t - 1 - c;
            std::swap_ranges(out->rgb.begin() + static_cast<ptrdiff_t>(3 * a),
                             out->rgb.begin() + static_cast<ptrdiff_t>(3 * a + 3),
                             out->rgb.begin() + static_cast<ptrdiff_t>(3 * b));
            std::swap(out->cover[a], out->cover[b]);
        }
    }
    out->how = "stretched over the raster (the image has no georeferencing)";
    return 0;
}

int MakeDrape(const DemDrapeJob *job, DrapeWork *work, DemDrapeImage *out, char *err,
              size_t errSize) {
    const char *file = job->image;
    std::string driverName;
    work->image = OpenCheckedRaster(file, job->allowVrt, &driverName, err, errSize);
    if (!work->image) {
        return -1;
    }
    // Every file GDAL opened for the image is recorded, including sidecar files.
    char **listed = GDALGetFileList(work->image);
    for (char **f = listed; f && *f; ++f) {
        out->filesRead.emplace_back(*f);
    }
    CSLDestroy(listed);
    const int bands = GDALGetRasterCount(work->image);
    if (bands != 1 && bands != 3 && bands != 4) {
        DemFail(err, errSize, file,
                "it has %d band%s: a drape is 3 or 4 bands of 8 bits (RGB, and alpha), or one "
                "band of 8-bit grey",
                bands, bands == 1 ? "" : "s");
        return -1;
    }
    for (int b = 1; b <= bands; ++b) {
        const GDALDataType type = GDALGetRasterDataType(GDALGetRasterBand(work->image, b));
        if (type != GDT_Byte) {
            const char *name = GDALGetDataTypeName(type);
            DemFail(err, errSize, file,
                    "its band %d holds %s values: a drape is made of 8-bit bands (make an 8-bit "
                    "copy: gdal_translate -ot Byte -scale)",
                    b, name ? name : "unknown");
            return -1;
        }
    }
    GDALRasterBandH first = GDALGetRasterBand(work->image, 1);
    // A one-band palette image has 8-bit indices rather than grey, so it is refused before its
    // indices could be read as grey.
    if (bands == 1 && GDALGetRasterColorInterpretation(first) == GCI_PaletteIndex) {
        DemFail(err, errSize, file,
                "it is a palette image: expand its palette first (gdal_translate -expand rgb)");
        return -1;
    }
    double gt[6];
    const bool hasGt = GDALGetGeoTransform(work->image, gt) == CE_None;
    OGRSpatialReferenceH crs = GDALGetSpatialRef(work->image);
    // Georeferencing needs both a geotransform and a coordinate system. A raster with only one of
    // them takes the stretch route, or is refused when the model is georeferenced.
    const bool georeferenced = hasGt && crs;
    const int colours = bands == 1 ? 1 : 3;
    int rc;
    // The image's route must match the elevation model's square. A mismatch either way is refused,
    // because there would be no known way to place the image.
    if (job->square.georeferenced) {
        if (!georeferenced) {
            DemFail(err, errSize, file,
                    "it has no georeferencing (a coordinate system and a geotransform) while the "
                    "elevation model has");
            return -1;
        }
        work->imageCrs = OSRClone(crs);
        OSRSetAxisMappingStrategy(work->imageCrs, OAMS_TRADITIONAL_GIS_ORDER);
        rc = WarpImage(job, work, colours, out, err, errSize);
    } else {
        if (georeferenced) {
            DemFail(err, errSize, file,
                    "it is georeferenced but the elevation model is not, so where it lies on the "
                    "model is unknown");
            return -1;
        }
        rc = StretchImage(job, work, colours, out, err, errSize);
    }
    if (rc != 0) {
        return -1;
    }
    if (colours == 1) {
        // Spreads the grey value into green and blue for every texel, so that a one-band drape
        // always comes out as RGB grey.
        for (size_t i = 0; i < out->cover.size(); ++i) {
            out->rgb[3 * i + 1] = out->rgb[3 * i + 2] = out->rgb[3 * i];
        }
    }
    return 0;
}

} // namespace

// The result is reset first, so nothing from an earlier use of out remains, even on failure.
int MakeDrapeImage(const DemDrapeJob *job, DemDrapeImage *out, char *err, size_t errSize) {
    *out = DemDrapeImage();
    // Stops GDAL from writing auxiliary .aux.xml files beside the image while it is read.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    // GDAL's messages are kept quiet during the whole job. The handler is popped only after the
    // release, so messages raised while datasets close are also kept quiet.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    DrapeWork work;
    const int rc = MakeDrape(job, &work, out, err, errSize);
    ReleaseDrapeWork(&work);
    CPLPopErrorHandler();
    return rc;
}

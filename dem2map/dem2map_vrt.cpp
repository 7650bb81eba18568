/*
 * Checks a VRT document before GDAL may open it, then opens rasters under those rules.
 * CheckVrtText parses the text with GDAL's XML parser and walks it, refusing raw bands, band or
 * dataset kinds outside a short list, and pixel-function code, while collecting every
 * SourceFilename and SourceDataset. Each source must be marked relativeToVRT="1", be a plain
 * relative path, and resolve through realpath to a regular file under the resolved folder of the
 * .vrt; the real paths are returned. OpenCheckedRaster opens only a regular file and refuses a VRT
 * unless the caller passes allowVrt, so the check must come first.
 */
#include "dem2map/dem2map_vrt.h"
#include "dem2map/dem2map_lib.h"

#include <cpl_error.h>
#include <cpl_minixml.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

namespace {

// A source name as the VRT gives it.
struct VrtSource {
    // The element's text exactly as written, before any resolving.
    std::string name;
    // True only when the relativeToVRT attribute is "1"; a missing attribute counts as "0".
    bool relativeToVrt;
};

// GDAL takes element and attribute names in any case.
bool IsElement(const CPLXMLNode *node, const char *name) {
    // Text and attribute nodes never match, so only a real element with that name counts.
    return node->eType == CXT_Element && strcasecmp(node->pszValue, name) == 0;
}

// Case-insensitive, like IsElement, for subclass names and the "1" of relativeToVRT.
bool Is(const char *value, const char *name) {
    return strcasecmp(value, name) == 0;
}

// Walks the tree below node: collects the sources and finds the first
// broken rule. Returns 0, or -1 with why set.
int Walk(const CPLXMLNode *node, std::vector<VrtSource> *sources, std::string *why) {
    // Depth first over the element children, stopping at the first refusal, so *why only ever
    // holds that one rule.
    for (const CPLXMLNode *child = node->psChild; child; child = child->psNext) {
        if (child->eType != CXT_Element) {
            continue;
        }
        // A VRTRasterBand without a subClass is not checked here; its children are still walked
        // below.
        const char *subClass = CPLGetXMLValue(child, "subClass", nullptr);
        if (IsElement(child, "VRTRasterBand") && subClass) {
            if (Is(subClass, "VRTRawRasterBand")) {
                *why = "its VRT has a raw band, which would take another file's bytes as they "
                       "are, and the converter reads none: convert the data file itself, or a "
                       "GeoTIFF made of it";
                return -1;
            }
            // Only derived, sourced and warped bands pass; any other named kind is refused.
            if (!Is(subClass, "VRTDerivedRasterBand") && !Is(subClass, "VRTSourcedRasterBand") &&
                !Is(subClass, "VRTWarpedRasterBand")) {
                *why = std::string("its VRT has a band of the kind ") + subClass +
                       ", which the converter does not read: convert its sources themselves";
                return -1;
            }
        }
        // These elements are refused at any depth, whatever they hold; the message names the
        // element.
        if (IsElement(child, "PixelFunctionCode") || IsElement(child, "PixelFunctionLanguage")) {
            *why = std::string("its VRT holds code (") + child->pszValue +
                   "), which the converter never runs: make a GeoTIFF of the result first";
            return -1;
        }
        // A source element is recorded and not descended into; its text is the name, and an empty
        // element gives an empty name, which IsPlainRelativePath later refuses.
        if (IsElement(child, "SourceFilename") || IsElement(child, "SourceDataset")) {
            const char *name = CPLGetXMLValue(child, nullptr, "");
            const char *relative = CPLGetXMLValue(child, "relativeToVRT", "0");
            sources->push_back({name, Is(relative, "1")});
            continue;
        }
        // Every other element is searched in turn, so sources nested in bands or complex sources
        // are found.
        if (Walk(child, sources, why) != 0) {
            return -1;
        }
    }
    return 0;
}

// Whether a name could be anything but a plain relative path in GDAL's
// eyes: a virtual file system, a URL, a driver's prefix ("NAME:...") or
// a document given inline.
bool IsPlainRelativePath(const std::string &name) {
    // An absolute path, or a name holding '<' (an inline document), is never plain.
    if (name.empty() || name[0] == '/' || name.find('<') != std::string::npos) {
        return false;
    }
    const size_t colon = name.find(':');
    const size_t slash = name.find('/');
    // A colon counts only after a slash: "tiles/a:b.tif" passes, while "a:b.tif" or "NAME:x" is
    // taken as a prefix and refused.
    return colon == std::string::npos || (slash != std::string::npos && slash < colon);
}

// The text before the last slash: "/x.vrt" gives "/" (the slash itself kept), "d/x.vrt" gives "d",
// and a bare "x.vrt" gives ".".
std::string Folder(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? std::string(path, static_cast<size_t>(slash - path) + (slash == path)) : ".";
}

} // namespace

// strnlen stops at the first NUL or at size, so head need not end in a NUL, and a marker after a
// NUL byte is not seen.
int LooksLikeVrt(const char *head, size_t size) {
    const std::string text(head, strnlen(head, size));
    return text.find("<VRTDataset") != std::string::npos;
}

int CheckVrtText(const char *text, const char *vrtPath, std::vector<std::string> *sources,
                 std::string *why) {
    // Emptied first, so it never carries paths from an earlier document.
    sources->clear();
    // The parser's complaints are about the file: the refusal tells them.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLXMLNode *tree = CPLParseXMLString(text);
    CPLPopErrorHandler();
    if (!tree) {
        *why = "its VRT is not well-formed XML";
        return -1;
    }
    // Finds the VRTDataset element at the top of the parsed tree; null when the document's element
    // has another name.
    const CPLXMLNode *root = CPLGetXMLNode(tree, "=VRTDataset");
    std::vector<VrtSource> names;
    int rc = 0;
    if (!root) {
        *why = "its VRT has no VRTDataset at its root";
        rc = -1;
    } else {
        const char *subClass = CPLGetXMLValue(root, "subClass", nullptr);
        // A dataset without a subClass is the plain kind; the warped kind is the only other one
        // read.
        if (subClass && !Is(subClass, "VRTWarpedDataset")) {
            *why = std::string("its VRT is of the kind ") + subClass +
                   ", which the converter does not read: convert its sources themselves";
            rc = -1;
        } else {
            rc = Walk(root, &names, why);
        }
    }
    // The tree is freed on every path, before either return.
    CPLDestroyXMLNode(tree);
    if (rc != 0) {
        return -1;
    }

    char folder[PATH_MAX];
    const std::string given = Folder(vrtPath);
    // realpath follows links and "..", so the prefix test below compares real paths; it fails when
    // the folder does not exist.
    if (!realpath(given.c_str(), folder)) {
        *why = "its folder cannot be resolved";
        return -1;
    }
    // The trailing slash keeps "/data/map" from accepting "/data/mapx/a.tif"; "/" already ends in
    // one.
    const std::string inside = std::string(folder) + (strcmp(folder, "/") == 0 ? "" : "/");
    for (const VrtSource &source : names) {
        // The naming rules are checked before the file system is touched.
        if (!source.relativeToVrt || !IsPlainRelativePath(source.name)) {
            *why = "its VRT names the source \"" + source.name +
                   "\", not a path relative to the VRT: the converter reads only files in the "
                   "VRT's folder, named relativeToVRT=\"1\"";
            return -1;
        }
        char real[PATH_MAX];
        struct stat st;
        const std::string path = given + "/" + source.name;
        // A link inside the folder is followed here, so one pointing outside is caught by the
        // prefix test; a folder or a device fails S_ISREG.
        if (!realpath(path.c_str(), real) || stat(real, &st) != 0 || !S_ISREG(st.st_mode)) {
            *why = "its VRT names the source \"" + source.name + "\", which is not a file";
            return -1;
        }
        if (strncmp(real, inside.c_str(), inside.size()) != 0) {
            *why = "its VRT names the source \"" + source.name +
                   "\", outside the VRT's folder: keep the sources in the folder of the .vrt";
            return -1;
        }
        // The resolved path is kept, not the name as written.
        sources->emplace_back(real);
    }
    return 0;
}

GDALDatasetH OpenCheckedRaster(const char *file, int allowVrt, std::string *driver, char *err,
                               size_t errSize) {
    struct stat st;
    // stat follows links, so a link to a regular file is accepted.
    if (stat(file, &st) != 0) {
        DemFail(err, errSize, file, "no such file");
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        DemFail(err, errSize, file, "it is not a regular file");
        return nullptr;
    }
    CPLErrorReset();
    GDALDatasetH dataset =
        GDALOpenEx(file, GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!dataset) {
        DemFail(err, errSize, file,
                "GDAL cannot open it as a raster of the formats the converter reads: GeoTIFF, "
                "ASCII grid, SRTM HGT, USGS DEM, ERDAS Imagine, EHdr, ENVI, netCDF, PNG, JPEG, "
                "GIF, BMP, PNM and VRT (%s)",
                GdalReason("unknown format"));
        return nullptr;
    }
    GDALDriverH owner = GDALGetDatasetDriver(dataset);
    *driver = owner ? GDALGetDriverShortName(owner) : "";
    // The driver is checked after the open because GDAL may recognise a VRT by its content
    // whatever the file's name; the refused dataset is closed, and a returned one is the caller's
    // to close.
    if (!allowVrt && *driver == "VRT") {
        DemFail(err, errSize, file, "GDAL reads it as a VRT, but its sources were not checked");
        GDALClose(dataset);
        return nullptr;
    }
    return dataset;
}

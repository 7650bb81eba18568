/*
 * Turns the camera into one line of text over a map with a place. MakeReadout works out position,
 * ground and eye elevation and heading from the place, the height map and the camera. It uses the
 * place's latitude and longitude lattice when there is one, or else metres from the corner and the
 * world axes. FormatReadout prints that record. CurrentReadoutText keeps the printed line in
 * readoutLine and rebuilds it only when the eye or look-at point changes. DrawReadout draws that
 * line over a translucent band.
 */
#include "render/readout.h"

#include "app/world.h"
#include "camera/camera.h"
#include "font/bmf.h"
#include "font/text.h"
#include "terrain/heightmap.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int LatticeCells = PlaceLatticeSide - 1;
constexpr double DegreesPerRadian = 180.0 / M_PI;

// A value of the lattice and its rates of change along I and J at lattice
// coordinates (u, v); beyond the lattice the edge cells go on.
struct LatticeValue {
    double value, du, dv;
};

// The cell index is clamped, but fu and fv are not, so a point beyond the lattice extrapolates
// along the edge cell: u = -0.5 gives i = 0 and fu = -0.5. The rates du and dv are the bilinear
// value's derivatives, in value per lattice cell.
LatticeValue AtLattice(const double grid[PlaceLatticeSide][PlaceLatticeSide], double u, double v) {
    const int i = std::clamp(static_cast<int>(std::floor(u)), 0, LatticeCells - 1);
    const int j = std::clamp(static_cast<int>(std::floor(v)), 0, LatticeCells - 1);
    const double fu = u - i, fv = v - j;
    const double a = grid[j][i], b = grid[j][i + 1], c = grid[j + 1][i], d = grid[j + 1][i + 1];
    LatticeValue out;
    out.value = a * (1 - fu) * (1 - fv) + b * fu * (1 - fv) + c * (1 - fu) * fv + d * fu * fv;
    out.du = (b - a) * (1 - fv) + (d - c) * fv;
    out.dv = (c - a) * (1 - fu) + (d - b) * fu;
    return out;
}

// The map's level at fractional sample (c, r) inside the map, bilinearly.
double LevelAt(double c, double r, int side) {
    // Needs c and r of at least 0; MakeReadout calls it only when hasGround holds. At the last
    // sample, for example c = side - 1, c0 and c1 are both side - 1 and fc is 0, so no sample past
    // the map is read.
    const int c0 = std::min(static_cast<int>(c), side - 1),
              r0 = std::min(static_cast<int>(r), side - 1);
    const int c1 = std::min(c0 + 1, side - 1), r1 = std::min(r0 + 1, side - 1);
    const double fc = c - c0, fr = r - r0;
    auto level = [](int col, int row) {
        return static_cast<double>(
            GetLevel(static_cast<uint16_t>(col), static_cast<uint16_t>(row)));
    };
    return level(c0, r0) * (1 - fc) * (1 - fr) + level(c1, r0) * fc * (1 - fr) +
           level(c0, r1) * (1 - fc) * fr + level(c1, r1) * fc * fr;
}

double WithinCircle(double degrees) {
    // fmod keeps the sign of its argument, so negatives are shifted once: -30 becomes 330 and 720
    // becomes 0.
    double d = std::fmod(degrees, 360.0);
    return d < 0.0 ? d + 360.0 : d;
}

} // namespace

void MakeReadout(const MapPlace *place, const Vec3f *eye, const Vec3f *lookAt, Readout *out) {
    *out = Readout{};
    const int side = place->side;
    const double cell = static_cast<double>(WorldExtent) / side;
    // The eye in map samples: sample (c, r) is drawn at c x cell - 7500.
    const double c = (eye->x + static_cast<double>(WorldHalfExtent)) / cell;
    const double r = (eye->z + static_cast<double>(WorldHalfExtent)) / cell;
    const double dx = lookAt->x - eye->x, dz = lookAt->z - eye->z;

    out->hasGround = c >= 0.0 && r >= 0.0 && c <= side - 1 && r <= side - 1 ? 1 : 0;
    if (out->hasGround) {
        out->groundMetres = place->level0Metres + LevelAt(c, r, side) * place->metresPerLevel;
    }
    // The eye's height is shifted by HalfHeight back to the map's base. Dividing by heightScale
    // turns it into levels, which the place converts to metres.
    out->eyeMetres = place->level0Metres + (eye->y + static_cast<double>(HalfHeight)) *
                                               place->metresPerLevel /
                                               static_cast<double>(heightMap.heightScale);

    if (!place->hasLattice) {
        // Rows run north to south: north is -z.
        out->east =
            (eye->x + static_cast<double>(WorldHalfExtent) + cell / 2) * place->groundMetresPerUnit;
        out->north =
            (static_cast<double>(WorldHalfExtent) - eye->z - cell / 2) * place->groundMetresPerUnit;
        // The heading is measured from -z, which is north. Looking along -z gives 0 and looking
        // along +x gives 90.
        out->headingDegrees = WithinCircle(std::atan2(dx, -dz) * DegreesPerRadian);
        return;
    }
    // step is how many map samples one lattice cell spans. A map of a single sample puts the eye
    // at lattice point (0, 0).
    const double step = side > 1 ? (side - 1) / static_cast<double>(LatticeCells) : 1.0;
    const double u = side > 1 ? c / step : 0.0, v = side > 1 ? r / step : 0.0;
    const LatticeValue lat = AtLattice(place->lat, u, v);
    const LatticeValue lon = AtLattice(place->lon, u, v);
    out->hasLatLon = 1;
    out->lat = std::clamp(lat.value, -90.0, 90.0);
    // Longitude is wrapped into -180..180: 190 becomes WithinCircle(370) - 180 = -170.
    out->lon = WithinCircle(lon.value + 180.0) - 180.0;
    // The view's direction in degrees of latitude and longitude, then in
    // metres north and east: its angle from north.
    const double du = dx / cell / step, dv = dz / cell / step;
    const double north = lat.du * du + lat.dv * dv;
    const double east = (lon.du * du + lon.dv * dv) * std::cos(out->lat / DegreesPerRadian);
    out->headingDegrees = WithinCircle(std::atan2(east, north) * DegreesPerRadian);
}

void FormatReadout(const Readout *readout, char *text, size_t size) {
    char position[64], ground[32];
    if (readout->hasLatLon) {
        snprintf(position, sizeof position, "%.5f %c %.5f %c", std::fabs(readout->lat),
                 readout->lat < 0.0 ? 'S' : 'N', std::fabs(readout->lon),
                 readout->lon < 0.0 ? 'W' : 'E');
    } else {
        snprintf(position, sizeof position, "%.0f m E %.0f m N of the south-west corner",
                 readout->east, readout->north);
    }
    if (readout->hasGround) {
        snprintf(ground, sizeof ground, "%.0f m", readout->groundMetres);
    } else {
        snprintf(ground, sizeof ground, "-");
    }
    // Rounding comes before the modulo, so 359.6 shows as 0 and never as 360.
    const long heading = std::lround(readout->headingDegrees) % 360;
    snprintf(text, size, "%s  ground %s  eye %.0f m  heading %ld", position, ground,
             readout->eyeMetres, heading);
}

// The line of the camera where it was last worked out.
static struct {
    bool made;
    Vec3f eye, lookAt;
    char text[160];
} readoutLine;

const char *CurrentReadoutText() {
    if (!mapPlace.loaded) {
        return "";
    }
    // The comparison is exact, so any change of the camera, however small, rebuilds the line.
    const bool moved = !readoutLine.made || camera.eye.x != readoutLine.eye.x ||
                       camera.eye.y != readoutLine.eye.y || camera.eye.z != readoutLine.eye.z ||
                       camera.lookAt.x != readoutLine.lookAt.x ||
                       camera.lookAt.y != readoutLine.lookAt.y ||
                       camera.lookAt.z != readoutLine.lookAt.z;
    if (moved) {
        Readout readout;
        MakeReadout(&mapPlace, &camera.eye, &camera.lookAt, &readout);
        FormatReadout(&readout, readoutLine.text, sizeof readoutLine.text);
        readoutLine.eye = camera.eye;
        readoutLine.lookAt = camera.lookAt;
        readoutLine.made = true;
    }
    // The pointer is to a static buffer that the next rebuild overwrites.
    return readoutLine.text;
}

void DrawReadout(int h) {
    if (!mapPlace.loaded || !mainFont) {
        return;
    }
    const char *text = CurrentReadoutText();
    const float pad = 4.0f;
    const float x = 10.0f;
    const float height = TextHeight(mainFont);
    // The overlay's y grows upwards, so the top of the window is h. The text sits one line plus
    // the padding below it, and the band runs from under the text up to h.
    const float y = static_cast<float>(h) - height - pad;
    const float width = TextWidth(mainFont, text);
    // A dark band behind the text keeps it readable over snow and sky alike.
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.0f, 0.0f, 0.0f, 0.55f);
    glBegin(GL_QUADS);
    glVertex2f(x - pad, y - pad);
    glVertex2f(x + width + pad, y - pad);
    glVertex2f(x + width + pad, static_cast<float>(h));
    glVertex2f(x - pad, static_cast<float>(h));
    glEnd();
    glEnable(GL_TEXTURE_2D);
    BeginText(mainFont);
    SetTextColor(1.0f, 1.0f, 1.0f, 1.0f);
    SetTextPosition(x, y);
    PrintText("%s", text);
    EndText();
}

# A map converted by dem2map from an elevation grid, 8-bit and 16-bit, and
# the 16-bit one opens in the viewer.
source "$E2E_LIB"
make_scratch
DEM2MAP=${DEM2MAP:?the converter to test}
[ -x "$DEM2MAP" ] || fail "no dem2map at $DEM2MAP"

# An ASCII grid, 256 x 200 cells: a cone 500 m high on ground at 500 m.
awk 'BEGIN {
    w = 256; h = 200
    print "ncols " w; print "nrows " h
    print "xllcorner 0"; print "yllcorner 0"; print "cellsize 1"
    for (r = 0; r < h; r++) {
        line = ""
        for (c = 0; c < w; c++) {
            d = sqrt((c - 127.5) ^ 2 + (r - 99.5) ^ 2) * 50
            t = (4000 - d) / 3800; if (t > 1) t = 1; if (t < 0) t = 0
            line = line sprintf(" %.1f", 500 + 500 * t)
        }
        print substr(line, 2)
    }
}' >"$SCRATCH/cone.asc"

# The viewer's own maps stay out of this: a maps directory of its own.
rm -f "$SCRATCH/maps"
mkdir "$SCRATCH/maps"
# The 8-bit map and the 16-bit one: the same scale, 257 times the levels.
"$DEM2MAP" "$SCRATCH/cone.asc" "$SCRATCH/maps/cone.bmp" --width 12800 \
    >"$SCRATCH/dem2map.txt" 2>"$SCRATCH/stderr.txt" || fail "dem2map failed"
grep -q -x "exaggeration 1.00" "$SCRATCH/dem2map.txt" || fail "not at true scale: $(cat "$SCRATCH/dem2map.txt")"
grep -q -x "levels: 175 used of 256 (8-bit BMP), 2.88 m of elevation a level" "$SCRATCH/dem2map.txt" ||
    fail "the 8-bit levels: $(cat "$SCRATCH/dem2map.txt")"
"$DEM2MAP" "$SCRATCH/cone.asc" "$SCRATCH/maps/cone.png" --width 12800 \
    >"$SCRATCH/dem2map.txt" 2>"$SCRATCH/stderr.txt" || fail "dem2map failed on a .png map"
grep -q -x "exaggeration 1.00" "$SCRATCH/dem2map.txt" || fail "the .png not at true scale"
grep -q -x "levels: [0-9]* used of 65536 (16-bit PNG), 0.0112 m of elevation a level" \
    "$SCRATCH/dem2map.txt" || fail "the 16-bit levels: $(cat "$SCRATCH/dem2map.txt")"
[ "$(od -An -tu1 -j24 -N2 "$SCRATCH/maps/cone.png" | xargs)" = "16 0" ] ||
    fail "cone.png is $(file "$SCRATCH/maps/cone.png")"

# Drapes: the elevation tint, and an image without georeferencing (a
# binary PPM, 128 x 100, red in its north-west quarter) stretched over the
# grid. Each is an 8-bit RGB PNG beside the map; a conversion without a
# drape removes it.
"$DEM2MAP" "$SCRATCH/cone.asc" "$SCRATCH/maps/tinted.png" --width 12800 --tint \
    >"$SCRATCH/dem2map.txt" 2>"$SCRATCH/stderr.txt" || fail "dem2map --tint failed: $(cat "$SCRATCH/stderr.txt")"
grep -q -x "drape: $SCRATCH/maps/tinted.png.drape.png, 1024 x 1024, elevation tint (snow line 3000 m, latitude unknown)" \
    "$SCRATCH/dem2map.txt" || fail "the tint's line: $(cat "$SCRATCH/dem2map.txt")"
[ "$(od -An -tu1 -j24 -N2 "$SCRATCH/maps/tinted.png.drape.png" | xargs)" = "8 2" ] ||
    fail "the tint is $(file "$SCRATCH/maps/tinted.png.drape.png")"
LC_ALL=C awk 'BEGIN {
    printf "P6\n128 100\n255\n"
    for (r = 0; r < 100; r++)
        for (c = 0; c < 128; c++)
            if (c < 64 && r < 50) printf "%c%c%c", 230, 20, 20; else printf "%c%c%c", 90, 140, 60
}' >"$SCRATCH/photo.ppm"
"$DEM2MAP" "$SCRATCH/cone.asc" "$SCRATCH/maps/tinted.png" --width 12800 --drape "$SCRATCH/photo.ppm" \
    >"$SCRATCH/dem2map.txt" 2>"$SCRATCH/stderr.txt" || fail "dem2map --drape failed: $(cat "$SCRATCH/stderr.txt")"
grep -q "^drape: .*tinted.png.drape.png, 1024 x 1024, from .*photo.ppm (stretched over the raster" \
    "$SCRATCH/dem2map.txt" || fail "the drape's line: $(cat "$SCRATCH/dem2map.txt")"
grep -q -x "read: $SCRATCH/photo.ppm" "$SCRATCH/dem2map.txt" || fail "the image is not among the files read"
"$DEM2MAP" "$SCRATCH/cone.asc" "$SCRATCH/maps/tinted.png" --width 12800 >/dev/null 2>&1 ||
    fail "dem2map without a drape failed"
[ -e "$SCRATCH/maps/tinted.png.drape.png" ] && fail "an older drape was left beside a map without one"

# Two one-degree tiles given by a shell pattern: one map of both, the
# summary reads both, and nothing is written but the map and its place.
mkdir "$SCRATCH/tiles"
for lon in 8 9; do
    awk -v lon="$lon" 'BEGIN {
        n = 61; step = 1 / (n - 1)
        print "ncols " n; print "nrows " n
        printf "xllcorner %.12f\nyllcorner %.12f\ncellsize %.12f\n", lon - step / 2, 46 - step / 2, step
        for (r = 0; r < n; r++) {
            line = ""
            for (c = 0; c < n; c++)
                line = line sprintf(" %.1f", 1000 + 900 * (c * step + lon - 8) + 600 * (1 - r * step))
            print substr(line, 2)
        }
    }' >"$SCRATCH/tiles/N46E00$lon.asc"
    printf 'GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]]\n' \
        >"$SCRATCH/tiles/N46E00$lon.prj"
done
"$DEM2MAP" "$SCRATCH"/tiles/N46E00*.asc "$SCRATCH/maps/pair.png" \
    >"$SCRATCH/dem2map.txt" 2>"$SCRATCH/stderr.txt" || fail "the mosaic failed: $(cat "$SCRATCH/stderr.txt")"
grep -q "^source: the mosaic of 2 files, 121 x 61 pixels" "$SCRATCH/dem2map.txt" ||
    fail "the mosaic's source: $(cat "$SCRATCH/dem2map.txt")"
# Two degrees of longitude are wider than one of latitude: a strip on each side.
grep -q "^left out: 21.9 km on the west, 21.9 km on the east (" "$SCRATCH/dem2map.txt" ||
    fail "what the square leaves out: $(cat "$SCRATCH/dem2map.txt")"
for lon in 8 9; do
    grep -q -x "read: $SCRATCH/tiles/N46E00$lon.asc" "$SCRATCH/dem2map.txt" || fail "N46E00$lon.asc not read"
done
[ "$(ls "$SCRATCH/tiles" | wc -l)" = 4 ] || fail "files written among the tiles: $(ls "$SCRATCH/tiles")"
"$DEM2MAP" "$SCRATCH"/tiles/N46E00*.asc "$SCRATCH/maps/pair.tif" >/dev/null 2>&1 &&
    fail "a mosaic written to a .tif"
rm -f "$SCRATCH/maps/pair.png" "$SCRATCH/maps/pair.png.place"

start_vorn cone.png
[ "$(xdotool getwindowname "$WINDOW")" = "terrain size: 200 x 200" ] ||
    fail "window title is '$(xdotool getwindowname "$WINDOW")'"
xdotool key Escape
wait_exit
expect_status 0
expect_clean_stderr
grep -q '^ERROR' "$SCRATCH/debug.txt" && fail "errors in the log"
echo "dem2map: ok"

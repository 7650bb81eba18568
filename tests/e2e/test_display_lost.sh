# The display goes away under the viewer: the X server ends while the viewer
# runs, the server drops the viewer's connection, and the server ends while
# the viewer refuses a map (its media layer started while the map was read).
# Each time the viewer ends with the one log line, status -1 (255), nothing
# on the console, and no signal death or core.
source "$E2E_LIB"
make_scratch
lost="ERROR: the connection to the X display was lost"

# Status, log and console after the display went.
expect_lost() {
    if [ "$STATUS" -gt 128 ] && [ "$STATUS" -lt 255 ]; then
        fail "$1: the viewer died of signal $((STATUS - 128))"
    fi
    expect_status 255
    [ -s "$SCRATCH/stdout.txt" ] && fail "$1: the viewer wrote to standard output"
    [ -s "$SCRATCH/stderr.txt" ] && fail "$1: the viewer wrote to standard error"
    [ "$(tail -n 1 "$SCRATCH/debug.txt")" = "$lost" ] || fail "$1: the last log line differs"
    [ "$(grep -c -x -F "$lost" "$SCRATCH/debug.txt")" -eq 1 ] || fail "$1: not one line on the loss"
    ls "$SCRATCH"/core* >/dev/null 2>&1 && fail "$1: the viewer left a core"
    return 0
}
ulimit -c unlimited 2>/dev/null

# ---- the server ends under a running viewer ----
start_own_display
start_vorn mapa256.bmp
# A write to a closed X socket must come back as an error, not kill it.
ignored=$(awk '/^SigIgn:/ {print $2}' "/proc/$VORN_PID/status")
(((0x$ignored >> 12) & 1)) || fail "the viewer does not ignore SIGPIPE (SigIgn $ignored)"
end_own_display
wait_exit
expect_lost "server ended"

# ---- the server drops the viewer's connection ----
start_own_display
start_vorn mapa256.bmp
xkill -id "$WINDOW" >/dev/null 2>&1 || fail "xkill could not drop the viewer"
wait_exit
expect_lost "connection dropped"
end_own_display

# ---- the server ends while the viewer refuses a map ----
# The map is a named pipe: the decoder's child waits in its open while the
# viewer starts its media layer. Once the media layer's hidden window is
# there, the display ends, and then the map proves to be no image.
rm "$SCRATCH/maps"
mkdir "$SCRATCH/maps"
mkfifo "$SCRATCH/maps/pipe.bmp"
start_own_display
(cd "$SCRATCH" && exec_vorn pipe.bmp >"$SCRATCH/stdout.txt" 2>"$SCRATCH/stderr.txt") &
VORN_PID=$!
found=""
for _ in $(seq 1 600); do
    command xdotool search --pid "$VORN_PID" >/dev/null 2>&1 && found=yes && break
    kill -0 "$VORN_PID" 2>/dev/null || break
    sleep 0.1
done
[ -n "$found" ] || fail "the viewer's media layer did not start on the display"
end_own_display
timeout 60 sh -c 'printf "not an image" >"$1"' sh "$SCRATCH/maps/pipe.bmp" ||
    fail "the decoder did not open the map"
wait_exit
expect_lost "map refused"
grep -q "^ERROR: loading map file maps/pipe.bmp failed with error: " "$SCRATCH/debug.txt" ||
    fail "the map's refusal is not in the log"
echo "display lost: ok"

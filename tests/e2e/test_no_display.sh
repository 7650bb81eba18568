# Without an X display the video set-up fails cleanly: status -1, and the log
# says why.
source "$E2E_LIB"
make_scratch

(cd "$SCRATCH" && unset DISPLAY && exec_vorn mapa256.bmp >"$SCRATCH/stdout.txt" 2>"$SCRATCH/stderr.txt")
STATUS=$?
expect_status 255
expect_clean_stderr
grep -q "^ERROR: starting the video subsystem failed with error: ." "$SCRATCH/debug.txt" ||
    fail "no line on the video subsystem"
[ "$(tail -n 1 "$SCRATCH/debug.txt")" = "ERROR: InitGL() failed!" ] || fail "last line differs"

# From a terminal, with no video driver chosen: the viewer asks for X alone,
# so no driver that draws on the terminal takes it over, and the failure is
# the video subsystem's.
run_on_pty "$SCRATCH/terminal.txt" env -u DISPLAY -u SDL_VIDEODRIVER TERM=xterm "$VORN_BIN" mapa256.bmp
expect_status 255
[ -s "$SCRATCH/terminal.txt" ] &&
    fail "the viewer wrote to its terminal: $(od -c "$SCRATCH/terminal.txt" | head -n 8)"
grep -q "^ERROR: starting the video subsystem failed with error: ." "$SCRATCH/debug.txt" ||
    fail "no line on the video subsystem from a terminal"
[ "$(tail -n 1 "$SCRATCH/debug.txt")" = "ERROR: InitGL() failed!" ] || fail "last line differs"
grep -q "video mode" "$SCRATCH/debug.txt" && fail "a video mode was tried without a display"

# A driver that the user chose is kept: the dummy driver starts, and then
# has no OpenGL mode to give.
run_on_pty "$SCRATCH/terminal.txt" env -u DISPLAY SDL_VIDEODRIVER=dummy TERM=xterm "$VORN_BIN" mapa256.bmp
expect_status 255
[ -s "$SCRATCH/terminal.txt" ] && fail "the viewer wrote to its terminal with the dummy driver"
log_has_line "info: entering fullscreen!"
tail -n 2 "$SCRATCH/debug.txt" | head -n 1 |
    grep -q "^ERROR: setting the video mode 800 x 600 failed with error: " ||
    fail "the dummy driver was not the one asked"

# A display that does not exist is refused the same way.
(cd "$SCRATCH" && export DISPLAY=:4093 && exec_vorn mapa256.bmp >"$SCRATCH/stdout.txt" 2>"$SCRATCH/stderr.txt")
STATUS=$?
expect_status 255
expect_clean_stderr
[ "$(tail -n 1 "$SCRATCH/debug.txt")" = "ERROR: InitGL() failed!" ] || fail "last line differs"
# A map that cannot be used is what the log reports, even without a display:
# the media layer starts while the map is read, but is only blamed once the
# map has been taken.
(cd "$SCRATCH" && unset DISPLAY && exec_vorn missing.bmp >"$SCRATCH/stdout.txt" 2>"$SCRATCH/stderr.txt")
STATUS=$?
expect_status 255
expect_clean_stderr
tail -n 1 "$SCRATCH/debug.txt" | grep -q "^ERROR: loading map file maps/missing.bmp failed with error: " ||
    fail "the map's failure is not the last line"
grep -q "video subsystem" "$SCRATCH/debug.txt" && fail "the video subsystem was blamed for a bad map"
echo "no display: ok"

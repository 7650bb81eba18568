# Starts in quick succession on the test display, which now and then resets
# a new client's connection: every start shows its window and ends cleanly
# when it is closed, without a retry of the test's own.
source "$E2E_LIB"
make_scratch

for run in $(seq 1 40); do
    start_vorn mapa256.bmp
    close_window
    wait_exit
    [ "$STATUS" -eq 0 ] || fail "start $run: exit status $STATUS"
    expect_clean_stderr
    [ -s "$SCRATCH/stderr.txt" ] && fail "start $run: the viewer wrote to standard error"
    grep -q '^ERROR' "$SCRATCH/debug.txt" && fail "start $run: errors in the log"
done
echo "display starts: ok"

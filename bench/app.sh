#!/bin/bash
# The Printer Application under load: printers side by side, and memory over many jobs.
#
#   bench/app.sh [BUILD_DIR]     (default: build; JOBS_RSS=N sets the memory run's jobs)
#
# - Side by side: 8 one-card bidirectional jobs of the sample card over 1 and over 4
#   emulated printers (tvcp-printer --slow, so that a card takes a few seconds, as
#   on a real printer), all sent at once; the wall time from the first request to
#   the last job's end. wall(4) / wall(1) near 0.25 means the printers work in
#   parallel; near 1, that they take turns.
# - Memory: JOBS_RSS (default 200) one-card jobs on a file:// printer, ten at a time;
#   the server's resident set size (VmRSS) after 20 jobs and after the last.
# The server runs in a private folder on a free port; nothing is installed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
build=$(cd "${1:-$src/build}" 2>/dev/null && pwd) || {
    echo "no build folder ${1:-$src/build}: build the project first" >&2
    exit 1
}
app=$build/app/tarvix-printer-app
printer=$build/tvcp-printer
card=$src/data/sample/card.png
for need in "$app" "$printer" "$card"; do
    [ -e "$need" ] || {
        echo "missing $need: build the project (cmake --build $build)" >&2
        exit 1
    }
done
command -v ipptool >/dev/null || {
    echo "missing ipptool (cups-ipp-utils)" >&2
    exit 1
}
slow=${SLOW_MS:-250}
rssJobs=${JOBS_RSS:-200}

work=$(mktemp -d /tmp/tvcp-appbench-XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export TVCP_DRIVER_ROOT=$build/data/
. "$here/app-server.sh"
app_start "$app" "$work"
server=$app_pid
pids+=($server)
now() { date +%s.%N; }

# Side by side.
sideBySide() { # printers
    local n=$1 names=() i
    for i in $(seq "$n"); do
        "$printer" --listen 0 --jobs 8 --bidi --model 510 --slow "$slow" >"$work/em-$n-$i.out" 2>&1 &
        pids+=($!)
        local emPort=""
        for _ in $(seq 100); do
            emPort=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/em-$n-$i.out")
            [ -n "$emPort" ] && break
            sleep 0.05
        done
        "$app" add -d "side-$n-$i" -m t510c -v "socket://127.0.0.1:$emPort" >/dev/null || return 1
        names+=("side-$n-$i")
    done
    local start subs=()
    start=$(now)
    for i in $(seq 0 7); do
        BIDI=true app_ipp "${names[$((i % n))]}" "$work/print.test" "$card" &
        subs+=($!)
    done
    wait "${subs[@]}"
    app_drain "${names[@]}" || return 1
    awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }' 
}
wall1=$(sideBySide 1) || exit 1
wall4=$(sideBySide 4) || exit 1
printf 'side by side: 8 one-card jobs, %s ms per reply: 1 printer %.1f s, 4 printers %.1f s, ratio %.2f\n' \
    "$slow" "$wall1" "$wall4" "$(awk -v a="$wall4" -v b="$wall1" 'BEGIN { print a / b }')"

# Memory.
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$server/status"; }
mkdir -p "$work/out"
"$app" add -d mem -m t510c -v "file://$work/out" >/dev/null || exit 1
sent=0
rss20=""
while [ $sent -lt "$rssJobs" ]; do
    subs=()
    for _ in $(seq 10); do
        app_ipp mem "$work/print.test" "$card" &
        subs+=($!)
    done
    wait "${subs[@]}"
    sent=$((sent + 10))
    app_drain mem || exit 1
    rm -f "$work/out"/*
    [ $sent -eq 20 ] && rss20=$(rss)
done
rssEnd=$(rss)
printf 'memory: VmRSS %d kB after 20 jobs, %d kB after %d jobs (%+.1f %%)\n' "$rss20" "$rssEnd" \
    "$rssJobs" "$(awk -v a="$rssEnd" -v b="$rss20" 'BEGIN { print (a - b) * 100 / b }')"

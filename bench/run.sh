#!/bin/bash
# CPU cost of the filter per card, against a floor.
#
#   bench/run.sh [BUILD_DIR]        (default: build; ROUNDS=N sets the rounds, default 3)
#
# - ours:  BUILD_DIR/rastertotarvcp with the built PPDs (BUILD_DIR/ppd) and driver
#          folders (BUILD_DIR/data);
# - floor: bench/floor/Floor.cpp, built here: libcups raster reading, one Little CMS
#          8-bit transform per job from the model's own profiles, the Y M C K split, a
#          constant overlay, all written out (the least any filter must do);
# Card rasters come from CUPS's own cupsfilter (imagetoraster), from ImageMagick
# plasma pictures when `convert` is ImageMagick, else from the bundled sample card.
# Jobs: model 510 YMCKO with colour management (300 dpi), model 721 (600 dpi), and
# model 510 in the 300 x 600 colour / 300 x 1200 black mode; 1 and 10 cards, simplex
# and duplex. Each round runs every job of every program once, interleaved. The filter
# sleeps a second per page, so CPU time (user + system, from wait4) is what is
# measured, never wall time; the jobs of our filter of one round run side by side
# while they sleep. Printed: per-card CPU (median over the rounds), the ratio
# ours/floor (median of the per-round ratios) and peak memory (largest maximum
# resident set size). Nothing is installed; what is missing is named and skipped.
set -u
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
build=$(cd "${1:-$src/build}" 2>/dev/null && pwd) || {
    echo "no build folder ${1:-$src/build}: build the project first" >&2
    exit 1
}
rounds=${ROUNDS:-3}
ours=$build/rastertotarvcp
for need in "$ours" "$build/ppd/t510c.ppd" "$build/ppd/tc4900.ppd" "$build/data/T510CDriver/Filter/cms.icc"; do
    [ -e "$need" ] || {
        echo "missing $need: build the project (cmake --build $build)" >&2
        exit 1
    }
done
for tool in cupsfilter c++ pkg-config; do
    command -v $tool >/dev/null || {
        echo "missing $tool: cannot run the benchmark" >&2
        exit 1
    }
done

work=$(mktemp -d /tmp/tvcp-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
floor=$work/tvcp-floor
c++ -std=c++17 -O2 -D_CUPS_SOURCE "$here/floor/Floor.cpp" $(pkg-config --cflags --libs lcms2) -lcups \
    -o "$floor" || {
    echo "cannot build the floor program" >&2
    exit 1
}

# The pictures: photo-like content (smooth colour fields with fine detail), one in the
# shape of the 300-dpi card (656 x 1016) and one in that of the 600-dpi film card
# (1324 x 2112), so that imagetoraster fills the page.
if convert -version 2>/dev/null | grep -q ImageMagick; then
    convert -seed 7 -size 1312x2032 plasma:fractal -blur 0x1 "$work/photo300.png"
    convert -seed 7 -size 1324x2112 plasma:fractal -blur 0x1 "$work/photo600.png"
    echo "pictures: ImageMagick plasma"
else
    echo "ImageMagick missing (apt-get install imagemagick): using data/sample/card.png"
    cp "$src/data/sample/card.png" "$work/photo300.png"
    cp "$src/data/sample/card.png" "$work/photo600.png"
fi

# One card raster per PPD, made by CUPS itself, then 2, 10 and 20 pages of it.
raster() { # name ppd picture
    cupsfilter -p "$2" -e -m application/vnd.cups-raster "$3" >"$work/$1-1.ras" 2>"$work/$1.cupsfilter.log" || {
        echo "cupsfilter failed for $2 (see below)" >&2
        tail -5 "$work/$1.cupsfilter.log" >&2
        return 1
    }
    for n in 2 10 20; do "$floor" repeat $n "$work/$1-1.ras" "$work/$1-$n.ras" || return 1; done
}
raster t510c "$build/ppd/t510c.ppd" "$work/photo300.png" || exit 1
raster tc4900 "$build/ppd/tc4900.ppd" "$work/photo600.png" || exit 1

# Jobs: name|PPD|our options|floor options|raster
jobs=(
    "510-YMCKO-CMS-300|t510c|Rbn=4 CMS=1|--profiles $build/data/T510CDriver/Filter|t510c"
    "721-600|tc4900|CMS=1|--profiles $build/data/TC4900Driver/Filter|tc4900"
    "510-300x600-300x1200|t510c|Rbn=4 CMS=1 ResolutionColor=2 ResolutionMono=4|--profiles $build/data/T510CDriver/Filter --color-rows 2 --mono-rows 4|t510c"
)
results=$work/results.txt
: >"$results"
run() { # round prog job cards sides out-file command...
    local round=$1 prog=$2 job=$3 cards=$4 sides=$5 m=$6
    shift 6
    "$floor" measure "$m" -- "$@" >/dev/null 2>>"$work/stderr.log" </dev/null
    echo "$round $prog $job $cards $sides $(cat "$m")" >>"$results"
}
export TVCP_LOG_DIR=$work/log TVCP_DRIVER_ROOT=$build/data/
mkdir -p "$TVCP_LOG_DIR"
for round in $(seq 1 "$rounds"); do
    pids=()
    for j in "${jobs[@]}"; do
        IFS='|' read -r name ppd opts fopts ras <<<"$j"
        for cards in 1 10; do
            for sides in simplex duplex; do
                pages=$cards dual=0
                [ $sides = duplex ] && pages=$((cards * 2)) dual=1
                tag=$round-$name-$cards-$sides
                mkdir -p "$work/log/$tag"
                # Ours in the background (it sleeps a second per page) ...
                (PPD=$build/ppd/$ppd.ppd TVCP_LOG_DIR=$work/log/$tag run $round ours $name $cards $sides \
                    "$work/m-ours-$tag" "$ours" 1 bench card 1 "$opts DualSidePrinting=$dual" \
                    "$work/$ras-$pages.ras") &
                pids+=($!)
                # ... the floor meanwhile.
                run $round floor $name $cards $sides "$work/m-floor-$tag" \
                    "$floor" filter $fopts "$work/$ras-$pages.ras"
            done
        done
    done
    wait "${pids[@]}"
    echo "round $round of $rounds done"
done

if awk '$8 != 0 { bad = 1 } END { exit !bad }' "$results"; then
    echo "some runs failed (exit status in the last column):" >&2
    awk '$8 != 0' "$results" >&2
fi

# Report: per job, cards and sides.
awk -v rounds="$rounds" '
function median(list, n,    a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    if (n == 0) return -1
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
{
    key = $3 " " $4 " " $5
    if (!(key in seen)) { seen[key] = 1; order[++nk] = key }
    cpu[key, $2, $1] = $6 / $4 / 1000.0          # ms per card
    percard[key, $2] = percard[key, $2] " " $6 / $4 / 1000.0
    if ($7 > rss[key, $2]) rss[key, $2] = $7
}
END {
    printf "%-22s %5s %-7s | %9s %9s | %10s | %8s %8s\n", "job", "cards", "sides", \
        "ours ms", "floor ms", "ours/floor", "ours MB", "floor MB"
    for (k = 1; k <= nk; k++) {
        key = order[k]
        rf = ""
        for (r = 1; r <= rounds; r++) {
            if ((key, "ours", r) in cpu && (key, "floor", r) in cpu && cpu[key, "floor", r] > 0)
                rf = rf " " cpu[key, "ours", r] / cpu[key, "floor", r]
        }
        split(key, f, " ")
        printf "%-22s %5s %-7s | %9.1f %9.1f | %10.2f | %8.1f %8.1f\n", f[1], f[2], f[3], \
            median(percard[key, "ours"]), median(percard[key, "floor"]), median(rf), \
            rss[key, "ours"] / 1024, rss[key, "floor"] / 1024
    }
    print ""
    print "ms: CPU (user + system) per card, median of " rounds " rounds; ratios: medians of per-round ratios;"
    print "MB: largest maximum resident set size of a job."
}' "$results"

#!/bin/bash
# What a document costs the Printer Application against CUPS's own chain and the
# filter, per document kind.
#
#   bench/documents.sh [BUILD_DIR]      (ROUNDS=N sets the rounds, default 3)
#
# Documents: the sample card (PNG), a 12-megapixel and a 48-megapixel photo
# (JPEG, ImageMagick plasma), an A4 page of text and a photo (PDF), a two-page
# double-sided card (PDF) and a text file. Each is printed
# - by the application on a file:// t510c printer: its CPU is the server's user
#   and system time over the job (children such as pdftoppm included, once they
#   have been waited for), its peak memory the server's VmHWM (reset before each
#   job through /proc/PID/clear_refs);
# - by CUPS's chain with the t510c PPD and the filter (cupsfilter -e, the filter
#   found through a temporary ServerBin): CPU and peak memory of the whole chain
#   from wait4.
# The text file goes to the application as CUPS would send it to a driverless
# printer: CUPS's chain turns it into PDF first (its text filter, then its PDF
# filter; cupsfilter with the printer's generated PPD would need a scheduler, so
# the t510c PPD's card page stands in), and that part's CPU is
# counted on the application's side. Printed: per document the median CPU of
# each side, their ratio, and the peaks. The filter sleeps a second per page and
# the application as well; CPU, not wall time, is measured.
set -u
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
build=$(cd "${1:-$src/build}" 2>/dev/null && pwd) || {
    echo "no build folder ${1:-$src/build}: build the project first" >&2
    exit 1
}
rounds=${ROUNDS:-3}
app=$build/app/tarvix-printer-app
filter=$build/rastertotarvcp
ppd=$build/ppd/t510c.ppd
for need in "$app" "$filter" "$ppd" "$build/tvcp-floor"; do
    [ -e "$need" ] || {
        echo "missing $need: build the project (cmake --build $build)" >&2
        exit 1
    }
done
for tool in ipptool cupsfilter convert; do
    command -v $tool >/dev/null || {
        echo "missing $tool: cannot run the benchmark" >&2
        exit 1
    }
done
convert -version 2>/dev/null | grep -q ImageMagick || {
    echo "convert is not ImageMagick's (install imagemagick)" >&2
    exit 1
}
[ "$(id -u)" = 0 ] || {
    echo "cupsfilter needs a root-owned ServerBin: run as root" >&2
    exit 1
}

work=$(mktemp -d /tmp/tvcp-docbench-XXXXXX)
server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The documents.
docs=$work/docs
mkdir -p "$docs"
cp "$src/data/sample/card.png" "$docs/card.png"
convert -seed 3 -size 4000x3000 plasma:fractal -quality 90 "$docs/photo12.jpg"
convert -seed 4 -size 8000x6000 plasma:fractal -quality 90 "$docs/photo48.jpg"
for i in $(seq 1 50); do echo "Line $i of the member list: name, number, valid until 2027-12-31"; done >"$docs/notes.txt"
# PDF documents made by CUPS's own filters (ImageMagick's policy refuses to write
# PDF): an A4 page with a photo, and a two-page card of text (front and back).
convert -seed 5 -size 2400x1800 plasma:fractal -quality 85 "$work/photo.jpg"
cupsfilter -o media=A4 -m application/pdf "$work/photo.jpg" >"$docs/a4.pdf" 2>/dev/null
printf 'Front of the card\nMember 0001\fBack of the card\nValid 2027\n' >"$work/two.txt"
cupsfilter -o media=Custom.153x243 -o cpi=12 -o lpi=8 -m application/pdf "$work/two.txt" \
    >"$docs/duplex.pdf" 2>/dev/null

# CUPS's chain with the filter under test.
sb=$work/sb
mkdir -p "$sb/filter"
serverbin=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)
for f in "$serverbin"/filter/*; do ln -s "$f" "$sb/filter/"; done
cat >"$sb/filter/rastertotarvcp" <<EOF
#!/bin/sh
export TVCP_DRIVER_ROOT=$build/data/ TVCP_LOG_DIR=$work/log
exec $filter "\$@"
EOF
chmod 755 "$sb/filter/rastertotarvcp"
ln -s "$serverbin/daemon" "$sb/daemon"
ln -s "$serverbin/backend" "$sb/backend"
mkdir -p "$work/log"
echo "ServerBin $sb" >"$work/cups-files.conf"

# The application.
export TVCP_DRIVER_ROOT=$build/data/
. "$here/app-server.sh"
app_start "$app" "$work/state"
server=$app_pid
mkdir -p "$work/out"
"$app" add -d cards -m t510c -v "file://$work/out" >/dev/null || exit 1
ticks=$(getconf CLK_TCK)
cpuOf() { # pid: user + system + waited-for children, in ms
    awk -v t="$ticks" '{ print ($14 + $15 + $16 + $17) * 1000 / t }' "/proc/$1/stat"
}
appJob() { # file format sides: prints "cpu_ms peak_kb"
    echo 5 >"/proc/$server/clear_refs"
    local before after
    before=$(cpuOf "$server")
    FORMAT=$2 SIDES=$3 app_ipp cards "$work/state/print.test" "$1" || echo "print failed: $1" >&2
    app_drain cards
    after=$(cpuOf "$server")
    echo "$(awk -v a="$after" -v b="$before" 'BEGIN { print a - b }') $(awk '/^VmHWM:/ { print $2 }' "/proc/$server/status")"
    rm -f "$work/out"/*
}
chainJob() { # file mime options...: prints "cpu_ms peak_kb" of the whole cupsfilter run
    local file=$1 mime=$2
    shift 2
    local opts=()
    for o in "$@"; do opts+=(-o "$o"); done
    "$build/tvcp-floor" measure "$work/m" -- cupsfilter -c "$work/cups-files.conf" -p "$ppd" -e \
        -m printer/foo "${opts[@]}" "$file" >/dev/null 2>"$work/chain.err" </dev/null
    awk '{ print $1 / 1000, $2 }' "$work/m"
}

# name|file|format|sides
cases=(
    "card PNG|$docs/card.png|image/png|one-sided"
    "12 MP JPEG|$docs/photo12.jpg|image/jpeg|one-sided"
    "48 MP JPEG|$docs/photo48.jpg|image/jpeg|one-sided"
    "A4 PDF|$docs/a4.pdf|application/pdf|one-sided"
    "two-page PDF|$docs/duplex.pdf|application/pdf|two-sided-long-edge"
    "text|$docs/notes.txt|text/plain|one-sided"
)
results=$work/results
: >"$results"
for round in $(seq 1 "$rounds"); do
    for c in "${cases[@]}"; do
        IFS='|' read -r name file format sides <<<"$c"
        if [ "$format" = text/plain ]; then
            # CUPS turns text into PDF before the printer sees it: that part is
            # counted on the application's side.
            "$build/tvcp-floor" measure "$work/mt" -- cupsfilter -c "$work/cups-files.conf" \
                -p "$ppd" -m application/pdf "$file" >"$work/notes.pdf" 2>/dev/null </dev/null
            read -r a ap <<<"$(appJob "$work/notes.pdf" application/pdf "$sides")"
            a=$(awk -v a="$a" -v t="$(awk '{ print $1 / 1000 }' "$work/mt")" 'BEGIN { print a + t }')
        else
            read -r a ap <<<"$(appJob "$file" "$format" "$sides")"
        fi
        dual=0
        [ "$sides" != one-sided ] && dual=1
        read -r f fp <<<"$(chainJob "$file" "$format" "DualSidePrinting=$dual")"
        echo "$round|$name|$a|$ap|$f|$fp" >>"$results"
    done
    echo "round $round of $rounds done" >&2
done

awk -F'|' '
function median(list, n,    a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
{
    if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 }
    app[$2] = app[$2] " " $3; chain[$2] = chain[$2] " " $5
    if ($4 > appPeak[$2]) appPeak[$2] = $4
    if ($6 > chainPeak[$2]) chainPeak[$2] = $6
}
END {
    printf "%-14s | %10s %10s %7s | %9s %9s\n", "document", "app ms", "chain ms", "ratio", "app MB", "chain MB"
    for (k = 1; k <= n; k++) {
        d = order[k]; a = median(app[d]); c = median(chain[d])
        printf "%-14s | %10.0f %10.0f %7.2f | %9.1f %9.1f\n", d, a, c, (c > 0 ? a / c : 0), appPeak[d] / 1024, chainPeak[d] / 1024
    }
    print ""
    print "ms: CPU (user + system) per job, median; app MB: peak resident memory of the server"
    print "during the job; chain MB: the largest maximum resident set of the processes of the chain."
}' "$results"

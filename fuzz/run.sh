#!/usr/bin/env bash
# Runs fuzz targets of a fuzz build (see README.md).
#
#   fuzz/run.sh BUILD TARGET|all [SECONDS] [WORKERS]
#
# BUILD is a build folder configured with clang and -DTVCP_FUZZ=ON and built. Each
# target runs SECONDS (default 60; 0 = until stopped with Ctrl-C) on WORKERS
# processes (default 1) side by side; "all" runs every target at once. New inputs
# go to BUILD/fuzz/corpus/<target>/ (the seeds stay in BUILD/fuzz/seeds/<target>/),
# inputs that fail to BUILD/fuzz/artifacts/<target>/, logs to BUILD/fuzz/logs/
# (<target>.log, and <target>/fuzz-<n>.log per worker).
# The exit status is non-zero when a target found a fault.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:?usage: fuzz/run.sh BUILD TARGET|all [SECONDS] [WORKERS]}" && pwd)"
which="${2:?usage: fuzz/run.sh BUILD TARGET|all [SECONDS] [WORKERS]}"
seconds="${3:-60}"
workers="${4:-1}"
targets=(filter ppd bmp profile backchannel decode document)
if [[ "$which" != all ]]; then targets=("$which"); fi

# libcups's own leak on malformed PPD files is not the filter's (lsan.supp).
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Per target: a job of the filter takes a card-sized page through every stage
# (seconds at 600 dpi under the sanitizers). Its messages on standard error, and
# those of the status reader, are dropped (libFuzzer keeps its own reports). Decoder inputs are allowed up to a
# rewritable card image (82 KB) and a little more. libcups keeps a string pool
# across PPD files, which makes libFuzzer suspect a leak after every run of the
# option reader and scan the whole heap (half of its time): leaks of that target
# are left to the regression replay under the sanitizer build, which checks at exit.
# A document input that makes a card page runs a hundred times longer than one
# that only reads an image: the fast ones are scheduled more.
extra() {
    case "$1" in
        filter) echo "-close_fd_mask=2 -timeout=120 -rss_limit_mb=4096" ;;
        ppd) echo "-detect_leaks=0 -timeout=60" ;;
        backchannel) echo "-close_fd_mask=2 -timeout=60" ;;
        decode) echo "-max_len=131072 -timeout=60" ;;
        document) echo "-max_len=65536 -timeout=60 -rss_limit_mb=4096 -entropic_scale_per_exec_time=1" ;;
        *) echo "-timeout=60" ;;
    esac
}

fz="$build/fuzz"
# The document target is built only with the Printer Application (PAPPL found).
if [[ "$which" == all && ! -x "$fz/fuzz-document" ]]; then
    echo "run.sh: no $fz/fuzz-document (the application is not built): skipped"
    targets=("${targets[@]/document/}")
    targets=(${targets[@]})
fi
mkdir -p "$fz/logs"
pids=()
for t in "${targets[@]}"; do
    bin="$fz/fuzz-$t"
    [[ -x "$bin" ]] || { echo "run.sh: no $bin (build the fuzz build first)" >&2; exit 2; }
    mkdir -p "$fz/corpus/$t" "$fz/artifacts/$t"
    opts=(-artifact_prefix="$fz/artifacts/$t/" -print_final_stats=1)
    [[ "$seconds" != 0 ]] && opts+=(-max_total_time="$seconds")
    # Several workers write one log each (fuzz-<n>.log) in the target's log folder.
    [[ "$workers" -gt 1 ]] && opts+=(-workers="$workers" -jobs="$workers")
    rm -rf "$fz/logs/$t" && mkdir -p "$fz/logs/$t"
    # shellcheck disable=SC2046
    (cd "$fz/logs/$t" && exec "$bin" $(extra "$t") "${opts[@]}" \
        "$fz/corpus/$t" "$fz/seeds/$t" >"$fz/logs/$t.log" 2>&1) &
    pids+=($!)
    echo "run.sh: $t running (log $fz/logs/$t.log)"
done
status=0
for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
        echo "run.sh: ${targets[$i]} found a fault: see $fz/logs/ and $fz/artifacts/${targets[$i]}/" >&2
        status=1
    fi
done
shopt -s nullglob
for t in "${targets[@]}"; do
    # With several workers each writes fuzz-<n>.log beside the main log.
    # With workers, the main log repeats what each worker's log says: count those.
    logs=("$fz/logs/$t"/*.log)
    [[ ${#logs[@]} -eq 0 ]] && logs=("$fz/logs/$t.log")
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "${logs[@]}" |
        awk '{n += $1} END {print n + 0}')
    last=$(grep -h -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE|INITED)' "${logs[@]}" | tail -1 |
        grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
    echo "run.sh: $t: $runs runs, ${last:-no coverage line}"
done
exit $status

# Sourced by the benchmarks that drive the Printer Application: a server of its
# own and the IPP requests they send it.
#
#   app_start APP FOLDER     starts APP's server with its state in FOLDER on a free
#                            port (app_pid, app_port) and writes FOLDER/print.test
#                            (Print-Job: document-format $FORMAT, sides $SIDES,
#                            tarvix-bidi $BIDI) and FOLDER/active.test (no job that
#                            has not ended)
#   app_ipp PRINTER TEST [FILE]   runs an ipptool test file on the printer
#   app_drain PRINTER...     waits until none of the printers has a job left

app_start() { # app folder
    app_folder=$2
    export SNAP_COMMON=$app_folder HOME=$app_folder
    mkdir -p "$app_folder"
    app_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    "$1" server -o server-port="$app_port" -o listen-hostname=localhost -o server-options=no-tls \
        -o log-level=warn -o log-file="$app_folder/app.log" 2>"$app_folder/app.stderr" &
    app_pid=$!
    for _ in $(seq 100); do
        [ -S "$app_folder/tarvix-printer-app.sock" ] && break
        sleep 0.1
    done
    sleep 1
    cat >"$app_folder/print.test" <<'TEST'
{
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name bench
  ATTR mimeMediaType document-format $ENV[FORMAT]
  GROUP job-attributes-tag
  ATTR keyword sides $ENV[SIDES]
  ATTR boolean tarvix-bidi $ENV[BIDI]
  FILE $filename
  STATUS successful-ok
}
TEST
    cat >"$app_folder/active.test" <<'TEST'
{
  OPERATION Get-Jobs
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword which-jobs not-completed
  STATUS successful-ok
  EXPECT !job-id
}
TEST
}

app_ipp() { # printer test-file [file]
    FORMAT=${FORMAT:-image/png} SIDES=${SIDES:-one-sided} BIDI=${BIDI:-false} \
        ipptool -q -f "${3:-/dev/null}" "ipp://localhost:$app_port/ipp/print/$1" "$2"
}

app_drain() { # printer...
    local p busy
    for _ in $(seq 6000); do
        busy=0
        for p in "$@"; do app_ipp "$p" "$app_folder/active.test" || busy=1; done
        [ $busy = 0 ] && return 0
        sleep 0.1
    done
    echo "jobs did not end" >&2
    return 1
}

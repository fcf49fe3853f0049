#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, and only
# those that are missing. Works unattended (no terminal, no standard input).
set -euo pipefail

# Every program a test runs comes from one of these: cupsd (cups-daemon), lp,
# lpadmin, lpstat and cupstestppd (cups-client), cupsfilter (cups), ppdc
# (cups-ppdc), cups-config (libcups2-dev), ipptool (cups-ipp-utils), gs
# (ghostscript), convert (imagemagick: the JPEG and PNG test files), pdftoppm and
# pdfinfo (poppler-utils), curl, chromium-headless-shell (the web pages),
# systemd-analyze (systemd: the unit file), unshare (util-linux) and timeout
# (coreutils); gdb, when the stress test finds the server hung, for its threads.
# The build renders the printers' icon with rsvg-convert (librsvg2-bin).
packages=(
  cmake g++ make pkg-config
  libcups2-dev liblcms2-dev liblzo2-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev zlib1g-dev
  cups cups-daemon cups-client cups-bsd cups-filters cups-ppdc
  clang-format
  clang libclang-rt-14-dev
  libpappl-dev libjpeg-dev poppler-utils cups-ipp-utils curl chromium-headless-shell
  ghostscript imagemagick systemd util-linux coreutils gdb librsvg2-bin
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$p")
  fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
  echo "setup-deps: all packages present"
  exit 0
fi

echo "setup-deps: installing ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo=(sudo -n)
  else
    echo "setup-deps: not root and no sudo; install these packages: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update </dev/null
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" </dev/null

#!/usr/bin/env bash
# Prints the bundled sample card (data/sample/card.png) through CUPS's own chain:
# cupsfilter turns the PNG into CUPS raster with the project's PPD for model 510
# (build/ppd/t510c.ppd) and runs this filter on it, found through a temporary
# ServerBin. The printer stream, its decoded listing, the card previews and the
# logs are left in out/demo/. Extra arguments go to cupsfilter, for example
#   bash scripts/demo.sh -o Rbn=0 -o BrightnessF=120
# Run as root: cupsfilter only runs filters that root owns.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)
export PATH="$PATH:/usr/sbin:/sbin"

bash scripts/setup-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" \
  --target rastertotarvcp tvcp-decode tvcp_ppds tvcp_driverdata_files

out="$root/out/demo"
rm -rf "$out"
mkdir -p "$out/previews"
# The filter only logs into a private folder of its own user.
mkdir -m 0700 "$out/log"

# A ServerBin of CUPS's filters plus this one. cupsfilter passes filters a fixed
# environment, so a small wrapper tells the filter where the build tree's driver
# folders and the log folder are.
sb=$(mktemp -d)
trap 'rm -rf "$sb"' EXIT
mkdir "$sb/filter"
for f in "$(cups-config --serverbin)"/filter/*; do
  ln -s "$f" "$sb/filter/"
done
rm -f "$sb/filter/rastertotarvcp"
cat >"$sb/filter/rastertotarvcp" <<EOF
#!/bin/sh
TVCP_DRIVER_ROOT='$root/build/data/'
TVCP_LOG_DIR='$out/log'
export TVCP_DRIVER_ROOT TVCP_LOG_DIR
exec '$root/build/rastertotarvcp' "\$@"
EOF
chmod 0755 "$sb/filter/rastertotarvcp"
echo "ServerBin $sb" >"$sb/cups-files.conf"

ppd="$root/build/ppd/t510c.ppd"
cupsfilter -c "$sb/cups-files.conf" -p "$ppd" -e -m printer/foo "$@" \
  data/sample/card.png >"$out/card.prn" 2>"$out/cupsfilter.log"
build/tvcp-decode --png "$out/previews" "$out/card.prn" >"$out/card.txt"

echo
echo "Sample card:          $root/data/sample/card.png"
echo "PPD (model 510):      $ppd"
echo "Printer stream:       $out/card.prn ($(stat -c %s "$out/card.prn") bytes)"
echo "Decoded listing:      $out/card.txt"
echo "Card previews:        $out/previews/ (card1-front.png is the whole card)"
echo "cupsfilter messages:  $out/cupsfilter.log"
echo "Filter log:           $out/log/cp.log"
echo
cat "$out/card.txt"

#!/usr/bin/env bash
# Prints a sample card: builds the filter, makes a colourful card raster, runs the
# filter on it as CUPS would for a model 510 printer, and saves the printer's
# command stream (and its decoded listing, when the decoder is built).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)

bash scripts/setup-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(rastertotarvcp tvcp-mkraster)
if cmake --build build --target help | grep -q 'tvcp-decode'; then
  targets+=(tvcp-decode)
fi
cmake --build build -j "$(nproc)" --target "${targets[@]}"

out="$root/out/demo"
mkdir -p "$out"
# The filter only logs into a private folder of its own user.
rm -rf "$out/log"
mkdir -m 0700 "$out/log"

build/tvcp-mkraster "$out/card.ras"

ppd="$out/T510C.ppd"
cat >"$ppd" <<'PPD'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "T510C.PPD"
*Manufacturer: "TARVIX"
*Product: "(TARVIX T510C)"
*ModelName: "TARVIX T510C"
*ShortNickName: "TARVIX T510C"
*NickName: "TARVIX T510C demo"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsModelNumber: 510
*cupsManualCopies: True
*cupsFilter: "application/vnd.cups-raster 0 rastertotarvcp"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: CR80
*PageSize CR80/CR80 Card: "<</PageSize[157 244]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: CR80
*PageRegion CR80/CR80 Card: "<</PageSize[157 244]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: CR80
*ImageableArea CR80/CR80 Card: "0 0 157 244"
*DefaultPaperDimension: CR80
*PaperDimension CR80/CR80 Card: "157 244"
*OpenUI *Rbn/Ribbon: PickOne
*OrderDependency: 20 AnySetup *Rbn
*DefaultRbn: 4
*Rbn 0/YMCK: "0"
*Rbn 4/YMCKO: "4"
*Rbn 10/K: "10"
*CloseUI: *Rbn
*OpenUI *DualSidePrinting/Duplex: PickOne
*OrderDependency: 21 AnySetup *DualSidePrinting
*DefaultDualSidePrinting: 0
*DualSidePrinting 0/Off: "0"
*DualSidePrinting 1/On: "1"
*CloseUI: *DualSidePrinting
*OpenUI *CMS/Colour management: PickOne
*OrderDependency: 22 AnySetup *CMS
*DefaultCMS: 1
*CMS 0/Off: "0"
*CMS 1/On: "1"
*CloseUI: *CMS
PPD

env_args=(PPD="$ppd" TVCP_LOG_DIR="$out/log")
if [[ -n "${TVCP_DRIVER_ROOT:-}" ]]; then
  env_args+=(TVCP_DRIVER_ROOT="$TVCP_DRIVER_ROOT")
fi
# As CUPS starts it: job-id user title copies options [file]
env "${env_args[@]}" build/rastertotarvcp 1 demo "Sample card" 1 "" "$out/card.ras" \
  >"$out/card.prn" </dev/null

echo
echo "Sample card raster:   $out/card.ras"
echo "PPD (model 510):      $ppd"
echo "Printer stream:       $out/card.prn ($(stat -c %s "$out/card.prn") bytes)"
echo "Filter log:           $out/log/cp.log"
if [[ -x build/tvcp-decode ]]; then
  build/tvcp-decode "$out/card.prn" | tee "$out/card.txt" || true
  echo "Decoded listing:      $out/card.txt"
fi
echo
echo "Last lines of the filter log:"
tail -n 8 "$out/log/cp.log" | tr -d '\r'

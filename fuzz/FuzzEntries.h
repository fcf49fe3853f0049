// Entry functions of the fuzz targets. Each takes one input and runs it through
// the filter's own code the way a job would; the libFuzzer mains (FuzzMain.cpp)
// and the regression replay (tests/Fuzz) call the same functions, so that an
// input a fuzzer found runs in the plain test suite too.
//
// The filter entry needs the PPD files and driver folders of a build tree:
// SetBuildDir(<build>) before the first call (<build>/ppd/*.ppd, <build>/data/).
#pragma once

#include <cups/raster.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tvcp_fuzz {

void SetBuildDir(const std::string& dir);
const std::string& BuildDir();

// Whole filter in-process. Input: byte 0 chooses the model's PPD, byte 1 the number
// of job options (low 3 bits), then one (option, choice) byte pair per option,
// picked among the PPD's own options; the rest is the raster stream (argv[6]).
// Jobs of more than 6 cards (pages times the headers' copies) are skipped.
int FuzzFilter(const uint8_t* data, size_t size);
// Job options: the first line is the job's option string, the rest a PPD file;
// JobInfo::Initialize after ppdMarkDefaults and cupsMarkOptions.
int FuzzPpd(const uint8_t* data, size_t size);
// A BMP file decoded as a mask, then shaped to a plane as the ribbon producers do
// (turned upright, resampled, made gray, combined with the plane). The last byte
// chooses the plane size and the growth radius.
int FuzzBmp(const uint8_t* data, size_t size);
// An ICC profile: byte 0 says whether it is the input (sRGB side) or the output
// (printer side) profile of the page's colour transform, the other one being the
// driver folder's; the rest is the profile.
int FuzzProfile(const uint8_t* data, size_t size);
// Printer replies on the back channel (fd 3): byte 0 chooses the model and the
// order of the confirmed commands and status polls, the rest is what the printer
// answers, read through a pipe.
int FuzzBackChannel(const uint8_t* data, size_t size);
// A printer command stream through the decoder, whole and in pieces (byte 0: the
// pieces' size in its low 7 bits): both must agree; with bit 7 of byte 0 set the
// card previews are built too.
int FuzzDecode(const uint8_t* data, size_t size);

// The Printer Application's document path (DocumentEntry.cpp, in builds with the
// application's library). Byte 0: bits 0-2 the kind (0-3 PNG, 4-5 JPEG, 6 a PDF
// of CUPS's text filter, read back and set for the card, 7 a raster stream); for
// an image, bits 3-6 all set: its rows into CardPage; for a
// raster stream, bit 3 clear: only its headers into CardPage, set: its rows too,
// one in 1 to 4 given (bits 4-5, the rest skipped); bit 7 a 300 x 600 dpi card.
// Byte 1 for an image the size the reader is asked for (low 4 bits the width,
// high the height); for a raster stream the pages' layout (bits 0-2: none,
// portrait, landscape, reverse-landscape, reverse-portrait, then none). The rest
// the file. Raster pages into CardPage must give the bytes PlainCardPage gives.
int FuzzDocument(const uint8_t* data, size_t size);
// The card page of `model` made the plain way: every source row (`rows`, an
// empty one is skipped) scaled across into a page-tall buffer, then down, laid
// out for IPP's `orientationRequested` (the half turns made last).
std::vector<uint8_t> PlainCardPage(int model, unsigned xdpi, unsigned ydpi,
                                   cups_page_header2_t const& in,
                                   const std::vector<std::vector<uint8_t>>& rows,
                                   int orientationRequested);

// For the seed maker: the number of models of the filter entry, the input prefix
// (model byte, option count, option pairs) that selects these options of a model's
// PPD (only those the PPD has), and the printer stream the filter makes for a job.
size_t FilterModels();
std::vector<uint8_t> FilterInputPrefix(
    size_t model, const std::vector<std::pair<std::string, std::string>>& options);
bool FilterStream(size_t model, const std::string& jobOptions, const std::vector<uint8_t>& raster,
                  std::vector<uint8_t>& stream);

}  // namespace tvcp_fuzz

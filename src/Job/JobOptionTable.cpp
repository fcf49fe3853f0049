// The job option table (see JobOptionTable.h). Ranges, fallbacks and defaults are
// those of the PPD files (ppd/*.drvh) and of the filter's option reader.
#include "Job/JobOptionTable.h"

#include <cstring>

namespace {

// Takes the array by reference so that its length is deduced at compile time. A plain pointer does
// not compile here, which keeps a wrong count out of the table.
template <size_t N>
constexpr size_t Count(const JobOptionChoice (&)[N]) {
    return N;
}

// The printer turns the card over its long edge; a design made for turning over the
// short edge has its backs turned by 180 degrees.
constexpr JobOptionChoice kDuplex[] = {
    {0, "one-sided", "Off"},
    {1, "two-sided-long-edge", "On"},
    {2, "two-sided-short-edge", "On, turned over the short edge"},
};
// The codes are the cases of JobInfo::NeedRotate, which compares them with the side of the current
// page. Changing a code here means changing that switch too.
constexpr JobOptionChoice kRotation[] = {
    {0, "none", "No side"},
    {1, "front", "Front"},
    {2, "back", "Back"},
    {3, "both", "Both sides"},
};
// JobInfo::Initialize multiplies these codes by 300 to get the vertical resolution, so a code is
// not a free label: 2 has to mean 600 dpi.
constexpr JobOptionChoice kResolutionColor[] = {
    {1, "300x300dpi", "300 x 300 dpi"},
    {2, "300x600dpi", "300 x 600 dpi"},
};
// Uses the same multiplier rule as the colour list, with 4 standing for 1200 dpi. Both lists start
// at 1, since a code 0 would give a resolution of 0.
constexpr JobOptionChoice kResolutionMono[] = {
    {1, "300x300dpi", "300 x 300 dpi"},
    {2, "300x600dpi", "300 x 600 dpi"},
    {3, "300x900dpi", "300 x 900 dpi"},
    {4, "300x1200dpi", "300 x 1200 dpi"},
};
// The ribbons that have a panel producer; the other codes up to 43 are taken
// but a page printed with one of them fails.
constexpr JobOptionChoice kRibbon[] = {
    {0, "ymck", "YMCK"},
    {1, "ymckk", "YMCKK"},
    {2, "ymck-half", "YMCK, half panels"},
    {4, "ymcko", "YMCKO"},
    {5, "ymckh", "YMCKH (heat seal)"},
    {6, "ymcfk", "YMCFK (fluorescent)"},
    {7, "ymcki", "YMCKI (interval)"},
    {10, "k", "K (resin black only)"},
    {13, "ymcko-half", "YMCKO, half panels"},
    {24, "ymcs", "YMCS (silver)"},
    {25, "ymcsk", "YMCSK"},
    {26, "ymcks", "YMCKS"},
    {28, "ymcksi", "YMCKSI"},
    {32, "ymcwk", "YMCWK (white)"},
    {35, "k2-plastic", "K2 black for plastic cards"},
    {36, "k3-paper", "K3 black for paper cards"},
    {39, "silver", "Silver"},
    {40, "silver-2", "Silver, second kind"},
    {41, "white", "White"},
    {42, "white-2", "White, second kind"},
};
// Shared by the front and the back transfer rows, so an entry added here appears for both sides.
// The ranges sit in the rows and have to be widened separately.
constexpr JobOptionChoice kTransfer[] = {
    {0, "single", "Single transfer"},
    {1, "blank-before", "Blank transfer before the image"},
    {2, "blank-after", "Blank transfer after the image"},
};
// This list and kRwCardType serve two rows with the same keyword, CardType. Code 1 is a special
// card here and mblue there; JobInfo stores both readings in separate fields.
constexpr JobOptionChoice kCardKind[] = {
    {0, "standard", "Standard card"},
    {1, "special", "Special card"},
};
// Codes 2 to 5 exist only in this reading of CardType. The card kind row stops at 1 and uses its
// fallback for them.
constexpr JobOptionChoice kRwCardType[] = {
    {0, "mblack", "Black (mblack)"},
    {1, "mblue", "Blue (mblue)"},
    {2, "rblack", "Black, kind r (rblack)"},
    {3, "custom-1", "Custom 1"},
    {4, "custom-2", "Custom 2"},
    {5, "custom-3", "Custom 3"},
};
constexpr JobOptionChoice kCardInput[] = {
    {0, "feeder", "Feeder (F)"},
    {1, "manual", "Manual slot (M)"},
    {2, "both", "Both (B)"},
};
constexpr JobOptionChoice kCardOutput[] = {
    {0, "stacker", "Output stacker (a)"},
    {1, "manual", "Manual slot (m)"},
};
constexpr JobOptionChoice kHalftone[] = {
    {0, "error-diffusion", "Error diffusion"},
    {1, "ordered", "Ordered screen"},
    {2, "threshold", "Threshold"},
};
// Front list, with codes 0 to 5. The back list repeats these codes with the same meanings and adds
// one, so a change to a shared entry belongs in both.
constexpr JobOptionChoice kErase[] = {
    {0, "whole-card", "Whole card"},
    {1, "nothing", "Nothing"},
    {2, "except-iso-chip", "All but the ISO chip"},
    {3, "except-afnor-chip", "All but the AFNOR chip"},
    {4, "except-magnetic-stripe", "All but the magnetic stripe"},
    {5, "custom-mask", "Custom mask"},
};
// Code 6 is taken for the back only: the OPT_ERASE_BACK row has an upper limit of 6, while
// OPT_ERASE ends at 5 and turns a front code 6 into its fallback 0, the whole card.
constexpr JobOptionChoice kEraseBack[] = {
    {0, "whole-card", "Whole card"},
    {1, "nothing", "Nothing"},
    {2, "except-iso-chip", "All but the ISO chip"},
    {3, "except-afnor-chip", "All but the AFNOR chip"},
    {4, "except-magnetic-stripe", "All but the magnetic stripe"},
    {5, "custom-mask", "Custom mask"},
    {6, "custom-back-mask", "Custom back mask"},
};
// One list for both print area rows; JobInfo keeps the front and back choices in separate elements
// of one array.
constexpr JobOptionChoice kPrintArea[] = {
    {0, "color-and-rewritable", "Colour and rewritable"},
    {1, "color", "Colour only"},
    {2, "rewritable", "Rewritable only"},
};
constexpr JobOptionChoice kPrintType[] = {
    {0, "normal", "Normal black"},
    {1, "erase-write-outside-overlay", "Erase-write outside the overlay area"},
    {2, "erase-then-erase-write", "Erase, then erase-write"},
};

// Short names that keep the rows below readable. In the table, named rows carry a choice list,
// while switch and number rows have none and are described by their range alone.
constexpr JobOptionKind kSwitch = JobOptionKind::Switch;
constexpr JobOptionKind kNamed = JobOptionKind::Named;
constexpr JobOptionKind kNumber = JobOptionKind::Number;

// Expands to two initializers, the list and its length, so they cannot get out of step when an
// entry is added. The argument has to be the array itself.
#define TVCP_CHOICES(list) list, Count(list)
// A count of 0 keeps both FindChoice loops from touching the null list.
#define TVCP_NO_CHOICES nullptr, 0

// id, keyword, text, kind, lo, hi, gapLo, gapHi, takesAnyCode, fallback, preset, bias, choices
constexpr JobOptionSpec kTable[OPT_COUNT] = {
    {OPT_DUPLEX, "DualSidePrinting", "Print both sides", kNamed, 0, 2, 1, 0, false, 0, 0, 0,
     TVCP_CHOICES(kDuplex)},
    {OPT_ROTATION, "Rotation", "Turn by 180 degrees", kNamed, 0, 3, 1, 0, false, 0, 0, 0,
     TVCP_CHOICES(kRotation)},
    {OPT_RESOLUTION_COLOR, "ResolutionColor", "Colour resolution", kNamed, 1, 2, 1, 0, false, 1, 1,
     0, TVCP_CHOICES(kResolutionColor)},
    {OPT_RESOLUTION_MONO, "ResolutionMono", "Black resolution", kNamed, 1, 4, 1, 0, false, 1, 1, 0,
     TVCP_CHOICES(kResolutionMono)},
    {OPT_RIBBON, "Rbn", "Ribbon", kNamed, 0, 43, 1, 0, false, 4, 4, 0, TVCP_CHOICES(kRibbon)},
    {OPT_SPLIT_RIBBON, "SplitRibbon", "One ribbon set for both sides", kSwitch, 0, 1, 1, 0, false,
     0, 0, 0, TVCP_NO_CHOICES},
    {OPT_TWICE_TRANS, "TwiceTrans", "Front transfer", kNamed, 0, 2, 1, 0, false, 0, 0, 0,
     TVCP_CHOICES(kTransfer)},
    {OPT_BACK_TWICE_TRANS, "BackTwiceTrans", "Back transfer", kNamed, 0, 2, 1, 0, false, 0, 0, 0,
     TVCP_CHOICES(kTransfer)},
    {OPT_CARD_KIND, "CardType", "Card kind", kNamed, 0, 1, 1, 0, false, 0, 0, 0,
     TVCP_CHOICES(kCardKind)},
    {OPT_COMPRESS_DATA, "CompressData", "Compress print data", kSwitch, 0, 1, 1, 0, false, 0, 0, 0,
     TVCP_NO_CHOICES},
    {OPT_SHARPENING, "Sharpening", "Sharpening", kNumber, 0, 10, 1, 0, false, 0, 0, 0,
     TVCP_NO_CHOICES},
    {OPT_BLACK_R, "BlackVaildR", "Front black tolerance, red", kNumber, 0, 25, 1, 0, false, 0, 0, 0,
     TVCP_NO_CHOICES},
    {OPT_BLACK_G, "BlackVaildG", "Front black tolerance, green", kNumber, 0, 25, 1, 0, false, 0, 0,
     0, TVCP_NO_CHOICES},
    {OPT_BLACK_B, "BlackVaildB", "Front black tolerance, blue", kNumber, 0, 25, 1, 0, false, 0, 0,
     0, TVCP_NO_CHOICES},
    {OPT_BACK_BLACK_R, "BackBlackVaildR", "Back black tolerance, red", kNumber, 0, 25, 1, 0, false,
     0, 0, 0, TVCP_NO_CHOICES},
    {OPT_BACK_BLACK_G, "BackBlackVaildG", "Back black tolerance, green", kNumber, 0, 25, 1, 0,
     false, 0, 0, 0, TVCP_NO_CHOICES},
    {OPT_BACK_BLACK_B, "BackBlackVaildB", "Back black tolerance, blue", kNumber, 0, 25, 1, 0, false,
     0, 0, 0, TVCP_NO_CHOICES},
    {OPT_CMS, "CMS", "Colour management", kSwitch, 0, 1, 1, 0, false, 1, 1, 0, TVCP_NO_CHOICES},
    {OPT_BIDI, "Bidi", "Wait for the printer (bidirectional)", kSwitch, 0, 1, 1, 0, false, 0, 0, 0,
     TVCP_NO_CHOICES},
    {OPT_MONO_PRINT, "MonoPrint", "Print with black only", kSwitch, 0, 1, 1, 0, false, 0, 0, 0,
     TVCP_NO_CHOICES},
    {OPT_RW_CARD_TYPE, "CardType", "Rewritable card", kNamed, 0, 5, 1, 0, false, 0, 0, 0,
     TVCP_CHOICES(kRwCardType)},
    {OPT_CARD_INPUT, "CardInput", "Card input", kNamed, 0, 2, 1, 0, false, 0, 0, 0,
     TVCP_CHOICES(kCardInput)},
    {OPT_CARD_OUTPUT, "CardOutput", "Card output", kNamed, 0, 1, 1, 0, false, 0, 0, 0,
     TVCP_CHOICES(kCardOutput)},
    {OPT_PRINT_TEMP, "PrintTemp", "Print temperature", kNumber, 0, 20, 1, 0, false, 10, 10, 0,
     TVCP_NO_CHOICES},
    {OPT_SPEED, "Speed", "Print speed", kNumber, 0, 20, 1, 0, false, 10, 10, 0, TVCP_NO_CHOICES},
    {OPT_ERASING_TEMP, "ErasingTemp", "Erasing temperature", kNumber, 0, 20, 1, 0, false, 10, 10, 0,
     TVCP_NO_CHOICES},
    {OPT_HALFTONE, "Halftone", "Halftoning", kNamed, 0, 2, 1, 0, false, 0, 0, 0,
     TVCP_CHOICES(kHalftone)},
    {OPT_ERASE, "Erase", "Front erase area", kNamed, 0, 5, 1, 0, false, 0, 0, 0,
     TVCP_CHOICES(kErase)},
    {OPT_ERASE_BACK, "EraseBack", "Back erase area", kNamed, 0, 6, 1, 0, false, 0, 0, 0,
     TVCP_CHOICES(kEraseBack)},
    {OPT_PRINT_AREA, "PrintArea", "Front print area", kNamed, 0, 2, 1, 0, false, 0, 0, 0,
     TVCP_CHOICES(kPrintArea)},
    {OPT_PRINT_AREA_BACK, "PrintAreaB", "Back print area", kNamed, 0, 2, 1, 0, false, 0, 0, 0,
     TVCP_CHOICES(kPrintArea)},
    {OPT_MARGIN_NON_ERASABLE, "MarginOfNonErasable", "Front colour margin around the erase area",
     kNumber, 0, 30, 1, 0, false, 2, 2, 0, TVCP_NO_CHOICES},
    {OPT_MARGIN_NON_ERASABLE_BACK, "MarginOfNonErasableB",
     "Back colour margin around the erase area", kNumber, 0, 30, 1, 0, false, 2, 2, 0,
     TVCP_NO_CHOICES},
    {OPT_MARGIN_ERASABLE, "MarginOfErasable", "Front erase area shrink", kNumber, 0, 30, 1, 0,
     false, 2, 2, 0, TVCP_NO_CHOICES},
    {OPT_MARGIN_ERASABLE_BACK, "MarginOfErasableB", "Back erase area shrink", kNumber, 0, 30, 1, 0,
     false, 2, 2, 0, TVCP_NO_CHOICES},
    {OPT_HOR_OFFSET, "HorOffsetOfErasable", "Front erase area horizontal shift", kNumber, 0, 60, 1,
     0, false, 30, 30, 30, TVCP_NO_CHOICES},
    {OPT_HOR_OFFSET_BACK, "HorOffsetOfErasableB", "Back erase area horizontal shift", kNumber, 0,
     60, 1, 0, false, 30, 30, 30, TVCP_NO_CHOICES},
    {OPT_VER_OFFSET, "VerOffsetOfErasable", "Front erase area vertical shift", kNumber, 0, 60, 1, 0,
     false, 30, 30, 30, TVCP_NO_CHOICES},
    {OPT_VER_OFFSET_BACK, "VerOffsetOfErasableB", "Back erase area vertical shift", kNumber, 0, 60,
     1, 0, false, 30, 30, 30, TVCP_NO_CHOICES},
    {OPT_BRIGHTNESS_FRONT, "BrightnessF", "Front brightness", kNumber, 0, 200, 1, 0, false, 100,
     100, 100, TVCP_NO_CHOICES},
    {OPT_CONTRAST_FRONT, "ContrastF", "Front contrast", kNumber, 0, 200, 1, 0, false, 100, 100, 100,
     TVCP_NO_CHOICES},
    {OPT_SATURATE_FRONT, "SaturateF", "Front saturation", kNumber, 0, 200, 1, 0, false, 100, 100,
     100, TVCP_NO_CHOICES},
    {OPT_BRIGHTNESS_BACK, "BrightnessB", "Back brightness", kNumber, 0, 200, 1, 0, false, 100, 100,
     100, TVCP_NO_CHOICES},
    {OPT_CONTRAST_BACK, "ContrastB", "Back contrast", kNumber, 0, 200, 1, 0, false, 100, 100, 100,
     TVCP_NO_CHOICES},
    {OPT_SATURATE_BACK, "SaturateB", "Back saturation", kNumber, 0, 200, 1, 0, false, 100, 100, 100,
     TVCP_NO_CHOICES},
    {OPT_PRINT_TYPE, "PrintType", "Black panel mode", kNamed, 0, 2, 1, 0, false, 0, 0, 0,
     TVCP_CHOICES(kPrintType)},
    {OPT_ERASE_VALUE_FRONT, "EraseValueF", "Front erase level", kNumber, 0, 255, 1, 0, false, 0, 0,
     0, TVCP_NO_CHOICES},
    // The back erase level takes 0 to 32 and 224 to 255 only.
    {OPT_ERASE_VALUE_BACK, "EraseValueB", "Back erase level", kNumber, 0, 255, 33, 223, false, 0, 0,
     0, TVCP_NO_CHOICES},
    // The erase-write levels are stored as read, and an absent option leaves -1 (no
    // level), not the PPD's default choice 0.
    {OPT_ERASE_WRITE_VALUE_FRONT, "EraseWriteValueF", "Front erase-write level", kNumber, 0, 255, 1,
     0, true, -1, 0, 0, TVCP_NO_CHOICES},
    {OPT_ERASE_WRITE_VALUE_BACK, "EraseWriteValueB", "Back erase-write level", kNumber, 0, 255, 1,
     0, true, -1, 0, 0, TVCP_NO_CHOICES},
};

#undef TVCP_CHOICES
#undef TVCP_NO_CHOICES

// JobOptionRow uses the id as an array index, so a row in the wrong place would hand one option's
// keyword and range to another. A row left out at the end is caught as well: the array has
// OPT_COUNT elements, and a missing one is filled with zeros, whose id 0 does not match its
// position.
constexpr bool RowsInIdOrder() {
    for (int i = 0; i < OPT_COUNT; ++i)
        if (kTable[i].id != i) return false;
    return true;
}
// Evaluated by the compiler, so a misplaced row stops the build and costs nothing at run time.
static_assert(RowsInIdOrder(), "option table rows must follow JobOptionId");

}  // namespace

// Tests whether a code is acceptable for this row, which is wider than being listed as a choice:
// ribbon 3 lies within 0 to 43 and is taken, though kRibbon has no entry for it.
bool JobOptionSpec::Takes(int code) const {
    // Comes before the range test so that the erase-write rows keep -1, the code of an absent
    // option, instead of having it refused as below 0.
    if (takesAnyCode) return true;
    // Both limits are inclusive.
    if (code < lo || code > hi) return false;
    // The gap is inclusive too. For EraseValueB it runs from 33 to 223, so 32 and 224 are taken
    // and 33 and 223 are refused. Rows without a gap use 1 to 0, a range that no code can lie in,
    // so they need no separate flag.
    return !(code >= gapLo && code <= gapHi);
}

// Searches by code. The result points into the static list and needs no freeing.
const JobOptionChoice* JobOptionSpec::FindChoice(int code) const {
    for (size_t i = 0; i < numChoices; ++i)
        if (choices[i].code == code) return &choices[i];
    // Null does not mean that the code is refused: a number or switch row has no list, and a
    // ribbon code can be in range without an entry. A caller has to test the pointer before using
    // its text.
    return nullptr;
}

// Searches by choice keyword, with an exact, case-sensitive comparison: "ymcko" finds code 4,
// while "YMCKO" finds nothing because that is the display text.
const JobOptionChoice* JobOptionSpec::FindChoice(const char* key) const {
    // strcmp needs a real string, so a null key is answered here as not found.
    if (!key) return nullptr;
    for (size_t i = 0; i < numChoices; ++i)
        if (std::strcmp(choices[i].keyword, key) == 0) return &choices[i];
    return nullptr;
}

// Direct indexing, made valid by the row order check above. The id is not tested, so it has to be
// a real option id below OPT_COUNT.
const JobOptionSpec& JobOptionRow(JobOptionId id) {
    return kTable[id];
}

// Gives the whole table for walking through all options. The count is optional, and the rows are
// constant data that last as long as the program.
const JobOptionSpec* JobOptionTable(size_t* count) {
    if (count) *count = OPT_COUNT;
    return kTable;
}

// Returns the first row with the keyword. CardType occurs twice, so this finds the OPT_CARD_KIND
// row with range 0 to 1; the rewritable card row is reached through JobOptionRow with its id.
const JobOptionSpec* FindJobOption(const char* keyword) {
    if (!keyword) return nullptr;
    // Rows are visited in id order, which decides the winner when two share a keyword.
    for (const JobOptionSpec& row : kTable)
        if (std::strcmp(row.keyword, keyword) == 0) return &row;
    return nullptr;
}

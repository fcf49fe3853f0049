// The job option table: every option the card pipeline reads, with the choice
// codes it takes, the code it falls back to, the PPD's default choice and, where
// the codes stand for something other than a number, a keyword and readable name
// per choice. JobInfo::Initialize reads the job through it, and the Printer
// Application builds its printer attributes and checks IPP values with it, so
// that both front ends take and refuse the same values.
#pragma once

#include <cstddef>

// One row per reading of an option, in the order JobInfo::Initialize reads them.
// "CardType" is read twice, with two ranges (card kind of the retransfer models,
// rewritable card type).
enum JobOptionId {
    OPT_DUPLEX,
    OPT_ROTATION,
    OPT_RESOLUTION_COLOR,
    OPT_RESOLUTION_MONO,
    OPT_RIBBON,
    OPT_SPLIT_RIBBON,
    OPT_TWICE_TRANS,
    OPT_BACK_TWICE_TRANS,
    OPT_CARD_KIND,
    OPT_COMPRESS_DATA,
    OPT_SHARPENING,
    OPT_BLACK_R,
    OPT_BLACK_G,
    OPT_BLACK_B,
    OPT_BACK_BLACK_R,
    OPT_BACK_BLACK_G,
    OPT_BACK_BLACK_B,
    OPT_CMS,
    OPT_BIDI,
    OPT_MONO_PRINT,
    OPT_RW_CARD_TYPE,
    OPT_CARD_INPUT,
    OPT_CARD_OUTPUT,
    OPT_PRINT_TEMP,
    OPT_SPEED,
    OPT_ERASING_TEMP,
    OPT_HALFTONE,
    OPT_ERASE,
    OPT_ERASE_BACK,
    OPT_PRINT_AREA,
    OPT_PRINT_AREA_BACK,
    OPT_MARGIN_NON_ERASABLE,
    OPT_MARGIN_NON_ERASABLE_BACK,
    OPT_MARGIN_ERASABLE,
    OPT_MARGIN_ERASABLE_BACK,
    OPT_HOR_OFFSET,
    OPT_HOR_OFFSET_BACK,
    OPT_VER_OFFSET,
    OPT_VER_OFFSET_BACK,
    OPT_BRIGHTNESS_FRONT,
    OPT_CONTRAST_FRONT,
    OPT_SATURATE_FRONT,
    OPT_BRIGHTNESS_BACK,
    OPT_CONTRAST_BACK,
    OPT_SATURATE_BACK,
    OPT_PRINT_TYPE,
    OPT_ERASE_VALUE_FRONT,
    OPT_ERASE_VALUE_BACK,
    OPT_ERASE_WRITE_VALUE_FRONT,
    OPT_ERASE_WRITE_VALUE_BACK,
    OPT_COUNT
};

// How the codes of an option are best shown to a user.
enum class JobOptionKind {
    Switch,  // 0 = off, 1 = on
    Named,   // each code has a keyword and a readable name
    Number,  // a plain number in the offered range
};

struct JobOptionChoice {
    int code;
    const char* keyword;  // lower case, digits and '-' (an IPP keyword)
    const char* text;     // readable name, as the PPD shows it
};

struct JobOptionSpec {
    JobOptionId id;
    const char* keyword;  // PPD option keyword, matched exactly
    const char* text;     // readable name of the option
    JobOptionKind kind;
    int lo, hi;         // codes offered and taken
    int gapLo, gapHi;   // codes inside lo..hi that are not taken (none when gapLo > gapHi)
    bool takesAnyCode;  // every code is stored as read; lo..hi is only what is offered
    int fallback;       // code the setting keeps when the option is absent or its code is not taken
    int preset;         // the PPD's default choice
    int bias;           // stored setting = code - bias
    const JobOptionChoice* choices;  // Named options: the codes offered, in order
    size_t numChoices;

    // Whether a code read for the option is taken as it is.
    bool Takes(int code) const;
    // The code the setting is made from: `code` when taken, else `fallback`.
    int Resolve(int code) const { return Takes(code) ? code : fallback; }
    // Named options: the choice of a code or keyword; null when there is none.
    const JobOptionChoice* FindChoice(int code) const;
    const JobOptionChoice* FindChoice(const char* keyword) const;
};

// The row of one reading; the table lists every row in JobOptionId order.
const JobOptionSpec& JobOptionRow(JobOptionId id);
const JobOptionSpec* JobOptionTable(size_t* count);
// The first row of a PPD keyword (for "CardType" the card kind row); null when unknown.
const JobOptionSpec* FindJobOption(const char* keyword);

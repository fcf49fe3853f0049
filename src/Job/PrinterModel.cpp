/*
 * Keeps one compile-time table of models and finds rows in it by a linear scan, by number or by
 * driver name. The pointers and references handed out lead into that static table, so they stay
 * valid for the whole run and are not to be freed. The first row doubles as the default, so its
 * place matters.
 */
#include "Job/PrinterModel.h"

#include <cstring>

namespace {

using F = ModelFamily;
using D = CommandDialect;

// number, name, driver, folder, family, dialect, reply, bottom row first, dpi, card
// dots, duplex, 300 x 600 modes, overlay head, mask-panel ribbons
constexpr PrinterModel kModels[] = {
    {510, "T510C", "t510c", "T510CDriver/Filter/", F::Direct, D::Base, 8, true, 300, 656, 1016,
     true, true, true, false},
    {511, "T510RW", "t510rw", "T510RWDriver/Filter/", F::Rewritable, D::Base, 8, false, 300, 648,
     1016, false, false, false, false},
    {512, "T510K", "t510k", "T510KDriver/Filter/", F::Direct, D::Base, 8, true, 300, 656, 1016,
     true, true, true, false},
    {513, "TC1580", "tc1580", "TC1580Driver/Filter/", F::Direct, D::Base, 8, true, 300, 656, 1016,
     true, false, true, false},
    {720, "TC3900", "tc3900", "TC3900Driver/Filter/", F::Retransfer, D::Base, 8, false, 600, 1324,
     2112, true, false, false, true},
    {721, "TC4900", "tc4900", "TC4900Driver/Filter/", F::Retransfer, D::Framed, 22, false, 600,
     1324, 2112, true, false, true, true},
    {8100, "RORO8100", "roro8100", "RORO8100Driver/Filter/", F::ColourRewritable, D::Base, 8, false,
     300, 656, 1016, true, true, true, false},
};

}  // namespace

// `count` is written unchecked and must not be null; it receives the number of rows, now 7.
const PrinterModel* PrinterModels(size_t* count) {
    *count = sizeof kModels / sizeof kModels[0];
    return kModels;
}

const PrinterModel* FindPrinterModel(int number) {
    for (const PrinterModel& m : kModels)
        if (m.number == number) return &m;
    return nullptr;
}

// The match is exact and case-sensitive: "t510c" finds a row, "T510C" does not.
const PrinterModel* FindPrinterModel(const char* driver) {
    if (!driver) return nullptr;
    for (const PrinterModel& m : kModels)
        if (std::strcmp(m.driver, driver) == 0) return &m;
    return nullptr;
}

const PrinterModel& PrinterModelOrDefault(int number) {
    const PrinterModel* m = FindPrinterModel(number);
    // Number 0 or 999 matches no row and gets the first one, 510.
    return m ? *m : kModels[0];
}

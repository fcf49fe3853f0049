// The standard job options of CUPS and IPP that stand for driver options: two
// sides ("sides", or CUPS's PPD option "Duplex") for "DualSidePrinting", and black
// only ("print-color-mode", or the PPD option "ColorModel") for "MonoPrint". The
// filter reads them from the job's options, the Printer Application from the IPP
// job; both through these rules.
#pragma once

class StandardOptions {
  public:
    // The "DualSidePrinting" choice they ask for: 1 for two sides turned over the
    // long edge (as the printer turns the card), 2 over the short edge, 0 for one
    // side, -1 when they say nothing the driver knows. "sides" holds over "Duplex".
    static int TwoSided(const char* sides, const char* duplex);
    // Whether they ask for the black panel only ("monochrome", "Gray", "Grayscale").
    static bool Monochrome(const char* printColorMode, const char* colorModel);
};

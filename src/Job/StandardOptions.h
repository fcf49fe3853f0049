// The standard job options of CUPS and IPP that stand for driver options: two
// sides ("sides", or CUPS's PPD option "Duplex") for "DualSidePrinting", and black
// only ("print-color-mode", or the PPD option "ColorModel") for "MonoPrint". The
// filter reads them from the job's options, the Printer Application from the IPP
// job; both through these rules.
#pragma once

class StandardOptions {
  public:
    // The "DualSidePrinting" choice they ask for: 1 for two sides, 0 for one, -1
    // when they say nothing the driver knows. "sides" holds over "Duplex"; a card
    // turns over its long edge, so either two-sided value means two sides.
    static int TwoSided(const char* sides, const char* duplex);
    // Whether they ask for the black panel only ("monochrome", "Gray", "Grayscale").
    static bool Monochrome(const char* printColorMode, const char* colorModel);
};

// The printer models of the family, one row each: what the pipeline, the Printer
// Application and the tests know about a model. Every model fact lives here; code
// elsewhere asks the row instead of comparing model numbers.
#pragma once

#include <cstddef>

// Which card printer and renderer a model gets (the pipeline's factories).
enum class ModelFamily {
    Direct,            // direct colour printing: PrinterT510C, Render510
    Rewritable,        // rewritable cards only: Printer510RW, Render510RW
    Retransfer,        // colour on film, then transferred: PrinterV720, Render720
    ColourRewritable,  // colour panels and a rewritable layer: Printer8100, Render8100
};

// Command dialect: the base packets, or the framed packets with sequence numbers
// and header checksums.
enum class CommandDialect { Base, Framed };

struct PrinterModel {
    int number;          // the PPD's cupsModelNumber (printer_e)
    const char* name;    // "T510C", as in the PPD's ModelName
    const char* driver;  // the PPD's file name without ".ppd"; the application's driver name
    const char* folder;  // driver folder under the driver root, "T510CDriver/Filter/"
    ModelFamily family;
    CommandDialect dialect;
    int replyLength;      // bytes of an acknowledgement
    bool bottomRowFirst;  // panels go to the printer bottom row of the card first
    int dpi;              // base resolution, both ways
    int cardWidth;        // the card in dots at `dpi`, portrait
    int cardHeight;
    bool duplex;          // prints both sides of a card
    bool tallModes;       // colour at 300 x 600 dpi and black up to 300 x 1200 dpi
    bool overlayHead;     // prints an overlay panel
    bool fullRibbonList;  // takes the mask-panel ribbons (their panels are film-sized)

    bool Retransfer() const { return family == ModelFamily::Retransfer; }
};

// Every model, in model-number order.
const PrinterModel* PrinterModels(size_t* count);
// The row of a model number; null for a number outside the family.
const PrinterModel* FindPrinterModel(int number);
// The row of a driver name ("t510c"); null when unknown.
const PrinterModel* FindPrinterModel(const char* driver);
// The row of a model number, or the default model's (510) for a number outside the
// family, as the PPD's model number is read.
const PrinterModel& PrinterModelOrDefault(int number);

// Direct-printing models (510, 512, 513): panels go straight onto the card,
// which is turned over for a back with content.
#pragma once

#include "Printer/CardPrinter.h"

class PrinterT510C : public CardPrinter {
  public:
    explicit PrinterT510C(JobInfo const& info) : CardPrinter(info) {}

    bool PrintSimplex() override;
    bool PrintDuplexNormal() override;
};

// Model 8100: colour panels and a rewritable layer on one card. Each side has a
// colour producer and a rewritable producer; the side's print area (0 both,
// 1 colour only, 2 rewritable only) says which of them prints. The erase mask
// of the rewritable layer also shapes the colour side, so that colour stays off
// the erasable area.
#pragma once

#include "Printer/CardPrinter.h"

class Printer8100 : public CardPrinter {
  public:
    explicit Printer8100(JobInfo const& info) : CardPrinter(info) {}

    bool PrintSimplex() override;
    bool PrintDuplexNormal() override;
    bool SetRibbon(xImage* page) override;

    // Rewritable settings between RW enter and RW leave; only the last result is
    // returned.
    bool PrintSettings();
    bool PrintT510CFront();
    bool PrintRWFront();
};

// Rewritable-card model 511: the card settings, the write and erase images of
// the front, and the rewritable card-out command. Cards are single-sided: no
// feed command is sent, and a duplex pair prints nothing.
#pragma once

#include "Printer/CardPrinter.h"

class Printer510RW : public CardPrinter {
  public:
    explicit Printer510RW(JobInfo const& info) : CardPrinter(info) {}

    bool PrintSimplex() override;
    // The nine card settings; only the last result is returned.
    bool PrintSettings();
};

// Retransfer models (720, 721): panels are printed onto a film that a transfer
// puts onto the card, optionally with an extra blank transfer before (mode 1) or
// after (mode 2) the content. The card-kind command brackets every card.
#pragma once

#include "Printer/CardPrinter.h"

class PrinterV720 : public CardPrinter {
  public:
    explicit PrinterV720(JobInfo const& info) : CardPrinter(info), m_panelsFailed(false) {}

    bool PrintSimplex() override;
    bool PrintDuplexNormal() override;

    bool TwiceTransBlankContent(bool back);
    bool TwiceTransContentBlank(bool back);
    bool PrintFront();
    bool PrintBack();

  private:
    // A failed panel send does not stop the card: what is on the film is still
    // transferred and the card is ejected, so that film and card leave the
    // printer. The failure is logged, remembered and fails the card at its end.
    void NotePanels(bool sent, bool back);
    bool CardResult(bool sequenceOk);

    bool m_panelsFailed;
};

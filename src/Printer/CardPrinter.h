// Card printer base: turns the rendered pages of one card into that card's
// command sequence. It makes the ribbon producer of every page, keeps one
// producer per card side (two on the rewritable colour model), prints a simplex
// card at once and a duplex card when its back page arrives, and owns the
// producers (and through them the page images). The model classes supply the
// card movements and panel transfers.
#pragma once

#include "Job/JobInfo.h"

class CmdHandler;
class RbnType;
class xImage;

class CardPrinter {
  public:
    explicit CardPrinter(JobInfo const& info);
    virtual ~CardPrinter();
    CardPrinter(CardPrinter const&) = delete;
    CardPrinter& operator=(CardPrinter const&) = delete;

    // Prints the card when its last page has been set: simplex at once, duplex on
    // the even page. The channel must have been set.
    virtual bool Print();
    // Prints whatever the card holds as a single-sided card.
    virtual bool PrintSimplex() = 0;
    virtual bool PrintDuplex();
    virtual bool PrintBackToFront();
    // Prints both sides of a duplex card; the base sends nothing.
    virtual bool PrintDuplexNormal();
    // Makes the producer of the current page's side from the rendered page. On
    // success the producer owns `page`; on failure the caller still does.
    virtual bool SetRibbon(xImage* page);

    // Takes a fresh copy of the settings (called for every page).
    void SetJobInfo(JobInfo const& info);
    void SetCmdHandler(CmdHandler* handler);
    // The producer for the job's ribbon code (always the rewritable one on model
    // 511); null when the code has no producer.
    RbnType* CreateRibbon(xImage* page);

    // Read access for tests.
    RbnType* RibbonOfSide(int side) const { return m_pRbnType[side ? 1 : 0]; }
    RbnType* RewritableOfSide(int side) const { return m_pRbnType2[side ? 1 : 0]; }

  protected:
    bool Bidi() const { return m_jobInfo.Bidirection(); }
    // A side is printed only when its producer exists and has something to print.
    static bool IsValid(RbnType* rbn);
    // Sends one side of a duplex card: with a split ribbon the front sends the
    // first part and the back the second part, otherwise the whole side.
    bool SendSide(RbnType* rbn, bool back);
    // Stores a producer in a slot, deleting one left there before.
    static void Store(RbnType*& slot, RbnType* rbn);

    JobInfo m_jobInfo;
    RbnType* m_pRbnType[2];
    RbnType* m_pRbnType2[2];
    CmdHandler* m_cmdHandler;
};

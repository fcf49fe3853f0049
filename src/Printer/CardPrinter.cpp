/*
 * Builds a ribbon producer for each rendered page and decides when a card's sides are sent. For
 * each page the settings must be set first, then SetRibbon makes the producer and stores it by
 * side, and Print either sends or waits. Simplex goes straight to the model class's PrintSimplex;
 * duplex does nothing on the odd page and calls PrintDuplexNormal on the even one. The producers
 * stay in their slots between those calls, until replaced or until the printer is destroyed.
 */
#include "Printer/CardPrinter.h"

#include "Log/Log.h"
#include "Ribbon/RbnK.h"
#include "Ribbon/RbnK2Plastic.h"
#include "Ribbon/RbnK3Paper.h"
#include "Ribbon/RbnRW.h"
#include "Ribbon/RbnS.h"
#include "Ribbon/RbnType.h"
#include "Ribbon/RbnW.h"
#include "Ribbon/RbnYMCFK.h"
#include "Ribbon/RbnYMCK.h"
#include "Ribbon/RbnYMCKH.h"
#include "Ribbon/RbnYMCKHalf.h"
#include "Ribbon/RbnYMCKI.h"
#include "Ribbon/RbnYMCKK.h"
#include "Ribbon/RbnYMCKO.h"
#include "Ribbon/RbnYMCKOHalf.h"
#include "Ribbon/RbnYMCKS.h"
#include "Ribbon/RbnYMCKSI.h"
#include "Ribbon/RbnYMCS.h"
#include "Ribbon/RbnYMCSK.h"
#include "Ribbon/RbnYMCWK.h"

namespace {

// Takes the slot by reference so that it can be nulled after the delete, which makes a second call
// do nothing. An empty slot is not logged.
void DeleteSlot(RbnType*& slot, const char* line) {
    if (slot == nullptr) return;
    LOGD("%s", line);
    delete slot;
    slot = nullptr;
}

}  // namespace

CardPrinter::CardPrinter(JobInfo const& info)
    : m_jobInfo(info),
      m_pRbnType{nullptr, nullptr},
      m_pRbnType2{nullptr, nullptr},
      m_cmdHandler(nullptr) {}

// The second pair is freed here too, although this class only ever sets it to null: filling it is
// left to the derived classes.
CardPrinter::~CardPrinter() {
    DeleteSlot(m_pRbnType[0], "Delete rbnType front");
    DeleteSlot(m_pRbnType[1], "Delete rbnType back");
    DeleteSlot(m_pRbnType2[0], "Delete rbnType2 front");
    DeleteSlot(m_pRbnType2[1], "Delete rbnType2 back");
}

void CardPrinter::SetJobInfo(JobInfo const& info) {
    m_jobInfo = info;
}

// The pointer is borrowed and not deleted here. SetRibbon hands it to each new producer, and
// producers already stored are not updated, so it has to be set before the first SetRibbon.
void CardPrinter::SetCmdHandler(CmdHandler* handler) {
    m_cmdHandler = handler;
}

// The caller owns the returned producer. The model family is tested before the ribbon code, so a
// rewritable model gets RbnRW whatever ribbon the job names.
RbnType* CardPrinter::CreateRibbon(xImage* page) {
    if (m_jobInfo.Model().family == ModelFamily::Rewritable) {
        LOGD("Create ribbon rw");
        return new RbnRW(m_jobInfo, page);
    }
    switch (m_jobInfo.Ribbon()) {
        case RBN_YMCK:
            LOGD("Create ribbon ymck");
            return new RbnYMCK(m_jobInfo, page);
        case RBN_YMCKK:
            LOGD("Create ribbon ymckk");
            return new RbnYMCKK(m_jobInfo, page);
        case RBN_YMCK_HALF:
            LOGD("Create ribbon ymck-half");
            return new RbnYMCKHalf(m_jobInfo, page);
        case RBN_YMCKO:
            LOGD("Create ribbon ymcko");
            return new RbnYMCKO(m_jobInfo, page);
        case RBN_YMCKH:
            LOGD("Create ribbon ymckh");
            return new RbnYMCKH(m_jobInfo, page);
        case RBN_YMCFK:
            LOGD("Create ribbon ymcfk");
            return new RbnYMCFK(m_jobInfo, page);
        case RBN_YMCKI:
            LOGD("Create ribbon ymcki");
            return new RbnYMCKI(m_jobInfo, page);
        case RBN_K:
            LOGD("Create ribbon K-Only");
            return new RbnK(m_jobInfo, page);
        case RBN_YMCKO_HALF:
            LOGD("Create ribbon ymcko-half");
            return new RbnYMCKOHalf(m_jobInfo, page);
        case RBN_YMCS:
            LOGD("Create ribbon ymcs");
            return new RbnYMCS(m_jobInfo, page);
        case RBN_YMCSK:
            LOGD("Create ribbon ymcsk");
            return new RbnYMCSK(m_jobInfo, page);
        case RBN_YMCKS:
            LOGD("Create ribbon ymcks");
            return new RbnYMCKS(m_jobInfo, page);
        case RBN_YMCKSI:
            LOGD("Create ribbon ymcksi");
            return new RbnYMCKSI(m_jobInfo, page);
        case RBN_YMCWK:
            LOGD("Create ribbon ymcwk");
            return new RbnYMCWK(m_jobInfo, page);
        case RBN_K2_PLASTIC:
            LOGD("Create ribbon K2-Plastic");
            return new RbnK2Plastic(m_jobInfo, page);
        case RBN_K3_PAPER:
            LOGD("Create ribbon K3-Paper");
            return new RbnK3Paper(m_jobInfo, page);
        case RBN_S:
        case RBN_S2:
            LOGD("Create ribbon S");
            return new RbnS(m_jobInfo, page);
        case RBN_W:
        case RBN_W2:
            LOGD("Create ribbon W");
            return new RbnW(m_jobInfo, page);
        default:
            LOGE("Create ribbon failed");
            return nullptr;
    }
}

bool CardPrinter::SetRibbon(xImage* page) {
    RbnType* rbn = CreateRibbon(page);
    // Leaving before Store keeps the slot's earlier producer and leaves the page with the caller.
    if (rbn == nullptr) return false;
    rbn->SetJobInfo(m_jobInfo);
    rbn->SetCmdHandler(m_cmdHandler);
    // The plain colour ribbons send only their planes: their page is not needed once
    // they are made (the others read it again while sending, or shape it later).
    const bool planesOnly = m_jobInfo.Model().family != ModelFamily::Rewritable &&
                            (m_jobInfo.Ribbon() == RBN_YMCK || m_jobInfo.Ribbon() == RBN_YMCKO);
    // The last page of a card may split its planes off its own memory (see
    // SplitYMC). A front page held for the back is freed whole instead: the back page
    // then fits the same block, where a front's C plane would leave it a hole too small.
    if (planesOnly && m_jobInfo.IsCardEndPage()) {
        // Has to be said before CreatePage. For a duplex YMCKO card, the front page skips this
        // call and is only released below, while the back page makes it.
        rbn->PageEndsWithPlanes();
    }
    rbn->CombiMask(nullptr);
    rbn->CreatePage();
    if (planesOnly) {
        rbn->ReleasePage();
    }
    // Replaces the producer the previous card left on this side. Side() is used directly as the
    // index, so it must be 0 or 1.
    Store(m_pRbnType[m_jobInfo.Side()], rbn);
    return true;
}

bool CardPrinter::Print() {
    if (m_jobInfo.IsSimplex()) {
        LOGD("Print simplex");
        return PrintSimplex();
    }
    LOGD("Print duplex");
    return PrintDuplex();
}

bool CardPrinter::PrintDuplex() {
    // The front's producer waits in its slot until the even page arrives; true here means only
    // that nothing went wrong, not that something was sent.
    if (m_jobInfo.IsOddPage()) {
        LOGD("Is odd page, do nothing.");
        return true;
    }
    LOGD("Print duplex normal");
    return PrintDuplexNormal();
}

// Reports success without sending; a model that can print in this order overrides it.
bool CardPrinter::PrintBackToFront() {
    return true;
}

bool CardPrinter::PrintDuplexNormal() {
    return true;
}

bool CardPrinter::IsValid(RbnType* rbn) {
    return rbn != nullptr && rbn->SideVaild();
}

// `back` matters only for a split ribbon; otherwise both sides take SendOnePage. A missing
// producer counts as a failure, so a side that may be empty is to be tested with IsValid first.
bool CardPrinter::SendSide(RbnType* rbn, bool back) {
    if (rbn == nullptr) return false;
    if (!m_jobInfo.IsNeedSplit()) return rbn->SendOnePage();
    return back ? rbn->SendSplitSecondPart() : rbn->SendSplitFirstPart();
}

// The slot takes over ownership of rbn. It must not be the producer already stored there, since
// that one is deleted first; passing null just empties the slot.
void CardPrinter::Store(RbnType*& slot, RbnType* rbn) {
    delete slot;
    slot = rbn;
}

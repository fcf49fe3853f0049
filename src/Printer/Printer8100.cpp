/*
 * Prepares and prints cards that carry colour panels and a rewritable layer. SetRibbon turns one
 * side's page into two producers and stores them under that side's index; the print methods later
 * pick from those slots by the side's print area, so a side has to be prepared before it is
 * printed. Within a side the colour goes first, then the rewritable settings, then the rewritable
 * images. A failed feed, panel send or turn ends the card at once with false.
 */
#include "Printer/Printer8100.h"

#include <string>

#include "Command/CmdHandler.h"
#include "Image/ximage.h"
#include "Log/Log.h"
#include "Ribbon/RbnRW.h"
#include "Ribbon/RbnRW2.h"

namespace {

const int kAreaBoth = 0;
const int kAreaColour = 1;
const int kAreaRewritable = 2;

// Area 0 satisfies both tests, 1 only this one and 2 only HasRewritable. With any other value
// neither layer prints, yet the card is still fed and ejected.
bool HasColour(int area) {
    return area == kAreaBoth || area == kAreaColour;
}
bool HasRewritable(int area) {
    return area == kAreaBoth || area == kAreaRewritable;
}

}  // namespace

bool Printer8100::PrintSettings() {
    CmdHandler& ch = *m_cmdHandler;
    const unsigned char temperature = static_cast<unsigned char>(m_jobInfo.RWPrtTemp());
    ch.wrRWEnter(Bidi());
    ch.wRWCardType(static_cast<rw_card_type_e>(m_jobInfo.RWCardType()));
    ch.wRWPrintTemperature(temperature);
    ch.wRWContrast(temperature);
    ch.wRWPrintSpeed(static_cast<unsigned char>(m_jobInfo.RWSpeed()));
    ch.wRWErasingTemperature(static_cast<unsigned char>(m_jobInfo.RWEraseTemp()));
    return ch.wrRWLeave(Bidi());
}

bool Printer8100::SetRibbon(xImage* page) {
    if (page == nullptr) return false;
    const int side = m_jobInfo.Side();

    // The rewritable layer is made from the page as rendered.
    xImage* copy = new xImage();
    // The copy has to come before ApplyMask and FlipVertical, which change the page in place;
    // taken later, the rewritable layer would be whitened and upside down.
    page->CopyTo(copy, true);
    RbnType* rewritable = new RbnRW2(m_jobInfo, copy);
    rewritable->SetJobInfo(m_jobInfo);
    rewritable->SetCmdHandler(m_cmdHandler);
    rewritable->CreatePage();
    Store(m_pRbnType2[side], rewritable);

    // Colour is kept off the erasable area, with a margin of non-erasable pixels. The
    // mask is fitted to the page it whitens: the colour output size differs from the
    // page's at the finer colour resolutions, and a mask of that size would not apply.
    xImage mask;
    const std::string file = m_jobInfo.ConfigFolder() +
                             RbnRW::GetEraseMask(static_cast<rw_erasing_e>(m_jobInfo.RWErasing()));
    RbnRW2::LoadAndFormatMask(file, &mask, page->GetWidth(), page->GetHeight(),
                              m_jobInfo.RW8100HorOffsetOfErasable(),
                              m_jobInfo.RW8100VerOffsetOfErasable());
    RbnType::ApplyMask(*page, mask, file, MASK_VALID_WHITE, m_jobInfo.RW8100MarginOfNonErasable(),
                       255);
    page->FlipVertical();

    RbnType* colour = CreateRibbon(page);
    if (colour == nullptr) return false;
    colour->SetJobInfo(m_jobInfo);
    colour->SetCmdHandler(m_cmdHandler);
    colour->CreatePage();
    colour->CombiMask(&mask);
    Store(m_pRbnType[side], colour);
    return true;
}

bool Printer8100::PrintSimplex() {
    const bool bidi = Bidi();
    const int area = m_jobInfo.RW8100PrintArea();
    if (!m_cmdHandler->wrFeedCard(bidi, SEND_CARD_TYPE_DEFAULT)) return false;
    // A colour slot that is not valid is skipped without an error, whereas a missing rewritable
    // producer fails the card when the area asks for that layer.
    if (HasColour(area) && IsValid(m_pRbnType[0]) && !m_pRbnType[0]->SendOnePage()) return false;
    if (HasRewritable(area)) {
        PrintSettings();
        if (m_pRbnType2[0] == nullptr || !m_pRbnType2[0]->SendOnePage()) return false;
    }
    return m_cmdHandler->wrOutCard(bidi);
}

// A front without valid colour panels counts as success, so the duplex sequence carries on.
bool Printer8100::PrintT510CFront() {
    if (IsValid(m_pRbnType[0]) && !SendSide(m_pRbnType[0], false)) return false;
    LOGD("m_pRbnType[BACK] is %p", static_cast<void*>(m_pRbnType[1]));
    return true;
}

bool Printer8100::PrintRWFront() {
    PrintSettings();
    if (!SendSide(m_pRbnType2[0], false)) return false;
    LOGD("m_pRbnType2[BACK] is %p", static_cast<void*>(m_pRbnType2[1]));
    return true;
}

bool Printer8100::PrintDuplexNormal() {
    const bool bidi = Bidi();
    const int front = m_jobInfo.RW8100PrintArea();
    const int back = m_jobInfo.RW8100PrintAreaB();
    if (!m_cmdHandler->wrFeedCard(bidi, SEND_CARD_TYPE_DEFAULT)) return false;
    if (HasColour(front) && !PrintT510CFront()) return false;
    if (HasRewritable(front) && !PrintRWFront()) return false;
    // The card is turned whatever the back holds. With front area 1 and back area 2 the order is
    // feed, front colour, turn, settings, back rewritable images, card out.
    if (!m_cmdHandler->wrReverseCard(bidi, 0)) return false;
    if (HasColour(back) && IsValid(m_pRbnType[1]) && !SendSide(m_pRbnType[1], true)) return false;
    if (HasRewritable(back)) {
        PrintSettings();
        if (!SendSide(m_pRbnType2[1], true)) return false;
    }
    return m_cmdHandler->wrOutCard(bidi);
}

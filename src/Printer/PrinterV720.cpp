/*
 * Drives one retransfer card: feed, opening card-kind command, the sides, card out, closing
 * card-kind command. A side with content gets its panels, an ordinary transfer and, depending on
 * its mode, a blank transfer before or after. Failed commands stop the sequence at once, but
 * failed panel sends are only noted in m_panelsFailed, which CardResult turns into the final
 * result. PrintFront and PrintBack share that flag, so both have to run between its reset and
 * CardResult.
 */
#include "Printer/PrinterV720.h"

#include "Command/CmdHandler.h"
#include "Log/Log.h"
#include "Ribbon/RbnType.h"

namespace {

const unsigned char kOrdinaryStep = 0;
const unsigned char kTwiceStep = 1;
const int kBlankBeforeContent = 1;
const int kBlankAfterContent = 2;
const unsigned char kCardKindBefore = 0;
const unsigned char kCardKindAfter = 1;

}  // namespace

// Modes other than 1 send nothing and report success. In mode 1 the transfer comes first and the
// turn second, so that the content then goes onto the other face from the blank.
bool PrinterV720::TwiceTransBlankContent(bool back) {
    const int mode = back ? m_jobInfo.BackTwiceTransfer() : m_jobInfo.TwiceTransfer();
    LOGD("PrinterV720::TwiceTransBlankContent :: TwiceTransfer:%d", mode);
    if (mode != kBlankBeforeContent) return true;
    if (!m_cmdHandler->wrTransfer(Bidi(), kTwiceStep)) return false;
    return m_cmdHandler->wrReverseCard(Bidi(), kTwiceStep);
}

// The mirror of the blank-first case: the content is already on the card, so the turn has to
// precede the blank transfer. In mode 2 a front therefore runs panels, transfer 0, turn 1,
// transfer 1.
bool PrinterV720::TwiceTransContentBlank(bool back) {
    const int mode = back ? m_jobInfo.BackTwiceTransfer() : m_jobInfo.TwiceTransfer();
    LOGD("PrinterV720::TwiceTransContentBlank :: TwiceTransfer:%d", mode);
    if (mode != kBlankAfterContent) return true;
    if (!m_cmdHandler->wrReverseCard(Bidi(), kTwiceStep)) return false;
    return m_cmdHandler->wrTransfer(Bidi(), kTwiceStep);
}

// The flag is set here but not cleared on success, so a good back cannot hide a failed front.
void PrinterV720::NotePanels(bool sent, bool back) {
    if (!sent) {
        LOGE("Send %s panels failed, card goes on to transfer and eject", back ? "back" : "front");
        m_panelsFailed = true;
    }
}

bool PrinterV720::CardResult(bool sequenceOk) {
    if (sequenceOk && m_panelsFailed) {
        LOGE("Card printed with missing panels");
        return false;
    }
    return sequenceOk;
}

bool PrinterV720::PrintSimplex() {
    const bool bidi = Bidi();
    const card_type_e kind = static_cast<card_type_e>(m_jobInfo.CardType());
    // Cleared for each card, since a failure left from an earlier one would fail this card too.
    m_panelsFailed = false;
    if (!m_cmdHandler->wrFeedCard(bidi, SEND_CARD_TYPE_DEFAULT)) return false;
    if (!m_cmdHandler->wrCardType(kind, kCardKindBefore, bidi)) return false;
    if (IsValid(m_pRbnType[0])) {
        LOGD("Ribbon front is valid");
        if (!TwiceTransBlankContent(false)) return false;
        NotePanels(m_pRbnType[0]->SendOnePage(), false);
        if (!m_cmdHandler->wrTransfer(bidi, kOrdinaryStep)) return false;
        if (!TwiceTransContentBlank(false)) return false;
    }
    if (!m_cmdHandler->wrOutCard(bidi)) return false;
    return CardResult(m_cmdHandler->wrCardType(kind, kCardKindAfter, bidi));
}

bool PrinterV720::PrintFront() {
    const bool valid = IsValid(m_pRbnType[0]);
    LOGD("Ribbon front valided: %d", valid ? 1 : 0);
    if (!valid) return true;
    if (!TwiceTransBlankContent(false)) return false;
    NotePanels(SendSide(m_pRbnType[0], false), false);
    if (!m_cmdHandler->wrTransfer(Bidi(), kOrdinaryStep)) return false;
    return TwiceTransContentBlank(false);
}

bool PrinterV720::PrintBack() {
    const bool valid = IsValid(m_pRbnType[1]);
    LOGD("Ribbon back valided: %d", valid ? 1 : 0);
    // Returning before the turn keeps a card with an empty back on its front side; only a valid
    // back is turned over.
    if (!valid) return true;
    if (!m_cmdHandler->wrReverseCard(Bidi(), kOrdinaryStep)) return false;
    if (!TwiceTransBlankContent(true)) return false;
    NotePanels(SendSide(m_pRbnType[1], true), true);
    if (!m_cmdHandler->wrTransfer(Bidi(), kOrdinaryStep)) return false;
    return TwiceTransContentBlank(true);
}

bool PrinterV720::PrintDuplexNormal() {
    const bool bidi = Bidi();
    const card_type_e kind = static_cast<card_type_e>(m_jobInfo.CardType());
    m_panelsFailed = false;
    if (!m_cmdHandler->wrFeedCard(bidi, SEND_CARD_TYPE_DEFAULT)) return false;
    if (!m_cmdHandler->wrCardType(kind, kCardKindBefore, bidi)) return false;
    if (!PrintFront()) return false;
    if (!PrintBack()) return false;
    if (!m_cmdHandler->wrOutCard(bidi)) return false;
    return CardResult(m_cmdHandler->wrCardType(kind, kCardKindAfter, bidi));
}

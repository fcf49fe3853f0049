/*
 * Prints a card as feed, front panels, turn and back panels where needed, then card out, returning
 * false at the first step that fails. A side that is not valid is skipped without an error, so an
 * empty card is still fed and ejected.
 */
#include "Printer/PrinterT510C.h"

#include "Command/CmdHandler.h"
#include "Log/Log.h"
#include "Ribbon/RbnType.h"

bool PrinterT510C::PrintSimplex() {
    const bool bidi = Bidi();
    if (!m_cmdHandler->wrFeedCard(bidi, SEND_CARD_TYPE_DEFAULT)) return false;
    if (IsValid(m_pRbnType[0]) && !m_pRbnType[0]->SendOnePage()) return false;
    return m_cmdHandler->wrOutCard(bidi);
}

bool PrinterT510C::PrintDuplexNormal() {
    const bool bidi = Bidi();
    if (!m_cmdHandler->wrFeedCard(bidi, SEND_CARD_TYPE_DEFAULT)) return false;
    if (IsValid(m_pRbnType[0]) && !SendSide(m_pRbnType[0], false)) return false;
    LOGD("m_pRbnType[BACK] is %p", static_cast<void*>(m_pRbnType[1]));
    // A back without content is not turned over.
    if (IsValid(m_pRbnType[1])) {
        if (!m_cmdHandler->wrReverseCard(bidi, 0)) return false;
        if (!SendSide(m_pRbnType[1], true)) return false;
    }
    return m_cmdHandler->wrOutCard(bidi);
}

/*
 * Prints a card on the rewritable model by sending the settings, then the front producer's page,
 * then the card-out command over one handler.
 */
#include "Printer/Printer510RW.h"

#include "Command/CmdHandler.h"
#include "Ribbon/RbnType.h"

bool Printer510RW::PrintSettings() {
    CmdHandler& ch = *m_cmdHandler;
    // Narrowed to one byte: 0 to 255 pass unchanged.
    const unsigned char temperature = static_cast<unsigned char>(m_jobInfo.RWPrtTemp());
    ch.wRWCardType(static_cast<rw_card_type_e>(m_jobInfo.RWCardType()));
    ch.wRWCardInput(static_cast<rw_card_input_e>(m_jobInfo.RWCardInput()));
    ch.wRWCardOutput(static_cast<rw_card_output_e>(m_jobInfo.RWCardOutput()));
    ch.wRWPrintTemperature(temperature);
    // The printer takes its contrast from the print temperature setting.
    ch.wRWContrast(temperature);
    ch.wRWPrintSpeed(static_cast<unsigned char>(m_jobInfo.RWSpeed()));
    ch.wRWErasingTemperature(static_cast<unsigned char>(m_jobInfo.RWEraseTemp()));
    ch.wRWSerialStart();
    return ch.wRWSetCardSurface();
}

bool Printer510RW::PrintSimplex() {
    PrintSettings();
    // Without a front producer, or when its page fails, the card-out command is not sent.
    if (m_pRbnType[0] == nullptr || !m_pRbnType[0]->SendOnePage()) return false;
    return m_cmdHandler->wRWCardOut();
}

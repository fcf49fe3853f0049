// Enumerations that go on the wire (only their low byte is sent).
#pragma once

// Card source of the feed command; the filter only sends 0.
enum send_card_type_e { SEND_CARD_TYPE_DEFAULT = 0 };

// Card kind of the retransfer models (PPD "CardType", 0 or 1).
enum card_type_e { CARD_TYPE_0 = 0, CARD_TYPE_1 = 1 };

// Resolution mode of a print area (horizontal x vertical).
enum dpi_mode_e {
    DPI_600x600 = 0,
    DPI_300x300 = 1,
    DPI_300x600 = 2,
    DPI_300x1200 = 4,
};

// Panel of an ordinary side (0) or of a split ribbon (1).
enum print_type_e { PRINT_TYPE_NORMAL = 0, PRINT_TYPE_SPLIT = 1 };

// Side type of a panel head; the filter only sends 0.
enum print_side_type_e { PRINT_SIDE_DEFAULT = 0 };

// Rewritable card type: 0 "mblack", 1 "mblue", 2 "rblack", 3 "custom1", 4 "custom2", 5 "custom3".
enum rw_card_type_e {
    RW_CARD_MBLACK = 0,
    RW_CARD_MBLUE = 1,
    RW_CARD_RBLACK = 2,
    RW_CARD_CUSTOM1 = 3,
    RW_CARD_CUSTOM2 = 4,
    RW_CARD_CUSTOM3 = 5,
};

// Rewritable card input: 0 "F", 1 "M", 2 "B".
enum rw_card_input_e { RW_INPUT_F = 0, RW_INPUT_M = 1, RW_INPUT_B = 2 };

// Rewritable card output: 0 "a", 1 "m".
enum rw_card_output_e { RW_OUTPUT_A = 0, RW_OUTPUT_M = 1 };

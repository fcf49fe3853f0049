// All settings of one print job: the option choices (the PPD's, or the Printer
// Application's keyword -> value pairs), the model,
// the current page and its header, and what is derived from them.
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

#include <string>

#include "Job/JobOptionTable.h"
#include "Job/JobOptions.h"
#include "Job/PrinterModel.h"

// Model number, equal to the PPD's cupsModelNumber.
enum printer_e {
    PRINTER_T510C = 510,
    PRINTER_T510RW = 511,
    PRINTER_T510K = 512,
    PRINTER_TC1580 = 513,
    PRINTER_TC3900 = 720,
    PRINTER_TC4900 = 721,
    PRINTER_RORO8100 = 8100,
};

// Ribbon code, PPD option "Rbn" (0 to 43). Only the codes with a producer are named.
enum rbn_type_e {
    RBN_YMCK = 0,
    RBN_YMCKK = 1,
    RBN_YMCK_HALF = 2,
    RBN_YMCKO = 4,
    RBN_YMCKH = 5,
    RBN_YMCFK = 6,
    RBN_YMCKI = 7,
    RBN_K = 10,
    RBN_YMCKO_HALF = 13,
    RBN_YMCS = 24,
    RBN_YMCSK = 25,
    RBN_YMCKS = 26,
    RBN_YMCKSI = 28,
    RBN_YMCWK = 32,
    RBN_K2_PLASTIC = 35,
    RBN_K3_PAPER = 36,
    RBN_S = 39,
    RBN_S2 = 40,
    RBN_W = 41,
    RBN_W2 = 42,
    RBN_MAX = 43,
};

class JobInfo {
  public:
    JobInfo();

    // Reads every setting from the PPD (defaults and job options already marked):
    // the filter's entry, the general one below over the PPD's choices.
    void Initialize(ppd_file_t* ppd, char const* jobId);
    // Reads every setting from an option source through the option table
    // (JobOptionTable.h); the model number is the source's.
    void Initialize(JobOptions const& options, char const* jobId);
    // Integer at the start of the option's marked (else default) choice code; -1 if neither.
    static int GetOptionChoiceIndex(char const* keyword, ppd_file_t* ppd);

    void SetPage(int page) { m_page = page; }
    void SetHeader(cups_page_header2_t* header) { m_header = header; }
    cups_page_header2_t* Header() const { return m_header; }

    // Plain accessors.
    int ID() const { return m_jobId; }
    bool IsSimplex() const { return m_duplex == 0; }
    bool IsDuplex() const { return m_duplex != 0; }
    // A two-sided job whose design turns over the card's short edge ("DualSidePrinting"
    // 2): its backs are turned by 180 degrees against those of a long-edge job, since
    // the printer always turns the card over its long edge.
    bool IsShortEdge() const { return m_duplex == 2; }
    int Rotate() const { return m_rotate; }
    int Printer() const { return m_model; }
    // The row of the job's model (the default model's before the settings are read).
    const PrinterModel& Model() const { return PrinterModelOrDefault(m_model); }
    int DpiModeColor() const { return m_dpiModeColor; }
    int DpiModeMono() const { return m_dpiModeMono; }
    int Ribbon() const { return m_rbnType; }
    int CurrentPage() const { return m_page; }
    bool IsNeedSplit() const { return m_split; }
    int CardType() const { return m_cardType; }
    int TwiceTransfer() const { return m_twiceTransfer; }
    int BackTwiceTransfer() const { return m_twiceTransferBack; }
    bool UsedCMS() const { return m_cms; }
    bool Bidirection() const { return m_bidi; }
    int ResColorX() const { return m_HWResColor[0]; }
    int ResColorY() const { return m_HWResColor[1]; }
    int ResMonoX() const { return m_HWResMono[0]; }
    int ResMonoY() const { return m_HWResMono[1]; }
    int Halftone() const { return m_rwHalftone; }
    int RWCardType() const { return m_rwCardType; }
    int RWCardInput() const { return m_rwCardInput; }
    int RWCardOutput() const { return m_rwCardOutput; }
    int RWPrtTemp() const { return m_rwPtrTemp; }
    int RWSpeed() const { return m_rwSpeed; }
    int RWEraseTemp() const { return m_rwEraseTemp; }
    bool IsMonoPrint() const { return m_monoPrint; }
    bool IsCompressData() const { return m_compressData; }
    int BlackRValue() const { return m_blackVaild[0]; }
    int BlackGValue() const { return m_blackVaild[1]; }
    int BlackBValue() const { return m_blackVaild[2]; }
    int BackBlackRValue() const { return m_backBlackVaild[0]; }
    int BackBlackGValue() const { return m_backBlackVaild[1]; }
    int BackBlackBValue() const { return m_backBlackVaild[2]; }
    int SharpeningValue() const { return m_sharpening; }
    int RW8100PrintArea() const { return m_rw8100PrintArea[0]; }
    int RW8100PrintAreaB() const { return m_rw8100PrintArea[1]; }
    int EraseWritePrintType() const { return m_eraseWritePrintType; }
    int EraseValue(int side) const { return m_eraseValue[side ? 1 : 0]; }
    int EraseWriteValue(int side) const { return m_eraseWriteValue[side ? 1 : 0]; }

    // Page sequence.
    bool IsOddPage() const { return (m_page % 2) != 0; }
    bool IsEvenPage() const { return (m_page % 2) == 0; }
    int Side() const { return (IsDuplex() && IsEvenPage()) ? 1 : 0; }
    bool IsCardEndPage() const { return IsSimplex() || IsEvenPage(); }
    bool IsFrontToBack() const { return false; }
    bool IsBackToFront() const { return false; }

    // Side-dependent values (current side).
    int BrightnessValue() const { return m_brightness[Side()]; }
    int ContrastValue() const { return m_contrast[Side()]; }
    int SaturateValue() const { return m_saturate[Side()]; }
    bool NeedSetBrightness() const { return m_brightness[Side()] != 0; }
    bool NeedSetContrast() const { return m_contrast[Side()] != 0; }
    bool NeedSetSaturate() const { return m_saturate[Side()] != 0; }
    int RWErasing() const { return m_rwErasing[Side()]; }
    int RW8100MarginOfNonErasable() const { return m_rw8100MarginOfNonErasable[Side()]; }
    int RW8100MarginOfErasable() const { return m_rw8100MarginOfErasable[Side()]; }
    int RW8100HorOffsetOfErasable() const { return m_rw8100HorOffsetOfErasable[Side()]; }
    int RW8100VerOffsetOfErasable() const { return m_rw8100VerOffsetOfErasable[Side()]; }
    // 180-degree turn of the current page, by "Rotation".
    bool NeedRotate() const;

    // Sizes in pixels.
    int StdInputWidth() const;
    int StdInputHeight() const;
    // The card page of a model at a resolution, in dots, portrait (the size its PPD
    // gives CUPS's rasterizers): 656 x 1016 at 300 dpi, 1324 x 2112 on the 600-dpi
    // retransfer models, 656 x 2032 at 300 x 600 dpi.
    static void CardPageDots(int model, unsigned xdpi, unsigned ydpi, unsigned* width,
                             unsigned* height);
    int OutputColorWidth() const;
    int OutputColorHeight() const;
    int OutputMonoWidth() const;
    int OutputMonoHeight() const;

    // Driver folder of the model under the driver root (empty for an unknown model),
    // and the kValid mask of the current side in it.
    std::string ConfigFolder() const;
    std::string KValidMaskPath() const;
    // Root of the model folders: $TVCP_DRIVER_ROOT when set and not empty, else the
    // compiled-in default ("/Library/Printers/TARVIX/"). Always ends with '/'.
    static std::string DriverRoot();

  private:
    // A setting read straight from its option row: where it goes (the stored value,
    // as logged, is returned) and its log line, a printf format of the code read and
    // the value (`logsCode`) or of the value alone.
    struct SettingRow {
        JobOptionId id;
        int (*store)(JobInfo& job, int setting);
        const char* line;
        bool logsCode;
    };
    static const SettingRow s_sideSettings[];
    static const SettingRow s_settings[];
    void ReadSettings(JobOptions const& options, const SettingRow* rows, size_t count);

    cups_page_header2_t* m_header;
    int m_jobId;
    int m_duplex;
    int m_rotate;
    int m_model;
    int m_dpiModeColor;
    int m_dpiModeMono;
    int m_HWResColor[2];
    int m_HWResMono[2];
    int m_rbnType;
    int m_page;
    bool m_split;
    int m_cardType;
    bool m_cms;
    bool m_bidi;
    bool m_monoPrint;
    int m_rwHalftone;
    std::string m_kValidPath[2];
    int m_contrast[2];
    int m_brightness[2];
    int m_saturate[2];
    int m_sharpening;
    int m_blackVaild[3];
    int m_backBlackVaild[3];
    int m_twiceTransfer;
    int m_twiceTransferBack;
    bool m_compressData;
    int m_eraseWritePrintType;
    int m_eraseValue[2];
    int m_eraseWriteValue[2];
    int m_rwCardType;
    int m_rwCardInput;
    int m_rwCardOutput;
    int m_rwPtrTemp;
    int m_rwSpeed;
    int m_rwEraseTemp;
    int m_rwErasing[2];
    int m_rw8100PrintArea[2];
    int m_rw8100MarginOfNonErasable[2];
    int m_rw8100MarginOfErasable[2];
    int m_rw8100HorOffsetOfErasable[2];
    int m_rw8100VerOffsetOfErasable[2];
};

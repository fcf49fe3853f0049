// Abstract ribbon panel producer: turns one rendered card side into the panels of
// the loaded ribbon and sends them through the command channel.
#pragma once

#include <string>

#include "Command/CmdHandler.h"
#include "Image/ximage.h"
#include "Job/JobInfo.h"

class RbnType {
public:
    // Takes ownership of `page`.
    RbnType(const JobInfo& info, xImage* page);
    virtual ~RbnType();
    RbnType(RbnType const&) = delete;
    RbnType& operator=(RbnType const&) = delete;

    // Virtual slots, in order.
    virtual void CreatePage();
    virtual bool CombiMask(xImage* mask);
    virtual bool SendOnePage() = 0;
    virtual bool SendSplitFirstPart();
    virtual bool SendSplitSecondPart();
    virtual void CreateNormalPage();
    virtual void CreateMonoPage();
    virtual bool PrintK();
    virtual bool PrintK(const tagXRECT& band);
    virtual bool PrintYMC();
    virtual bool PrintYMC(const tagXRECT& band);

    void SetJobInfo(const JobInfo& info) { m_jobInfo = info; }
    void SetCmdHandler(CmdHandler* handler) { m_pCmdHandler = handler; }
    bool SideVaild();
    static bool IsWhite(xImage* plane);

    bool ExtractK(const char* maskPath);
    bool ExtractYMC();
    bool YMCToOutputSize();
    bool KToOutputSize();
    void ColorTransform();
    bool GetFormatMask(const std::string& path, xImage& mask);
    bool CompressPrintData(unsigned char* src, unsigned long srcLen, unsigned char** dst,
                           unsigned long* dstLen);

    // Read access for tests and tools.
    xImage* PageImage() const { return m_pxImage; }
    const xImage& PlaneY() const { return m_xImageY; }
    const xImage& PlaneM() const { return m_xImageM; }
    const xImage& PlaneC() const { return m_xImageC; }
    const xImage& PlaneK() const { return m_xImageK; }
    const JobInfo& Job() const { return m_jobInfo; }
    print_type_e PrintType() const { return m_printType; }

protected:
    // True on models 720 and 721 (page row 0 is the top of the card; no print-area
    // command before K and dye panels).
    bool IsRetransferModel() const;
    // First buffer row of a band: `top` on 720/721, else height - top - bottom.
    int BandStartRow(const xImage& plane, const tagXRECT& band) const;

    xImage* m_pxImage;
    xImage m_xImageY;
    xImage m_xImageM;
    xImage m_xImageC;
    xImage m_xImageK;
    JobInfo m_jobInfo;
    CmdHandler* m_pCmdHandler;
    print_type_e m_printType;
};

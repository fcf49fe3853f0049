// Abstract ribbon panel producer: turns one rendered card side into the panels of
// the loaded ribbon and sends them through the command channel.
#pragma once

#include <memory>
#include <string>
#include <vector>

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

    // Frees the page image once the planes are made, keeping its size for the whole
    // dye band of PrintYMC(). Only for producers that send nothing but their planes
    // (the card printer decides, by ribbon); a double-sided card otherwise holds the
    // front's page through the back's preparation.
    void ReleasePage();
    // Tells the producer before CreatePage that ReleasePage follows it: the dye planes
    // may then be split off the page in its own memory, which ends the page there.
    void PageEndsWithPlanes() { m_pageEndsWithPlanes = true; }

    void SetJobInfo(const JobInfo& info) { m_jobInfo = info; }
    void SetCmdHandler(CmdHandler* handler) { m_pCmdHandler = handler; }
    bool SideVaild();
    static bool IsWhite(xImage* plane);

    bool ExtractK(const char* maskPath);
    bool ExtractYMC();
    bool YMCToOutputSize();
    bool KToOutputSize();
    void ColorTransform();
    // Loads a panel mask shaped for the page image: turned upright, fitted to the
    // page's size (box), 8-bit gray, flipped on 720/721. False when it does not load.
    bool GetFormatMask(const std::string& path, xImage& mask);
    // The same, fitted to width x height: the plane or page the mask is combined
    // with, which need not be the page (special planes are 1324 x 2112 and the
    // overlay 656 x 1016 whatever the page's resolution).
    bool GetFormatMask(const std::string& path, xImage& mask, unsigned width, unsigned height);
    // target.CombiMask(mask, valid, radius, fill); a refusal is logged as an error
    // naming the mask file and both sizes (the panel or page then stays unmasked).
    static bool ApplyMask(xImage& target, xImage& mask, const std::string& path, mask_valid_t valid,
                          int radius, unsigned char fill);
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
    // Address of the band's first row in `plane`, or null when the plane holds no
    // pixels or the band's rows do not lie inside it (sending it would read past the
    // plane's buffer). `size` receives pitch x band height (0 when null).
    unsigned char* BandData(const xImage& plane, const tagXRECT& band, unsigned long* size) const;
    // Sends one band of a black-panel plane: the print-area announcement on models
    // other than 720/721, then the "Black" panel, LZO-compressed when the job asks for
    // it and it pays. Shared by the K panel and the erase panels of the overlay ribbons.
    bool SendBlackBand(const xImage& plane, const tagXRECT& band, unsigned short eraseMode,
                       unsigned short eraseValue);
    // Brings a loaded mask bitmap into the page's orientation: upright (a landscape
    // mask turned by -90), fitted to the page image with box resampling when
    // `fitToPage`, 8-bit gray, and flipped on 720/721 whose page row 0 is the card's top.
    void FormatMask(xImage& mask, bool fitToPage) const;
    // The same steps with the mask fitted to width x height (kept as it is for 0 x 0).
    void FormatMask(xImage& mask, unsigned width, unsigned height) const;
    // The mask at `path` formatted as FormatMask(mask, width, height) does, then
    // turned by 180 degrees when `turn`: from the job's kept masks when the same file
    // was shaped the same way before, else loaded into `loaded` (and kept). Null when
    // the file does not load. The result is read-only and lives as long as the
    // producer (a kept mask is held for it, whatever other jobs keep meanwhile).
    // `keep` false leaves a mask that was not kept out of the cache (for a mask that
    // only shapes a plane kept in its place).
    const xImage* ShapedMask(const char* path, xImage& loaded, unsigned width, unsigned height,
                             bool turn, bool keep = true) const;
    // An overlay plane of width x height made from the mask at `path` (level where
    // the shaped mask is black, 0 elsewhere), kept for the job by KeepOverlay while
    // the file stays the same; null when there is none. KeepOverlay takes the plane's
    // pixels (leaving `plane` empty) and returns the kept plane, or null (and `plane`
    // as it was) when the file cannot be identified or the plane is too large.
    std::shared_ptr<const xImage> KeptOverlay(const char* path, unsigned width, unsigned height,
                                              unsigned char level) const;
    std::shared_ptr<const xImage> KeepOverlay(const char* path, unsigned char level,
                                              xImage& plane) const;
    // False (with an error line) when no command channel has been set.
    bool HasChannel() const;

    // Page preparation of the producers with a black panel.
    // Unsharp mask of the page when the job asks for sharpening (radius 5, amount =
    // option / 10, threshold 0).
    void Sharpen();
    // Black first from the page at its rendered size (hard edges, own scaling), then
    // the dye planes from the sharpened, scaled and colour-managed page.
    void CreateColorPlanes();
    // Front of a split double-sided card: dye planes only; its black goes with the dyes.
    void CreateDyePlanes();
    // Double-sided card on a split ribbon: the back gets a monochrome page (black
    // only), the front its dye planes only. False, doing nothing, on other jobs.
    bool CreateSplitPage();
    // Back of a double-sided card on a split ribbon.
    bool IsSplitBack() const;

    xImage* m_pxImage;
    xImage m_xImageY;
    xImage m_xImageM;
    xImage m_xImageC;
    xImage m_xImageK;
    JobInfo m_jobInfo;
    CmdHandler* m_pCmdHandler;
    print_type_e m_printType;
    // Size of the page image after ReleasePage().
    bool m_pageReleased = false;
    unsigned m_releasedWidth = 0;
    unsigned m_releasedHeight = 0;
    bool m_pageEndsWithPlanes = false;
    // Kept masks this producer uses (ShapedMask), held while it lives.
    mutable std::vector<std::shared_ptr<const xImage>> m_heldMasks;
};

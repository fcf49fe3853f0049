#include "Render/Render.h"

#include "Log/Log.h"

Render::Render(JobInfo const& info)
    : m_jobInfo(info),
      m_stdWidth(info.StdInputWidth()),
      m_stdHeight(info.StdInputHeight()),
      m_pxImage(nullptr) {
    LOGD("std Width:%d, std Height:%d.", m_stdWidth, m_stdHeight);
}

Render::~Render() {}

bool Render::RenderPage(xImage* image) {
    if (image == nullptr) {
        return false;
    }
    m_pxImage = image;
    // Every later algorithm expects blue, green, red pixels; 8-bit pages stay as they are.
    m_pxImage->ConvertRgbAndBgr();
    SetColorStyle();
    ToVertical();
    FormatInputSize();
    Rotate180();
    return true;
}

void Render::SetColorStyle() {
    if (m_pxImage == nullptr) {
        return;
    }
    // Three separate passes in this order: merging brightness and contrast into one
    // table would round differently from what the printed profiles were tuned on.
    if (m_jobInfo.NeedSetBrightness()) {
        m_pxImage->AdjustBrightness(m_jobInfo.BrightnessValue());
        LOGD("Side: %d, page: %d, Brightness: %d", m_jobInfo.Side(), m_jobInfo.CurrentPage(),
             m_jobInfo.BrightnessValue());
    }
    if (m_jobInfo.NeedSetContrast()) {
        m_pxImage->AdjustContrast(m_jobInfo.ContrastValue());
        LOGD("Side: %d, page: %d, Contrast: %d", m_jobInfo.Side(), m_jobInfo.CurrentPage(),
             m_jobInfo.ContrastValue());
    }
    if (m_jobInfo.NeedSetSaturate()) {
        m_pxImage->AdjustSaturate(m_jobInfo.SaturateValue());
        LOGD("Side: %d, page: %d, Saturate: %d", m_jobInfo.Side(), m_jobInfo.CurrentPage(),
             m_jobInfo.SaturateValue());
    }
}

void Render::ToVertical() {
    if (m_pxImage == nullptr) {
        return;
    }
    unsigned width = m_pxImage->GetWidth();
    unsigned height = m_pxImage->GetHeight();
    if (width > height) {
        LOGD("Image width(%d) > height(%d), need to rotate", (int)width, (int)height);
        // Clockwise quarter turn: the raster's left edge becomes row 0.
        m_pxImage->Rotate(-90);
    }
}

void Render::FormatInputSize() {
    if (m_pxImage == nullptr) {
        return;
    }
    int width = (int)m_pxImage->GetWidth();
    int height = (int)m_pxImage->GetHeight();
    if (width != m_stdWidth || height != m_stdHeight) {
        LOGD("Not standard image width:%d, height:%d.", width, height);
        m_pxImage->CenFormat(m_stdWidth, m_stdHeight);
    }
}

void Render::Rotate180() {
    if (m_pxImage == nullptr) {
        return;
    }
    // The back of a design made for turning over the short edge is upside down
    // against the printer's own turn over the long edge. Only the picture turns: the
    // masks stay where the card has its chip or stripe ("Rotation" turns them too).
    const bool shortEdgeBack = m_jobInfo.IsShortEdge() && m_jobInfo.Side() == 1;
    if (shortEdgeBack) {
        LOGD("Side: %d, page: %d, back of a short-edge card", m_jobInfo.Side(),
             m_jobInfo.CurrentPage());
    }
    if (m_jobInfo.NeedRotate() == shortEdgeBack) {
        return;
    }
    LOGD("Side: %d, page: %d, Rotate 180 degree", m_jobInfo.Side(), m_jobInfo.CurrentPage());
    m_pxImage->Rotate(180);
}

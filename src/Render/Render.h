// Page renderer: prepares one rendered page image for ribbon separation (byte order,
// tone settings of the side, upright orientation, standard card size, 180-degree
// turn). Works on the page image in place and never owns it.
#pragma once

#include "Image/ximage.h"
#include "Job/JobInfo.h"

class Render {
  public:
    explicit Render(JobInfo const& info);
    virtual ~Render();
    Render(Render const&) = delete;
    Render& operator=(Render const&) = delete;

    // Renders `image` in place; false for a null image.
    virtual bool RenderPage(xImage* image);

    xImage* ImageData() const { return m_pxImage; }

    void SetColorStyle();
    void ToVertical();
    void FormatInputSize();
    void Rotate180();

  protected:
    JobInfo m_jobInfo;
    int m_stdWidth;
    int m_stdHeight;
    xImage* m_pxImage;
};

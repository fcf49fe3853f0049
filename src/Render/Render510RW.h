// Renderer of the rewritable model 511.
#pragma once

#include "Render/Render.h"

class Render510RW : public Render {
  public:
    explicit Render510RW(JobInfo const& info) : Render(info) {}
    bool RenderPage(xImage* image) override;
};

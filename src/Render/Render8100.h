// Renderer of model 8100 (colour panels plus a rewritable layer): the 511 sequence.
#pragma once

#include "Render/Render510RW.h"

class Render8100 : public Render510RW {
  public:
    explicit Render8100(JobInfo const& info) : Render510RW(info) {}
    bool RenderPage(xImage* image) override;
};

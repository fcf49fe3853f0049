// Renderer of models 510, 512 and 513: their page row 0 is the bottom of the card.
#pragma once

#include "Render/Render.h"

class Render510 : public Render {
  public:
    explicit Render510(JobInfo const& info) : Render(info) {}
    bool RenderPage(xImage* image) override;
};

// Renderer of the retransfer models 720 and 721.
#pragma once

#include "Render/Render.h"

class Render720 : public Render {
  public:
    explicit Render720(JobInfo const& info) : Render(info) {}
    bool RenderPage(xImage* image) override;
};

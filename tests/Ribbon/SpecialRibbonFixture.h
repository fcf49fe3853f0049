// A producer of any class, made and prepared for one side the way the card printer
// does it (job settings, the channel of the job's model, CombiMask, CreatePage), for
// the tests of the special-panel, single-panel and rewritable producers.
#pragma once

#include <memory>

#include "RibbonFixture.h"

namespace tvcp_test {

using Maker = RbnType* (*)(const JobInfo&, xImage*);
template <class P>
RbnType* Make(const JobInfo& info, xImage* page) {
    return new P(info, page);
}

struct PreparedSide {
    // Takes ownership of `page`.
    PreparedSide(Maker make, const JobSpec& settings, xImage* page)
        : job(settings), channel((printer_e)settings.model) {
        producer.reset(make(job.info, page));
        producer->SetJobInfo(job.info);
        producer->SetCmdHandler(&channel);
        combined = producer->CombiMask(nullptr);
        producer->CreatePage();
    }
    template <class P>
    P& As() {
        return static_cast<P&>(*producer);
    }
    Sent SendOne() {
        return Capture([this] { return producer->SendOnePage(); });
    }

    TestJob job;
    CmdHandler channel;
    std::unique_ptr<RbnType> producer;
    bool combined = false;  // result of CombiMask
};

}  // namespace tvcp_test

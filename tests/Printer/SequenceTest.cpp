// In-process tests of the card sequences: the real printer classes and command
// channel, driven with small fake producers whose panels are named after their
// side, captured from standard output and decoded.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Command/CmdHandler.h"
#include "Printer/Printer510RW.h"
#include "Printer/Printer8100.h"
#include "Printer/PrinterT510C.h"
#include "Printer/PrinterV720.h"
#include "PrinterTestUtil.h"
#include "Ribbon/RbnType.h"
#include "support/ChannelCapture.h"

namespace {

using printer_test::MakeJobInfo;
using Options = std::map<std::string, std::string>;
using List = std::vector<std::string>;

// A producer that sends one tiny panel named after its tag per call ("F", "F1"
// for the first split part, "F2" for the second); `content` decides SideVaild,
// `ok` the result of every send after its panel went out.
class FakeRibbon : public RbnType {
  public:
    // The base gets no page image. What the side holds is set up by hand in the body, and m_ok is
    // kept for the end of Send.
    FakeRibbon(const JobInfo& info, std::string tag, bool content, bool ok)
        : RbnType(info, nullptr), m_tag(std::move(tag)), m_ok(ok) {
        // Content is a black plane of 4 x 1 pixels with one byte set. Without it the plane stays
        // as the base class left it, and the side counts as empty.
        if (content) {
            m_xImageK.Create(4, 1, 8);
            m_xImageK.GetBits()[0] = 255;
        }
    }
    bool SendOnePage() override { return Send(m_tag); }
    bool SendSplitFirstPart() override { return Send(m_tag + "1"); }
    bool SendSplitSecondPart() override { return Send(m_tag + "2"); }

  private:
    bool Send(const std::string& name) {
        // One byte for each of the 4 x 1 pixels. The values are not checked, since signatures show
        // only the name, size and position of a panel.
        unsigned char data[4] = {1, 2, 3, 4};
        // Goes through the real command handler, so SetCmdHandler must have been called on the
        // producer before the printer asks it to send.
        const bool sent = m_pCmdHandler->wColor(name.c_str(), 4, 1, 0, RBN_YMCK, data, sizeof data,
                                                PRINT_TYPE_NORMAL, PRINT_SIDE_DEFAULT, false, 0, 0);
        // The panel is already on the channel when m_ok turns the result to false. That is why the
        // expected list of a failing side still holds its panel.
        return sent && m_ok;
    }
    std::string m_tag;
    bool m_ok;
};

// Lets a test put producers into the printer's slots.
template <class P>
class Loaded : public P {
  public:
    explicit Loaded(const JobInfo& info) : P(info) {}
    // The slot index is the side, 0 for the front and 1 for the back. The base class depends on P,
    // so its members are found only through this->.
    void Put(int side, RbnType* rbn) { this->m_pRbnType[side] = rbn; }
    // Second set of slots, for the producers of the rewritable area, with the same side index.
    void Put2(int side, RbnType* rbn) { this->m_pRbnType2[side] = rbn; }
};

// What a side holds: nothing at all, a producer without content, content, or
// content whose send fails.
enum SideKind { kNone, kEmpty, kContent, kFails };

// The defaults describe a card with a printed front and nothing else, so {} is enough for a
// simplex case. Shorter lists fill from the top: {kContent, kNone, kContent} sets the front and
// the rewritable front and leaves rwBack at kNone.
struct Sides {
    SideKind front = kContent;
    SideKind back = kNone;
    SideKind rwFront = kNone;
    SideKind rwBack = kNone;
};

// One card: the settings and sides that go in, and the return value and command list that must
// come out of Print().
struct Case {
    const char* what;
    int model;
    Options options;
    int page;  // the page whose Print() is tested
    Sides sides;
    // Checked apart from the list because a failure does not always cut the list short: a failed
    // 720 card still ends with transfer, eject and card kind, while a failed 510 card stops after
    // the panel.
    bool result;
    List expected;
};

// Gives a null slot for kNone, which is different from kEmpty, where a producer exists but has no
// content.
RbnType* MakeFake(const JobInfo& info, const std::string& tag, SideKind kind) {
    if (kind == kNone) return nullptr;
    // The two flags are independent: kEmpty gives no content but successful sends, kFails gives
    // content with failing sends, and kContent gives both as true.
    return new FakeRibbon(info, tag, kind != kEmpty, kind != kFails);
}

// Fills the four slots of a printer of class P. The tags F, B, RF and RB become panel names, so
// the decoded list shows which side and which area each panel came from.
template <class P>
std::unique_ptr<CardPrinter> Build(const JobInfo& info, const Sides& s) {
    auto p = std::make_unique<Loaded<P>>(info);
    p->Put(0, MakeFake(info, "F", s.front));
    p->Put(1, MakeFake(info, "B", s.back));
    p->Put2(0, MakeFake(info, "RF", s.rwFront));
    p->Put2(1, MakeFake(info, "RB", s.rwBack));
    return p;
}

// Chooses the printer class by model number. 720 and 721 share one class, and a number not listed
// gets the PrinterT510C.
std::unique_ptr<CardPrinter> BuildFor(int model, const JobInfo& info, const Sides& s) {
    switch (model) {
        case 511:
            return Build<Printer510RW>(info, s);
        case 720:
        case 721:
            return Build<PrinterV720>(info, s);
        case 8100:
            return Build<Printer8100>(info, s);
        default:
            return Build<PrinterT510C>(info, s);
    }
}

const Options kDuplex = {{"DualSidePrinting", "1"}};
// Takes the options by value, so the caller's map is not changed, and an existing DualSidePrinting
// entry is overwritten.
Options Duplex(Options more) {
    more["DualSidePrinting"] = "1";
    return more;
}

// Settings that model 511 sends ahead of its images. They stand in for the feed command of the
// other models and go out even when the images then fail.
const List kRW511Settings = {"rw-card-type mblack",       "rw-card-input F", "rw-card-output a",
                             "rw-print-temperature 10",   "rw-contrast 10",  "rw-print-speed 10",
                             "rw-erasing-temperature 10", "rw-serial-start", "rw-set-card-surface"};
// Settings of the 8100 rewritable layer, enclosed by enter and leave. The block comes before each
// rewritable panel, so a card with that area on both sides holds it twice.
const List kRW8100Settings = {"rw-enter",       "rw-card-type mblack", "rw-print-temperature 10",
                              "rw-contrast 10", "rw-print-speed 10",   "rw-erasing-temperature 10",
                              "rw-leave"};

// The size must match the 4 x 1 panel that FakeRibbon sends.
std::string PanelOf(const std::string& tag) {
    return "panel " + tag + " 4x1 top0 pt0";
}

// The table of cards. Duplex cases mostly use page 2, because the pair is printed when its back
// page arrives and page 1 alone must send nothing. For the 720 with front mode 1 and back mode 2,
// the blank "transfer m1" comes before the front panel but after the back panel, each time parted
// from the image transfer by "reverse m1".
std::vector<Case> Cases() {
    using printer_test::Cat;
    const std::string F = PanelOf("F"), B = PanelOf("B");
    const std::string RF = PanelOf("RF"), RB = PanelOf("RB");
    return {
        {"T510C simplex", 510, {}, 1, {}, true, {"feed", F, "eject"}},
        {"T510C simplex without content", 510, {}, 1, {kEmpty}, true, {"feed", "eject"}},
        {"T510C duplex",
         510,
         kDuplex,
         2,
         {kContent, kContent},
         true,
         {"feed", F, "reverse m0", B, "eject"}},
        {"T510C duplex with an empty back is not turned",
         510,
         kDuplex,
         2,
         {kContent, kEmpty},
         true,
         {"feed", F, "eject"}},
        {"T510C duplex, split ribbon",
         510,
         Duplex({{"SplitRibbon", "1"}}),
         2,
         {kContent, kContent},
         true,
         {"feed", PanelOf("F1"), "reverse m0", PanelOf("B2"), "eject"}},
        {"T510C duplex front page sends nothing", 510, kDuplex, 1, {}, true, {}},
        {"T510C failed front: no eject", 510, {}, 1, {kFails}, false, {"feed", F}},
        {"T510C failed back: no eject",
         510,
         kDuplex,
         2,
         {kContent, kFails},
         false,
         {"feed", F, "reverse m0", B}},
        {"V720 simplex, single transfer",
         720,
         {},
         1,
         {},
         true,
         {"feed", "card-type t0 m0", F, "transfer m0", "eject", "card-type t0 m1"}},
        {"V720 simplex, card kind 1",
         720,
         {{"CardType", "1"}},
         1,
         {kEmpty},
         true,
         {"feed", "card-type t1 m0", "eject", "card-type t1 m1"}},
        {"V720 simplex, blank transfer first",
         720,
         {{"TwiceTrans", "1"}},
         1,
         {},
         true,
         {"feed", "card-type t0 m0", "transfer m1", "reverse m1", F, "transfer m0", "eject",
          "card-type t0 m1"}},
        {"V720 simplex, blank transfer last",
         720,
         {{"TwiceTrans", "2"}},
         1,
         {},
         true,
         {"feed", "card-type t0 m0", F, "transfer m0", "reverse m1", "transfer m1", "eject",
          "card-type t0 m1"}},
        {"V720 duplex, front mode 1, back mode 2",
         720,
         Duplex({{"TwiceTrans", "1"}, {"BackTwiceTrans", "2"}}),
         2,
         {kContent, kContent},
         true,
         {"feed", "card-type t0 m0", "transfer m1", "reverse m1", F, "transfer m0", "reverse m0", B,
          "transfer m0", "reverse m1", "transfer m1", "eject", "card-type t0 m1"}},
        {"V720 duplex, empty front",
         721,
         kDuplex,
         2,
         {kEmpty, kContent},
         true,
         {"feed", "card-type t0 m0", "reverse m0", B, "transfer m0", "eject", "card-type t0 m1"}},
        // A failed panel still leaves film and card: transfer, eject and the closing
        // card kind go out, and the card fails.
        {"V720 simplex, failed panels",
         720,
         {},
         1,
         {kFails},
         false,
         {"feed", "card-type t0 m0", F, "transfer m0", "eject", "card-type t0 m1"}},
        {"V720 duplex, failed front panels",
         720,
         kDuplex,
         2,
         {kFails, kContent},
         false,
         {"feed", "card-type t0 m0", F, "transfer m0", "reverse m0", B, "transfer m0", "eject",
          "card-type t0 m1"}},
        {"510RW simplex: settings, images, card out, no feed",
         511,
         {},
         1,
         {},
         true,
         Cat({kRW511Settings, {F, "rw-card-out"}})},
        {"510RW failed images: no card out",
         511,
         {},
         1,
         {kFails},
         false,
         Cat({kRW511Settings, {F}})},
        {"510RW duplex pair sends nothing", 511, kDuplex, 2, {kContent, kContent}, true, {}},
        {"8100 simplex, both areas",
         8100,
         {},
         1,
         {kContent, kNone, kContent},
         true,
         Cat({{"feed", F}, kRW8100Settings, {RF, "eject"}})},
        {"8100 simplex, colour only",
         8100,
         {{"PrintArea", "1"}},
         1,
         {kContent, kNone, kContent},
         true,
         {"feed", F, "eject"}},
        {"8100 simplex, rewritable only",
         8100,
         {{"PrintArea", "2"}},
         1,
         {kContent, kNone, kContent},
         true,
         Cat({{"feed"}, kRW8100Settings, {RF, "eject"}})},
        {"8100 duplex, front colour, back rewritable",
         8100,
         Duplex({{"PrintArea", "1"}, {"PrintAreaB", "2"}}),
         2,
         {kContent, kContent, kContent, kContent},
         true,
         Cat({{"feed", F, "reverse m0"}, kRW8100Settings, {RB, "eject"}})},
        {"8100 duplex, both areas on both sides",
         8100,
         kDuplex,
         2,
         {kContent, kContent, kContent, kContent},
         true,
         Cat({{"feed", F},
              kRW8100Settings,
              {RF, "reverse m0", B},
              kRW8100Settings,
              {RB, "eject"}})},
        {"8100 duplex, nothing to print, colour areas",
         8100,
         Duplex({{"PrintArea", "1"}, {"PrintAreaB", "1"}}),
         2,
         {kEmpty, kEmpty, kEmpty, kEmpty},
         true,
         {"feed", "reverse m0", "eject"}},
        {"8100 duplex, failed colour front: no eject",
         8100,
         Duplex({{"PrintArea", "1"}}),
         2,
         {kFails, kContent, kContent, kContent},
         false,
         {"feed", F}},
    };
}

// Runs each row with a fresh channel, printer and set of producers, so no state passes from one
// card to the next.
TEST(CardSequence, CommandListsOfEveryFamily) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        const JobInfo info = MakeJobInfo(c.model, c.options, c.page);
        // Declared before the printer and so destroyed after it, since the printer and its
        // producers hold the channel's address. The table's model numbers are used directly as
        // printer_e values.
        CmdHandler channel(static_cast<printer_e>(c.model));
        std::unique_ptr<CardPrinter> printer = BuildFor(c.model, info, c.sides);
        printer->SetCmdHandler(&channel);
        // Each producer needs the channel as well as the printer, because it sends its own panels.
        // Empty slots are skipped.
        for (int side = 0; side < 2; ++side) {
            for (RbnType* r : {printer->RibbonOfSide(side), printer->RewritableOfSide(side)})
                if (r) r->SetCmdHandler(&channel);
        }
        // Capturing starts after the setup and covers only Print().
        tvcp_test::ChannelCapture capture;
        const bool result = printer->Print();
        // The capture ends here, before the checks, so that messages of failed expectations do not
        // get mixed into the captured output.
        const List actual = printer_test::Signatures(capture.StopAndDecode());
        EXPECT_EQ(c.result, result);
        EXPECT_COMMANDS(c.expected, actual);
    }
}

// A duplex job that ends on its front page prints that page single-sided.
TEST(CardSequence, PendingFrontPrintsSingleSided) {
    // A model and the list that its lone front page must give, which is the same as for a simplex
    // card of that model.
    struct Pending {
        int model;
        List expected;
    };
    const std::string F = PanelOf("F");
    for (const Pending& c : std::vector<Pending>{
             {510, {"feed", F, "eject"}},
             {720, {"feed", "card-type t0 m0", F, "transfer m0", "eject", "card-type t0 m1"}},
             {511, printer_test::Cat({kRW511Settings, {F, "rw-card-out"}})},
         }) {
        SCOPED_TRACE(c.model);
        // Page 3 is odd, so in a duplex job it is the front of the second card and its back never
        // comes.
        const JobInfo info = MakeJobInfo(c.model, kDuplex, 3);
        CmdHandler channel(static_cast<printer_e>(c.model));
        std::unique_ptr<CardPrinter> printer = BuildFor(c.model, info, Sides{});
        printer->SetCmdHandler(&channel);
        // Only the front slot is filled by the default Sides, so this pointer is not null and no
        // other producer needs the channel.
        printer->RibbonOfSide(0)->SetCmdHandler(&channel);
        // One capture spans both calls. If Print() sent anything for the waiting front, it would
        // show up as extra commands ahead of the expected list.
        tvcp_test::ChannelCapture capture;
        EXPECT_TRUE(printer->Print());  // the odd page alone sends nothing
        EXPECT_TRUE(printer->PrintSimplex());
        EXPECT_COMMANDS(c.expected, printer_test::Signatures(capture.StopAndDecode()));
    }
}

}  // namespace

// The ribbon factory: which producer every ribbon code makes.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "Printer/PrinterT510C.h"
#include "PrinterTestUtil.h"
#include "Ribbon/RbnK.h"
#include "Ribbon/RbnK2Plastic.h"
#include "Ribbon/RbnK3Paper.h"
#include "Ribbon/RbnRW.h"
#include "Ribbon/RbnS.h"
#include "Ribbon/RbnW.h"
#include "Ribbon/RbnYMCFK.h"
#include "Ribbon/RbnYMCK.h"
#include "Ribbon/RbnYMCKH.h"
#include "Ribbon/RbnYMCKHalf.h"
#include "Ribbon/RbnYMCKI.h"
#include "Ribbon/RbnYMCKK.h"
#include "Ribbon/RbnYMCKO.h"
#include "Ribbon/RbnYMCKOHalf.h"
#include "Ribbon/RbnYMCKS.h"
#include "Ribbon/RbnYMCKSI.h"
#include "Ribbon/RbnYMCS.h"
#include "Ribbon/RbnYMCSK.h"
#include "Ribbon/RbnYMCWK.h"

namespace {

// The pointers stay valid because type_info objects live until the program ends.
struct Made {
    int model;
    int code;
    const std::type_info* type;  // null: no producer
};

// Checks the class of the object CreateRibbon returns for pairs of model and ribbon code. Nothing
// is printed or sent.
TEST(RibbonFactory, EveryCodeMakesItsProducer) {
    const std::vector<Made> cases = {
        {510, 0, &typeid(RbnYMCK)},
        {510, 1, &typeid(RbnYMCKK)},
        {510, 2, &typeid(RbnYMCKHalf)},
        {510, 4, &typeid(RbnYMCKO)},
        {510, 5, &typeid(RbnYMCKH)},
        {510, 6, &typeid(RbnYMCFK)},
        {510, 7, &typeid(RbnYMCKI)},
        {510, 10, &typeid(RbnK)},
        {510, 13, &typeid(RbnYMCKOHalf)},
        {510, 24, &typeid(RbnYMCS)},
        {510, 25, &typeid(RbnYMCSK)},
        {510, 26, &typeid(RbnYMCKS)},
        {510, 28, &typeid(RbnYMCKSI)},
        {510, 32, &typeid(RbnYMCWK)},
        {510, 35, &typeid(RbnK2Plastic)},
        {510, 36, &typeid(RbnK3Paper)},
        {510, 39, &typeid(RbnS)},
        {510, 40, &typeid(RbnS)},
        {510, 41, &typeid(RbnW)},
        {510, 42, &typeid(RbnW)},
        {720, 4, &typeid(RbnYMCKO)},
        {8100, 10, &typeid(RbnK)},
        // Codes without a producer.
        {510, 3, nullptr},
        {510, 8, nullptr},
        {510, 27, nullptr},
        {510, 43, nullptr},
        {720, 3, nullptr},
        // Model 511 always writes rewritable cards, whatever the code.
        {511, 3, &typeid(RbnRW)},
        {511, 4, &typeid(RbnRW)},
    };
    for (const Made& c : cases) {
        SCOPED_TRACE(::testing::Message() << "model " << c.model << " code " << c.code);
        // The code goes in as option text, so the test also covers its way through the job
        // settings.
        const JobInfo info =
            printer_test::MakeJobInfo(c.model, {{"Rbn", std::to_string(c.code)}}, 1);
        // The same printer class serves all the models here; the model number reaches it only
        // through the settings.
        PrinterT510C printer(info);
        auto page = std::make_unique<xImage>();
        // The page stays with its unique_ptr during the call, so it is still freed when no
        // producer comes back.
        std::unique_ptr<RbnType> rbn(printer.CreateRibbon(page.get()));
        if (c.type == nullptr) {
            EXPECT_EQ(nullptr, rbn.get());
            continue;
        }
        ASSERT_NE(nullptr, rbn.get());
        // Without the release both the producer and the unique_ptr would delete the page. It
        // follows the null check, since a failed ASSERT leaves the test with the page still owned
        // here.
        page.release();               // the producer owns the page now
        const auto& producer = *rbn;  // typeid of a named object: no expression to evaluate
        // typeid gives the class of the actual object, not the RbnType base. One side is a
        // std::string so that the text is compared, not two addresses, and a failure shows both
        // names.
        EXPECT_EQ(c.type->name(), std::string(typeid(producer).name()));
    }
}

}  // namespace

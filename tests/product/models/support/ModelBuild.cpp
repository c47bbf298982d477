#include "ModelBuild.h"

#include <gtest/gtest.h>

#include <vector>

namespace OvixTest {

std::unique_ptr<Ovix::G2ProductInfo> buildChecked(std::string_view designation, const Ovix::G2ModelArgs& args) {
    std::vector<Ovix::G2ModelRefusal> refused;
    std::unique_ptr<Ovix::G2ProductInfo> p = Ovix::buildModel(designation, args, &refused);
    for (const Ovix::G2ModelRefusal& r : refused) ADD_FAILURE() << r.file << ":" << r.line << ": setting refused";
    EXPECT_NE(p, nullptr) << designation;
    return p;
}

}  // namespace OvixTest

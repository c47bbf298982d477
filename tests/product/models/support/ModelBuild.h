#pragma once
// Building model rows in tests: a refused setting or a missing row fails the
// test at the data file's line.

#include <memory>
#include <string_view>

#include "product/models/G2ModelKit.h"

namespace OvixTest {

std::unique_ptr<Ovix::G2ProductInfo> buildChecked(std::string_view designation, const Ovix::G2ModelArgs& args);

}  // namespace OvixTest

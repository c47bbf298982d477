#pragma once
// Building model rows in tests: a refused setting or a missing row fails the
// test at the data file's line. Parsing texts of rows: the error and line
// each stops at.

#include <memory>
#include <span>
#include <string_view>

#include "product/models/G2ModelKit.h"

namespace OvixTest {

std::unique_ptr<Ovix::G2ProductInfo> buildChecked(std::string_view designation, const Ovix::G2ModelArgs& args);
// The same for a row of a family the test parsed.
std::unique_ptr<Ovix::G2ProductInfo> buildChecked(const Ovix::G2ModelFamily& family, std::string_view designation,
                                                  const Ovix::G2ModelArgs& args);

// A text of rows and the error its parse stops at, with the line (kNone, 0:
// it parses).
struct ParseCase {
    const char* text;
    Ovix::G2ModelText::Error error;
    int line;
};
// Parses each case's text at run time and checks its error and line.
void expectParseErrors(std::span<const ParseCase> cases);

}  // namespace OvixTest

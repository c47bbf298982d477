/*
 * Builds model rows for tests through buildModel, turning each refusal it collects into a failure
 * that carries the refusal's file and line, and a null product into a failure naming the
 * designation. The two buildChecked overloads differ only in whether a parsed family is passed,
 * and both share that check. expectParseErrors runs G2ModelText::count on each case's text and
 * compares the error and line reported.
 */
#include "ModelBuild.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace OvixTest {

namespace {

std::unique_ptr<Ovix::G2ProductInfo> checked(std::unique_ptr<Ovix::G2ProductInfo> p,
                                             const std::vector<Ovix::G2ModelRefusal>& refused,
                                             std::string_view designation) {
    // Refusals do not stop the build: the product is returned null or not, and the caller decides
    // whether to go on.
    for (const Ovix::G2ModelRefusal& r : refused) ADD_FAILURE() << r.file << ":" << r.line << ": setting refused";
    EXPECT_NE(p, nullptr) << designation;
    return p;
}

}  // namespace

std::unique_ptr<Ovix::G2ProductInfo> buildChecked(std::string_view designation, const Ovix::G2ModelArgs& args) {
    std::vector<Ovix::G2ModelRefusal> refused;
    std::unique_ptr<Ovix::G2ProductInfo> p = Ovix::buildModel(designation, args, &refused);
    return checked(std::move(p), refused, designation);
}

std::unique_ptr<Ovix::G2ProductInfo> buildChecked(const Ovix::G2ModelFamily& family, std::string_view designation,
                                                  const Ovix::G2ModelArgs& args) {
    std::vector<Ovix::G2ModelRefusal> refused;
    std::unique_ptr<Ovix::G2ProductInfo> p = Ovix::buildModel(family, designation, args, &refused);
    return checked(std::move(p), refused, designation);
}

void expectParseErrors(std::span<const ParseCase> cases) {
    for (const ParseCase& c : cases) {
        const Ovix::G2ModelText::Counts counts = Ovix::G2ModelText::count(c.text);
        // The error's text is appended to the message so a mismatch is readable without the enum
        // values.
        EXPECT_EQ(counts.error, c.error) << c.text << Ovix::G2ModelText::errorText(counts.error);
        EXPECT_EQ(counts.line, c.line) << c.text;
    }
}

}  // namespace OvixTest

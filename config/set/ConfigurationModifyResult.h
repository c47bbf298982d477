#pragma once
// The answer to a setup change: one result per changed category, each with
// results per sub-category, and the configuration as the device holds it
// after the change when the device sends it. Reading copies the results of
// the legacy video parts to their successors when only the legacy ones came.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class ConfigurationSet;

class ConfigurationModifyResult : public G2Record<ConfigurationModifyResult> {
public:
    static const G2RecordLayout& recordLayout();

    // A result for a category (top level) or sub-category. A copy shares the
    // sub-result objects with its source.
    class Result : public G2Record<Result> {
    public:
        static const G2RecordLayout& recordLayout();

        Result() = default;
        Result(std::uint8_t t, std::uint8_t code) : type(t), result(code) {}

        // The first sub-result with that type gets the code; one is appended
        // when there is none.
        std::shared_ptr<Result> setSubResult(std::uint8_t subType, std::uint8_t code);
        // Type 0, Result 0, no sub-results; the description stays.
        void reset();

        std::uint8_t type = 0;
        // Result code; the model gives the values no meaning.
        std::uint8_t result = 0;
        G2String description;
        std::vector<std::shared_ptr<Result>> subResult;
    };

    ConfigurationModifyResult();
    ~ConfigurationModifyResult() override;
    ConfigurationModifyResult(const ConfigurationModifyResult&);
    ConfigurationModifyResult& operator=(const ConfigurationModifyResult&);

    // The first result with that type, or null.
    Result* findResult(std::uint8_t type);
    // Fills in the successors of the legacy video parts (7 from 2, 8 from 1)
    // in the video result; reading calls it last.
    virtual void addLegacyVideoResults();

    std::vector<Result> results;
    // Made by reading (a set without product) when the device sends it.
    std::shared_ptr<ConfigurationSet> modifiedSet;
};

}  // namespace Ovix

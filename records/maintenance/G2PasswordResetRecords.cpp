// Password reset, reset activities and customer-support records.

#include "records/maintenance/G2PasswordResetRecords.h"

#include <array>

#include "core/record/G2RecordFields.h"
#include "product/G2ProductInfo.h"
#include "product/G2ProductInfoFactory.h"

namespace Ovix {

using namespace G2RecordKit;

const G2RecordLayout& G2DevicePasswordResetStartRequest::recordLayout() {
    using C = G2DevicePasswordResetStartRequest;
    // Tags run 1 to 4 here although the header declares byte4 before text3; the tag, not the
    // member order, decides where each value travels.
    static constexpr G2RecordField kFields[] = {
        int8<&C::byte1>(1), text<&C::text2>(2), text<&C::text3>(3), int8<&C::byte4>(4),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2DevicePasswordResetStartRequest", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2DevicePasswordResetStartResponse::recordLayout() {
    using C = G2DevicePasswordResetStartResponse;
    // Nine tags, each used once; text5 starts with a non-empty value from the header and keeps it
    // unless the caller replaces it.
    static constexpr G2RecordField kFields[] = {
        text<&C::text1>(1), text<&C::text2>(2), text<&C::text3>(3), text<&C::text4>(4), text<&C::text5>(5),
        int8<&C::byte6>(6), int8<&C::byte7>(7), uint32<&C::number8>(8), text<&C::text9>(9),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2DevicePasswordResetStartResponse", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2DevicePasswordResetRequest::recordLayout() {
    using C = G2DevicePasswordResetRequest;
    // Nine tags with only tag 3 numeric; the header declares text9 out of order, which does not
    // change its tag.
    static constexpr G2RecordField kFields[] = {
        text<&C::text1>(1), text<&C::text2>(2), int8<&C::byte3>(3), text<&C::text4>(4), text<&C::text5>(5),
        text<&C::text6>(6), text<&C::text7>(7), text<&C::text8>(8), text<&C::text9>(9),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2DevicePasswordResetRequest", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

namespace {

// Guard for tag 5: true only when a product description is held, so a null productInfo keeps text5
// off the wire whatever it contains.
bool hasProduct(const G2DevicePasswordResetResponse& r) { return r.productInfo != nullptr; }

}  // namespace

const G2RecordLayout& G2DevicePasswordResetResponse::recordLayout() {
    using C = G2DevicePasswordResetResponse;
    // textsByKey spans tags 3 and 6, which is why tag 6 appears nowhere else; on read the product
    // description is built through createProductInfo rather than by a plain constructor.
    static constexpr G2RecordField kFields[] = {
        int8<&C::byte1>(1),
        uint8<&C::byte2>(2),
        map<&C::textsByKey>(3, 6).reset(),
        slot<&C::productInfo>(4).madeBy<&createProductInfo>(),
        text<&C::text5>(5).writtenWhen<&hasProduct>(),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2DevicePasswordResetResponse", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

// ---- activities ------------------------------------------------------------------------------

const char16_t* G2DevicePasswordResetActivity::commandName(std::uint16_t command) {
    // Indexed by the Command value, so entry n must stay the name of enumerator n; the size 9
    // covers kNoOperation (0) to kResetResponse (8).
    static constexpr std::array<const char16_t*, 9> kNames = {
        u"NO_OPERATION",
        u"RESET_START",
        u"MAIL_SENDING",
        u"MAIL_SENT",
        u"MAIL_SENT_FAIL",
        u"ACTIVITY_NOT_FOUND",
        u"UNLOCK_CODE_ACTIVITY_NOT_FOUND",
        u"UNLOCK_CODE_CSTOOL_NOT_CONNECTED",
        u"RESET_RESPONSE",
    };
    // Codes 9 and up fall outside the table: command 8 gives RESET_RESPONSE, command 9 gives
    // Unknown Command.
    return command < kNames.size() ? kNames[command] : u"Unknown Command";
}

G2String G2DevicePasswordResetActivity::toString() const {
    // A key shorter than the abbreviation shows whole.
    constexpr std::uint32_t kShown = 6;
    // Stays empty for an empty pubKey, so no trailing dots appear then.
    G2String key;
    if (!pubKey.isEmpty()) {
        // Example: pubKey "ABCDEFGHIJ" (10 > 6) becomes "ABCDEF.."; pubKey "ABC" stays whole and
        // still gets the dots, "ABC..".
        key = pubKey.length() > kShown ? pubKey.substring(0, kShown) : pubKey;
        key += u"..";
    }
    // otp is not passed to the formatter at all; the three asterisks are literal text.
    return G2String::formatted(u"[%@] contact %@, pubKey %@, otp ***", G2String(commandName(command)), contact, key);
}

const G2RecordLayout& G2DevicePasswordResetActivity::recordLayout() {
    using C = G2DevicePasswordResetActivity;
    // Eight tags in order, with time5 carried as a nested object under tag 5.
    static constexpr G2RecordField kFields[] = {
        uint16<&C::command>(1), text<&C::contact>(2), text<&C::pubKey>(3),  text<&C::otp>(4),
        object<&C::time5>(5),   text<&C::text6>(6),   uint8<&C::byte7>(7), numbers<&C::list8>(8).reset(),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2DevicePasswordResetActivity", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2DevicePasswordResetActivities::recordLayout() {
    using C = G2DevicePasswordResetActivities;
    // The activities travel as nested records under tag 2 beside the string under tag 1.
    static constexpr G2RecordField kFields[] = {text<&C::text1>(1), records<&C::activities>(2).reset()};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2DevicePasswordResetActivities", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2ServicePasswordResetActivityMap::recordLayout() {
    using C = G2ServicePasswordResetActivityMap;
    // The only field: a map from a service string to its activities, spread over tags 1 and 2.
    static constexpr G2RecordField kFields[] = {map<&C::activitiesByService>(1, 2).equalCounts().reset()};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2ServicePasswordResetActivityMap", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

// ---- customer support ---------------------------------------------------------------------------

const G2RecordLayout& G2CustomerSupportDeviceConfirmRequest::recordLayout() {
    using C = G2CustomerSupportDeviceConfirmRequest;
    // Two strings under tags 1 and 2; the unlock info below adds a third under tag 3.
    static constexpr G2RecordField kFields[] = {text<&C::text1>(1), text<&C::text2>(2)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2CustomerSupportDeviceConfirmRequest", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2CustomerSupportDevicePasswordUnlockInfo::recordLayout() {
    using C = G2CustomerSupportDevicePasswordUnlockInfo;
    static constexpr G2RecordField kFields[] = {text<&C::text1>(1), text<&C::text2>(2), text<&C::text3>(3)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2CustomerSupportDevicePasswordUnlockInfo", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2CustomerSupportControlCommand::recordLayout() {
    using C = G2CustomerSupportControlCommand;
    // Tags 1 to 5, with the shared start responses as nested records under tag 3.
    static constexpr G2RecordField kFields[] = {
        uint16<&C::command>(1), text<&C::text2>(2), records<&C::startResponses>(3).reset(),
        text<&C::text4>(4),     text<&C::text5>(5),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2CustomerSupportControlCommand", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2CustomerSupportControlCommandResult::recordLayout() {
    using C = G2CustomerSupportControlCommandResult;
    // Tag 4, the start responses, is listed after tags 5 and 6; each entry carries its own tag, so
    // when reordering this list keep each number with its member.
    static constexpr G2RecordField kFields[] = {
        uint16<&C::command>(1), uint16<&C::word2>(2), text<&C::text3>(3),
        int32<&C::number5>(5),  text<&C::text6>(6),   records<&C::startResponses>(4).reset(),
        uint32<&C::number7>(7), text<&C::text8>(8),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2CustomerSupportControlCommandResult", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

}  // namespace Ovix

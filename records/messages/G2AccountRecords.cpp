// Two-factor authentication, registrations and the password reissue.

#include "core/record/G2RecordFields.h"
#include "records/messages/G2PasswordReissue.h"
#include "records/messages/G2Register.h"
#include "records/messages/G2TwoFactorAuthentication.h"

namespace Ovix {

using namespace G2RecordKit;

namespace {
constexpr std::uint16_t kPlain = G2RecordLayout::kNoRawForm;
}

// ---- two-factor authentication -------------------------------------------------------------

const G2RecordLayout& G2TwoFactorAuthentication::recordLayout() {
    using C = G2TwoFactorAuthentication;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::byte1>(1),
        numbers<&C::bytes2>(2).writeEmpty().reset(),
        text<&C::text3>(3),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2TwoFactorAuthentication", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2TwoFactorAuthenticationResult::recordLayout() {
    using C = G2TwoFactorAuthenticationResult;
    static constexpr G2RecordField kFields[] = {uint8<&C::byte1>(1), uint8<&C::byte2>(2), uint8<&C::byte3>(3)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2TwoFactorAuthenticationResult", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2TwoFactorAuthenticationCancelRequest::recordLayout() {
    using C = G2TwoFactorAuthenticationCancelRequest;
    static constexpr G2RecordField kFields[] = {uint8<&C::byte1>(1)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2TwoFactorAuthenticationCancelRequest", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2TwoFactorAuthenticationCancelResult::recordLayout() {
    using C = G2TwoFactorAuthenticationCancelResult;
    static constexpr G2RecordField kFields[] = {uint8<&C::byte1>(1), uint8<&C::byte2>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2TwoFactorAuthenticationCancelResult", kFields, kPlain);
    return kLayout;
}

// ---- registrations ------------------------------------------------------------------------------

const G2RecordLayout& G2RegisterMessage::recordLayout() {
    using C = G2RegisterMessage;
    static constexpr G2RecordField kFields[] = {int8<&C::byte1>(1)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RegisterMessage", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2RegisterStatusRequest::recordLayout() {
    static constexpr G2RecordLayout kLayout = layoutOf<G2RegisterStatusRequest>(u"G2RegisterStatusRequest", kPlain);
    return kLayout;
}

const G2RecordLayout& G2RegisterStatusResponse::Status::recordLayout() {
    using C = G2RegisterStatusResponse::Status;
    static constexpr G2RecordField kFields[] = {boolean<&C::flag1>(1), boolean<&C::flag2>(2), text<&C::text3>(3)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RegisterStatusResponse::Status", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2RegisterStatusResponse::recordLayout() {
    using C = G2RegisterStatusResponse;
    static constexpr G2RecordField kFields[] = {map<&C::statuses>(2, 3).equalCounts().firstWins().reset()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RegisterStatusResponse", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2RegisterRequest::Request::recordLayout() {
    using C = G2RegisterRequest::Request;
    static constexpr G2RecordField kFields[] = {
        text<&C::text1>(1),
        uint8<&C::byte2>(2),
        boolean<&C::flag3>(3).absentAs(true),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RegisterRequest::Request", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2RegisterRequest::recordLayout() {
    using C = G2RegisterRequest;
    static constexpr G2RecordField kFields[] = {
        map<&C::requests>(2, 3).equalCounts().firstWins().reset(),
        text<&C::text4>(4),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RegisterRequest", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2RegisterResponse::Result::recordLayout() {
    using C = G2RegisterResponse::Result;
    static constexpr G2RecordField kFields[] = {int8<&C::byte1>(1), text<&C::text2>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RegisterResponse::Result", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2RegisterResponse::recordLayout() {
    using C = G2RegisterResponse;
    static constexpr G2RecordField kFields[] = {map<&C::results>(2, 3).equalCounts().firstWins().reset()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RegisterResponse", kFields, kPlain);
    return kLayout;
}

// ---- password reissue ---------------------------------------------------------------------------

const G2RecordLayout& G2PasswordReissueStatus::recordLayout() {
    using C = G2PasswordReissueStatus;
    static constexpr G2RecordField kFields[] = {
        text<&C::text1>(1),
        int32<&C::number2>(2),
        int32<&C::number3>(3),
        int32<&C::number4>(4),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2PasswordReissueStatus", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2PasswordReissueCodeText::recordLayout() {
    using C = G2PasswordReissueCodeText;
    static constexpr G2RecordField kFields[] = {int8<&C::byte1>(1), text<&C::text2>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2PasswordReissueCodeText", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2PasswordReissueText::recordLayout() {
    using C = G2PasswordReissueText;
    static constexpr G2RecordField kFields[] = {text<&C::text1>(1)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2PasswordReissueText", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2PasswordReissueReply::recordLayout() {
    using C = G2PasswordReissueReply;
    static constexpr G2RecordField kFields[] = {int8<&C::byte1>(1), text<&C::text2>(2), text<&C::text3>(3)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2PasswordReissueReply", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2PasswordReissueStartRequest::recordLayout() {
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2PasswordReissueStartRequest>(u"G2PasswordReissueStartRequest", kPlain);
    return kLayout;
}

const G2RecordLayout& G2PasswordReissueCancelResponse::recordLayout() {
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2PasswordReissueCancelResponse>(u"G2PasswordReissueCancelResponse", kPlain);
    return kLayout;
}

const G2RecordLayout& G2PasswordReissueStatusRequest::recordLayout() {
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2PasswordReissueStatusRequest>(u"G2PasswordReissueStatusRequest", kPlain);
    return kLayout;
}

const G2RecordLayout& G2PasswordReissueCancelRequest::recordLayout() {
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2PasswordReissueCancelRequest>(u"G2PasswordReissueCancelRequest", kPlain);
    return kLayout;
}

const G2RecordLayout& G2PasswordReissueAuthConfirmResponse::recordLayout() {
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2PasswordReissueAuthConfirmResponse>(u"G2PasswordReissueAuthConfirmResponse", kPlain);
    return kLayout;
}

const G2RecordLayout& G2PasswordReissueResponse::recordLayout() {
    static constexpr G2RecordLayout kLayout = layoutOf<G2PasswordReissueResponse>(u"G2PasswordReissueResponse", kPlain);
    return kLayout;
}

const G2RecordLayout& G2PasswordReissueAuthConfirmRequest::recordLayout() {
    using C = G2PasswordReissueAuthConfirmRequest;
    static constexpr G2RecordField kFields[] = {text<&C::text1>(1), text<&C::text2>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2PasswordReissueAuthConfirmRequest", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2PasswordReissueRequest::recordLayout() {
    using C = G2PasswordReissueRequest;
    static constexpr G2RecordField kFields[] = {
        text<&C::text1>(1),
        text<&C::text2>(2),
        text<&C::text3>(3),
        int8<&C::byte4>(4),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2PasswordReissueRequest", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2PasswordReissueStartResponse::recordLayout() {
    using C = G2PasswordReissueStartResponse;
    static constexpr G2RecordField kFields[] = {int8<&C::byte1>(1), record<&C::status>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2PasswordReissueStartResponse", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2PasswordReissueStatusResponse::recordLayout() {
    using C = G2PasswordReissueStatusResponse;
    static constexpr G2RecordField kFields[] = {record<&C::status>(1), int8<&C::byte2>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2PasswordReissueStatusResponse", kFields, kPlain);
    return kLayout;
}

}  // namespace Ovix

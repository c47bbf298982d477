// Recorder failover, and the support, self-diagnosis and failover requests
// with their responses.

#include "core/record/G2RecordFields.h"
#include "records/messages/G2NvrFailover.h"
#include "records/messages/G2SelfDiagnosis.h"

namespace Ovix {

using namespace G2RecordKit;

namespace {
constexpr std::uint16_t kPlain = G2RecordLayout::kNoRawForm;
}

const G2RecordLayout& G2NvrFailoverCommand::recordLayout() {
    using C = G2NvrFailoverCommand;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::commandCode>(1),
        uint32<&C::parameter>(2),
        numbers<&C::data>(3),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2NvrFailoverCommand", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2NvrFailoverChannelStatus::recordLayout() {
    using C = G2NvrFailoverChannelStatus;
    static constexpr G2RecordField kFields[] = {G2RecordKit::text<&C::text>(1), int8<&C::status>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2NvrFailoverChannelStatus", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2NvrFailoverStatus::recordLayout() {
    using C = G2NvrFailoverStatus;
    static constexpr G2RecordField kFields[] = {map<&C::channels>(1, 2).needsBoth().firstWins().reset()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2NvrFailoverStatus", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2RequestCodeRecord::recordLayout() {
    using C = G2RequestCodeRecord;
    static constexpr G2RecordField kFields[] = {uint8<&C::requestCode>(1)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RequestCodeRecord", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2CrmLoginRequest::recordLayout() {
    using C = G2CrmLoginRequest;
    static constexpr G2RecordField kFields[] = {G2RecordKit::text<&C::text>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2CrmLoginRequest", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2CrmLoginResponse::recordLayout() {
    using C = G2CrmLoginResponse;
    static constexpr G2RecordField kFields[] = {uint16<&C::resultCode>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2CrmLoginResponse", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2CrmRemoteControlRequest::recordLayout() {
    using C = G2CrmRemoteControlRequest;
    static constexpr G2RecordField kFields[] = {uint8<&C::option>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2CrmRemoteControlRequest", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2CrmRemoteControlResponse::recordLayout() {
    using C = G2CrmRemoteControlResponse;
    static constexpr G2RecordField kFields[] = {
        uint16<&C::resultCode>(2), text<&C::text1>(3), text<&C::text2>(4), uint32<&C::value1>(5), uint32<&C::value2>(6),
        text<&C::text3>(7),        text<&C::text4>(8), text<&C::text5>(9), uint8<&C::option>(10),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2CrmRemoteControlResponse", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2SelfDiagnosisRequest::recordLayout() {
    static constexpr G2RecordLayout kLayout = layoutOf<G2SelfDiagnosisRequest>(u"G2SelfDiagnosisRequest", kPlain);
    return kLayout;
}

const G2RecordLayout& G2SelfDiagnosisResponse::recordLayout() {
    using C = G2SelfDiagnosisResponse;
    static constexpr G2RecordField kFields[] = {
        G2RecordKit::text<&C::text>(2),
        record<&C::channels>(3),
        boolean<&C::flag>(4),
        object<&C::time>(5),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2SelfDiagnosisResponse", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2SelfDiagnosisListRequest::recordLayout() {
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2SelfDiagnosisListRequest>(u"G2SelfDiagnosisListRequest", kPlain);
    return kLayout;
}

const G2RecordLayout& G2SelfDiagnosisListResponse::Item::recordLayout() {
    using C = G2SelfDiagnosisListResponse::Item;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::reportId>(1),
        object<&C::time>(2),
        G2RecordKit::text<&C::text>(3),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2SelfDiagnosisListResponse::Item", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2SelfDiagnosisListResponse::recordLayout() {
    using C = G2SelfDiagnosisListResponse;
    static constexpr G2RecordField kFields[] = {records<&C::items>(2).inPlace()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2SelfDiagnosisListResponse", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2SelfDiagnosisReportRequest::recordLayout() {
    using C = G2SelfDiagnosisReportRequest;
    static constexpr G2RecordField kFields[] = {uint32<&C::reportId>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2SelfDiagnosisReportRequest", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2SelfDiagnosisReportResponse::recordLayout() {
    using C = G2SelfDiagnosisReportResponse;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::reportId>(2),
        uint16<&C::resultCode>(3),
        G2RecordKit::text<&C::text>(4),
        object<&C::time>(5),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2SelfDiagnosisReportResponse", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2DeviceFailoverRequest::recordLayout() {
    using C = G2DeviceFailoverRequest;
    static constexpr G2RecordField kFields[] = {record<&C::channels>(2), boolean<&C::flag>(3)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2DeviceFailoverRequest", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2DeviceFailoverResponse::recordLayout() {
    using C = G2DeviceFailoverResponse;
    static constexpr G2RecordField kFields[] = {
        uint16<&C::resultCode>(2),
        record<&C::channels>(3),
        boolean<&C::flag>(4),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2DeviceFailoverResponse", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2DiagnosticsResult::recordLayout() {
    using C = G2DiagnosticsResult;
    static constexpr G2RecordField kFields[] = {G2RecordKit::text<&C::text>(1)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2DiagnosticsResult", kFields, kPlain);
    return kLayout;
}

}  // namespace Ovix

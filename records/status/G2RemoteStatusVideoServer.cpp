// The recorder and IP-camera remote status: sizing from the product, the
// archive form with its detailed part and the group of lists.

#include "records/status/G2RemoteStatusVideoServer.h"

#include "core/record/G2RecordFields.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/kinds/G2ProductInfoVideoServer.h"

namespace Ovix {

using namespace G2RecordKit;

namespace {

bool details(const G2RemoteStatus& status) { return G2RemoteStatus::detailsIncluded(status); }

// The arrays of the detailed part: kept when absent or empty, written when
// details are included and the array is not empty.
template <auto M>
constexpr G2RecordField statusArray(std::uint8_t tag) {
    return numbers<M>(tag).emptyKeeps().template writtenWhen<&details>();
}

// The hybrid models whose status sizes the tag-181 array by the hybrid caps.
bool sizesByHybridCaps(std::uint32_t modelCode) {
    switch (modelCode) {
        case 102001: case 102002: case 102004: case 102101: case 102102: return true;
        default: return false;
    }
}

}  // namespace

// ---- nested records --------------------------------------------------------------

const G2RecordLayout& G2RemoteStatus_VideoServer::ChannelExtraInfo::recordLayout() {
    static constexpr G2RecordField kFields[] = {numbers<&ChannelExtraInfo::values>(1)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2RemoteStatus_VideoServer::ChannelExtraInfo>(u"ChannelExtraInfo", kFields);
    return kLayout;
}

const G2RecordLayout& G2RemoteStatus_VideoServer::DiskStatus::Smart::recordLayout() {
    static constexpr G2RecordField kFields[] = {int8<&Smart::status>(1)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2RemoteStatus_VideoServer::DiskStatus::Smart>(u"Smart", kFields);
    return kLayout;
}

const G2RecordLayout& G2RemoteStatus_VideoServer::DiskStatus::Temperature::recordLayout() {
    using C = Temperature;
    static constexpr G2RecordField kFields[] = {int8<&C::status>(1), int8<&C::level>(2), float32<&C::value>(3)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Temperature", kFields);
    return kLayout;
}

const G2RecordLayout& G2RemoteStatus_VideoServer::DiskStatus::recordLayout() {
    using C = DiskStatus;
    static constexpr G2RecordField kFields[] = {
        int16<&C::id>(1),
        int8<&C::status2>(2),
        int8<&C::status3>(3),
        int8<&C::status4>(4),
        int8<&C::status5>(5),
        int8<&C::status6>(6),
        G2RecordKit::text<&C::text>(7),
        G2RecordKit::record<&C::smart>(8),
        G2RecordKit::record<&C::temperature>(9),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"DiskStatus", kFields);
    return kLayout;
}

const G2RecordLayout& G2RemoteStatus_VideoServer::AlarmOutReason::EventElement::recordLayout() {
    using C = EventElement;
    static constexpr G2RecordField kFields[] = {int32<&C::code>(1), int32<&C::parameter>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventElement", kFields);
    return kLayout;
}

const G2RecordLayout& G2RemoteStatus_VideoServer::AlarmOutReason::recordLayout() {
    using C = AlarmOutReason;
    static constexpr G2RecordField kFields[] = {uint32<&C::reason>(1), records<&C::events>(2).reset()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"AlarmOutReason", kFields);
    return kLayout;
}

// ---- recorder status -----------------------------------------------------------------

G2RemoteStatus_VideoServer::G2RemoteStatus_VideoServer(const G2ProductInfo* product) : G2Record(product) {
    deviceKind = kVideoServer;
    if (product != nullptr) {
        softwareVersion = product->softwareVersion;
        hardwareVersion = product->hardwareVersion;
    }
    const auto* server = dynamic_cast<const G2ProductInfo_VideoServer*>(product);
    if (server == nullptr) return;

    const auto& caps = server->deviceCaps;
    const auto& events = server->eventCaps.list1;
    // Event code x counts when the product lists x or x + 1.
    const auto lists = [&events](std::int32_t code) { return events.count(code) != 0 || events.count(code + 1) != 0; };
    const auto make = [](std::vector<std::uint8_t>& array, bool wanted, std::size_t count) {
        if (wanted && count != 0) array.assign(count, 2);
    };
    const std::uint8_t cameras = caps.cameraCount;
    const bool hasCameras = cameras > 0;

    make(status140, hasCameras && lists(100), cameras);
    make(status141, hasCameras && lists(203), cameras);
    make(status142, hasCameras && lists(102), cameras);
    make(status143, caps.value2 > 0 && lists(500000), caps.value2);
    make(status144, caps.value4 > 0 && lists(1), caps.value4);
    make(status145, caps.value5 > 0, caps.value5);
    make(status146, caps.value6 > 0 && lists(300), caps.value6);
    make(status147, hasCameras && lists(120), cameras);
    make(status148, hasCameras, cameras);
    make(status149, hasCameras && lists(104), cameras);
    make(status150, hasCameras && lists(205), cameras);
    make(status151, caps.networkDeviceInfo.value1 > 0 && lists(1000000), caps.networkDeviceInfo.value1);
    make(status152, hasCameras && lists(400), cameras);
    make(status153, hasCameras && lists(400002), cameras);
    make(status155, hasCameras && lists(810001), server->anprSupportCaps.value2);
    make(status156, caps.value9 > 0 && lists(600), caps.value9);
    make(status157, hasCameras && lists(700), cameras);
    make(status158, hasCameras && lists(800010), cameras);
    make(status159, hasCameras && lists(800013), cameras);
    make(status160, hasCameras && lists(800016), cameras);
    make(status180, hasCameras && lists(201), cameras);

    const auto* hybrid = dynamic_cast<const G2ProductInfo_HybridDVR*>(server);
    std::size_t count181 = caps.value4;
    if (hybrid != nullptr && !hybrid->modelCodes.empty() && sizesByHybridCaps(hybrid->modelCodes.back())) {
        count181 = hybrid->hybridDeviceCaps.value2;
    }
    make(status181, caps.value4 > 0 && lists(3), count181);

    // One element for the 300003 family, and for a hybrid recorder one per
    // camera more for the 700000 family.
    if (hasCameras) {
        const bool a = lists(300003);
        const bool b = lists(700000);
        std::size_t count154 = a ? 1 : 0;
        if (hybrid != nullptr && b) count154 += cameras;
        make(status154, true, count154);
    }
    make(status183, hasCameras && lists(400004), cameras);
    make(status184, caps.value11 > 0 && lists(900001), caps.value11);

    if (hasCameras) channelExtraInfos.resize(cameras);
}

const G2RecordLayout& G2RemoteStatus_VideoServer::detailListsLayout() {
    using C = G2RemoteStatus_VideoServer;
    static constexpr G2RecordField kFields[] = {
        records<&C::channelExtraInfos>(1),
        records<&C::diskStatuses>(2),
        map<&C::alarmOutReasons>(3, 4).equalCounts(),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"Lists", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

const G2RecordLayout& G2RemoteStatus_VideoServer::recordLayout() {
    using C = G2RemoteStatus_VideoServer;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::value120>(120),
        G2RecordKit::text<&C::softwareVersion>(121),
        G2RecordKit::text<&C::hardwareVersion>(122),
        G2RecordKit::text<&C::extraText1>(123),
        G2RecordKit::text<&C::extraText2>(124),
        G2RecordKit::text<&C::extraText3>(125),
        uint8<&C::value224>(224),
        uint8<&C::value225>(225),
        uint8<&C::value226>(226),
        fixedNumbers<&C::bytes227>(227),
        uint8<&C::value228>(228).absentAs(0),
        boolean<&C::flag217>(217),
        // The detailed part.
        statusArray<&C::status140>(140),
        statusArray<&C::status141>(141),
        statusArray<&C::status142>(142),
        statusArray<&C::status143>(143),
        statusArray<&C::status144>(144),
        statusArray<&C::status145>(145),
        statusArray<&C::status146>(146),
        statusArray<&C::status147>(147),
        statusArray<&C::status148>(148),
        statusArray<&C::status149>(149),
        statusArray<&C::status150>(150),
        statusArray<&C::status151>(151),
        statusArray<&C::status152>(152),
        statusArray<&C::status153>(153),
        statusArray<&C::status154>(154),
        statusArray<&C::status155>(155),
        statusArray<&C::status156>(156),
        statusArray<&C::status157>(157),
        statusArray<&C::status158>(158),
        statusArray<&C::status159>(159),
        statusArray<&C::status160>(160),
        statusArray<&C::status180>(180),
        statusArray<&C::status181>(181),
        uint8<&C::value182>(182).writtenWhen<&details>(),
        statusArray<&C::status183>(183),
        statusArray<&C::status184>(184),
        object<&C::time200>(200).writtenWhen<&details>(),
        object<&C::time201>(201).writtenWhen<&details>(),
        uint8<&C::value210>(210).writtenWhen<&details>(),
        uint8<&C::value211>(211).writtenWhen<&details>(),
        uint8<&C::value212>(212).writtenWhen<&details>(),
        uint8<&C::value213>(213).writtenWhen<&details>(),
        uint8<&C::value214>(214).writtenWhen<&details>(),
        map<&C::vaChannels>(215, 216).equalCounts().reset().writtenWhen<&details>(),
        statusArray<&C::status218>(218),
        group(240, &C::detailListsLayout).reset().writtenWhen<&details>(),
        G2RecordKit::record<&C::deviceInfo>(0).memoryOnly().named(u"deviceInfo"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RemoteStatus_VideoServer", kFields);
    return kLayout;
}

// ---- IP-camera status ------------------------------------------------------------------

const G2RecordLayout& G2RemoteStatus_VideoDewarpInfo::recordLayout() {
    using C = G2RemoteStatus_VideoDewarpInfo;
    static constexpr G2RecordField kFields[] = {
        int8<&C::value1>(1),  int16<&C::value2>(2), int16<&C::value3>(3), int16<&C::value4>(4),
        int16<&C::value5>(5), int8<&C::value6>(6),  int16<&C::value7>(7),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RemoteStatus_VideoDewarpInfo", kFields);
    return kLayout;
}

G2RemoteStatus_IpCamera::G2RemoteStatus_IpCamera(const G2ProductInfo* product) : G2Record(product) {
    deviceKind = kIpCamera;
}

const G2RecordLayout& G2RemoteStatus_IpCamera::recordLayout() {
    using C = G2RemoteStatus_IpCamera;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::value220>(220), boolean<&C::flag221>(221), boolean<&C::flag222>(222),
        boolean<&C::flag223>(223), boolean<&C::flag229>(229), G2RecordKit::record<&C::dewarpInfo>(230),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RemoteStatus_IpCamera", kFields);
    return kLayout;
}

}  // namespace Ovix

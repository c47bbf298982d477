// Video-analytics live information (people counting, queue management, heat
// map) and background information with its per-key geometry.

#include "core/record/G2RecordFields.h"
#include "records/analytics/G2VABgInfo.h"
#include "records/analytics/G2VALiveInfo.h"

namespace Ovix {

using namespace G2RecordKit;

const G2RecordLayout& G2PeopleCountLiveInfo::recordLayout() {
    using C = G2PeopleCountLiveInfo;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::value1>(1),
        int32<&C::value2>(2),
        int32<&C::value3>(3),
        int32<&C::value4>(4),
        record<&C::spot>(5),
        int32<&C::value6>(6),
        map<&C::rectangles>(7, 8).equalCounts().firstWins().reset().rawEntries(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2PeopleCountLiveInfo", kFields);
    return kLayout;
}

const G2RecordLayout& G2QueueManagementLiveInfo::Object::recordLayout() {
    using C = G2QueueManagementLiveInfo::Object;
    static constexpr G2RecordField kFields[] = {
        G2RecordKit::text<&C::text>(1),
        record<&C::rectangle>(2),
        uint32<&C::value3>(3),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2QueueManagementLiveInfo::Object", kFields);
    return kLayout;
}

const G2RecordLayout& G2QueueManagementLiveInfo::recordLayout() {
    using C = G2QueueManagementLiveInfo;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::value1>(1),
        int32<&C::value2>(2),
        map<&C::objects>(3, 4).equalCounts().reset().rawEntries(),
        record<&C::spot>(5).archiveOnly(),
        int32<&C::value6>(6),
        uint32<&C::value7>(7),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2QueueManagementLiveInfo", kFields);
    return kLayout;
}

namespace {

// A peer reads value2 to the bytes only when value1 is at most 16; the raw
// writer leaves them out likewise, so that what it writes reads back.
bool heatMapGroup(const G2HeatMapLiveInfo& info) { return info.value1 <= 16; }

}  // namespace

const G2RecordLayout& G2HeatMapLiveInfo::recordLayout() {
    using C = G2HeatMapLiveInfo;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::value1>(1),
        int32<&C::value2>(2).rawWhen<&heatMapGroup>(),
        uint16<&C::value3>(3).rawWhen<&heatMapGroup>(),
        uint16<&C::value4>(4).rawWhen<&heatMapGroup>(),
        numbers<&C::values>(5).reset().rawWhen<&heatMapGroup>(),
        record<&C::spot>(6),
        int32<&C::value7>(7),
        int32<&C::value8>(8),
        uint8<&C::value9>(9),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2HeatMapLiveInfo", kFields);
    return kLayout;
}

const G2RecordLayout& G2VAPeopleCountBgInfo::recordLayout() {
    using C = G2VAPeopleCountBgInfo;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::auxValue>(7),      record<&C::spot>(8),      record<&C::crossingLine>(9),
        record<&C::pointIn>(10), record<&C::pointOut>(11),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2VAPeopleCountBgInfo", kFields);
    return kLayout;
}

const G2RecordLayout& G2VAHeatMapBgInfo::ZoneInfo::recordLayout() {
    using C = G2VAHeatMapBgInfo::ZoneInfo;
    static constexpr G2RecordField kFields[] = {record<&C::area>(1), uint32<&C::auxValue>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2VAHeatMapBgInfo::ZoneInfo", kFields);
    return kLayout;
}

const G2RecordLayout& G2VAQueueManagementBgInfo::ZoneInfo::recordLayout() {
    using C = G2VAQueueManagementBgInfo::ZoneInfo;
    static constexpr G2RecordField kFields[] = {text<&C::name>(3)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2VAQueueManagementBgInfo::ZoneInfo", kFields);
    return kLayout;
}

const G2RecordLayout& G2VAHeatMapBgInfo::recordLayout() {
    using C = G2VAHeatMapBgInfo;
    static constexpr G2RecordField kFields[] = {records<&C::zones>(1).reset(), record<&C::spot>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2VAHeatMapBgInfo", kFields);
    return kLayout;
}

const G2RecordLayout& G2VAQueueManagementBgInfo::recordLayout() {
    using C = G2VAQueueManagementBgInfo;
    static constexpr G2RecordField kFields[] = {records<&C::zones>(1).reset(), record<&C::spot>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2VAQueueManagementBgInfo", kFields);
    return kLayout;
}

const G2RecordLayout& G2VABgInfo::recordLayout() {
    using C = G2VABgInfo;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::kind>(1),
        map<&C::heatMapBgInfos>(2, 3).equalCounts().reset().rawEntries(),
        map<&C::peopleCountBgInfos>(4, 5).equalCounts().reset().rawEntries(),
        map<&C::queueManagementBgInfos>(6, 7).equalCounts().reset().rawEntries(),
        int32<&C::auxValue>(8),
        record<&C::firstChannelSet>(9),
        record<&C::secondChannelSet>(10),
        record<&C::thirdChannelSet>(11),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2VABgInfo", kFields);
    return kLayout;
}

}  // namespace Ovix

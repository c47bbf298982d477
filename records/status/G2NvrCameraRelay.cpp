// The camera relay envelope and its archiver.

#include "records/status/G2NvrCameraRelay.h"

#include <atomic>

#include "core/archive/G2Archive.h"
#include "core/record/G2RecordFields.h"
#include "product/G2ProductInfo.h"
#include "product/G2ProductInfoFactory.h"
#include "records/network/G2NetworkInfo.h"
#include "records/status/DeviceStatusInfo.h"
#include "records/status/G2DeviceControl.h"
#include "records/status/LegacySetup.h"

namespace Ovix {

using namespace G2RecordKit;

namespace {

std::atomic<G2RelayConfigurationMaker> gConfigurationMaker{nullptr};

template <int... Types>
bool relayIs(const G2NvrCameraRelay& r) {
    return ((r.relayType == Types) || ...);
}

bool carriesBytes(const G2NvrCameraRelay& r) {
    return r.relayType == 4 || r.relayType == 8 || r.relayType == 9 || r.relayType == 14 || r.relayType == 16 ||
           r.relayType > 21;
}

template <std::uint16_t Type>
std::unique_ptr<G2Object> makeConfiguration(G2Archive& archive, std::uint8_t tag) {
    const G2RelayConfigurationMaker maker = gConfigurationMaker.load();
    std::unique_ptr<G2Object> object = maker != nullptr ? maker(Type, nullptr) : nullptr;
    if (object != nullptr) archive.readObject(tag, *object);
    return object;
}

// Types 1 and 2 read the product first: the configuration set is built for it.
void readConfigurationSet(G2NvrCameraRelay& r, G2Archive& archive) {
    const G2RelayConfigurationMaker maker = gConfigurationMaker.load();
    if (maker == nullptr || !archive.hasItem(4)) return;
    std::unique_ptr<G2Object> set = maker(r.relayType, r.productInfo.get());
    if (set == nullptr) return;
    archive.readObject(4, *set);
    r.configurationSet = std::move(set);
}

// A product relay without its description holds none.
void productAbsent(G2NvrCameraRelay& r) {
    if (r.relayType == 15) r.productInfo.reset();
}

}  // namespace

void setRelayConfigurationMaker(G2RelayConfigurationMaker maker) {
    gConfigurationMaker.store(maker);
}

G2RelayConfigurationMaker relayConfigurationMaker() {
    return gConfigurationMaker.load();
}

G2NvrCameraRelay::G2NvrCameraRelay() = default;
G2NvrCameraRelay::~G2NvrCameraRelay() = default;
G2NvrCameraRelay::G2NvrCameraRelay(const G2NvrCameraRelay&) = default;
G2NvrCameraRelay& G2NvrCameraRelay::operator=(const G2NvrCameraRelay&) = default;

const G2RecordLayout& G2NvrCameraRelay::recordLayout() {
    using C = G2NvrCameraRelay;
    static constexpr G2RecordField kFields[] = {
        uint16<&C::relayType>(1),
        int32<&C::headerValue>(2),
        uint32<&C::headerWord>(20),
        slot<&C::category>(3).when<&relayIs<0>>().madeBy<&makeConfiguration<0>>(),
        slot<&C::configurationSet>(4).when<&relayIs<1, 2>>().writeOnly(),
        slot<&C::modifyResult>(5).when<&relayIs<3>>().madeBy<&makeConfiguration<3>>(),
        slot<&C::deviceStatusInfo>(6).when<&relayIs<5>>(),
        slot<&C::relayUpgrade>(7).when<&relayIs<6, 7>>(),
        slot<&C::setupSection>(8).when<&relayIs<10, 11, 12, 13>>(),
        slot<&C::productInfo>(9).when<&relayIs<1, 2, 15>>().madeBy<&createProductInfo>().absentBy<&productAbsent>(),
        step<nullptr, &readConfigurationSet>().when<&relayIs<1, 2>>(),
        slot<&C::networkInfo>(10).when<&relayIs<17>>(),
        slot<&C::statusRequest>(11).when<&relayIs<18>>(),
        slot<&C::controlStatus>(12).when<&relayIs<19>>(),
        slot<&C::control>(13).when<&relayIs<20>>(),
        slot<&C::controlResult>(14).when<&relayIs<21>>(),
        numbers<&C::rawData>(254).writtenWhen<&carriesBytes>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2NvrCameraRelay", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

G2NvrCameraRelayArchiver::G2NvrCameraRelayArchiver(const G2NvrCameraRelay& relay) : stream_(1024, true) {
    G2Archive archive;
    archive.attach(stream_, true);
    archive.writeObject(1, relay);
    archive.detach();
}

}  // namespace Ovix

/*
 * Builds the record layouts of the external-device section, one for each record type. Each layout
 * lists the type's members with their item numbers and names, plus rules for each field such as a
 * default when absent, concealment or in-place list reading. The tables are function-local static
 * constants, so each call returns the same object. Nested records refer to the layouts of their
 * member types, so UwbConfig joins security, Wi-Fi and users, and the section itself holds only a
 * bound parts level. Two helpers adjust the Wi-Fi network record: one zeroes the MAC address
 * before it is read, and the other writes the raw name.
 */
#include "config/externaldevice/ExternalDeviceConfig.h"

#include <string>

#include "config/set/ConfigLayout.h"
#include "core/archive/G2Archive.h"

namespace Ovix {

namespace {

// ---- the Wi-Fi network ----------------------------------------------------------------

// A read starts from an all-zero address: an absent or short array leaves
// zeros where it has no bytes.
void clearMac(UwbWifi::SsId& ssId, G2Archive&) {
    ssId.macAddress.fill(0);
}

// The raw name goes out always: the bytes held, or the UTF-8 of the name.
void writeRawId(const UwbWifi::SsId& ssId, G2Archive& archive) {
    // The tree form names the item and the binary form writes it unnamed. Item number 5 matches
    // RawId's number in the SsId layout, where this writer replaces that field's own write.
    const G2String& name = archive.isTreedArchive() ? G2String(u"RawId") : G2Archive::noName();
    if (!ssId.rawId.empty()) {
        archive.writeUInt8Array(5, ssId.rawId.data(), static_cast<std::uint32_t>(ssId.rawId.size()), name);
        return;
    }
    // A name of four ASCII letters goes out as four bytes, and an empty name goes out as an empty
    // array.
    const std::string utf8 = ssId.id.encode(G2Locale::Utf8);
    archive.writeUInt8Array(5, reinterpret_cast<const std::uint8_t*>(utf8.data()),
                            static_cast<std::uint32_t>(utf8.size()), name);
}

}  // namespace

const G2RecordLayout& UwbUserInfo::recordLayout() {
    using C = UwbUserInfo;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {text<&C::id>(1).named(u"Id")};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"UwbUserInfo", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& UwbGpsInfo::recordLayout() {
    using C = UwbGpsInfo;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        float64<&C::latitude>(1).named(u"Latitude").concealed(),
        float64<&C::longitude>(2).named(u"Longitude").concealed(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"UwbGpsInfo", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& UwbDetectionArea::recordLayout() {
    using C = UwbDetectionArea;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        text<&C::name>(2).named(u"Name"),
        record<&C::area>(3).named(u"Area"),
        uint32<&C::color>(4).named(u"Color"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"UwbDetectionArea", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& UwbSecurityAction::recordLayout() {
    using C = UwbSecurityAction;
    using namespace G2RecordKit;
    // Items 1 to 9 follow member order, each a nested action record, so the next free number is
    // 10.
    static constexpr G2RecordField kFields[] = {
        record<&C::guard>(1).named(u"Guard"),
        record<&C::petDetection>(2).named(u"PetDetection"),
        record<&C::babyMonitor>(3).named(u"BabyMonitor"),
        record<&C::privacy>(4).named(u"Privacy"),
        record<&C::emergency>(5).named(u"Emergency"),
        record<&C::detect>(6).named(u"Detect"),
        record<&C::lifeMonitor>(7).named(u"LifeMonitor"),
        record<&C::uwbModuleBad>(8).named(u"UwbModuleBad"),
        record<&C::autoJudge>(9).named(u"AutoJudge"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"UwbSecurityAction", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& UwbSecurity::recordLayout() {
    using C = UwbSecurity;
    using namespace G2RecordKit;
    // The five modes use uint8 items though they are held as int32, and only these five carry
    // absentAs(0). Item numbers 1 to 18 are all taken: SetupStatus has 18 though it sits after
    // Distance (11), matching its place among the members. The three area lists read in place, and
    // their types at 15 to 17 are single bytes.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::mode>(1).named(u"Mode").absentAs(0),
        uint8<&C::privacyMode>(2).named(u"PrivacyMode").absentAs(0),
        uint8<&C::autoPrivacyMode>(3).named(u"AutoPrivacyMode").absentAs(0),
        record<&C::userInfo>(4).named(u"UserInfo"),
        uint8<&C::autoJudgeMode>(5).named(u"AutoJudgeMode").absentAs(0),
        uint8<&C::useGps>(6).named(u"UseGps").absentAs(0),
        record<&C::gpsInfo>(7).named(u"GpsInfo"),
        records<&C::detectArea>(8).named(u"DetectArea").inPlace(),
        records<&C::petArea>(9).named(u"PetArea").inPlace(),
        records<&C::babyArea>(10).named(u"BabyArea").inPlace(),
        uint8<&C::distance>(11).named(u"Distance"),
        uint8<&C::setupStatus>(18).named(u"SetupStatus"),
        uint32<&C::smartMask>(12).named(u"SmartMask"),
        int32<&C::delayTime>(13).named(u"DelayTime"),
        record<&C::actions>(14).named(u"Actions"),
        uint8<&C::detectAreaType>(15).named(u"DetectAreaType"),
        uint8<&C::petAreaType>(16).named(u"PetAreaType"),
        uint8<&C::babyAreaType>(17).named(u"BabyAreaType"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"UwbSecurity", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& UwbWifi::SsId::recordLayout() {
    using C = UwbWifi::SsId;
    using namespace G2RecordKit;
    // The step has no write part and runs clearMac on a read. It stands just before MacAddress, so
    // the address is zeroed before the array fills it. RawId is reset for a read and written by
    // writeRawId instead of a plain array write.
    static constexpr G2RecordField kFields[] = {
        text<&C::id>(1).named(u"Id"),
        step<nullptr, &clearMac>(),
        fixedNumbers<&C::macAddress>(2).named(u"MacAddress"),
        text<&C::cipherType>(3).named(u"CipherType"),
        uint8<&C::signalLevel>(4).named(u"SignalLevel"),
        numbers<&C::rawId>(5).named(u"RawId").reset().writtenBy<&writeRawId>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"UwbWifi::SsId", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& UwbWifi::Info::recordLayout() {
    using C = UwbWifi::Info;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        record<&C::ssId>(1).named(u"SsId"),
        text<&C::password>(2).named(u"Password"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"UwbWifi::Info", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& UwbWifi::recordLayout() {
    using C = UwbWifi;
    using namespace G2RecordKit;
    // The network list reads in place. InterfaceConfig reuses the network section's interface
    // record, and with it that record's layout.
    static constexpr G2RecordField kFields[] = {
        records<&C::ssIdList>(1).named(u"SsIdList").inPlace(),
        record<&C::info>(2).named(u"Info"),
        record<&C::interfaceConfig>(3).named(u"InterfaceConfig"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"UwbWifi", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& UwbUser::recordLayout() {
    using C = UwbUser;
    using namespace G2RecordKit;
    // Items 11 and 12 are unused here, and AuthInfo is 13. Email and phone are concealed. The
    // three int32 fields marked absentAs(0) read as 0 when their item is missing.
    static constexpr G2RecordField kFields[] = {
        text<&C::id>(1).named(u"Id"),
        text<&C::password>(2).named(u"Password"),
        text<&C::email>(3).named(u"Email").concealed(),
        text<&C::phone>(4).named(u"Phone").concealed(),
        int32<&C::authCam>(5).named(u"AuthCam").absentAs(0),
        int32<&C::authPush>(6).named(u"AuthPush").absentAs(0),
        numbers<&C::deviceId>(7).named(u"DeviceId"),
        numbers<&C::appId>(8).named(u"AppId"),
        int32<&C::mobileType>(9).named(u"MobileType").absentAs(0),
        uint32<&C::refreshTime>(10).named(u"RefreshTime"),
        int8<&C::authInfo>(13).named(u"AuthInfo"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"UwbUser", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& UwbUserList::recordLayout() {
    using C = UwbUserList;
    using namespace G2RecordKit;
    // Only the user list reads in place; the other two items are raw byte arrays.
    static constexpr G2RecordField kFields[] = {
        records<&C::userList>(1).named(u"UserList").inPlace(),
        numbers<&C::crtNo>(2).named(u"CrtNo"),
        numbers<&C::contractNo>(3).named(u"ContractNo"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"UwbUserList", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& UwbConfig::recordLayout() {
    using C = UwbConfig;
    using namespace G2RecordKit;
    // Items 1 to 3 nest the security, Wi-Fi and user records that make up the whole sensor setup.
    static constexpr G2RecordField kFields[] = {
        record<&C::security>(1).named(u"Security"),
        record<&C::wifi>(2).named(u"Wifi"),
        record<&C::userList>(3).named(u"UserList"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"UwbConfig", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& ExternalDeviceConfig::partsLayout() {
    using C = ExternalDeviceConfig;
    using namespace G2RecordKit;
    // One part, UwbConfig at sub-category 1, in a level with named rows.
    static constexpr G2RecordField kParts[] = {record<&C::uwbConfig>(1).named(u"UwbConfig")};
    static constexpr G2RecordLayout kLevel = levelOf(u"ExternalDeviceConfig", kParts, G2RecordLayout::kNamedRows);
    return kLevel;
}

const G2RecordLayout& ExternalDeviceConfig::recordLayout() {
    using C = ExternalDeviceConfig;
    // The record holds nothing but the bound parts level, so partsLayout decides what the section
    // writes and reads.
    static constexpr G2RecordField kFields[] = {boundParts<C>(&C::partsLayout)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"ExternalDeviceConfig", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix

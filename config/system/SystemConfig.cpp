/*
 * Defines the archive layouts of the system section and its four parts. Each part's layout binds
 * members to item numbers. partsLayout numbers the parts 1 to 4 as a level of named rows.
 * recordLayout binds that level through boundParts, so the section's bound sub-categories decide
 * which parts are archived.
 */
#include "config/system/SystemConfig.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

const G2RecordLayout& SystemConfigGeneral::recordLayout() {
    using C = SystemConfigGeneral;
    using namespace G2RecordKit;
    // TimeZone is archived as one object item, beside the plain numbers of items 5 to 7.
    static constexpr G2RecordField kFields[] = {
        text<&C::siteName>(1).named(u"SiteName"),
        uint32<&C::systemId>(2).named(u"SystemId"),
        object<&C::timeZone>(3).named(u"TimeZone"),
        uint16<&C::language>(4).named(u"Language"),
        uint8<&C::timeZoneType>(5).named(u"TimeZoneType"),
        uint32<&C::timeZoneLegacyId>(6).named(u"TimeZoneLegacyId"),
        uint8<&C::timeZoneLegacyDst>(7).named(u"TimeZoneLegacyDst"),
        text<&C::serialNumber>(8).named(u"SerialNumber"),
        text<&C::note>(9).named(u"Note"),
        text<&C::dateFormat>(10).named(u"DateFormat"),
        text<&C::timeFormat>(11).named(u"TimeFormat"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"SystemConfigGeneral", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& SystemConfigNtp::recordLayout() {
    using C = SystemConfigNtp;
    using namespace G2RecordKit;
    // Items 1 to 5 map one to one onto the members, and the list order here is item order.
    static constexpr G2RecordField kFields[] = {
        text<&C::ntpServer>(1).named(u"NtpServer"),
        uint16<&C::interval>(2).named(u"Interval"),
        boolean<&C::runAsClient>(3).named(u"RunAsClient"),
        boolean<&C::runAsServer>(4).named(u"RunAsServer"),
        boolean<&C::useZemna>(5).named(u"UseZemna"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"SystemConfigNtp", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& SystemConfigPower::recordLayout() {
    using C = SystemConfigPower;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {boolean<&C::delayStart>(1).named(u"DelayStart")};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"SystemConfigPower", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& SystemConfigPasswordRecovery::Info::recordLayout() {
    using C = SystemConfigPasswordRecovery::Info;
    using namespace G2RecordKit;
    // All three texts are marked reset. SmsNumber and Email are also marked concealed, while
    // CountryCode is not.
    static constexpr G2RecordField kFields[] = {
        text<&C::smsNumber>(1).named(u"SmsNumber").reset().concealed(),
        text<&C::email>(2).named(u"Email").reset().concealed(),
        text<&C::countryCode>(3).named(u"CountryCode").reset(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"SystemConfigPasswordRecovery::Info", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& SystemConfigPasswordRecovery::recordLayout() {
    using C = SystemConfigPasswordRecovery;
    using namespace G2RecordKit;
    // The map uses two items, 3 for the identifiers and 4 for the Info records. Its rules here are
    // equalCounts, reset and noEmptyNode.
    static constexpr G2RecordField kFields[] = {
        map<&C::infos>(3, 4).named(u"Id", u"Info").equalCounts().reset().noEmptyNode(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"SystemConfigPasswordRecovery", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& SystemConfig::partsLayout() {
    using C = SystemConfig;
    using namespace G2RecordKit;
    // The parts are numbered 1 to 4 in declaration order, and each is a whole nested record.
    static constexpr G2RecordField kParts[] = {
        record<&C::general>(1).named(u"General"),
        record<&C::ntp>(2).named(u"Ntp"),
        record<&C::power>(3).named(u"Power"),
        record<&C::passwordRecovery>(4).named(u"PasswordRecovery"),
    };
    static constexpr G2RecordLayout kLevel = levelOf(u"SystemConfig", kParts, G2RecordLayout::kNamedRows);
    return kLevel;
}

const G2RecordLayout& SystemConfig::recordLayout() {
    using C = SystemConfig;
    // The only field is the bound parts level, so everything this section archives goes through
    // partsLayout.
    static constexpr G2RecordField kFields[] = {boundParts<C>(&C::partsLayout)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"SystemConfig", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix

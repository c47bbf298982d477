#pragma once
// The system section of a device configuration (category 3): site and
// identity with the time zone and date and time formats, time
// synchronisation, power, and the password-recovery contacts. A
// category-driven section: it writes and reads only the parts its bound
// sub-categories select.

#include <cstdint>
#include <map>

#include "config/set/BaseConfig.h"
#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "core/time/G2TimeZone.h"

namespace Ovix {

class SystemConfigGeneral : public G2Record<SystemConfigGeneral> {
public:
    static const G2RecordLayout& recordLayout();

    G2String siteName;
    std::uint32_t systemId = 0;
    std::uint16_t language = 1;
    // The time zone in the older numbering, carried beside timeZone as plain
    // numbers: nothing derives one from the other.
    std::uint8_t timeZoneType = 1;
    std::uint32_t timeZoneLegacyId = 61;
    std::uint8_t timeZoneLegacyDst = 2;
    G2TimeZone timeZone;
    G2String serialNumber;
    G2String note;
    G2String dateFormat;
    G2String timeFormat;
};

class SystemConfigNtp : public G2Record<SystemConfigNtp> {
public:
    static const G2RecordLayout& recordLayout();

    // The device takes its time from ntpServer.
    bool runAsClient = false;
    G2String ntpServer;
    // A name-service flag, carried unchanged.
    bool useZemna = false;
    std::uint16_t interval = 0;
    // The device serves time to others.
    bool runAsServer = false;
};

class SystemConfigPower : public G2Record<SystemConfigPower> {
public:
    static const G2RecordLayout& recordLayout();

    bool delayStart = false;
};

class SystemConfigPasswordRecovery : public G2Record<SystemConfigPasswordRecovery> {
public:
    static const G2RecordLayout& recordLayout();

    // Where recovery messages go. A read takes every text afresh: one its
    // item lacks is emptied.
    class Info : public G2Record<Info> {
    public:
        static const G2RecordLayout& recordLayout();

        G2String countryCode;  // of smsNumber
        G2String smsNumber;
        G2String email;
    };

    // By identifier, in code-unit order. A read rebuilds the map from
    // nothing; a repeated identifier keeps its last entry.
    std::map<G2String, Info> infos;
};

class SystemConfig : public G2Record<SystemConfig>, public BaseConfig {
public:
    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& partsLayout();

    SystemConfig() : BaseConfig(1) {}

    SystemConfigGeneral general;
    SystemConfigNtp ntp;
    SystemConfigPower power;
    SystemConfigPasswordRecovery passwordRecovery;
};

}  // namespace Ovix

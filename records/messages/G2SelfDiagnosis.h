#pragma once
// Maintenance requests and their responses: the support login and remote
// control, self-diagnosis with its stored reports, failover of channels to
// another device, and the diagnostics result. Every request and response
// starts with a one-byte request code; the codes and texts are the device's.

#include <cstdint>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2Secret.h"
#include "core/text/G2String.h"
#include "core/time/G2Time.h"
#include "records/media/G2ChannelSet.h"

namespace Ovix {

class G2RequestCodeRecord : public G2Record<G2RequestCodeRecord> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t requestCode = 0;
};

class G2CrmLoginRequest : public G2Record<G2CrmLoginRequest, G2RequestCodeRecord> {
public:
    static const G2RecordLayout& recordLayout();

    // The support login's credential.
    G2Secret text;
};

class G2CrmLoginResponse : public G2Record<G2CrmLoginResponse, G2RequestCodeRecord> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint16_t resultCode = 0;
};

class G2CrmRemoteControlRequest : public G2Record<G2CrmRemoteControlRequest, G2RequestCodeRecord> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t option = 0;
};

class G2CrmRemoteControlResponse : public G2Record<G2CrmRemoteControlResponse, G2RequestCodeRecord> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t option = 0;
    std::uint16_t resultCode = 0;
    G2String text1;
    G2String text2;
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    G2String text3;
    G2String text4;
    G2String text5;
};

class G2SelfDiagnosisRequest : public G2Record<G2SelfDiagnosisRequest, G2RequestCodeRecord> {
public:
    static const G2RecordLayout& recordLayout();
};

class G2SelfDiagnosisResponse : public G2Record<G2SelfDiagnosisResponse, G2RequestCodeRecord> {
public:
    static const G2RecordLayout& recordLayout();

    G2String text;
    G2Time time;
    G2ChannelSet channels;
    bool flag = false;
};

class G2SelfDiagnosisListRequest : public G2Record<G2SelfDiagnosisListRequest, G2RequestCodeRecord> {
public:
    static const G2RecordLayout& recordLayout();
};

class G2SelfDiagnosisListResponse : public G2Record<G2SelfDiagnosisListResponse, G2RequestCodeRecord> {
public:
    static const G2RecordLayout& recordLayout();

    // One stored report.
    class Item : public G2Record<Item> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint32_t reportId = 0;
        G2Time time;
        G2String text;
    };

    std::vector<Item> items;
};

class G2SelfDiagnosisReportRequest : public G2Record<G2SelfDiagnosisReportRequest, G2RequestCodeRecord> {
public:
    static const G2RecordLayout& recordLayout();

    // One of the report ids of the list.
    std::uint32_t reportId = 0;
};

class G2SelfDiagnosisReportResponse : public G2Record<G2SelfDiagnosisReportResponse, G2RequestCodeRecord> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint32_t reportId = 0;
    std::uint16_t resultCode = 0;
    G2String text;
    G2Time time;
};

class G2DeviceFailoverRequest : public G2Record<G2DeviceFailoverRequest, G2RequestCodeRecord> {
public:
    static const G2RecordLayout& recordLayout();

    G2ChannelSet channels;
    bool flag = false;
};

class G2DeviceFailoverResponse : public G2Record<G2DeviceFailoverResponse, G2RequestCodeRecord> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint16_t resultCode = 0;
    G2ChannelSet channels;
    bool flag = false;
};

class G2DiagnosticsResult : public G2Record<G2DiagnosticsResult> {
public:
    static const G2RecordLayout& recordLayout();

    G2String text;
};

}  // namespace Ovix

/*
 * Declares the records of a device password reset: a start request and response, a reset request
 * and response, the activities recorded per reset step, and customer-support commands and results.
 * Each class gives its wire layout through a static recordLayout() defined in the matching .cpp,
 * which ties members to numbered tags; member order here does not follow the tags. Activities
 * nest: G2ServicePasswordResetActivityMap keys G2DevicePasswordResetActivities by a string, and
 * each of those holds a list of G2DevicePasswordResetActivity. The support command and its result
 * hold start responses by shared pointer, as the reset response holds its product description.
 */
#pragma once
// Resetting a device's password: the start and reset exchanges, the reset
// activities a service has recorded, and the customer-support tool's
// exchanges that carry start responses.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2Secret.h"
#include "core/text/G2String.h"
#include "core/time/G2Time.h"

namespace Ovix {

// Only held through shared_ptr here, so a declaration is enough; the full type comes with the
// product factory that G2PasswordResetRecords.cpp includes.
class G2ProductInfo;

class G2DevicePasswordResetStartRequest : public G2Record<G2DevicePasswordResetStartRequest> {
public:
    static const G2RecordLayout& recordLayout();

    std::int8_t byte1 = 0;
    G2String text2;
    // Defaults to -1 while byte1 defaults to 0.
    std::int8_t byte4 = -1;
    G2String text3;
};

class G2DevicePasswordResetStartResponse : public G2Record<G2DevicePasswordResetStartResponse> {
public:
    static const G2RecordLayout& recordLayout();

    std::int8_t byte7 = 0;
    std::int8_t byte6 = -1;
    G2String text1;
    G2String text9;
    G2String text2;
    G2String text3;
    G2String text4;
    G2String text5{u"MaybeWeFixThis"};
    std::uint32_t number8 = 0;
};

class G2DevicePasswordResetRequest : public G2Record<G2DevicePasswordResetRequest> {
public:
    static const G2RecordLayout& recordLayout();

    std::int8_t byte3 = 0;
    G2String text1;
    G2String text2;
    G2String text4;
    G2String text9;
    G2String text5;
    G2String text6;
    G2String text7;
    G2String text8;
};

class G2DevicePasswordResetResponse : public G2Record<G2DevicePasswordResetResponse> {
public:
    static const G2RecordLayout& recordLayout();

    std::int8_t byte1 = 0;
    std::uint8_t byte2 = 0;
    // Keyed by a 16-bit number and sent under tags 3 and 6 of the layout.
    std::map<std::uint16_t, G2String> textsByKey;
    // Copies of the record share one description.
    std::shared_ptr<G2ProductInfo> productInfo;
    // Sent only with a product description.
    G2String text5;
};

// One recorded step of a password reset.
class G2DevicePasswordResetActivity : public G2Record<G2DevicePasswordResetActivity> {
public:
    // Values 0 to 8 are also the positions of the names in commandName, so a new code needs its
    // name added at the same position.
    enum Command : std::uint16_t {
        kNoOperation = 0,
        kResetStart = 1,
        kMailSending = 2,
        kMailSent = 3,
        kMailSentFail = 4,
        kActivityNotFound = 5,
        kUnlockCodeActivityNotFound = 6,
        kUnlockCodeCsToolNotConnected = 7,
        kResetResponse = 8,
    };

    static const G2RecordLayout& recordLayout();

    // The command's name ("Unknown Command" for a code without one).
    static const char16_t* commandName(std::uint16_t command);

    // "[<command name>] contact <contact>, pubKey <first six characters>.., otp ***";
    // the one-time code is never shown.
    G2String toString() const override;

    std::uint16_t command = kNoOperation;
    G2String contact;
    G2String pubKey;
    // Kept as G2Secret and left out of toString, which prints *** in its place.
    G2Secret otp;
    std::uint8_t byte7 = 0;
    std::vector<std::uint16_t> list8;
    G2String text6;
    // Declared last but sent as tag 5.
    G2Time time5;
};

class G2DevicePasswordResetActivities : public G2Record<G2DevicePasswordResetActivities> {
public:
    static const G2RecordLayout& recordLayout();

    G2String text1;
    std::vector<G2DevicePasswordResetActivity> activities;
};

class G2ServicePasswordResetActivityMap : public G2Record<G2ServicePasswordResetActivityMap> {
public:
    static const G2RecordLayout& recordLayout();

    // std::map keeps entries ordered by the service string, so a service appears at most once.
    std::map<G2String, G2DevicePasswordResetActivities> activitiesByService;
};

// ---- customer support ---------------------------------------------------------------------------

class G2CustomerSupportDeviceConfirmRequest : public G2Record<G2CustomerSupportDeviceConfirmRequest> {
public:
    static const G2RecordLayout& recordLayout();

    G2String text1;
    G2String text2;
};

class G2CustomerSupportDevicePasswordUnlockInfo : public G2Record<G2CustomerSupportDevicePasswordUnlockInfo> {
public:
    static const G2RecordLayout& recordLayout();

    G2String text1;
    G2String text2;
    G2String text3;
};

class G2CustomerSupportControlCommand : public G2Record<G2CustomerSupportControlCommand> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint16_t command = 0;
    G2String text2;
    G2String text5;
    G2String text4;
    // Shared pointers: copying a command copies the pointers, not the responses, so copies see the
    // same start responses.
    std::vector<std::shared_ptr<G2DevicePasswordResetStartResponse>> startResponses;
};

class G2CustomerSupportControlCommandResult : public G2Record<G2CustomerSupportControlCommandResult> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint16_t command = 0;
    std::uint16_t word2 = 0;
    std::int32_t number5 = 0;
    G2String text6;
    std::uint32_t number7 = 0;
    G2String text8;
    G2String text3;
    // Same sharing as the command's list; sent under tag 4.
    std::vector<std::shared_ptr<G2DevicePasswordResetStartResponse>> startResponses;
};

}  // namespace Ovix

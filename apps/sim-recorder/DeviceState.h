#pragma once
// What the simulated recorder answers with: one canned state, made from the
// product it plays and never changed, so every session reads it without a lock.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/text/G2String.h"
#include "records/events/G2NetworkAlarm.h"
#include "records/messages/G2NvrFailover.h"
#include "records/messages/G2Register.h"
#include "records/messages/G2RemoteCheck.h"
#include "records/messages/G2SelfAdjustVideoSetting.h"
#include "records/messages/G2SelfDiagnosis.h"
#include "records/messages/G2TroubleshootingDump.h"
#include "records/network/G2CameraRegInfo.h"
#include "records/status/G2DesktopCameraStatus.h"

namespace Ovix {

class G2ProductInfo;

namespace Sim {

struct DeviceFile {
    G2String name;
    std::vector<std::uint8_t> content;
};

struct DeviceState {
    // The folder every file list names, and the files in it.
    G2String folder = u"/";
    std::vector<DeviceFile> files;
    // One status byte per camera.
    G2DesktopCameraStatus desktopCameraStatus;
    // The number of stream settings sets (one per camera).
    std::uint32_t streamSettingsSets = 0;
    // The device's description text (answer to 479) and its bytes (answer to 424).
    G2String description;
    std::vector<std::uint8_t> descriptionBytes;
    // The IP cameras registered to the recorder (without passwords).
    G2CameraRegInfoMap cameraRegistrations;
    // The two protected texts of the answer to a paired-device command.
    std::array<G2String, 2> pairedDeviceTexts;

    // Maintenance: the stored self-diagnosis reports, the troubleshooting
    // dumps, the registrations, the self-adjusting video settings, the
    // failover status of the channels, the remote check and the diagnostics
    // result.
    std::vector<G2SelfDiagnosisListResponse::Item> selfDiagnosisReports;
    std::vector<G2TroubleshootingDumpListResponse::Item> dumps;
    std::map<std::int32_t, G2RegisterStatusResponse::Status> registrations;
    G2SelfAdjustVideoSettingStatus selfAdjustVideoSettings;
    G2NvrFailoverStatus failoverStatus;
    G2RemoteCheck remoteCheck;
    G2String diagnostics;
    // The network alarm the recorder describes when asked, and raises as an
    // event then.
    G2NetworkAlarmEvent networkAlarm;

    // The file of that name, or null.
    const DeviceFile* file(const G2String& name) const;
};

// The state of a device that plays product, with the given software version text.
DeviceState makeDeviceState(const G2ProductInfo& product);

// The outcome of one imported camera registration.
enum ImportResult : std::uint8_t {
    kImportTaken = 0,
    kImportUnreadable = 1,  // its network information did not decrypt
};

// Results of the maintenance requests.
enum MaintenanceResult : std::uint8_t {
    kMaintenanceDone = 0,
    kMaintenanceRefused = 1,   // a support login, confirmation or one-time code that does not match
    kMaintenanceNotFound = 2,  // no report or dump of that id or name
};

// Results of a file request that fails and of a delete.
enum FileResult : std::int32_t {
    kFileDone = 0,
    kFileReadOnly = 1,
    kFileNotFound = 2,
};

}  // namespace Sim
}  // namespace Ovix

#include "DeviceState.h"

#include <string>

#include "core/time/G2Time.h"
#include "product/G2ProductInfo.h"
#include "product/kinds/G2ProductInfoVideoServer.h"

namespace Ovix::Sim {

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

const DeviceFile* DeviceState::file(const G2String& name) const {
    for (const DeviceFile& f : files) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

DeviceState makeDeviceState(const G2ProductInfo& product) {
    DeviceState state;
    std::uint32_t cameras = 0;
    if (const auto* server = dynamic_cast<const G2ProductInfo_VideoServer*>(&product)) {
        cameras = server->deviceCaps.cameraCount;
    }
    const std::string name = product.name.toNarrow();
    const std::string version = product.softwareVersion.toNarrow();
    const std::string description = name + " " + version + ", " + std::to_string(cameras) + " cameras";
    state.description = G2String(description);
    state.descriptionBytes = bytesOf(description);
    state.streamSettingsSets = cameras;
    state.desktopCameraStatus.values.assign(cameras, 0);
    state.files.push_back({G2String(u"version.txt"), bytesOf(name + " " + version + "\n")});
    state.files.push_back({G2String(u"event.log"), bytesOf("power on\nrecording started\n")});
    for (std::int32_t key = 1; key <= 2 && static_cast<std::uint32_t>(key) <= cameras; ++key) {
        G2CameraRegInfo& camera = state.cameraRegistrations.cameras[key];
        camera.networkInfo.address = G2String("192.0.2." + std::to_string(key));
        camera.networkInfo.userId = u"admin";
        camera.number = key;
    }
    state.pairedDeviceTexts = {G2String(name + " paired"), G2String(u"ready")};

    const G2Time booted(2026, 1, 2, 3, 4, 5);
    for (std::uint32_t id = 1; id <= 2; ++id) {
        G2SelfDiagnosisListResponse::Item report;
        report.reportId = id;
        report.time = booted;
        report.text = G2String("report " + std::to_string(id) + ": no fault");
        state.selfDiagnosisReports.push_back(report);
    }
    G2TroubleshootingDumpListResponse::Item dump;
    dump.number1 = 1;
    dump.text2 = u"dump-1.tgz";
    dump.number4 = 0x100000000ull;
    dump.time5 = booted;
    dump.flag7 = true;
    state.dumps.push_back(dump);
    state.registrations[-1].text3 = u"gateway";
    state.registrations[4].flag1 = true;
    state.registrations[4].text3 = G2String(name);
    G2SelfAdjustVideoSetting setting;
    setting.status = 1;
    setting.value.valueByte1 = 50;
    state.selfAdjustVideoSettings.settings.assign(2, setting);
    state.selfAdjustVideoSettings.valuesByKey[1].valueByte2 = 7;
    for (std::int32_t channel = 0; channel < 2 && static_cast<std::uint32_t>(channel) < cameras; ++channel) {
        state.failoverStatus.channels[channel].text = G2String("channel " + std::to_string(channel + 1));
    }
    state.remoteCheck.list20 = {1, 2, 3};
    state.remoteCheck.byte22 = 1;
    state.remoteCheck.text25 = G2String(name);
    state.remoteCheck.time26 = booted;
    state.diagnostics = G2String(description + ": no fault");
    state.networkAlarm.code = 1000001;
    state.networkAlarm.text = u"network alarm";
    state.networkAlarm.alarmNumber = 1;
    state.networkAlarm.alarmTime = booted;
    state.networkAlarm.alarmId = 42;
    if (cameras > 0) state.networkAlarm.channelSet.channels = {1};
    return state;
}

}  // namespace Ovix::Sim

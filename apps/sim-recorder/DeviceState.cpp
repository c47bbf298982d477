#include "DeviceState.h"

#include <string>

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
    return state;
}

}  // namespace Ovix::Sim

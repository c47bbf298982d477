// Builds a product of the catalogue by its model code, makes a configuration
// set for it, writes both to a file as a tagged archive and reads them back.
//
//   product-setup FILE

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "config/set/ConfigurationSet.h"
#include "core/archive/G2Archive.h"
#include "core/io/G2File.h"
#include "core/io/G2FileStream.h"
#include "core/object/G2Exception.h"
#include "product/G2ProductInfo.h"
#include "product/G2ProductInfoFactory.h"
#include "product/models/G2ModelKit.h"

namespace {

using namespace Ovix;

// Where the two objects lie in the file's archive.
constexpr std::uint8_t kProductTag = 1;
constexpr std::uint8_t kSetTag = 2;
// The category id of the alarm-output section.
constexpr std::uint8_t kAlarmOutSection = 9;

// A new archive in the file holding the product and the set.
void save(const std::string& path, const G2ProductInfo& product, const ConfigurationSet& set) {
    G2File file;
    if (!file.openForWrite(path)) throw G2Exception(path + ": cannot be written");
    G2FileStream stream(&file);
    G2Archive archive;
    archive.attach(stream, true);
    archive.writeObject(kProductTag, product);
    archive.writeObject(kSetTag, set);
}

// What the file holds: its product (the factory picks the class by the
// model codes) and its set, read into one made for that product.
struct Setup {
    std::unique_ptr<G2ProductInfo> product;
    std::unique_ptr<ConfigurationSet> set;
};

Setup load(const std::string& path) {
    G2File file;
    if (!file.open(path, false)) throw G2Exception(path + ": cannot be opened");
    G2FileStream stream(&file);
    G2Archive archive;
    archive.attach(stream, false);
    Setup setup;
    setup.product = createProductInfo(archive, kProductTag);
    if (!setup.product) throw G2Exception(path + ": no product of the catalogue");
    setup.set = std::make_unique<ConfigurationSet>(setup.product.get());
    if (!archive.readObject(kSetTag, *setup.set)) throw G2Exception(path + ": no configuration set");
    return setup;
}

std::string modelOf(const G2ProductInfo& product) {
    return modelDesignation(product).toNarrow() + " " + product.toString().toNarrow();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: product-setup FILE\n");
        return 2;
    }
    const std::string path = argv[1];
    try {
        // A video server by the model codes a device reports, kind to model:
        // encoder kind 5000, series 370000, model 370001 (four channels).
        // Vendor 1, OEM code 0.
        std::unique_ptr<G2ProductInfo> product = createVideoServerInfo(1, {5000, 370000, 370001}, 0, u"encoder");
        if (!product) throw G2Exception(u"model 370001 is not in the catalogue");

        // Its configuration set: one stream setting per camera, and the
        // alarm-output section selected and filled.
        ConfigurationSet set(product.get());
        set.configurationCategory.addPath({kAlarmOutSection});
        set.alarmOutConfig.dwellTime = 10;
        AlarmOutConfigAlarmOutItem siren;
        siren.title = u"Siren";
        siren.use = true;
        set.alarmOutConfig.alarmOutList.push_back(siren);

        std::printf("Ovix %s\n", OVIX_FOUND_VERSION);
        std::printf("product: %s\n", modelOf(*product).c_str());
        std::printf("set: product %u, %zu camera streams, alarm output \"%s\"\n", set.product,
                    set.videoConfig.streaming.cameraStream.size(), siren.title.toNarrow().c_str());

        save(path, *product, set);
        const Setup back = load(path);

        // Reading runs the series' read fix-ups, which may complete records
        // of the product: its class and identification stay.
        const bool same =
            modelOf(*back.product) == modelOf(*product) && back.set->product == set.product &&
            back.set->alarmOutConfig == set.alarmOutConfig &&
            back.set->videoConfig.streaming.cameraStream.size() == set.videoConfig.streaming.cameraStream.size();
        std::printf("read back: %s\n", modelOf(*back.product).c_str());
        std::printf("%s: %s\n", path.c_str(), same ? "read back as written" : "read back DIFFERENT");
        return same ? 0 : 1;
    } catch (const G2Exception& e) {
        std::fprintf(stderr, "product-setup: %s\n", e.text().toNarrow().c_str());
        return 1;
    }
}

// The product-info factory: the walk over the model-code list by product
// type (class built, camera count read), the second read, absent and
// malformed items, the video-server table's codes per kind, and the registry
// through which model classes join.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/text/G2String.h"
#include "product/G2ProductInfo.h"
#include "core/record/VersionInfo.h"
#include "product/G2LegacyCameraCount.h"
#include "product/G2LegacyProductFactory.h"
#include "product/G2ProductInfoFactory.h"
#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "product/G2VideoServerTable.h"
#include "product/models/G2ModelKit.h"

namespace Ovix {

// A model class as a later lot defines it (here: the maker's model 60001).
class G2ProductInfo_TestModel : public G2ProductInfo_DVR {
public:
    // The constructor passes the DVR base the fixed values 1 and 60000, appends model code 60001
    // and sets a default camera count of 4. RegisteredModelsReplaceTheirKind expects the device's
    // 16 to replace that 4 once the second read has run.
    G2ProductInfo_TestModel(std::uint32_t oem, const G2String& name) : G2ProductInfo_DVR(1, 60000, oem, name) {
        addModelCode(60001);
        deviceCaps.cameraCount = 4;
    }
    // The override makes a clone keep this class's dynamic type rather than its DVR base's,
    // through the implicit copy constructor.
    std::unique_ptr<G2Object> clone() const override { return std::make_unique<G2ProductInfo_TestModel>(*this); }
};

namespace {

using Bytes = std::vector<std::uint8_t>;
using Codes = std::vector<std::uint32_t>;
namespace Caps = G2ProductInfoCaps;

// A description as a device sends it: product type, codes, OEM code 7, at
// tag 2 of the archive's root; a video server's with 16 cameras in its device
// caps, the others without extension records.
Bytes description(std::uint32_t type, const Codes& codes) {
    // The video server carries 16 cameras in its device caps. It is written only when the
    // requested type is 2; every other type is written from the plain object below.
    G2ProductInfo_VideoServer server(3, 4000, 7, u"device");
    server.deviceCaps.cameraCount = 16;
    // Both objects get OEM code 7 and the name "device", so every description that WalkTable reads
    // back has the same OEM code and name.
    G2ProductInfo plain(type, 3, 0, 7, u"device");
    G2ProductInfo& source = type == 2 ? server : plain;
    // The type is set on the chosen object itself, so the server object is written with exactly
    // the type the case asked for.
    source.type = type;
    // The whole list is replaced, so any code a constructor added is dropped and the archive holds
    // only the case's codes. An empty list stays empty.
    source.modelCodes = codes;
    G2MemoryStream stream(256, true);
    G2Archive archive;
    // The archive is attached with true here, where it is written, and with false in create, where
    // it is read.
    archive.attach(stream, true);
    // Tag 2 is the tag that create reads by default, so create(description(...)) finds this item.
    // Asking for any other tag finds nothing.
    archive.writeObject(2, source);
    // The written bytes are copied out, so the returned vector outlives the stream and the
    // archive, which die at the end of the function.
    return Bytes(stream.buffer(), stream.buffer() + stream.size());
}

// The bytes are read back through createProductInfo at the given tag. The result is null when
// nothing is built, and a G2Exception comes out on a malformed list, as AbsentAndMalformedItems
// expects.
std::unique_ptr<G2ProductInfo> create(const Bytes& bytes, std::uint8_t tag = 2) {
    // The stream takes a non-const pointer, hence the cast. The vector's size is passed for both
    // size arguments.
    G2MemoryStream stream(const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                          static_cast<std::uint32_t>(bytes.size()));
    G2Archive archive;
    archive.attach(stream, false);
    return createProductInfo(archive, tag);
}

// The camera count the login client reports: a video server's device caps,
// else none (-1; the legacy table applies).
int cameraCount(const G2ProductInfo& product) {
    // Only video servers (and classes derived from them) carry a device-caps camera count. Any
    // other product gives -1, so a recorder built as a plain G2ProductInfo reports -1.
    const auto* server = dynamic_cast<const G2ProductInfo_VideoServer*>(&product);
    return server != nullptr ? server->deviceCaps.cameraCount : -1;
}

// One row of the walk. When both expected and model are null, no object may come back. When model
// is set, the class is checked by its designation. Otherwise it is checked by its exact dynamic
// type.
struct WalkCase {
    std::uint32_t type;
    Codes codes;
    const std::type_info* expected;  // null: no object (or a row's object)
    const char16_t* model = nullptr;  // the class of a row of the family files
};

// Each case is written as a device description, read back through create, and checked for its
// class and for the values restored by the second read.
TEST(ProductFactory, WalkTable) {
    // The last code is examined first. For example, {4000, 1000} ends in 1000 and gives a DVR,
    // while {1000, 4000, 7} passes over the unknown 7 and settles on 4000, giving an IP camera.
    // Likewise {1400000, 1402000} gives the Android streamer, but the reversed list gives the
    // mobile one. Several codes share one row's class: 111003 builds G2ProductInfo_M111001. A
    // series code alone, such as 90000, gives the bare kind.
    const WalkCase cases[] = {
        // Video servers: the class of the code's row, else the model's kind
        // until its class is registered; series codes are not in the table
        // (91100 and 1040000 are built by their series' short constructors).
        {2, {1000, 60000, 60001}, nullptr, u"G2ProductInfo_M60001"},
        {2, {1000, 60000, 60099}, &typeid(G2ProductInfo_DVR)},
        {2, {1000, 90000, 91100}, nullptr, u"G2ProductInfo_S91100"},
        {2, {1000, 90000}, &typeid(G2ProductInfo_DVR)},
        {2, {111003}, nullptr, u"G2ProductInfo_M111001"},
        {2, {2000, 102000, 102002}, nullptr, u"G2ProductInfo_M102002_Hybrid"},
        {2, {2000, 102000, 102099}, &typeid(G2ProductInfo_HybridDVR)},
        {2, {1000, 2000, 3000, 240000, 240101}, nullptr, u"G2ProductInfo_M240101"},
        {2, {3000}, &typeid(G2ProductInfo_NVR)},
        {2, {4000, 220000, 220029}, &typeid(G2ProductInfo_IpCamera)},
        {2, {220000, 220029}, nullptr},
        {2, {220000, 220091}, nullptr, u"G2ProductInfo_M220084"},
        {2, {1030001}, nullptr, u"G2ProductInfo_ONVIF_NVT"},
        {2, {4000, 1000000, 1000013}, nullptr, u"G2ProductInfo_M1000013"},
        {2, {5000, 370000, 370101}, nullptr, u"G2ProductInfo_M370101"},
        {2, {350001}, nullptr, u"G2ProductInfo_M350001"},
        {2, {350000}, nullptr, u"G2ProductInfo_DesktopCamera"},
        {2, {1040001}, nullptr, u"G2ProductInfo_M1040001_VideoAnalysis"},
        {2, {1040000}, nullptr, u"G2ProductInfo_S1040000"},
        {2, {}, nullptr},
        {2, {999999}, nullptr},
        // The last code is examined first; a later unknown code is passed over.
        {2, {4000, 1000}, &typeid(G2ProductInfo_DVR)},
        {2, {1000, 4000, 7}, &typeid(G2ProductInfo_IpCamera)},
        // The small kinds: their series and models, or the bare kind.
        {3, {70000}, nullptr, u"G2ProductInfo_S70000"},
        {3, {70002}, nullptr, u"G2ProductInfo_M70002"},
        {3, {6000, 410000, 410001}, nullptr, u"G2ProductInfo_M410001"},
        {3, {6000, 730000, 730001}, nullptr, u"G2ProductInfo_M730001"},
        {3, {6000, 410000}, nullptr},
        {3, {71000}, nullptr},
        {4, {80002, 80001}, nullptr, u"G2ProductInfo_M80001"},
        {4, {80000, 80002}, nullptr, u"G2ProductInfo_M80002"},
        {4, {}, nullptr},
        {4, {80000}, nullptr},
        {5, {8000}, &typeid(G2ProductInfo_S8000)},
        {5, {8000, 800003}, nullptr, u"G2ProductInfo_M800003"},
        {5, {8000, 8000, 800099}, &typeid(G2ProductInfo_S8000)},
        {7, {7000, 900002}, nullptr, u"G2ProductInfo_M900002"},
        {7, {7000, 900000}, &typeid(G2ProductInfo_Switch)},
        {7, {900000}, nullptr},
        {8, {1400000, 1402000}, &typeid(G2ProductInfo_AndroidStreamer)},
        {8, {1402000, 1400000}, &typeid(G2ProductInfo_MobileStreamer)},
        {8, {1400000, 1401000}, &typeid(G2ProductInfo_iOSStreamer)},
        {9, {9000, 580001}, nullptr, u"G2ProductInfo_M580001"},
        {9, {9000}, &typeid(G2ProductInfo_VADevice)},
        {9, {9000, 580000}, &typeid(G2ProductInfo_VADevice)},
        {10, {9100, 830001}, nullptr, u"G2ProductInfo_M830001"},
        {10, {9100}, nullptr},
        {10, {9100, 830000}, nullptr},
        {11, {9200, 960001}, nullptr, u"G2ProductInfo_M960001"},
        {11, {9200}, nullptr},
        // Other types: a plain copy.
        {0, {1}, &typeid(G2ProductInfo)},
        {1, {1000}, &typeid(G2ProductInfo)},
        {6, {}, &typeid(G2ProductInfo)},
        {12, {5}, &typeid(G2ProductInfo)},
        // Service products, client programs, channel-level products.
        {10000, {30000, 30031, 31031, 31131}, nullptr, u"G2ProductInfo_M31131_MonitoringService"},
        {10000, {30000, 30021, 99999}, nullptr, u"G2ProductInfo_S30021_RecordingService"},
        {10000, {30021, 30000}, nullptr, u"G2ProductInfo_S30000_Service"},
        {10000, {30091}, nullptr, u"G2ProductInfo_S30041_StreamingService"},
        {10000, {30000, 30011, 32011, 32311}, nullptr, u"G2ProductInfo_M32311_AdminService"},
        {10000, {30000, 30001, 31051, 31251}, nullptr, u"G2ProductInfo_M31251_FederationService"},
        {10000, {10001}, nullptr},
        {10000, {}, nullptr},
        {20000, {40000, 44100}, nullptr, u"G2ProductInfo_M44100"},
        {20000, {40000, 99999}, nullptr, u"G2ProductInfo_S40000"},
        {20000, {45000, 40000}, nullptr, u"G2ProductInfo_S40000"},
        {20000, {20001}, nullptr},
        {20000, {}, nullptr},
        {100000, {}, nullptr, u"G2ProductInfo_Camera"},
        {100001, {5}, nullptr, u"G2ProductInfo_AudioIn"},
        {100002, {1, 2}, nullptr, u"G2ProductInfo_AudioOut"},
        {100003, {1}, nullptr, u"G2ProductInfo_AlarmIn"},
        {100004, {}, nullptr, u"G2ProductInfo_AlarmOut"},
        {100005, {0}, nullptr, u"G2ProductInfo_TextIn"},
        {100006, {1}, &typeid(G2ProductInfo)},
    };
    for (const WalkCase& c : cases) {
        // The trace names the case, e.g. "type 2 codes 1000 60000 60001", so a failure inside the
        // loop shows which row it came from.
        std::string where = "type " + std::to_string(c.type) + " codes";
        for (std::uint32_t code : c.codes) where += " " + std::to_string(code);
        SCOPED_TRACE(where);
        // Each case gets a fresh round trip, so no state carries over between cases apart from the
        // factory's own registrations.
        std::unique_ptr<G2ProductInfo> product = create(description(c.type, c.codes));
        if (c.expected == nullptr && c.model == nullptr) {
            EXPECT_EQ(product, nullptr);
            continue;
        }
        // ASSERT stops this iteration's checks on a null product, since every later line
        // dereferences it.
        ASSERT_NE(product, nullptr);
        if (c.model != nullptr) {
            // A class from the family files is recognised by its designation rather than by
            // typeid, because the test names those classes only as strings.
            EXPECT_EQ(modelDesignation(*product), G2String(c.model));
        } else {
            // An empty designation shows that the object is a bare kind or plain class and not a
            // row's model class. The type_index comparison that follows then requires that exact
            // type, so a derived class would fail it.
            EXPECT_EQ(modelDesignation(*product), G2String());
            EXPECT_EQ(std::type_index(typeid(*product)), std::type_index(*c.expected));
        }
        // The second read gives what the device sent: its list, OEM code,
        // and for a video server its camera count.
        EXPECT_EQ(product->modelCodes, c.codes);
        EXPECT_EQ(product->oem, 7u);
        EXPECT_EQ(product->type, c.type);
        EXPECT_EQ(product->name, G2String(u"device"));
        // Whether 16 is expected is decided by the built object's dynamic type, not by the case's
        // type number.
        const bool server = dynamic_cast<G2ProductInfo_VideoServer*>(product.get()) != nullptr;
        EXPECT_EQ(cameraCount(*product), server ? 16 : -1);
    }
}

// The same bytes are read at a tag they lack and at the tag they were written to, so a null result
// can only come from the absent tag.
TEST(ProductFactory, AbsentAndMalformedItems) {
    const Bytes bytes = description(2, {1000});
    // An absent item gives null, not an exception.
    EXPECT_EQ(create(bytes, 3), nullptr);
    ASSERT_NE(create(bytes, 2), nullptr);

    // A model-code list of another item type: the first read raises.
    G2MemoryStream stream(256, true);
    G2Archive archive;
    archive.attach(stream, true);
    // The item is written by hand: a path at tag 2 holding the value 2 at item 1 and a 16-bit
    // value at item 3.
    archive.addPath(2);
    archive.pathInto(2);
    archive.writeUInt32(1, 2);
    archive.writeUInt16(3, 1000);
    archive.pathOut();
    const Bytes bad(stream.buffer(), stream.buffer() + stream.size());
    // The error comes from the first read, before any class is chosen, and leaves create as a
    // G2Exception.
    EXPECT_THROW(create(bad), G2Exception);

    // A list whose count exceeds its data is refused before anything is made.
    G2MemoryStream huge(256, true);
    G2Archive hugeArchive;
    hugeArchive.attach(huge, true);
    hugeArchive.addPath(2);
    hugeArchive.pathInto(2);
    hugeArchive.writeUInt32(1, 2);
    // Item 3 is now a nested path whose count, 0x40000000, claims far more entries than the 4
    // bytes of data written after it.
    hugeArchive.addPath(3);
    hugeArchive.pathInto(3);
    hugeArchive.writeUInt32(1, 0x40000000);
    const std::uint8_t four[4] = {};
    hugeArchive.writeBinary(2, four, 4);
    hugeArchive.setPathTags({});
    const Bytes hugeBytes(huge.buffer(), huge.buffer() + huge.size());
    // The oversized count is refused with a G2Exception and nothing is built.
    EXPECT_THROW(create(hugeBytes), G2Exception);
}

TEST(ProductFactory, VideoServerTableCountsPerKind) {
    std::map<G2VideoServerKind, int> counts;
    // Codes 0 through 2100000 inclusive are scanned, and each code whose kind is not kNone is
    // counted under its kind.
    for (std::uint32_t code = 0; code <= 2100000; ++code) {
        const G2VideoServerKind kind = videoServerKindOf(code);
        if (kind != G2VideoServerKind::kNone) ++counts[kind];
    }
    EXPECT_EQ(counts[G2VideoServerKind::kDVR], 113);
    EXPECT_EQ(counts[G2VideoServerKind::kHybridDVR], 16);
    EXPECT_EQ(counts[G2VideoServerKind::kNVR], 64);
    // The IP camera count is written as two parts, 359 and 58, that add up to 417.
    EXPECT_EQ(counts[G2VideoServerKind::kIpCamera], 359 + 58);
    EXPECT_EQ(counts[G2VideoServerKind::kVideoEncoder], 4);
    EXPECT_EQ(counts[G2VideoServerKind::kDesktopCamera], 3);
    EXPECT_EQ(counts[G2VideoServerKind::kVideoServer], 7);
    int total = 0;
    for (const auto& [kind, n] : counts) total += n;
    // The kinds sum to 624: 113 + 16 + 64 + 417 + 4 + 3 + 7. VideoServerTableFormsAndClasses finds
    // the same total from the rows' widths.
    EXPECT_EQ(total, 624);
    // Series codes and gaps are not in the table.
    for (std::uint32_t code : {60000u, 220000u, 220029u, 220059u, 600011u, 680002u, 1000001u, 1030000u, 4294967295u}) {
        EXPECT_EQ(videoServerKindOf(code), G2VideoServerKind::kNone) << code;
    }
}

std::unique_ptr<G2ProductInfo> makeTestModel(const G2ProductModelArgs& args) {
    // Only the OEM code and the name are taken from the arguments. The class's own constructor
    // sets its model code and default camera count.
    return std::make_unique<G2ProductInfo_TestModel>(args.oem, args.name);
}

std::unique_ptr<G2ProductInfo> makeNothing(const G2ProductModelArgs&) { return nullptr; }

std::unique_ptr<G2ProductInfo> runOutOfMemory(const G2ProductModelArgs&) { throw std::bad_alloc(); }

std::unique_ptr<G2ProductInfo> makeService(const G2ProductInfo& plain) {
    // A remote-accessable object is built from the plain object's type, vendor, OEM code and name,
    // with 10000 as its third argument.
    return std::make_unique<G2ProductInfo_RemoteAccessable>(plain.type, plain.vendor, 10000, plain.oem, plain.name);
}

// The registrations are global to the factory. Each one is removed again by registering nullptr
// before the test ends, so later tests see the unmodified table.
TEST(ProductFactory, RegisteredModelsReplaceTheirKind) {
    // After this registration, code 60001 under type 2 builds the test model instead of its row's
    // class.
    registerProductModel(2, 60001, &makeTestModel);
    std::unique_ptr<G2ProductInfo> product = create(description(2, {1000, 60000, 60001}));
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(std::type_index(typeid(*product)), std::type_index(typeid(G2ProductInfo_TestModel)));
    // The test model's constructor sets 4 cameras, and the second read overwrites that with the
    // description's 16.
    EXPECT_EQ(cameraCount(*product), 16);  // the device's value over the model's default
    EXPECT_EQ(product->modelCodes, (Codes{1000, 60000, 60001}));
    // Another model of the series still gets its row's class.
    product = create(description(2, {1000, 60000, 60002}));
    EXPECT_EQ(modelDesignation(*product), G2String(u"G2ProductInfo_M60002"));
    // A registered creator comes before a row of the family files.
    registerProductModel(4, 80001, &makeNothing);
    // The registered creator gives nothing, so no product comes back, even though 80001 has a
    // class in the family files.
    EXPECT_EQ(create(description(4, {80001})), nullptr);
    // Registering nullptr removes the creator, and the family files' class for 80001 is built
    // again.
    registerProductModel(4, 80001, nullptr);
    EXPECT_NE(create(description(4, {80001})), nullptr);
    // A registered code outside the table joins the walk; a creator that
    // gives nothing gives no product.
    registerProductModel(4, 80099, &makeNothing);
    // 80099 is last in the list, so it is examined first. Its creator gives nothing, and the walk
    // does not go on to 80001.
    EXPECT_EQ(create(description(4, {80001, 80099})), nullptr);
    // No memory for the object: no object either.
    registerProductModel(4, 80099, &runOutOfMemory);
    EXPECT_EQ(create(description(4, {80001, 80099})), nullptr);
    // Once 80099's creator is removed, 80099 is unknown and passed over, and 80001 is built.
    registerProductModel(4, 80099, nullptr);
    EXPECT_NE(create(description(4, {80001, 80099})), nullptr);
    registerProductModel(2, 60001, nullptr);
    product = create(description(2, {1000, 60000, 60001}));
    EXPECT_EQ(modelDesignation(*product), G2String(u"G2ProductInfo_M60001"));

    // A sub-factory registered for a whole type.
    registerProductTypeFactory(10000, &makeService);
    product = create(description(10000, {10001}));
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(std::type_index(typeid(*product)), std::type_index(typeid(G2ProductInfo_RemoteAccessable)));
    // Unregistering restores the null result for this list.
    registerProductTypeFactory(10000, nullptr);
    EXPECT_EQ(create(description(10000, {10001})), nullptr);
}

TEST(ProductFactory, SubFactoriesAndDescriptor) {
    // A kind built before the second read: the kind's code list and defaults.
    std::unique_ptr<G2ProductInfo> nvr = createVideoServerInfo(4, {2000, 3000}, 9, u"n");
    ASSERT_NE(nvr, nullptr);
    EXPECT_EQ(nvr->modelCodes, (Codes{1000, 2000, 3000, 3000}));
    EXPECT_EQ(nvr->vendor, 4u);
    EXPECT_EQ(nvr->oem, 9u);
    std::unique_ptr<G2ProductInfo> streamer = createMobileInfo(3, {1401000}, 0, u"m");
    ASSERT_NE(streamer, nullptr);
    // Here the platform code is 1000, which equals 1401000 minus the series code 1400000, and the
    // list is the series code followed by the received code.
    EXPECT_EQ(static_cast<G2ProductInfo_MobileStreamer&>(*streamer).platformCode, 1000u);
    EXPECT_EQ(streamer->modelCodes, (Codes{1400000, 1401000}));
    G2ModelDescriptor descriptor{9, 9, 9, 9};
    EXPECT_EQ(makeModelDescriptor(descriptor, 1), (G2ModelDescriptor{0, 2, 0, 1}));
}

}  // namespace
}  // namespace Ovix

namespace Ovix {
namespace {

// ---- the video-server table's classes and constructor forms ---------------------------------

TEST(ProductFactory, VideoServerTableFormsAndClasses) {
    std::map<G2VideoServerKind, int> kinds;
    std::map<G2VideoServerForm, int> forms;
    std::map<std::vector<std::int32_t>, int> ints;
    int codes = 0;
    for (const G2VideoServerRow& row : videoServerRows()) {
        // The rows hold inclusive ranges: a row from 100 to 102 counts 3 codes.
        const int n = static_cast<int>(row.last - row.first + 1);
        codes += n;
        kinds[row.kind] += n;
        forms[row.form] += n;
        // Only integer-form rows are tallied by their integer list, so the counts of this map sum
        // to the kOemNameInts form's 100.
        if (row.form == G2VideoServerForm::kOemNameInts) {
            ints[std::vector<std::int32_t>(row.ints.span().begin(), row.ints.span().end())] += n;
        }
    }
    // The rows' widths sum to the same 624 that the scan over 0..2100000 counted. That matches
    // only if every row lies in that range and no two rows share a code.
    EXPECT_EQ(codes, 624);
    using K = G2VideoServerKind;
    // 113 recorders, 16 hybrid, 64 network recorders, 359 + 58 cameras, 4
    // encoders, 3 desktop cameras, 7 video servers.
    EXPECT_EQ(kinds, (std::map<K, int>{{K::kDVR, 113}, {K::kHybridDVR, 16}, {K::kNVR, 64}, {K::kIpCamera, 359 + 58},
                                      {K::kVideoEncoder, 4}, {K::kDesktopCamera, 3}, {K::kVideoServer, 7}}));
    using F = G2VideoServerForm;
    // The form counts sum to 624: 5 + 130 + 100 + 21 + 356 + 2 + 7 + 3.
    EXPECT_EQ(forms, (std::map<F, int>{{F::kKind, 5},
                                      {F::kOemName, 130},
                                      {F::kOemNameInts, 69 + 17 + 3 + 8 + 3},
                                      {F::kOemVariantNameInt, 21},
                                      {F::kOemVariantNameDescriptor, 233 + 123},
                                      {F::kOemVariantNameDescriptorResolutions, 2},
                                      {F::kName, 7},
                                      {F::kOnvif, 3}}));
    // The integer lists split the 100 integer-form codes as 69 + 17 + 3 + 8 + 3.
    EXPECT_EQ(ints, (std::map<std::vector<std::int32_t>, int>{
                        {{1}, 69}, {{0}, 17}, {{1, 0}, 3}, {{2, 1}, 8}, {{0, 1, 0}, 3}}));

    struct NameCase {
        std::uint32_t code;
        const char16_t* name;
    };
    // Several codes map to another code's class: 111003 maps to M111001, 220091 to M220084 and
    // 910005 to M910004. A series code such as 60000 has no class name at all.
    const NameCase names[] = {
        {1000, u"G2ProductInfo_DVR"},
        {60001, u"G2ProductInfo_M60001"},
        {91100, u"G2ProductInfo_S91100"},
        {111003, u"G2ProductInfo_M111001"},
        {220091, u"G2ProductInfo_M220084"},
        {910005, u"G2ProductInfo_M910004"},
        {102101, u"G2ProductInfo_M102101_Hybrid"},
        {261002, u"G2ProductInfo_M261002_NoHybrid"},
        {350000, u"G2ProductInfo_DesktopCamera"},
        {1040000, u"G2ProductInfo_S1040000"},
        {1040001, u"G2ProductInfo_M1040001_VideoAnalysis"},
        {1030001, u"G2ProductInfo_ONVIF_NVT"},
        {2000001, u"G2ProductInfo_OvixCOMPATIBLE_CAMERA"},
        {60000, u""},
    };
    for (const NameCase& c : names) EXPECT_EQ(videoServerClassName(c.code), G2String(c.name)) << c.code;
    const G2VideoServerRow* camera = videoServerRow(220091);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->form, F::kOemVariantNameDescriptor);
    EXPECT_EQ(camera->descriptor, 1);
    EXPECT_EQ(videoServerRow(220001)->descriptor, 0);
}

// Stand-in model classes: a recorder of the class code with what its
// constructor was given.
struct Given {
    std::uint32_t oem = 0, vendor = 0, code = 0;
    std::uint16_t variant = 0;
    std::vector<std::int32_t> ints;
    G2ModelDescriptor descriptor{};
    bool resolutionsEmpty = false;
    int calls = 0;
};
// Shared by all creators below, so every check reads whatever the last creator call wrote.
Given given;

// The code appended last tells which creator ran: modelCodes.back() shows the class code until a
// second read replaces the list.
std::unique_ptr<G2ProductInfo> recorder(std::uint32_t code, std::uint32_t oem) {
    auto product = std::make_unique<G2ProductInfo_DVR>(1, 60000, oem, u"standin");
    product->addModelCode(code);
    return product;
}
std::unique_ptr<G2ProductInfo> standInInts(std::uint32_t oem, const G2String&, std::span<const std::int32_t> ints) {
    given.oem = oem;
    // The integers are copied out of the span, which is only valid during the call.
    given.ints.assign(ints.begin(), ints.end());
    ++given.calls;
    return recorder(111001, oem);
}
std::unique_ptr<G2ProductInfo> standInOemName(std::uint32_t oem, const G2String&) {
    given.oem = oem;
    ++given.calls;
    return recorder(91100, oem);
}
std::unique_ptr<G2ProductInfo> standInOnvif(const G2String&, std::uint32_t vendor, std::uint32_t code,
                                            std::uint32_t oem) {
    given.vendor = vendor;
    given.code = code;
    given.oem = oem;
    ++given.calls;
    return recorder(code, oem);
}
// Tests that read every argument as the factory passes it. The resolution set arrives by
// reference.
std::unique_ptr<G2ProductInfo> standInResolutions(std::uint32_t oem, std::uint16_t variant, const G2String&,
                                                  const G2ModelDescriptor& descriptor,
                                                  Caps::EncodingPerformanceCaps::ResolutionSet& resolutions) {
    given.oem = oem;
    given.variant = variant;
    given.descriptor = descriptor;
    // Records whether the factory handed over an empty set before this creator adds its own 640 x
    // 480 entry.
    given.resolutionsEmpty = resolutions.empty();
    resolutions.emplace(640, 480);
    ++given.calls;
    return recorder(670001, oem);
}
std::unique_ptr<G2ProductInfo> standInDescriptor(std::uint32_t oem, std::uint16_t variant, const G2String&,
                                                 const G2ModelDescriptor& descriptor) {
    given.oem = oem;
    given.variant = variant;
    given.descriptor = descriptor;
    ++given.calls;
    return recorder(220084, oem);
}

TEST(ProductFactory, VideoServerModelsJoinByTheirConstructorForm) {
    // A creator of another form than the class's rows is refused.
    EXPECT_FALSE(registerVideoServerModel(111001, &standInOemName));
    EXPECT_FALSE(registerVideoServerModel(1030001, &standInInts));
    // A code outside the table may join only with an OEM-code form, so the ONVIF creator is
    // refused for 60000.
    EXPECT_FALSE(registerVideoServerModel(60000, &standInOnvif));  // outside the table: OEM-code forms only
    ASSERT_TRUE(registerVideoServerModel(111001, &standInInts));
    ASSERT_TRUE(registerVideoServerModel(91100, &standInOemName));
    ASSERT_TRUE(registerVideoServerModel(1030001, &standInOnvif));
    ASSERT_TRUE(registerVideoServerModel(1031001, &standInOnvif));
    ASSERT_TRUE(registerVideoServerModel(670001, &standInResolutions));
    ASSERT_TRUE(registerVideoServerModel(220084, &standInDescriptor));

    // 111003 builds the class of 111001 with its integers; its list ends
    // with 111001 until the second read.
    given = {};
    // 111003 builds the class of 111001, so its integers {1, 0} reach the creator, and the list
    // ends with 111001 until a second read.
    std::unique_ptr<G2ProductInfo> product = createVideoServerInfo(3, {1000, 111000, 111003}, 7, u"d");
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->modelCodes.back(), 111001u);
    EXPECT_EQ(given.ints, (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(given.oem, 7u);
    // The full round trip restores the received list {1000, 111000, 111003} over the creator's
    // 111001.
    product = create(description(2, {1000, 111000, 111003}));
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->modelCodes, (Codes{1000, 111000, 111003}));
    // The series class 91100; the series code alone gives the kind.
    given = {};
    product = createVideoServerInfo(3, {1000, 90000, 91100}, 7, u"d");
    EXPECT_EQ(given.calls, 1);
    product = createVideoServerInfo(3, {1000, 90000}, 7, u"d");
    EXPECT_EQ(std::type_index(typeid(*product)), std::type_index(typeid(G2ProductInfo_DVR)));
    EXPECT_EQ(given.calls, 1);
    // ONVIF rows: vendor 5, their code, OEM code 1000 or 1010 whatever was
    // received; the second read restores the received code.
    for (std::uint32_t code : {1030001u, 1031001u}) {
        given = {};
        // ONVIF rows call the creator with vendor 5, the row's code, and OEM code 1000 for 1030001
        // or 1010 for 1031001, regardless of the 7 received.
        product = createVideoServerInfo(3, {4000, code}, 7, u"d");
        EXPECT_EQ(given.vendor, 5u);
        EXPECT_EQ(given.code, code);
        EXPECT_EQ(given.oem, code == 1030001 ? 1000u : 1010u);
        // After a second read, the OEM code is the received 7 again.
        product = create(description(2, {4000, code}));
        EXPECT_EQ(product->oem, 7u);
    }
    // The resolution rows: an empty set, variant 0, descriptor 0, 2, 0, 0.
    given = {};
    // Resolution rows start from an empty set, and their descriptor is 0, 2, 0, 0.
    product = createVideoServerInfo(3, {4000, 670000, 670001}, 7, u"d");
    EXPECT_TRUE(given.resolutionsEmpty);
    EXPECT_EQ(given.descriptor, (G2ModelDescriptor{0, 2, 0, 0}));
    // A descriptor-1 row, and a code building another code's class.
    given = {};
    // 220091 builds 220084's class with descriptor 0, 2, 0, 1, calling the creator exactly once.
    product = createVideoServerInfo(3, {4000, 220000, 220091}, 7, u"d");
    EXPECT_EQ(given.descriptor, (G2ModelDescriptor{0, 2, 0, 1}));
    EXPECT_EQ(given.calls, 1);

    // Each creator is removed so the global registry is back to the family files' classes.
    for (std::uint32_t code : {111001u, 91100u, 1030001u, 1031001u, 670001u, 220084u}) unregisterVideoServerModel(code);
    // Without a creator, the row of the family files.
    product = createVideoServerInfo(3, {1000, 111000, 111003}, 7, u"d");
    EXPECT_EQ(modelDesignation(*product), G2String(u"G2ProductInfo_M111001"));
}

}  // namespace
}  // namespace Ovix

namespace Ovix {
namespace {

// ---- the legacy product factory ------------------------------------------------------------------

// A stand-in for the video-server classes the legacy table names: a recorder
// whose administration caps carry what the adjustment changes.
std::vector<std::int32_t> legacyInts;
// Sets every capability that adjustLegacyProductInfo is checked against, plus one codec 9, so each
// case can see which of them the adjustment changed.
std::unique_ptr<G2ProductInfo> legacyRecorder(std::uint32_t oem, const G2String& name) {
    auto product = std::make_unique<G2ProductInfo_DVR>(1, 60000, oem, name);
    product->remoteAccessableCaps.extendedLogin = true;
    product->remoteAccessableCaps.flag13 = true;
    product->characterSetCaps.value1 = 1;
    product->remoteAdminCaps.flag1 = true;
    product->remoteAdminCaps.value2 = 2;
    product->remoteAdminCaps.flag6 = true;
    product->remoteAdminCaps.value8 = 3;
    product->remoteWatchCaps.flag6 = true;
    product->textInSearchCaps.flag3 = true;
    product->videoCodecInfo.codecs.emplace(9, false);
    // Clearing here means a creator without integers leaves the list empty, and the next function
    // can record integers after it.
    legacyInts.clear();
    return product;
}
std::unique_ptr<G2ProductInfo> legacyRecorderInts(std::uint32_t oem, const G2String& name,
                                                  std::span<const std::int32_t> ints) {
    // The order matters: legacyRecorder clears legacyInts first, then the integers received are
    // stored.
    std::unique_ptr<G2ProductInfo> product = legacyRecorder(oem, name);
    legacyInts.assign(ints.begin(), ints.end());
    return product;
}

// Defaults to version text "0203" and OEM code 7, so most cases differ only in product type and
// code.
VersionInfo legacyVersion(std::int32_t type, std::int32_t code, const char16_t* text = u"0203", std::int32_t oem = 7) {
    VersionInfo version;
    version.productType = type;
    version.productCode = code;
    version.versionText = text;
    version.oemCode = oem;
    return version;
}

struct LegacyCase {
    std::int32_t type, code;
    // The name is compared with the product's name, which comes from the legacy table, not from
    // the class.
    const char16_t* name;  // null: no object
    std::vector<std::int32_t> ints;
};

TEST(ProductFactory, LegacyTableWithStandInClasses) {
    // Without a registered creator the rows build the family files' classes;
    // the camera count of the legacy table is its own.
    std::unique_ptr<G2ProductInfo> built = createLegacyProductInfo(legacyVersion(1, 1));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(modelDesignation(*built), G2String(u"G2ProductInfo_M200001"));
    // legacyCameraCount reads the legacy table: 16 for 1/1 and 32 for 1/3.
    EXPECT_EQ(legacyCameraCount(1, 1), 16);
    EXPECT_EQ(legacyCameraCount(1, 3), 32);

    // Every class the table names registers in its video-server form.
    for (const G2LegacyProductRow& row : legacyProductRows()) {
        // Only rows whose class type is 2 name video-server classes and can register here.
        if (row.classType != 2) continue;
        // Rows that carry integers need the integer form, the others the OEM-name form.
        // Registering the wrong one would be refused.
        const bool ok = row.ints.count == 0 ? registerVideoServerModel(row.classCode, &legacyRecorder)
                                            : registerVideoServerModel(row.classCode, &legacyRecorderInts);
        EXPECT_TRUE(ok) << row.classCode;
    }
    // Codes without a row give null: 1/2, 10/9, 13/4 and 18/14. 12/0 and 12/-5 both build M140001.
    // For example, 28/3 passes {1, 0} and is named M111001, while 28/14 passes {0, 0} with the
    // name M111002 (no audio).
    const LegacyCase cases[] = {
        {1, 1, u"M200001", {}},         {1, 3, u"M200002", {}},          {1, 2, nullptr, {}},
        {9, 4, u"M10104", {}},          {10, 2, u"M10201", {}},          {10, 6, u"M10211", {}},
        {10, 9, nullptr, {}},           {12, 0, u"M140001", {}},         {12, -5, u"M140001", {}},
        {13, 1, u"M150003", {1}},       {13, 9, u"M150001", {0}},        {13, 4, nullptr, {}},
        {15, 1, u"M160002", {}},        {16, 2, u"M190001", {}},         {18, 1, u"M60001", {1}},
        {18, 10, u"M60002 (variant 10)", {}}, {18, 11, u"M60001 (no audio)", {0}}, {18, 14, nullptr, {}},
        {18, 18, u"M60016", {1}},       {19, 3, u"M20004", {}},          {26, 1, u"M90001", {1}},
        {26, 4, u"M90001 (no audio)", {0}}, {27, 1, u"M110001", {0}},    {28, 3, u"M111001", {1, 0}},
        {28, 14, u"M111002 (no audio)", {0, 0}}, {29, 2, u"M120002", {}}, {31, 3, u"M111202", {}},
        {2, 1, nullptr, {}},            {14, 1, nullptr, {}},            {32, 1, nullptr, {}},
        {0, 0, nullptr, {}},
    };
    for (const LegacyCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.code));
        std::unique_ptr<G2ProductInfo> product = createLegacyProductInfo(legacyVersion(c.type, c.code));
        if (c.name == nullptr) {
            EXPECT_EQ(product, nullptr);
            continue;
        }
        ASSERT_NE(product, nullptr);
        EXPECT_EQ(product->name, G2String(c.name));
        EXPECT_EQ(product->oem, 7u);
        // The integers the creator received must match the row's, and must be empty for rows built
        // in the plain form.
        EXPECT_EQ(legacyInts, c.ints);
    }
    // Every row's class code is unregistered, including codes that were never registered above.
    for (const G2LegacyProductRow& row : legacyProductRows()) unregisterVideoServerModel(row.classCode);
    // Without a creator, the family files' row of the class.
    std::unique_ptr<G2ProductInfo> row = createLegacyProductInfo(legacyVersion(18, 1));
    ASSERT_NE(row, nullptr);
    // With the creators gone, 18/1 builds the family files' M60001, keeping the legacy table's
    // name.
    EXPECT_EQ(modelDesignation(*row), G2String(u"G2ProductInfo_M60001"));
    EXPECT_EQ(row->name, G2String(u"M60001"));
}

TEST(ProductFactory, LegacyKeyboardAndType5AreBuilt) {
    // Type 20 with OEM code 0 whatever the record says; only the remote
    // access part of the adjustment applies (no video servers).
    for (std::int32_t code : {1, 2, 3}) {
        // The version record says OEM code 9, yet the product must come out with 0.
        std::unique_ptr<G2ProductInfo> product = createLegacyProductInfo(legacyVersion(20, code, u"0100", 9));
        ASSERT_NE(product, nullptr);
        // Code 2, for example, gives the designation G2ProductInfo_M800002 and the list {8000,
        // 8000, 800002}.
        EXPECT_EQ(modelDesignation(*product), G2String(u"G2ProductInfo_M80000") + G2String(std::to_string(code)));
        EXPECT_EQ(product->oem, 0u);
        EXPECT_EQ(product->modelCodes, (Codes{8000, 8000, static_cast<std::uint32_t>(800000 + code)}));
        const auto& remote = dynamic_cast<const G2ProductInfo_RemoteAccessable&>(*product);
        // The remote-access part of the adjustment has cleared extended login and set the
        // character-set value to 0.
        EXPECT_FALSE(remote.remoteAccessableCaps.extendedLogin);
        EXPECT_EQ(remote.characterSetCaps.value1, 0);
    }
    std::unique_ptr<G2ProductInfo> keyboard = createLegacyProductInfo(legacyVersion(21, 1, u"0100", 9));
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(modelDesignation(*keyboard), G2String(u"G2ProductInfo_M80001"));
    // Unlike type 20, the keyboard keeps the record's OEM code 9.
    EXPECT_EQ(keyboard->oem, 9u);
    // The keyboard's admin caps are not a video server's: value2 stays 2.
    EXPECT_EQ(dynamic_cast<G2ProductInfo_Keyboard&>(*keyboard).remoteAdminCaps.value2, 2);
    // 21/2 has no row and gives null.
    EXPECT_EQ(createLegacyProductInfo(legacyVersion(21, 2)), nullptr);
}

TEST(ProductFactory, LegacyAdjustment) {
    struct Case {
        std::int32_t type;
        const char16_t* text;
        bool newer;
    };
    // Each case pairs a product type and version text with whether flag1 and value2 are kept. 18
    // "0203" keeps them and 18 "0202" does not. For type 16, "0300" does not and "0303" does. For
    // type 15, "0205" and "0400" do and "0301" does not. A two-digit "03" keeps them, and "xx03"
    // does not.
    const Case cases[] = {
        {18, u"0203", true},  {18, u"0202", false}, {18, u"0300", true},  {16, u"0300", false}, {16, u"0303", true},
        {15, u"0205", true},  {15, u"0301", false}, {15, u"0400", true},  {18, u"02", false},   {18, u"03", true},
        {18, u"xx03", false}, {12, u"0203", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + utf16ToUtf8(G2String(c.text).str()));
        // Each case starts from a fresh recorder with every adjusted capability set.
        std::unique_ptr<G2ProductInfo> product = legacyRecorder(7, u"r");
        adjustLegacyProductInfo(legacyVersion(c.type, 1, c.text), *product);
        auto& dvr = dynamic_cast<G2ProductInfo_DVR&>(*product);
        // These capabilities are cleared for every type and version listed.
        EXPECT_FALSE(dvr.remoteAccessableCaps.extendedLogin);
        EXPECT_FALSE(dvr.remoteAccessableCaps.flag13);
        EXPECT_EQ(dvr.characterSetCaps.value1, 0);
        EXPECT_FALSE(dvr.remoteAdminCaps.flag6);
        EXPECT_EQ(dvr.remoteAdminCaps.value8, 0);
        EXPECT_FALSE(dvr.remoteWatchCaps.flag6);
        EXPECT_FALSE(dvr.textInSearchCaps.flag3);
        // Kept as set (true and 2) for newer versions. Otherwise flag1 becomes false and value2
        // becomes 1.
        EXPECT_EQ(dvr.remoteAdminCaps.flag1, c.newer);
        EXPECT_EQ(dvr.remoteAdminCaps.value2, c.newer ? 2 : 1);
        // Only type 16 gains code 200005, in both the event list and the search list.
        EXPECT_EQ(dvr.eventCaps.list1.count(200005), c.type == 16 ? 1u : 0u);
        EXPECT_EQ(dvr.remoteSearchCaps.list7.count(200005), c.type == 16 ? 1u : 0u);
        std::vector<std::pair<int, bool>> codecs;
        for (const auto& codec : dvr.videoCodecInfo.codecs) codecs.emplace_back(codec.id, codec.flag3);
        // Type 12's codecs are replaced by the single codec 2 with flag3 set. For the other types
        // the recorder's codec 9 is left alone.
        const std::vector<std::pair<int, bool>> expected =
            c.type == 12 ? std::vector<std::pair<int, bool>>{{2, true}} : std::vector<std::pair<int, bool>>{{9, false}};
        EXPECT_EQ(codecs, expected);
    }
    // Type 15 with a major version below 2: the one codec 3.
    std::unique_ptr<G2ProductInfo> old = legacyRecorder(7, u"r");
    // For type 15 the major version here is 01, so the codecs become the single codec 3.
    adjustLegacyProductInfo(legacyVersion(15, 1, u"0109"), *old);
    const auto& codecs = dynamic_cast<G2ProductInfo_DVR&>(*old).videoCodecInfo.codecs;
    ASSERT_EQ(codecs.size(), 1u);
    EXPECT_EQ(codecs.begin()->id, 3);
    // A value2 other than 2 and a false flag1 are left as they are.
    std::unique_ptr<G2ProductInfo> other = legacyRecorder(7, u"r");
    auto& caps = dynamic_cast<G2ProductInfo_DVR&>(*other).remoteAdminCaps;
    caps.flag1 = false;
    caps.value2 = 3;
    // With version "0100", the non-2 value2 and the already false flag1 are left untouched.
    adjustLegacyProductInfo(legacyVersion(18, 1, u"0100"), *other);
    EXPECT_FALSE(caps.flag1);
    EXPECT_EQ(caps.value2, 3);
}

}  // namespace
}  // namespace Ovix

// Device control, remote desktop, legacy setup and the camera relay envelope:
// the part each type code selects, the reads that keep or replace a part, and
// the envelope's payload by relay type.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/object/G2Exception.h"
#include "core/text/G2String.h"
#include "product/G2ProductInfo.h"
#include "records/network/G2NetworkInfo.h"
#include "records/status/DeviceStatusInfo.h"
#include "records/status/G2DeviceControl.h"
#include "records/status/G2NvrCameraRelay.h"
#include "records/status/LegacySetup.h"
#include "tests/support/record/RecordTesting.h"

namespace Ovix {
namespace {

using namespace OvixTest;
using Items = std::vector<std::string>;
using Tags = std::vector<int>;

// Builds a command with all five shared parts attached, so each case shows which part the type
// code alone chooses to write. The by-value parts stay at their defaults.
G2DeviceControl commandWithEveryPart(std::uint8_t type) {
    G2DeviceControl c;
    c.type = type;
    c.remoteRequest = std::make_shared<G2RdsRemoteControlRequest>();
    c.keyboard = std::make_shared<G2RdsRemoteControlKeyboard>();
    c.mouse = std::make_shared<G2RdsRemoteControlMouse>();
    c.moveToOrigin = std::make_shared<G2RdsRemoteControlMouseMoveToOriginRequest>();
    c.accessControl = std::make_shared<DeviceControlType::TrabAccessControl>();
    return c;
}

// Result counterpart: both shared responses are attached, so what gets written depends only on the
// type code.
G2DeviceControlResult resultWithEveryPart(std::uint8_t type) {
    G2DeviceControlResult r;
    r.type = type;
    r.remoteResponse = std::make_shared<G2RdsRemoteControlResponse>();
    r.moveToOriginResponse = std::make_shared<G2RdsRemoteControlMouseMoveToOriginResponse>();
    return r;
}

// Attaches the shared access-control part for every type, although only type 7 writes it (tag 7).
G2DeviceControlStatus statusOfType(std::uint8_t type) {
    G2DeviceControlStatus s;
    s.type = type;
    s.accessControl = std::make_shared<DeviceControlType::TrabAccessControl>();
    return s;
}

// A status request carries nothing but its type; its zone info is a by-value member.
G2DeviceControlStatusRequest requestOfType(std::uint8_t type) {
    G2DeviceControlStatusRequest r;
    r.type = type;
    return r;
}

// Each record writes tag 1 (the type) and tag 100, with the selected part's tags between them. A
// type code that selects nothing, such as command 99, status 5 or status request 2, writes only
// those two.
TEST(DeviceControl, TypeCodeSelectsThePartEachRecordWrites) {
    // Type 6 selects both keyboard (tag 8) and mouse (tag 9). Dropping the keyboard shows that
    // each of the two is written only when attached, instead of raising like the parts tested
    // below.
    G2DeviceControl mouseOnly = commandWithEveryPart(6);
    mouseOnly.keyboard.reset();
    struct Case {
        const char* name;
        std::function<Bytes()> write;
        Tags tags;
    };
    // Command types 0 to 8 map to tags 2 to 11, with type 6 taking two tags. Results write tags 2
    // and 3 for every type, and types 3, 4, 5 and 8 add tags 4 to 7. Status types 1 to 4 map to
    // tags 3 to 6, and type 7 maps to tag 7.
    const std::vector<Case> cases = {
        {"command 0", [] { return archiveOf(commandWithEveryPart(0)); }, {1, 2, 100}},
        {"command 1", [] { return archiveOf(commandWithEveryPart(1)); }, {1, 3, 100}},
        {"command 2", [] { return archiveOf(commandWithEveryPart(2)); }, {1, 4, 100}},
        {"command 3", [] { return archiveOf(commandWithEveryPart(3)); }, {1, 5, 100}},
        {"command 4", [] { return archiveOf(commandWithEveryPart(4)); }, {1, 6, 100}},
        {"command 5", [] { return archiveOf(commandWithEveryPart(5)); }, {1, 7, 100}},
        {"command 6", [] { return archiveOf(commandWithEveryPart(6)); }, {1, 8, 9, 100}},
        {"command 6, mouse only", [&] { return archiveOf(mouseOnly); }, {1, 9, 100}},
        {"command 7", [] { return archiveOf(commandWithEveryPart(7)); }, {1, 10, 100}},
        {"command 8", [] { return archiveOf(commandWithEveryPart(8)); }, {1, 11, 100}},
        {"command 99", [] { return archiveOf(commandWithEveryPart(99)); }, {1, 100}},
        {"result 0", [] { return archiveOf(resultWithEveryPart(0)); }, {1, 2, 3, 100}},
        {"result 3", [] { return archiveOf(resultWithEveryPart(3)); }, {1, 2, 3, 4, 100}},
        {"result 4", [] { return archiveOf(resultWithEveryPart(4)); }, {1, 2, 3, 5, 100}},
        {"result 5", [] { return archiveOf(resultWithEveryPart(5)); }, {1, 2, 3, 6, 100}},
        {"result 8", [] { return archiveOf(resultWithEveryPart(8)); }, {1, 2, 3, 7, 100}},
        {"status 1", [] { return archiveOf(statusOfType(1)); }, {1, 3, 100}},
        {"status 2", [] { return archiveOf(statusOfType(2)); }, {1, 4, 100}},
        {"status 3", [] { return archiveOf(statusOfType(3)); }, {1, 5, 100}},
        {"status 4", [] { return archiveOf(statusOfType(4)); }, {1, 6, 100}},
        {"status 5", [] { return archiveOf(statusOfType(5)); }, {1, 100}},
        {"status 7", [] { return archiveOf(statusOfType(7)); }, {1, 7, 100}},
        {"status request 1", [] { return archiveOf(requestOfType(1)); }, {1, 3, 100}},
        {"status request 2", [] { return archiveOf(requestOfType(2)); }, {1, 100}},
    };
    // rootTags keeps the order of writing, so each case also fixes tag 100 as the last item.
    for (const Case& c : cases) EXPECT_EQ(rootTags(c.write()), c.tags) << c.name;

    // A default command has type 0, so its part at tag 2 (a path holding a UINT8 and a UINT32)
    // sits between the type and the closing INT32.
    EXPECT_EQ(itemsOf(G2DeviceControl()), (Items{"1 UINT8", "2 PATH", "2/1 UINT8", "2/2 UINT32", "100 INT32"}));
    G2DeviceControlResult result;
    // A default result written and read back carries value 1.
    readArchive(archiveOf(G2DeviceControlResult()), result);
    EXPECT_EQ(result.value, 1u);
}

// Command types 5, 7 and 8, result types 5 and 8, and status type 7 select a shared part that must
// be attached. Writing without it throws G2Exception instead of leaving the tag out.
TEST(DeviceControl, SelectedSharedPartMissingIsAnError) {
    // Starts from a fully attached record of the given type, then lets the case detach only the
    // part that type selects.
    auto without = [](std::uint8_t type, auto clear) {
        G2DeviceControl c = commandWithEveryPart(type);
        clear(c);
        return c;
    };
    auto resultWithout = [](std::uint8_t type, auto clear) {
        G2DeviceControlResult r = resultWithEveryPart(type);
        clear(r);
        return r;
    };
    struct Case {
        const char* name;
        std::function<void()> write;
    };
    const std::vector<Case> cases = {
        {"command 5", [&] { archiveOf(without(5, [](G2DeviceControl& c) { c.remoteRequest.reset(); })); }},
        {"command 7", [&] { archiveOf(without(7, [](G2DeviceControl& c) { c.accessControl.reset(); })); }},
        {"command 8", [&] { archiveOf(without(8, [](G2DeviceControl& c) { c.moveToOrigin.reset(); })); }},
        {"result 5", [&] { archiveOf(resultWithout(5, [](G2DeviceControlResult& r) { r.remoteResponse.reset(); })); }},
        {"result 8",
         [&] { archiveOf(resultWithout(8, [](G2DeviceControlResult& r) { r.moveToOriginResponse.reset(); })); }},
    };
    // Each write runs inside EXPECT_THROW, so a case that wrote silently fails under its name.
    for (const Case& c : cases) EXPECT_THROW(c.write(), G2Exception) << c.name;
    G2DeviceControlStatus status = statusOfType(7);
    status.accessControl.reset();
    EXPECT_THROW(archiveOf(status), G2Exception);
    // A part the type does not select may be missing.
    G2DeviceControl other;
    other.type = 6;
    // Type 6 tolerates both keyboard and mouse missing and still writes the closing tag.
    EXPECT_EQ(rootTags(archiveOf(other)), (Tags{1, 100}));
}

// On reading a command, absent tags are handled differently for each part. The remote request is
// kept, while access control and move-to-origin are emptied. A present part is read into a fresh
// object, never through the shared pointer.
TEST(DeviceControl, ReadsReplaceSharedPartsAndKeepOrEmptyThemByTag) {
    G2DeviceControl held = commandWithEveryPart(0);
    held.remoteRequest->value2 = 17;
    // Pointer copies taken before the read, so identity can be compared afterwards.
    const auto sharedRequest = held.remoteRequest;
    const auto sharedMouse = held.mouse;
    G2DeviceControl incoming = commandWithEveryPart(6);
    incoming.mouse->value2 = 5;
    incoming.push.enabled = true;

    // target starts as a copy of held and shares held's part objects, so a read that wrote through
    // them would also change held.
    G2DeviceControl target = held;
    readArchive(archiveOf(incoming), target);
    EXPECT_EQ(target.remoteRequest, sharedRequest);  // tag 7 absent: kept
    EXPECT_EQ(target.accessControl, nullptr);        // tag 10 absent: emptied
    EXPECT_EQ(target.moveToOrigin, nullptr);         // tag 11 absent: emptied
    ASSERT_NE(target.mouse, nullptr);
    EXPECT_NE(target.mouse, sharedMouse);  // read into a new object
    EXPECT_EQ(target.mouse->value2, 5u);
    // The old mouse object still holds 0, which proves the read replaced the pointer instead of
    // filling the object it pointed to.
    EXPECT_EQ(sharedMouse->value2, 0u);
    EXPECT_FALSE(target.push.enabled);  // the command of type 6 does not write it

    // Every by-value part is read whatever the type.
    G2DeviceControl byValue;
    // The archive claims type 9, which selects no shared part, yet tag 4/1 still sets push.enabled
    // and tag 5/1 sets stayAwake.value to -4.
    readArchive(ArchiveBuilder()
                    .u8(1, 9)
                    .path(4, [](ArchiveBuilder& in) { in.boolean(1, true); })
                    .path(5, [](ArchiveBuilder& in) { in.i32(1, -4); })
                    .bytes(),
                byValue);
    EXPECT_TRUE(byValue.push.enabled);
    EXPECT_EQ(byValue.stayAwake.value, -4);

    G2DeviceControlResult result = resultWithEveryPart(0);
    const auto response = result.remoteResponse;
    // A type-8 result does not write the remote response, so the read keeps the same response
    // object.
    readArchive(archiveOf(resultWithEveryPart(8)), result);
    EXPECT_EQ(result.remoteResponse, response);
    EXPECT_NE(result.moveToOriginResponse, nullptr);
}

// The by-value zone info (tag 3) is read only when the type selects it; push (tag 4) is read
// regardless. Here the type is 2, so zone byte2 stays 0 even though tag 3 carries 7.
TEST(DeviceControl, StatusReadsOnlyThePartOfItsType) {
    const Bytes zoneAndPush = ArchiveBuilder()
                                  .u8(1, 2)
                                  .path(3, [](ArchiveBuilder& in) { in.u8(2, 7); })
                                  .path(4, [](ArchiveBuilder& in) { in.boolean(1, true); })
                                  .bytes();
    G2DeviceControlStatus status;
    readArchive(zoneAndPush, status);
    EXPECT_TRUE(status.push.enabled);
    EXPECT_EQ(status.zoneInfo.byte2, 0);

    // A type-7 status read without tag 7 neither keeps nor empties its access control. It installs
    // a new default object, losing byte1 = 3.
    G2DeviceControlStatus access = statusOfType(0);
    access.accessControl->byte1 = 3;
    const auto before = access.accessControl;
    readArchive(ArchiveBuilder().u8(1, 7).bytes(), access);
    ASSERT_NE(access.accessControl, nullptr);
    EXPECT_NE(access.accessControl, before);
    EXPECT_EQ(*access.accessControl, DeviceControlType::TrabAccessControl());

    G2DeviceControlStatusRequest request;
    // Status request of type 2 ignores tag 3; the same bytes under type 1 set byte2 to 7.
    readArchive(ArchiveBuilder().u8(1, 2).path(3, [](ArchiveBuilder& in) { in.u8(2, 7); }).bytes(), request);
    EXPECT_EQ(request.zoneInfo.byte2, 0);
    readArchive(ArchiveBuilder().u8(1, 1).path(3, [](ArchiveBuilder& in) { in.u8(2, 7); }).bytes(), request);
    EXPECT_EQ(request.zoneInfo.byte2, 7);
}

TEST(DeviceControl, PartsKeepOrEmptyTheirListsAsTheyRead) {
    using namespace DeviceControlType;
    // A default zone writes tags 1 to 3 and 5 to 9, leaving out 4, and reads back with flag3 true.
    EXPECT_EQ(rootTags(archiveOf(ZoneInfo())), (Tags{1, 2, 3, 5, 6, 7, 8, 9}));
    ZoneInfo zone;
    readArchive(archiveOf(ZoneInfo()), zone);
    EXPECT_TRUE(zone.flag3);

    ZoneInfo dirtyZone = dirty<ZoneInfo>(1);
    const auto masks = dirtyZone.masks;
    // An empty archive empties bytes10 but leaves masks untouched, so each list in a part follows
    // its own rule.
    readArchive(ArchiveBuilder().bytes(), dirtyZone);
    EXPECT_TRUE(dirtyZone.bytes10.empty());
    EXPECT_EQ(dirtyZone.masks, masks);

    LedControl led = dirty<LedControl>(1);
    readArchive(ArchiveBuilder().bytes(), led);
    EXPECT_TRUE(led.units.empty());

    AlarmIn alarm;
    alarm.value2 = 44;
    // Only tag 1 arrives, so byte1 becomes 3 while value2 keeps 44.
    readArchive(ArchiveBuilder().u8(1, 3).bytes(), alarm);
    EXPECT_EQ(alarm.byte1, 3);
    EXPECT_EQ(alarm.value2, 44u);

    TrabAccessControl access;
    access.bytes2 = {9, 9, 1};
    TrabAccessControl back;
    // bytes2 round-trips with its repeated 9s and its order intact.
    readArchive(archiveOf(access), back);
    EXPECT_EQ(back.bytes2, (std::vector<std::uint8_t>{9, 9, 1}));
    const auto copy = access.clone();
    EXPECT_TRUE(*static_cast<const TrabAccessControl*>(copy.get()) == access);

    // A type-4 command writes ledControl at tag 6, and the whole part reads back equal.
    G2DeviceControl full = dirty<G2DeviceControl>(2);
    full.type = 4;
    G2DeviceControl readBack;
    readArchive(archiveOf(full), readBack);
    EXPECT_EQ(readBack.ledControl, full.ledControl);
}

TEST(DeviceControl, RemoteDesktopRecordsAndTheirRawForms) {
    // The remote response's four items are UINT8, INT32, UINT32 and INT32. A default response
    // reads back with value2 -1, and the move-to-origin response also starts at -1.
    EXPECT_EQ(itemsOf(G2RdsRemoteControlResponse()), (Items{"1 UINT8", "2 INT32", "3 UINT32", "4 INT32"}));
    G2RdsRemoteControlResponse response;
    readArchive(archiveOf(G2RdsRemoteControlResponse()), response);
    EXPECT_EQ(response.value2, -1);
    G2RdsRemoteControlMouseMoveToOriginResponse origin;
    EXPECT_EQ(origin.value2, -1);

    struct Case {
        const char* name;
        const G2Object* record;
        std::size_t size;
    };
    const G2RdsRemoteControlRequest request;
    const G2RdsRemoteControlKeyboard keyboard;
    const Bytes point = rawOf(G2PointF32());
    const G2RdsRemoteControlMouse mouse;
    const G2RdsRemoteControlMouseMoveToOriginRequest toOrigin;
    // Raw forms carry no tags. The response is 1 + 4 + 4 + 4 = 13 bytes, the mouse is a point plus
    // 9 bytes, and the move-to-origin request is 1 byte plus a point.
    const std::vector<Case> cases = {
        {"request", &request, 5},
        {"response", &response, 13},
        {"keyboard", &keyboard, 16},
        {"mouse", &mouse, point.size() + 9},
        {"to origin", &toOrigin, 1 + point.size()},
        {"origin response", &origin, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(rawOf(*c.record).size(), c.size) << c.name;
    G2RdsRemoteControlResponse rawBack;
    // Little-endian trace: 7 gives byte1, 01 00 00 00 gives value2 = 1, 02 00 00 00 gives value3 =
    // 2, and FF FF FF FF gives value4 = -1.
    readRaw(Bytes{7, 1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, rawBack);
    EXPECT_EQ(rawBack.byte1, 7);
    EXPECT_EQ(rawBack.value2, 1);
    EXPECT_EQ(rawBack.value3, 2u);
    EXPECT_EQ(rawBack.value4, -1);

    G2RdsRemoteControlMouse source;
    source.position = G2PointF32(1.5F, 2.5F);
    // The clone is a deep copy: changing its x leaves the source at 1.5.
    const auto copy = source.clone();
    auto* clone = static_cast<G2RdsRemoteControlMouse*>(copy.get());
    EXPECT_TRUE(*clone == source);
    clone->position.x = 9.0F;
    EXPECT_EQ(source.position.x, 1.5F);

    G2RdsRemoteControlMouseMoveToOriginRequest keeps;
    keeps.point = G2PointF32(3.0F, 4.0F);
    // Only tag 1 arrives, so the point keeps y = 4.
    readArchive(ArchiveBuilder().u8(1, 2).bytes(), keeps);
    EXPECT_EQ(keeps.byte1, 2);
    EXPECT_EQ(keeps.point.y, 4.0F);
}

// A section writes tag 3 only when its data is non-empty. An upgrade writes tag 3 whenever
// dataAttached is set, even for empty data, and always writes tags 4 to 7.
TEST(LegacySetupRecords, BlocksAreWrittenWhenAttachedAndKeptWhenAbsent) {
    using namespace LegacySetup;
    LegacySetupSection section;
    OstraSetupRelayUpgrade upgrade;
    LegacySetupSection sectionWithBlock;
    sectionWithBlock.data = {1, 2, 3};
    OstraSetupRelayUpgrade emptyBlock;
    emptyBlock.dataAttached = true;
    struct Case {
        const char* name;
        const G2Object* record;
        Tags tags;
    };
    const std::vector<Case> cases = {
        {"section", &section, {1, 2}},
        {"section with a block", &sectionWithBlock, {1, 2, 3}},
        {"upgrade", &upgrade, {1, 2, 4, 5, 6, 7}},
        {"upgrade with an empty block", &emptyBlock, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) EXPECT_EQ(rootTags(archiveOf(*c.record)), c.tags) << c.name;

    LegacySetupSection sectionBack;
    readArchive(archiveOf(sectionWithBlock), sectionBack);
    EXPECT_EQ(sectionBack.data, sectionWithBlock.data);
    OstraSetupRelayUpgrade upgradeBack;
    readArchive(archiveOf(emptyBlock), upgradeBack);
    // dataAttached travels on its own, so an attached empty block reads back as attached and
    // empty.
    EXPECT_TRUE(upgradeBack.dataAttached);
    EXPECT_TRUE(upgradeBack.data.empty());
    OstraSetupRelayUpgrade noBlock;
    readArchive(archiveOf(upgrade), noBlock);
    // No tag 3 means the reader sets dataAttached to false.
    EXPECT_FALSE(noBlock.dataAttached);

    OstraSetupRelayUpgrade wrongType;
    // Tag 5 written as a UINT8 does not match the item type the upgrade reads there, and the read
    // throws G2Exception.
    EXPECT_THROW(readArchive(ArchiveBuilder().u8(5, 1).bytes(), wrongType), G2Exception);
}

// ---- the relay envelope --------------------------------------------------------------------

G2NvrCameraRelay relayOfType(std::uint16_t type) {
    // Attaches every payload and three raw bytes, so each relay type shows the single payload it
    // picks.
    G2NvrCameraRelay r;
    r.relayType = type;
    r.deviceStatusInfo = std::make_shared<DeviceStatusInfo>();
    r.relayUpgrade = std::make_shared<LegacySetup::OstraSetupRelayUpgrade>();
    r.setupSection = std::make_shared<LegacySetup::LegacySetupSection>();
    r.productInfo = std::make_shared<G2ProductInfo>();
    r.networkInfo = std::make_shared<G2NetworkInfo>();
    r.statusRequest = std::make_shared<G2DeviceControlStatusRequest>();
    r.controlStatus = std::make_shared<G2DeviceControlStatus>();
    r.control = std::make_shared<G2DeviceControl>();
    r.controlResult = std::make_shared<G2DeviceControlResult>();
    r.rawData = {1, 2, 3};
    return r;
}

TEST(NvrCameraRelay, RelayTypeSelectsThePayloadItem) {
    // A default relay writes tags 1 (UINT16 relay type), 2 and 20, always in that order.
    EXPECT_EQ(itemsOf(G2NvrCameraRelay()), (Items{"1 UINT16", "2 INT32", "20 UINT32"}));
    struct Case {
        std::uint16_t type;
        Tags tags;
    };
    // The payload tag follows tag 20. Types 1 and 15 give tag 9, 5 gives 6, 6 and 7 give 7, 10 and
    // 13 give 8, and 17 to 21 give 10 to 14. Types 4, 8, 14, 16, 22 and unlisted values write the
    // raw bytes at tag 254. Type 0 writes no payload.
    const std::vector<Case> cases = {
        {0, {1, 2, 20}},      {1, {1, 2, 20, 9}},    {4, {1, 2, 20, 254}},     {5, {1, 2, 20, 6}},
        {6, {1, 2, 20, 7}},   {7, {1, 2, 20, 7}},    {8, {1, 2, 20, 254}},     {10, {1, 2, 20, 8}},
        {13, {1, 2, 20, 8}},  {14, {1, 2, 20, 254}}, {15, {1, 2, 20, 9}},      {16, {1, 2, 20, 254}},
        {17, {1, 2, 20, 10}}, {18, {1, 2, 20, 11}},  {19, {1, 2, 20, 12}},     {20, {1, 2, 20, 13}},
        {21, {1, 2, 20, 14}}, {22, {1, 2, 20, 254}}, {65535, {1, 2, 20, 254}},
    };
    for (const Case& c : cases) EXPECT_EQ(rootTags(archiveOf(relayOfType(c.type))), c.tags) << c.type;

    G2NvrCameraRelay configuration = relayOfType(1);
    configuration.configurationSet = std::make_shared<G2String>(u"set");
    // An attached configuration set adds tag 4 ahead of the type-1 payload.
    EXPECT_EQ(rootTags(archiveOf(configuration)), (Tags{1, 2, 20, 4, 9}));
    G2NvrCameraRelay empty;
    empty.relayType = 20;
    // A type-20 relay with no control attached writes only the fixed items and does not throw,
    // unlike a device control's selected parts.
    EXPECT_EQ(rootTags(archiveOf(empty)), (Tags{1, 2, 20}));
}

TEST(NvrCameraRelay, ReadingTakesThePayloadOfItsTypeAndAnyRawBytes) {
    G2NvrCameraRelay control = relayOfType(20);
    control.control->type = 2;
    control.control->push.enabled = true;
    G2NvrCameraRelay read;
    // Type 20 reads the control from tag 13. Payloads of other types end up empty, including raw
    // bytes.
    readArchive(archiveOf(control), read);
    ASSERT_NE(read.control, nullptr);
    EXPECT_TRUE(read.control->push.enabled);
    EXPECT_EQ(read.deviceStatusInfo, nullptr);
    EXPECT_TRUE(read.rawData.empty());

    G2NvrCameraRelay bytesOnly;
    // Tag 254 is read whatever the type: type 9 selects nothing here, and with type 20 the raw
    // bytes arrive alongside the control.
    readArchive(ArchiveBuilder().u16(1, 9).u8s(254, {4, 5, 6}).bytes(), bytesOnly);
    EXPECT_EQ(bytesOnly.rawData, (std::vector<std::uint8_t>{4, 5, 6}));
    G2NvrCameraRelay commandAndBytes;
    ArchiveBuilder commandBuilder;
    commandBuilder.u16(1, 20).object(13, *control.control).u8s(254, {1});
    readArchive(commandBuilder.bytes(), commandAndBytes);
    EXPECT_NE(commandAndBytes.control, nullptr);
    EXPECT_EQ(commandAndBytes.rawData, (std::vector<std::uint8_t>{1}));

    G2NvrCameraRelay status;
    readArchive(ArchiveBuilder().u16(1, 5).bytes(), status);
    EXPECT_EQ(status.deviceStatusInfo, nullptr);
    // Without tag 2 the header value reads as -1, and without tag 6 the device status stays null.
    EXPECT_EQ(status.headerValue, -1);

    G2NvrCameraRelay product = relayOfType(15);
    readArchive(ArchiveBuilder().u16(1, 15).bytes(), product);
    // Type 15 empties a product info it does not find, but type 1, given the same absence, keeps
    // the attached object.
    EXPECT_EQ(product.productInfo, nullptr);
    G2NvrCameraRelay keptProduct = relayOfType(1);
    const auto held = keptProduct.productInfo;
    readArchive(ArchiveBuilder().u16(1, 1).bytes(), keptProduct);
    EXPECT_EQ(keptProduct.productInfo, held);

    // The caller's payload is not changed by a read of the envelope that held it.
    G2NvrCameraRelay reused = relayOfType(5);
    const auto callers = reused.deviceStatusInfo;
    G2NvrCameraRelay withStatus = relayOfType(5);
    withStatus.deviceStatusInfo->bytes3 = {1, 2};
    // The status is read into a new object, so the caller's object still has an empty bytes3.
    readArchive(archiveOf(withStatus), reused);
    EXPECT_TRUE(callers->bytes3.empty());
    EXPECT_EQ(reused.deviceStatusInfo->bytes3, (std::vector<std::int8_t>{1, 2}));
}

// Installs a relay configuration maker for its lifetime and clears it on exit, so later tests read
// without one.
struct ConfigurationMakerScope {
    explicit ConfigurationMakerScope(G2RelayConfigurationMaker maker) { setRelayConfigurationMaker(maker); }
    ~ConfigurationMakerScope() { setRelayConfigurationMaker(nullptr); }
};

// Arguments of the latest maker call, checked after a read.
const G2ProductInfo* gProductSeen = nullptr;
std::uint16_t gTypeSeen = 0xFFFF;

// Records the relay type and product it is given, then returns an empty G2String for the read to
// fill.
std::unique_ptr<G2Object> textConfiguration(std::uint16_t type, const G2ProductInfo* product) {
    gTypeSeen = type;
    gProductSeen = product;
    return std::make_unique<G2String>();
}

// Without a maker the category is dropped on read. Once a maker is set, both the category and the
// configuration set are built.
TEST(NvrCameraRelay, ConfigurationPayloadsNeedTheirMaker) {
    G2NvrCameraRelay category;
    category.category = std::make_shared<G2String>(u"category");
    const Bytes written = archiveOf(category);
    G2NvrCameraRelay unread;
    readArchive(written, unread);
    EXPECT_EQ(unread.category, nullptr);

    ConfigurationMakerScope scope(&textConfiguration);
    G2NvrCameraRelay read;
    readArchive(written, read);
    ASSERT_NE(read.category, nullptr);
    EXPECT_EQ(static_cast<const G2String&>(*read.category), G2String(u"category"));

    G2NvrCameraRelay set = relayOfType(2);
    set.configurationSet = std::make_shared<G2String>(u"set");
    G2NvrCameraRelay setRead;
    readArchive(archiveOf(set), setRead);
    ASSERT_NE(setRead.configurationSet, nullptr);
    EXPECT_EQ(gTypeSeen, 2);
    // The maker receives the product info that the same read attached to setRead, so product info
    // is read before the configuration set.
    EXPECT_EQ(gProductSeen, setRead.productInfo.get());
    EXPECT_NE(gProductSeen, nullptr);
}

TEST(NvrCameraRelay, ArchiverYieldsACompleteArchive) {
    G2NvrCameraRelay small;
    // The archiver writes the relay as an object at tag 1 of an outer archive, whose buffer data()
    // and size() expose.
    const G2NvrCameraRelayArchiver archiver(small);
    const Bytes bytes(archiver.data(), archiver.data() + archiver.size());
    EXPECT_EQ(itemsOf(bytes), (Items{"1 PATH", "1/1 UINT16", "1/2 INT32", "1/20 UINT32"}));

    G2NvrCameraRelay large = relayOfType(5);
    *large.deviceStatusInfo = dirty<DeviceStatusInfo>(5);
    // The 3000-byte list makes the archive larger than 3000 bytes, and it must still read back
    // equal through readObject at tag 1.
    large.deviceStatusInfo->bytes44.assign(3000, 7);
    const G2NvrCameraRelayArchiver grown(large);
    ASSERT_GT(grown.size(), 3000u);
    G2NvrCameraRelay back;
    onArchive(Bytes(grown.data(), grown.data() + grown.size()), [&](G2Archive& a) { a.readObject(1, back); });
    ASSERT_NE(back.deviceStatusInfo, nullptr);
    EXPECT_TRUE(*back.deviceStatusInfo == *large.deviceStatusInfo);
}

}  // namespace
}  // namespace Ovix

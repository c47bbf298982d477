// The network information record: one field list for writing, the raw form
// and equality; the archive read walks parts of that list in the order the
// version read from the archive allows.

#include "records/network/G2NetworkInfo.h"

#include <cstddef>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/record/G2RecordFields.h"

namespace Ovix {

namespace {

using C = G2NetworkInfo;

void writeServicePaths(const C& info, G2Stream& stream) {
    const G2String empty;
    for (std::size_t i = 0; i < C::kServicePaths; ++i) {
        (i < info.onvifServicePath.size() ? info.onvifServicePath[i] : empty).writeRaw(stream);
    }
}

void readServicePaths(C& info, G2Stream& stream) {
    info.onvifServicePath.resize(C::kServicePaths);
    for (G2String& path : info.onvifServicePath) path.readRaw(stream);
}

// A command protocol of 0 stands for media protocols of 0 where none is set.
void mediaTypesFollowCommand(C& info) {
    if (info.commandProtocolType != 0) return;
    for (std::int32_t* type :
         {&info.mediaStreamingProtocolType, &info.mediaRecordProtocolType, &info.mediaSearchProtocolType}) {
        if (*type == -1) *type = 0;
    }
}

void mediaTypesFollowCommandRaw(C& info, G2Stream&) { mediaTypesFollowCommand(info); }

// Address types of version 256 in today's codes.
std::int32_t addressTypeOfVersion256(std::int32_t type) {
    switch (type) {
        case 1: return 1;
        case 2: return 2;
        case 7: return 3;
        default: return 0;
    }
}

using namespace G2RecordKit;

// Write order; the read (below) takes the rows in ranges of this list.
constexpr G2RecordField kFields[] = {
    record<&C::version>(1).named(u"Version"),
    int32<&C::addressType>(2).named(u"AddressType"),
    text<&C::address>(3).named(u"Address"),
    text<&C::userId>(4).named(u"UserId"),
    text<&C::password>(5).named(u"Password"),
    text<&C::extraServerAddress>(6).named(u"ExtraServerAddress"),
    fixedNumbers<&C::macAddress>(7).named(u"MacAddress"),
    fixedNumbers<&C::port>(8).named(u"Port"),
    int32<&C::commandProtocolType>(9).named(u"CommandProtocolType"),
    int32<&C::mediaStreamingProtocolType>(10).named(u"MediaStreamingProtocolType"),
    text<&C::profileToken>(11).named(u"ProfileToken"),
    text<&C::rtrpUri>(12).named(u"RtrpUri"),
    textList<&C::onvifServicePath>(13).writeEmpty().archiveOnly().named(u"OnvifServicePath"),
    rawStep<&writeServicePaths, &readServicePaths>(),
    int32<&C::mediaRecordProtocolType>(14).named(u"MediaRecordProtocolType"),
    int32<&C::mediaSearchProtocolType>(15).named(u"MediaSearchProtocolType"),
    textList<&C::onvifExtraServicePath>(16).writeEmpty().named(u"OnvifExtraServicePath"),
    text<&C::resolvedAddress>(17).named(u"ResolvedAddress"),
    rawStep<nullptr, &mediaTypesFollowCommandRaw>(),
    text<&C::httpRtspUri>(18).named(u"HttpRtspUri"),
    records<&C::uri>(19).writeEmpty().named(u"Uri"),
    fixedNumbers<&C::uriIndex>(20).named(u"UriIndex"),
    uint8<&C::encryptionType>(21).named(u"EncryptionType"),
    int32<&C::resolveAddressType>(22).named(u"ResolveAddressType"),
    numbers<&C::uriSeparatorIndex>(23).named(u"UriSeparatorIndex"),
};
constexpr std::uint16_t kFlags = G2RecordLayout::kNamedRows;

// The rows [first, last) of kFields, read as one level.
constexpr G2RecordLayout rows(std::uint32_t first, std::uint32_t last) {
    return G2RecordLayout{u"G2NetworkInfo", kFields + first, last - first, kFlags, nullptr, nullptr, nullptr};
}
constexpr G2RecordLayout kAccount = rows(2, 8);           // tags 3 to 8
constexpr G2RecordLayout kOnvif = rows(8, 13);            // tags 9 to 13, from version 257
constexpr G2RecordLayout kMediaTypes = rows(14, 16);      // tags 14 and 15, from version 513
constexpr G2RecordLayout kExtraPaths = rows(16, 17);      // tag 16, from version 514
constexpr G2RecordLayout kResolved = rows(17, 18);        // tag 17
constexpr G2RecordLayout kHttpRtsp = rows(19, 20);        // tag 18
constexpr G2RecordLayout kUris = rows(20, 21);            // tag 19, from version 770
constexpr G2RecordLayout kUriIndex = rows(21, 22);        // tag 20, from version 771
constexpr G2RecordLayout kTail = rows(22, 25);            // tags 21 to 23

}  // namespace

const G2RecordLayout& G2NetworkInfo::Version::recordLayout() {
    static constexpr G2RecordField kVersionFields[] = {int32<&Version::value>(1)};
    static constexpr G2RecordLayout kLayout = layoutOf<Version>(u"G2NetworkInfo::Version", kVersionFields);
    return kLayout;
}

const G2RecordLayout& G2NetworkInfo::Uri::recordLayout() {
    static constexpr G2RecordField kUriFields[] = {text<&Uri::part1>(1), text<&Uri::part2>(2), text<&Uri::part3>(3)};
    static constexpr G2RecordLayout kLayout = layoutOf<Uri>(u"G2NetworkInfo::Uri", kUriFields);
    return kLayout;
}

const G2RecordLayout& G2NetworkInfo::recordLayout() {
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2NetworkInfo", kFields, kFlags);
    return kLayout;
}

void G2NetworkInfo::read(G2Archive& archive) {
    Version read;
    archive.readObject(1, read);
    const std::int32_t v = read.value;

    if (std::int32_t type = 0; archive.readInt32(2, type)) addressType = v == 256 ? addressTypeOfVersion256(type) : type;
    G2RecordKit::read(archive, *this, kAccount);

    if (v > 256) {
        onvifServicePath.clear();
        G2RecordKit::read(archive, *this, kOnvif);
        onvifServicePath.resize(kServicePaths);
    }
    if (v > 512) {
        G2RecordKit::read(archive, *this, kMediaTypes);
    } else if (v > 256) {
        mediaRecordProtocolType = mediaStreamingProtocolType;
        mediaSearchProtocolType = mediaStreamingProtocolType == 0 ? 0 : -1;
    } else {
        commandProtocolType = mediaStreamingProtocolType = mediaRecordProtocolType = mediaSearchProtocolType = 0;
    }
    if (v > 513) {
        archive.readArrayCount(16);
        G2RecordKit::read(archive, *this, kExtraPaths);
    }
    G2RecordKit::read(archive, *this, kResolved);
    mediaTypesFollowCommand(*this);

    G2RecordKit::read(archive, *this, kHttpRtsp);
    if (httpRtspUri.isEmpty()) httpRtspUri = rtrpUri;
    if (v > 769) {
        archive.readArrayCount(19);
        G2RecordKit::read(archive, *this, kUris);
    }
    if (v > 770) {
        G2RecordKit::read(archive, *this, kUriIndex);
    } else {
        uriIndex[0] = 0;
        uriIndex[1] = 1;
    }
    G2RecordKit::read(archive, *this, kTail);
}

}  // namespace Ovix

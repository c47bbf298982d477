#pragma once
// The capability records of a product description: small value records that
// say what a device offers. Each is written in ascending tag order without a
// class version, leaves empty collections out, and stores a fixed absent value
// (the default unless noted) for a tag missing from the archive. Fields whose
// meaning this system does not interpret are named after their tag:
// flag<tag> (BOOL), value<tag> (integer), list<tag> (collection).
//
// Records are value objects: copy construction and assignment copy every
// member. The field lists (and so the archive, raw, equality and text forms)
// are in the G2ProductInfoCaps*.cpp files.

#include <cstdint>
#include <map>
#include <set>
#include <unordered_set>
#include <vector>

#include "core/record/G2Record.h"

namespace Ovix {
namespace G2ProductInfoCaps {

// ---- codecs and resolutions ------------------------------------------------------

class VideoCodecInfo : public G2Record<VideoCodecInfo> {
public:
    // One video codec.
    class Codec : public G2Record<Codec> {
    public:
        explicit Codec(std::int32_t id = 0, bool flag3 = false) : id(id), flag3(flag3) {}
        static const G2RecordLayout& recordLayout();

        std::int32_t id;  // codec identifier
        bool flag3;
    };
    // Ascending id (signed); the first entry of an id stays.
    struct IdOrder {
        bool operator()(const Codec& a, const Codec& b) const { return a.id < b.id; }
    };
    using CodecSet = std::set<Codec, IdOrder>;

    static const G2RecordLayout& recordLayout();

    CodecSet codecs;
};

class AudioCodecInfo : public G2Record<AudioCodecInfo> {
public:
    // One audio codec.
    class Codec : public G2Record<Codec> {
    public:
        explicit Codec(std::int32_t id = 0) : id(id) {}
        static const G2RecordLayout& recordLayout();

        std::int32_t id;
    };
    struct IdOrder {
        bool operator()(const Codec& a, const Codec& b) const { return a.id < b.id; }
    };
    using CodecSet = std::set<Codec, IdOrder>;

    static const G2RecordLayout& recordLayout();

    CodecSet codecs;
};

class EncodingPerformanceCaps : public G2Record<EncodingPerformanceCaps> {
public:
    // One picture size.
    class ResolutionInfo : public G2Record<ResolutionInfo> {
    public:
        explicit ResolutionInfo(std::uint32_t width = 0, std::uint32_t height = 0) : width(width), height(height) {}
        static const G2RecordLayout& recordLayout();

        std::uint32_t width;
        std::uint32_t height;
    };
    // Ascending width, then height; the first entry of a size stays.
    struct SizeOrder {
        bool operator()(const ResolutionInfo& a, const ResolutionInfo& b) const {
            return a.width != b.width ? a.width < b.width : a.height < b.height;
        }
    };
    using ResolutionSet = std::set<ResolutionInfo, SizeOrder>;

    // The multi-view stream.
    class MultiViewInfo : public G2Record<MultiViewInfo> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint8_t value1 = 0;
        ResolutionInfo minResolution;
        ResolutionInfo maxResolution;
    };

    static const G2RecordLayout& recordLayout();

    ResolutionSet resolutions;
    MultiViewInfo multiView;
    std::uint8_t value1 = 0, value2 = 0, value3 = 0, value4 = 0, value5 = 0, value6 = 0;
    std::uint8_t value9 = 0;
    std::uint8_t encodingPreset = 0;  // 0: no preset set
    std::set<std::uint8_t> list11;
    std::set<std::uint8_t> list12;
};

class MobileStreamingCaps : public G2Record<MobileStreamingCaps> {
public:
    static const G2RecordLayout& recordLayout();

    // Order and duplicates kept.
    std::vector<EncodingPerformanceCaps::ResolutionInfo> resolutions;
};

// ---- remote access, PTZ, audio, archive, live watch ---------------------------

class RemoteAccessableCaps : public G2Record<RemoteAccessableCaps> {
public:
    static const G2RecordLayout& recordLayout();

    bool extendedLogin = false;  // the device takes the archive-based login
    bool flag2 = false, flag3 = false, flag4 = false, flag5 = false, flag6 = false, flag7 = false, flag8 = false;
    bool flag9 = false, flag10 = false, flag11 = false, flag12 = false, flag13 = false, flag14 = false;
    std::uint8_t value15 = 0, value16 = 0, value17 = 0;
    std::uint8_t value18 = 0;
    std::set<std::uint8_t> list19;
    bool flag20 = true;
    bool flag21 = false;
    std::uint8_t value22 = 0;
    std::uint8_t value23 = 1;
    std::set<std::uint16_t> list24;
};

class RemoteAccessCaps : public G2Record<RemoteAccessCaps> {
public:
    static const G2RecordLayout& recordLayout();

    // Adds, for every bit set in mask, the value with only that bit set (as a
    // signed 32-bit number) to maskValues; removes nothing. Writing and
    // reading run it too.
    void expandMask();
    static void expandMaskInto(std::uint32_t mask, std::set<std::int32_t>& values);

    std::uint8_t value1 = 0, value2 = 0, value3 = 0, value4 = 0, value5 = 0, value6 = 0;
    std::uint32_t mask = 0;
    std::uint8_t value8 = 0;
    std::set<std::uint8_t> list9;
    // Writing completes it from mask before it goes out, hence mutable.
    mutable std::set<std::int32_t> maskValues;
};

class RemotePtzCaps : public G2Record<RemotePtzCaps> {
public:
    // The raw reader accepts older forms that end after flag1, inside or
    // after list2, or before value3 or value4.
    static const G2RecordLayout& recordLayout();

    bool flag1 = false;
    std::vector<std::uint16_t> list2;
    std::uint8_t value3 = 0;
    std::uint8_t value4 = 0;
};

class RemoteAudioCaps : public G2Record<RemoteAudioCaps> {
public:
    explicit RemoteAudioCaps(std::uint32_t mode = 0) : mode(mode) {}
    static const G2RecordLayout& recordLayout();

    std::uint32_t mode;  // audio mode code
    std::uint8_t value3 = 0;
    std::uint32_t value4 = 0;
};

class RemoteArchiveCaps : public G2Record<RemoteArchiveCaps> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint32_t value1 = 0;
};

class RemoteWatchCaps : public G2Record<RemoteWatchCaps> {
public:
    static const G2RecordLayout& recordLayout();

    bool flag1 = false, flag2 = false, flag3 = false;
    std::uint8_t value4 = 1;
    bool flag5 = false, flag6 = false;
    std::uint8_t value7 = 0, value8 = 0;
    std::unordered_set<std::uint16_t> list9;
    std::uint8_t value10 = 0, value11 = 0, value12 = 0, value13 = 0;
    std::unordered_set<std::uint8_t> list14;
    std::uint8_t value15 = 0, value16 = 0;
};

// ---- device features -------------------------------------------------------------

class CharacterSetCaps : public G2Record<CharacterSetCaps> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t value1 = 0;
};

class IpModeCaps : public G2Record<IpModeCaps> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t value1 = 0, value2 = 0;
};

class NetworkDeviceInfoCaps : public G2Record<NetworkDeviceInfoCaps> {
public:
    static const G2RecordLayout& recordLayout();

    // Both fields 0.
    void clear();

    std::uint8_t value1 = 0;  // a count of network devices
    std::uint8_t value2 = 0;
};

class AnprSupportCaps : public G2Record<AnprSupportCaps> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t value1 = 0, value2 = 0, value3 = 0, value4 = 0;
};

class TextInSearchCaps : public G2Record<TextInSearchCaps> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t value1 = 0;
    bool flag2 = false, flag3 = false;
};

class RecordDbCaps : public G2Record<RecordDbCaps> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t value1 = 2;
};

class ClientSupportCaps : public G2Record<ClientSupportCaps> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t value1 = 0;
};

class SnmpSupportCaps : public G2Record<SnmpSupportCaps> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t value1 = 0;
    std::set<std::uint8_t> list2;
};

class SDRecordingCaps : public G2Record<SDRecordingCaps> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t value1 = 0;
    std::set<std::uint8_t> list2;
};

class LocalBackupSupportCaps : public G2Record<LocalBackupSupportCaps> {
public:
    static const G2RecordLayout& recordLayout();

    std::vector<std::uint8_t> list1;
};

class CloudSupportCaps : public G2Record<CloudSupportCaps> {
public:
    static const G2RecordLayout& recordLayout();

    std::vector<std::uint8_t> list1;
};

class StreamChannelControlCaps : public G2Record<StreamChannelControlCaps> {
public:
    static const G2RecordLayout& recordLayout();

    std::unordered_set<std::uint16_t> list1;
};

class VAAnalyzeCaps : public G2Record<VAAnalyzeCaps> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t value1 = 0;
    std::unordered_set<std::uint16_t> list2;
    std::uint8_t value3 = 0, value4 = 0;
};

class EventCaps : public G2Record<EventCaps> {
public:
    // value2 is read in a guard: an item of another type or size, or a raw
    // stream that ends there, leaves it and reading goes on.
    static const G2RecordLayout& recordLayout();

    std::unordered_set<std::int32_t> list1;  // event codes
    std::uint8_t value2 = 0;
    std::unordered_set<std::uint8_t> list3;
    std::unordered_set<std::uint8_t> list4;
    std::unordered_set<std::uint16_t> list5;
};

// ---- remote recording, search, clip copy ------------------------------------------

class RemoteRecordCaps : public G2Record<RemoteRecordCaps> {
public:
    static const G2RecordLayout& recordLayout();

    bool flag1 = false, flag2 = false, flag3 = false;
    std::uint8_t value4 = 0;
    std::set<std::int32_t> list5;
    std::set<std::uint8_t> list6;
    std::uint8_t value7 = 0, value8 = 0;
};

class RemoteSearchCaps : public G2Record<RemoteSearchCaps> {
public:
    static const G2RecordLayout& recordLayout();
    // Whether the event code is one the device searches by (in list7).
    bool containsEvent(std::int32_t code) const { return list7.contains(code); }

    std::uint32_t value1 = 0, value2 = 0, value3 = 0;
    bool flag4 = false, flag5 = false, flag6 = false;
    std::unordered_set<std::int32_t> list7;  // event codes
    std::uint8_t value8 = 0, value9 = 0, value10 = 0, value11 = 0, value12 = 0, value13 = 0;
    std::uint8_t value14 = 1;
    std::uint8_t value15 = 0;
    std::uint8_t value16 = 1;
    std::uint8_t value17 = 0, value18 = 0;
    std::map<std::uint8_t, std::uint16_t> valueMap{{3, 5}};
};

class RemoteClipCopyCaps : public G2Record<RemoteClipCopyCaps> {
public:
    // list14's raw count is one byte: a set of more than 255 values is refused.
    static const G2RecordLayout& recordLayout();

    std::uint32_t value1 = 0;
    bool flag2 = false, flag3 = false, flag4 = false, flag5 = false, flag6 = false;
    bool flag7 = true;
    bool flag8 = false, flag9 = false;
    std::uint32_t value10 = 0;
    std::uint8_t value11 = 0;
    std::uint8_t value12 = 1;
    std::uint8_t value13 = 0;
    std::set<std::uint8_t> list14;
};

// ---- remote administration ----------------------------------------------------------

class RemoteAdminCaps : public G2Record<RemoteAdminCaps> {
public:
    static const G2RecordLayout& recordLayout();

    bool flag1 = false;
    std::uint8_t value2 = 0;
    bool flag3 = false, flag4 = false, flag5 = false;
    std::uint8_t value12 = 1;
    bool flag6 = false;
    std::uint8_t value7 = 0;
    std::uint8_t value17 = 0;
    std::uint8_t value8 = 0;
    std::set<std::uint8_t> list9;
    bool flag10 = false;
    std::uint8_t value11 = 0;
    std::uint8_t value13 = 0;
    std::uint16_t value14 = 0;
    std::uint8_t value15 = 5;
    std::uint8_t fallback15 = 5;
    std::set<std::uint16_t> list16;
    std::uint8_t value18 = 0, value19 = 0;
    std::uint8_t value20 = 1;
    std::uint8_t value21 = 0, value22 = 0;
    std::set<std::uint8_t> list23;
    std::set<std::uint8_t> list32;
    std::uint8_t value36 = 1;
    std::uint8_t value24 = 1;
    std::uint8_t value25 = 0, value26 = 0, value27 = 0;
    std::set<std::uint8_t> list28;
    std::uint8_t value29 = 0, value30 = 0, value31 = 0;
    std::uint8_t value33 = 0;
    std::uint8_t value34 = 2;
    std::uint8_t value35 = 0;
};

}  // namespace G2ProductInfoCaps

// The OEM builds whose remote administration differs: sets value24 and adds
// codes to list23 for OEM codes 3, 22, 200, 411, 520, 590 and 410 with variant
// 1; then, for every call, value33 becomes 1 when value24 is 2 and value33 0.
void adjustRemoteAdminCapsForOem(std::uint32_t oem, std::uint32_t variant, G2ProductInfoCaps::RemoteAdminCaps& caps);

}  // namespace Ovix

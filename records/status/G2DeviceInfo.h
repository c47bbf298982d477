#pragma once
// A device's disk information, recording-capacity estimate and analytics
// device check, gathered in one record that the recorder status holds. Every
// record writes and reads itself as a nested object; a scalar whose tag is
// absent keeps its value.

#include <cstdint>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

// Archive: 1 UINT32, 2, 3, 4 UINT8.
class G2DiskStatus : public G2Record<G2DiskStatus> {
public:
    G2DiskStatus() = default;
    static const G2RecordLayout& recordLayout();

    std::uint32_t value1 = 1;
    std::uint8_t value2 = 0;
    std::uint8_t value3 = 0;
    std::uint8_t value4 = 0;
};

// One attribute of a disk's self-monitoring table. Archive: 1 UINT8 id, 2 the
// name, 3-5 UINT8.
class G2DiskSmartAttribute : public G2Record<G2DiskSmartAttribute> {
public:
    G2DiskSmartAttribute() = default;
    static const G2RecordLayout& recordLayout();

    std::uint8_t attributeId = 0;
    G2String attributeName;
    std::uint8_t value3 = 0;
    std::uint8_t value4 = 0;
    std::uint8_t value5 = 0;
};

// One disk. Archive in tag order: 1 UINT32, 2 and 3 texts, 4 UINT64, 5 the
// attributes (object list, only when there are any; emptied when absent),
// 6 the status, 7 UINT64.
class G2DiskInfo : public G2Record<G2DiskInfo> {
public:
    G2DiskInfo() = default;
    static const G2RecordLayout& recordLayout();

    std::uint32_t value1 = 3;
    G2String text1;
    G2String text2;
    std::uint64_t value4 = 0;
    std::uint64_t value7 = 0;
    std::vector<G2DiskSmartAttribute> smartAttributes;
    G2DiskStatus status;
};

// Tag 1: the records as an object list (only when there are any; emptied
// when absent).
class G2RecordEstimateInfo : public G2Record<G2RecordEstimateInfo> {
public:
    // Archive: 1 and 2 UINT16.
    class RecordInfo : public G2Record<RecordInfo> {
    public:
        explicit RecordInfo(std::uint16_t value1 = 0, std::uint16_t value2 = 0) : value1(value1), value2(value2) {}
        static const G2RecordLayout& recordLayout();

        std::uint16_t value1;
        std::uint16_t value2;
    };

    G2RecordEstimateInfo() = default;
    static const G2RecordLayout& recordLayout();

    std::vector<RecordInfo> records;
};

// Archive: 1 BOOL, 2 and 3 texts.
class G2VADeviceCheckInfo : public G2Record<G2VADeviceCheckInfo> {
public:
    G2VADeviceCheckInfo() = default;
    static const G2RecordLayout& recordLayout();

    bool flag1 = false;
    G2String text1;
    G2String text2;
};

// Archive: 1 UINT32, 2 the disks (object list, only when there are any; an
// absent or empty item keeps them), 3 and 4 nested.
class G2DeviceInfo : public G2Record<G2DeviceInfo> {
public:
    G2DeviceInfo() = default;
    static const G2RecordLayout& recordLayout();

    std::uint32_t value1 = 2;
    std::vector<G2DiskInfo> disks;
    G2RecordEstimateInfo recordEstimate;
    G2VADeviceCheckInfo vaDeviceCheck;
};

}  // namespace Ovix

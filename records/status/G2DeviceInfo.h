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

class G2DiskStatus : public G2Record<G2DiskStatus> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint32_t value1 = 1;
    std::uint8_t value2 = 0;
    std::uint8_t value3 = 0;
    std::uint8_t value4 = 0;
};

// One attribute of a disk's self-monitoring table.
class G2DiskSmartAttribute : public G2Record<G2DiskSmartAttribute> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t attributeId = 0;
    G2String attributeName;
    std::uint8_t value3 = 0;
    std::uint8_t value4 = 0;
    std::uint8_t value5 = 0;
};

// One disk.
class G2DiskInfo : public G2Record<G2DiskInfo> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint32_t value1 = 3;
    G2String text1;
    G2String text2;
    std::uint64_t value4 = 0;
    std::uint64_t value7 = 0;
    std::vector<G2DiskSmartAttribute> smartAttributes;
    G2DiskStatus status;
};

class G2RecordEstimateInfo : public G2Record<G2RecordEstimateInfo> {
public:
    class RecordInfo : public G2Record<RecordInfo> {
    public:
        explicit RecordInfo(std::uint16_t value1 = 0, std::uint16_t value2 = 0) : value1(value1), value2(value2) {}
        static const G2RecordLayout& recordLayout();

        std::uint16_t value1;
        std::uint16_t value2;
    };

    static const G2RecordLayout& recordLayout();

    std::vector<RecordInfo> records;
};

class G2VADeviceCheckInfo : public G2Record<G2VADeviceCheckInfo> {
public:
    static const G2RecordLayout& recordLayout();

    bool flag1 = false;
    G2String text1;
    G2String text2;
};

class G2DeviceInfo : public G2Record<G2DeviceInfo> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint32_t value1 = 2;
    std::vector<G2DiskInfo> disks;
    G2RecordEstimateInfo recordEstimate;
    G2VADeviceCheckInfo vaDeviceCheck;
};

}  // namespace Ovix

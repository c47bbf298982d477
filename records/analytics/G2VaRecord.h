#pragma once
// Video-analytics time-series records: a fixed-size index (which channel and
// recording position a record belongs to, its type and the size of its body)
// and the body of each kind: heat maps, queue-management results, people-count
// summaries, and the heat-map and queue-management setups with a still image.
//
// Archive form of a record, at the current level: the index's items (1 to 5),
// then one PATH per record level (64, 65, and 66 holding the body). Raw form:
// the 64-byte index, then a complete archive holding the body's items at its
// root. A raw read never raises: it keeps what it read before the failure.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "records/analytics/G2Shape.h"
#include "records/media/G2Frame.h"
#include "records/media/G2Spot.h"

namespace Ovix {

class G2Archive;

// ---- indexes ---------------------------------------------------------------------------

class G2RecordableObjectIndex : public G2Record<G2RecordableObjectIndex> {
public:
    static const G2RecordLayout& recordLayout();

    // Takes the other index's fields, its own savedDataSize and mark kept.
    virtual void assign(const G2RecordableObjectIndex& other) = 0;
    // Bytes of the raw form.
    virtual std::uint32_t headerSize() const = 0;
    virtual std::uint32_t getDataSize() const = 0;
    virtual bool isValid() const = 0;
    virtual void clear() { displayChannel = -1; }
    virtual void setMark(std::uint32_t /*value*/) {}
    virtual std::uint32_t mark() const { return 1; }

    // Of one class, and equal in every level's compared fields.
    bool equals(const G2RecordableObjectIndex& other) const;
    bool notEquals(const G2RecordableObjectIndex& other) const { return !equals(other); }

    std::int8_t objectType = 7;
    std::uint16_t channel = 0xFFFC;
    G2Spot spot;
    // Carried as it is; not compared.
    std::uint32_t auxValue = 0;
    // The channel as 32 bits; a read without it takes channel.
    std::int32_t displayChannel = 0xFFFC;
};

class G2VATimeSeriesRecordIndex : public G2Record<G2VATimeSeriesRecordIndex, G2RecordableObjectIndex> {
public:
    static constexpr std::uint32_t kHeaderSize = 64;

    static const G2RecordLayout& recordLayout();

    explicit G2VATimeSeriesRecordIndex(std::uint32_t recordType = 0, std::uint32_t seriesKey = 0);

    void assign(const G2RecordableObjectIndex& other) override;
    std::uint32_t headerSize() const override { return kHeaderSize; }
    std::uint32_t getDataSize() const override { return dataSize; }
    bool isValid() const override { return dataSize != 0; }
    void clear() override { dataSize = 0; }
    void setMark(std::uint32_t value) override { markValue = value; }
    std::uint32_t mark() const override { return markValue; }

    // assign, then the sizes, keys, reserved bytes, savedDataSize and mark of
    // this level: afterwards this index equals other field for field.
    void copyFrom(const G2VATimeSeriesRecordIndex& other);

    std::uint32_t recordType = 0;
    // Bytes of the record's body in the raw form.
    std::uint32_t dataSize = 0;
    std::uint32_t seriesKey = 0;
    // In the raw form of an index whose class has no bytes of its own there.
    std::array<std::uint8_t, 32> reservedBlock{};
    std::uint16_t reservedWord = 0;
    // dataSize as last read from the raw form; a side's dataSize matching the
    // other's savedDataSize counts as equal.
    std::uint32_t savedDataSize = 0;
    std::uint32_t markValue = 1;
};

// An index whose own raw bytes are reserved (32 bytes, then a word) and whose
// PATH 5 is empty.
class G2VAReservedTailIndex : public G2Record<G2VAReservedTailIndex, G2VATimeSeriesRecordIndex> {
public:
    static const G2RecordLayout& recordLayout();

    explicit G2VAReservedTailIndex(std::uint32_t recordType = 0, std::uint32_t seriesKey = 0);
    void assign(const G2RecordableObjectIndex& other) override;

    std::array<std::uint8_t, 32> tailBlock{};
    std::uint16_t tailWord = 0;
};

class G2HeatMapRecordIndex : public G2Record<G2HeatMapRecordIndex, G2VATimeSeriesRecordIndex> {
public:
    static const G2RecordLayout& recordLayout();

    explicit G2HeatMapRecordIndex(std::uint32_t seriesKey = 0, std::uint32_t width = 0, std::uint32_t height = 0,
                                  std::uint8_t format = 1);

    void assign(const G2RecordableObjectIndex& other) override;
    bool isValid() const override { return dataSize != 0 && format != 0 && width != 0 && height != 0; }
    void clear() override;

    std::uint8_t format = 1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::array<std::uint8_t, 24> tailBlock{};
    std::uint8_t tailByte = 0;
};

class G2QueueManagementRecordIndex : public G2Record<G2QueueManagementRecordIndex, G2VAReservedTailIndex> {
public:
    static const G2RecordLayout& recordLayout();
    explicit G2QueueManagementRecordIndex(std::uint32_t seriesKey = 0);
};

class G2PeopleCountSummaryRecordIndex : public G2Record<G2PeopleCountSummaryRecordIndex, G2VATimeSeriesRecordIndex> {
public:
    static const G2RecordLayout& recordLayout();

    explicit G2PeopleCountSummaryRecordIndex(std::uint32_t seriesKey = 0, std::uint32_t firstCount = 0,
                                             std::uint32_t secondCount = 0);

    void assign(const G2RecordableObjectIndex& other) override;
    void clear() override;

    std::uint32_t firstCount = 0;
    std::uint32_t secondCount = 0;
    std::array<std::uint8_t, 24> tailBlock{};
    std::uint16_t tailWord = 0;
};

class G2HeatMapSetupRecordIndex : public G2Record<G2HeatMapSetupRecordIndex, G2VAReservedTailIndex> {
public:
    static const G2RecordLayout& recordLayout();

    // dataSize is already that of an empty area and a default image.
    G2HeatMapSetupRecordIndex();

    // dataSize := bytes of an archive holding area (item 1) and image (item 2).
    void updateDataSize(const G2PolygonF32& area, const G2Frame& image);
};

class G2QueueManagementSetupRecordIndex : public G2Record<G2QueueManagementSetupRecordIndex, G2VAReservedTailIndex> {
public:
    static const G2RecordLayout& recordLayout();
    G2QueueManagementSetupRecordIndex();
};

// ---- records ---------------------------------------------------------------------------

class G2RecordableObject : public G2Record<G2RecordableObject> {
public:
    static const G2RecordLayout& recordLayout();

    // Takes other's data; the whole index comes along (copyFrom).
    virtual void assign(const G2RecordableObject& other) = 0;
    virtual const G2RecordableObjectIndex& index() const = 0;
    virtual G2RecordableObjectIndex& index() = 0;
    virtual bool isValid() const = 0;
    virtual void clear() = 0;

    // Of one class, and equal in every level's compared fields.
    bool equals(const G2RecordableObject& other) const;
    bool notEquals(const G2RecordableObject& other) const { return !equals(other); }
};

class G2VATimeSeriesRecord : public G2Record<G2VATimeSeriesRecord, G2RecordableObject> {
public:
    static const G2RecordLayout& recordLayout();

    void assign(const G2RecordableObject& other) override;
    const G2VATimeSeriesRecordIndex& index() const override { return index_; }
    G2VATimeSeriesRecordIndex& index() override { return index_; }
    bool isValid() const override { return index().isValid(); }
    void clear() override { index().clear(); }

    // The index's dataSize becomes the size of the raw form's body archive.
    void updateDataSize();

private:
    G2VATimeSeriesRecordIndex index_;
};

class G2HeatMapRecord : public G2Record<G2HeatMapRecord, G2VATimeSeriesRecord> {
public:
    static const G2RecordLayout& recordLayout();

    explicit G2HeatMapRecord(std::uint32_t seriesKey = 0, std::uint32_t width = 0, std::uint32_t height = 0,
                             std::uint8_t format = 1, std::uint8_t valueKind = 0, bool flag = false);

    void assign(const G2RecordableObject& other) override;
    const G2HeatMapRecordIndex& index() const override { return index_; }
    G2HeatMapRecordIndex& index() override { return index_; }
    bool isValid() const override { return index_.isValid() && !values.empty(); }
    void clear() override;

    std::uint8_t valueKind = 0;
    bool flag = false;
    std::vector<std::uint8_t> values;

private:
    G2HeatMapRecordIndex index_;
};

class G2QueueManagementRecord : public G2Record<G2QueueManagementRecord, G2VATimeSeriesRecord> {
public:
    struct Entry {
        std::uint32_t value = 0;
        std::uint8_t flag = 1;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    using EntryMap = std::map<std::uint32_t, Entry>;
    // Map i's keys and values sit under tags 2+2i and 3+2i of one PATH.
    static constexpr std::size_t kMaxMaps = 127;

    static const G2RecordLayout& recordLayout();

    explicit G2QueueManagementRecord(std::uint32_t seriesKey = 0);

    void assign(const G2RecordableObject& other) override;
    const G2QueueManagementRecordIndex& index() const override { return index_; }
    G2QueueManagementRecordIndex& index() override { return index_; }

    // The maps as PATH tag (count, keys, values) and PATH tag+1 (flags) at the
    // archive's current level. More than kMaxMaps raise the archive's code 7.
    static void writeEntryMaps(G2Archive& archive, std::uint8_t tag, const std::vector<EntryMap>& maps);
    static void readEntryMaps(G2Archive& archive, std::uint8_t tag, std::vector<EntryMap>& maps);

    // Not compared: two records with equal indexes are equal.
    std::vector<EntryMap> entryMaps;

private:
    G2QueueManagementRecordIndex index_;
};

class G2PeopleCountSummaryRecord : public G2Record<G2PeopleCountSummaryRecord, G2VATimeSeriesRecord> {
public:
    static const G2RecordLayout& recordLayout();

    explicit G2PeopleCountSummaryRecord(std::uint32_t seriesKey = 0, std::uint32_t firstCount = 0,
                                        std::uint32_t secondCount = 0);

    void assign(const G2RecordableObject& other) override;
    const G2PeopleCountSummaryRecordIndex& index() const override { return index_; }
    G2PeopleCountSummaryRecordIndex& index() override { return index_; }

private:
    G2PeopleCountSummaryRecordIndex index_;
};

// The setup records keep their image's payload in a buffer of their own, so
// that a record outlives the packet it was read from. Copies copy the bytes.
class G2HeatMapSetupRecord : public G2Record<G2HeatMapSetupRecord, G2VATimeSeriesRecord> {
public:
    static const G2RecordLayout& recordLayout();

    G2HeatMapSetupRecord() = default;
    G2HeatMapSetupRecord(const G2HeatMapSetupRecord& other);
    G2HeatMapSetupRecord& operator=(const G2HeatMapSetupRecord& other);

    void assign(const G2RecordableObject& other) override;
    const G2HeatMapSetupRecordIndex& index() const override { return index_; }
    G2HeatMapSetupRecordIndex& index() override { return index_; }

    // A copy of frame whose payload is a private copy of frame's bytes.
    void setImage(const G2Frame& frame);

    G2PolygonF32 area;
    G2Frame image;
    std::shared_ptr<const std::vector<std::uint8_t>> imageBuffer;

private:
    G2HeatMapSetupRecordIndex index_;
};

class G2QueueManagementSetupRecord : public G2Record<G2QueueManagementSetupRecord, G2VATimeSeriesRecord> {
public:
    struct Zone {
        G2PolygonF32 area;
        G2String name;
        G2LineF32 majorAxis;
        float axisAspectRatio = 0.0f;
        friend bool operator==(const Zone&, const Zone&) = default;
    };

    static const G2RecordLayout& recordLayout();

    G2QueueManagementSetupRecord() = default;
    G2QueueManagementSetupRecord(const G2QueueManagementSetupRecord& other);
    G2QueueManagementSetupRecord& operator=(const G2QueueManagementSetupRecord& other);

    void assign(const G2RecordableObject& other) override;
    const G2QueueManagementSetupRecordIndex& index() const override { return index_; }
    G2QueueManagementSetupRecordIndex& index() override { return index_; }

    // A copy of frame whose payload is a private copy of frame's bytes.
    void setImage(const G2Frame& frame);

    std::uint8_t mode = 0;
    std::vector<Zone> zones;
    G2RectangleF32 region;
    G2Frame image;
    std::shared_ptr<const std::vector<std::uint8_t>> imageBuffer;

private:
    G2QueueManagementSetupRecordIndex index_;
};

// A new default record of the type's class; null for an unknown type.
std::unique_ptr<G2VATimeSeriesRecord> createVATimeSeriesRecord(std::uint32_t recordType);
// Reads the record in the PATH item tag of the archive's current level as the
// class its item 3 names (absent: 0); null for an unknown type. An absent
// item raises the archive's code 4.
std::unique_ptr<G2VATimeSeriesRecord> createSummaryRecordFromArchive(G2Archive& archive, std::uint8_t tag);

}  // namespace Ovix

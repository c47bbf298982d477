// The rows of the small device kinds, the services, the client programs and
// the channel-level products write the bytes recorded in
// golden/model_rows.txt: every row built under the OEM codes, variants and
// descriptors its settings look at, every row after reads of both forms (the
// read rules included), and the class each sub-factory and the legacy table
// choose for every code, with the bytes of what they build.
//
// OVIX_RECORD_MODEL_ROWS=1 writes the file from the tree under test instead of
// comparing.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/G2Crypto.h"
#include "core/record/G2RecordFields.h"
#include "core/record/VersionInfo.h"
#include "core/text/G2String.h"
#include "product/G2LegacyProductFactory.h"
#include "product/G2ProductInfoFactory.h"
#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "product/kinds/G2ProductInfoServices.h"
#include "product/models/G2ModelKit.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

using OvixTest::Bytes;
using OvixTest::narrow;
using Codes = std::vector<std::uint32_t>;
using Level = const G2RecordLayout& (*)();

// ---- what is recorded ----------------------------------------------------------------------

struct RowCase {
    const char* designation;
    std::uint32_t type;
    std::uint32_t code;  // the code its sub-factory knows it by
};

const RowCase kRows[] = {
    {"G2ProductInfo_S70000", 3, 70000},
    {"G2ProductInfo_M70001", 3, 70001},
    {"G2ProductInfo_M70002", 3, 70002},
    {"G2ProductInfo_S410000", 3, 410000},
    {"G2ProductInfo_M410001", 3, 410001},
    {"G2ProductInfo_S730000", 3, 730000},
    {"G2ProductInfo_M730001", 3, 730001},
    {"G2ProductInfo_S80000", 4, 80000},
    {"G2ProductInfo_M80001", 4, 80001},
    {"G2ProductInfo_M80002", 4, 80002},
    {"G2ProductInfo_S8000_Base", 5, 8000},
    {"G2ProductInfo_M800001", 5, 800001},
    {"G2ProductInfo_M800002", 5, 800002},
    {"G2ProductInfo_M800003", 5, 800003},
    {"G2ProductInfo_S900000", 7, 900000},
    {"G2ProductInfo_M900001", 7, 900001},
    {"G2ProductInfo_M900002", 7, 900002},
    {"G2ProductInfo_S580000", 9, 580000},
    {"G2ProductInfo_M580001", 9, 580001},
    {"G2ProductInfo_S830000", 10, 830000},
    {"G2ProductInfo_M830001", 10, 830001},
    {"G2ProductInfo_S960000", 11, 960000},
    {"G2ProductInfo_M960001", 11, 960001},
    {"G2ProductInfo_S30000_Service", 10000, 30000},
    {"G2ProductInfo_S30001_FederationService", 10000, 30001},
    {"G2ProductInfo_M30002_FederationFailoverService", 10000, 30002},
    {"G2ProductInfo_S30011_AdminService", 10000, 30011},
    {"G2ProductInfo_M30012_AdminFailoverService", 10000, 30012},
    {"G2ProductInfo_S30021_RecordingService", 10000, 30021},
    {"G2ProductInfo_M30022_RecordingFailoverService", 10000, 30022},
    {"G2ProductInfo_M30023_RecordingRedundantService", 10000, 30023},
    {"G2ProductInfo_M30024_RecordingServiceBasic", 10000, 30024},
    {"G2ProductInfo_S30031_MonitoringService", 10000, 30031},
    {"G2ProductInfo_M30032_MonitoringFailoverService", 10000, 30032},
    {"G2ProductInfo_M30033_MonitoringFederationService", 10000, 30033},
    {"G2ProductInfo_S30041_StreamingService", 10000, 30041},
    {"G2ProductInfo_M30042_StreamingFailoverService", 10000, 30042},
    {"G2ProductInfo_M30051_BackupService", 10000, 30051},
    {"G2ProductInfo_M30061_VideoWallService", 10000, 30061},
    {"G2ProductInfo_M30062_VideoWallFailoverService", 10000, 30062},
    {"G2ProductInfo_M30071_AnalyticsService", 10000, 30071},
    {"G2ProductInfo_S31011_AdminService", 10000, 31011},
    {"G2ProductInfo_S31021_RecordingService", 10000, 31021},
    {"G2ProductInfo_S31031_MonitoringService", 10000, 31031},
    {"G2ProductInfo_S31041_StreamingService", 10000, 31041},
    {"G2ProductInfo_S31051_FederationService", 10000, 31051},
    {"G2ProductInfo_M31111_AdminService", 10000, 31111},
    {"G2ProductInfo_M31121_RecordingService", 10000, 31121},
    {"G2ProductInfo_M31131_MonitoringService", 10000, 31131},
    {"G2ProductInfo_M31141_StreamingService", 10000, 31141},
    {"G2ProductInfo_M31151_FederationService", 10000, 31151},
    {"G2ProductInfo_M31211_AdminService", 10000, 31211},
    {"G2ProductInfo_M31221_RecordingService", 10000, 31221},
    {"G2ProductInfo_M31231_MonitoringService", 10000, 31231},
    {"G2ProductInfo_M31241_StreamingService", 10000, 31241},
    {"G2ProductInfo_M31251_FederationService", 10000, 31251},
    {"G2ProductInfo_S32011_AdminService", 10000, 32011},
    {"G2ProductInfo_S32021_RecordingService", 10000, 32021},
    {"G2ProductInfo_S32031_MonitoringService", 10000, 32031},
    {"G2ProductInfo_S32041_StreamingService", 10000, 32041},
    {"G2ProductInfo_M32111_AdminService", 10000, 32111},
    {"G2ProductInfo_M32121_RecordingService", 10000, 32121},
    {"G2ProductInfo_M32131_MonitoringService", 10000, 32131},
    {"G2ProductInfo_M32141_StreamingService", 10000, 32141},
    {"G2ProductInfo_M32211_AdminService", 10000, 32211},
    {"G2ProductInfo_M32221_RecordingService", 10000, 32221},
    {"G2ProductInfo_M32231_MonitoringService", 10000, 32231},
    {"G2ProductInfo_M32241_StreamingService", 10000, 32241},
    {"G2ProductInfo_M32311_AdminService", 10000, 32311},
    {"G2ProductInfo_M32321_RecordingService", 10000, 32321},
    {"G2ProductInfo_M32331_MonitoringService", 10000, 32331},
    {"G2ProductInfo_M32341_StreamingService", 10000, 32341},
    {"G2ProductInfo_M32411_AdminService", 10000, 32411},
    {"G2ProductInfo_M32421_RecordingService", 10000, 32421},
    {"G2ProductInfo_M32431_MonitoringService", 10000, 32431},
    {"G2ProductInfo_M32441_StreamingService", 10000, 32441},
    {"G2ProductInfo_S40000", 20000, 40000},
    {"G2ProductInfo_M41000", 20000, 41000},
    {"G2ProductInfo_M42000", 20000, 42000},
    {"G2ProductInfo_M43000", 20000, 43000},
    {"G2ProductInfo_M44000", 20000, 44000},
    {"G2ProductInfo_M44100", 20000, 44100},
    {"G2ProductInfo_M44200", 20000, 44200},
    {"G2ProductInfo_M45000", 20000, 45000},
    {"G2ProductInfo_Camera", 100000, 0},
    {"G2ProductInfo_AudioIn", 100001, 0},
    {"G2ProductInfo_AudioOut", 100002, 0},
    {"G2ProductInfo_AlarmIn", 100003, 0},
    {"G2ProductInfo_AlarmOut", 100004, 0},
    {"G2ProductInfo_TextIn", 100005, 0},
};

// What the rows' settings look at: OEM codes that add event codes (10001,
// 110) or that the administration record's OEM adjustment takes (200, 410
// with variant 1), a variant, descriptor bytes.
struct Variation {
    const char* label;
    std::uint32_t oem;
    std::uint16_t variant;
    G2ModelDescriptor descriptor;
};

const Variation kVariations[] = {
    {"plain", 0, 0, {0, 2, 0, 0}},    {"oem10001", 10001, 0, {0, 2, 0, 0}}, {"oem110", 110, 0, {0, 2, 0, 0}},
    {"oem200", 200, 0, {0, 2, 0, 0}}, {"oem410v1", 410, 1, {3, 7, 5, 1}},
};

// The last codes a read rule looks at, appended to a row's own list.
const std::uint32_t kReceivedLastCodes[] = {0, 70001, 70002, 80001, 80002};

// Lists the sub-factories get besides each row's code alone and its own list.
struct FactoryCase {
    std::uint32_t type;
    Codes codes;
};

const FactoryCase kMoreFactoryCases[] = {
    {3, {6000}},
    {3, {99999}},
    {3, {70001, 70000}},
    {4, {80003}},
    {4, {}},
    {4, {80002, 80001}},
    {5, {8000}},
    {7, {7000}},
    {9, {9000}},
    {10, {9100}},
    {11, {9200}},
    {10000, {30091}},
    {10000, {30021, 30000}},
    {10000, {30000, 30021, 99999}},
    {10000, {}},
    {20000, {45000, 40000}},
    {20000, {99999}},
    {100003, {}},
    {100003, {5, 6}},
};

const std::uint32_t kFactoryOems[] = {0, 200, 10001};

// ---- building rows ---------------------------------------------------------------------------

G2ModelArgs argsOf(const Variation& v) {
    G2ModelArgs args;
    args.oem = v.oem;
    args.oemVariant = v.variant;
    args.name = u"unit";
    args.descriptor = v.descriptor;
    return args;
}

// The kind of an object with its extension levels.
struct KindOf {
    const char* name;
    std::vector<Level> levels;
};

template <class K>
bool is(const G2ProductInfo& p) {
    return dynamic_cast<const K*>(&p) != nullptr;
}

// The kinds, most derived first; each holds the remotely accessible level and
// its own (null: none).
struct KindRow {
    const char* name;
    bool (*is)(const G2ProductInfo&);
    Level level;
};

const KindRow kKinds[] = {
    {"MonitoringService", &is<G2ProductInfo_MonitoringService>, &G2ProductInfo_MonitoringService::extensionLayout},
    {"AdminService", &is<G2ProductInfo_AdminService>, &G2ProductInfo_AdminService::extensionLayout},
    {"RecordingService", &is<G2ProductInfo_RecordingService>, &G2ProductInfo_RecordingService::extensionLayout},
    {"Service", &is<G2ProductInfo_Service>, nullptr},
    {"Keyboard", &is<G2ProductInfo_Keyboard>, &G2ProductInfo_Keyboard::extensionLayout},
    {"S8000", &is<G2ProductInfo_S8000>, nullptr},
    {"Switch", &is<G2ProductInfo_Switch>, &G2ProductInfo_Switch::extensionLayout},
    {"VADevice", &is<G2ProductInfo_VADevice>, &G2ProductInfo_VADevice::extensionLayout},
    {"AlarmDevice", &is<G2ProductInfo_AlarmDevice>, &G2ProductInfo_AlarmDevice::extensionLayout},
    {"LampDevice", &is<G2ProductInfo_LampDevice>, &G2ProductInfo_LampDevice::extensionLayout},
    {"VideoDecoder", &is<G2ProductInfo_VideoDecoder>, &G2ProductInfo_VideoDecoder::extensionLayout},
    {"RemoteAccessable", &is<G2ProductInfo_RemoteAccessable>, nullptr},
};

KindOf kindOf(const G2ProductInfo& p) {
    for (const KindRow& kind : kKinds) {
        if (!kind.is(p)) continue;
        KindOf found{kind.name, {&G2ProductInfo_RemoteAccessable::extensionLayout}};
        if (kind.level != nullptr) found.levels.push_back(kind.level);
        return found;
    }
    return {"ProductInfo", {}};
}

// Every scalar of the record and of its nested records set to 0 (a device
// that sends zeros: what the read rules fill in).
void zeroScalars(G2Object& record, const G2RecordLayout& layout) {
    for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
        const G2RecordField& f = layout.fields[i];
        if (f.kind == G2RecordField::kScalar) {
            G2RecordKit::setScalar(record, layout, f.tag, 0);
        } else if (f.kind == G2RecordField::kRecord && f.layout != nullptr) {
            zeroScalars(*static_cast<G2Object*>(f.at(record)), f.layout());
        }
    }
}

// ---- digests ---------------------------------------------------------------------------------

void appendBytes(Bytes& out, const Bytes& bytes) {
    const auto n = static_cast<std::uint32_t>(bytes.size());
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Both forms of the object, each with its length before it.
Bytes formsOf(const G2ProductInfo& p) {
    Bytes out;
    appendBytes(out, OvixTest::archiveOf(p));
    appendBytes(out, OvixTest::rawOf(p));
    return out;
}

// The first 16 hexadecimal digits of the bytes' SHA-256.
std::string digestOf(const Bytes& bytes) {
    std::uint8_t digest[kMaxDigestSize] = {};
    unsigned int length = 0;
    digestByName(bytes.data(), digest, &length, "sha256", bytes.size());  // never empty: lengths come first
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < 8 && i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

std::string codesText(const Codes& codes) {
    std::string text;
    for (std::uint32_t c : codes) text += (text.empty() ? "" : ",") + std::to_string(c);
    return text.empty() ? "-" : text;
}

// ---- the lines -------------------------------------------------------------------------------

// "row NAME KIND CODES D(plain) D(oem10001) .. reads D": the object each
// variation builds, then every read of the plain one.
std::string rowLine(const RowCase& row) {
    std::string line = std::string("row ") + row.designation;
    std::unique_ptr<G2ProductInfo> plain = buildModel(row.designation, argsOf(kVariations[0]));
    if (plain == nullptr) return line + " none";
    EXPECT_EQ(narrow(modelDesignation(*plain)), row.designation);
    EXPECT_EQ(plain->type, row.type) << row.designation;
    const KindOf kind = kindOf(*plain);
    line += std::string(" ") + kind.name + " " + codesText(plain->modelCodes);
    for (const Variation& v : kVariations) {
        std::unique_ptr<G2ProductInfo> p = buildModel(row.designation, argsOf(v));
        line += " " + (p != nullptr ? digestOf(formsOf(*p)) : std::string("none"));
    }
    // Reads of both forms from a source with every record changed and one
    // with every scalar 0, and of the archive form from one with the base
    // record only (every extension tag absent), each received with the row's
    // own codes and with the last codes the read rules look at.
    Bytes reads;
    for (int source = 0; source < 3; ++source) {
        for (std::uint32_t last : kReceivedLastCodes) {
            std::unique_ptr<G2ProductInfo> sent = buildModel(row.designation, argsOf(kVariations[0]));
            int seed = 0;
            for (Level level : kind.levels) OvixTest::makeDirty(*sent, level(), seed += 3);
            if (source == 1) {
                for (Level level : kind.levels) zeroScalars(*sent, level());
            }
            if (last != 0) sent->modelCodes.push_back(last);
            const G2ProductInfo base(*sent);
            const G2ProductInfo& from = source == 2 ? base : *sent;
            for (bool raw : {false, true}) {
                if (raw && source == 2) continue;  // a raw form has no absent tags
                std::unique_ptr<G2ProductInfo> read = buildModel(row.designation, argsOf(kVariations[0]));
                if (raw)
                    OvixTest::readRaw(OvixTest::rawOf(from), *read);
                else
                    OvixTest::readArchive(OvixTest::archiveOf(from), *read);
                appendBytes(reads, formsOf(*read));
                const std::unique_ptr<G2Object> copy = read->clone();
                appendBytes(reads, formsOf(dynamic_cast<const G2ProductInfo&>(*copy)));
            }
        }
    }
    return line + " reads " + digestOf(reads);
}

// "CLASS KIND": the object's designation ("-": none) and kind; "none" for no object.
std::string classOf(const std::unique_ptr<G2ProductInfo>& p) {
    if (p == nullptr) return "none";
    const std::string designation = narrow(modelDesignation(*p));
    return (designation.empty() ? std::string("-") : designation) + " " + kindOf(*p).name;
}

// "factory TYPE CODES CLASS KIND D(oem 0) D(oem 200) D(oem 10001)": what the
// product-info factory builds from a description of that type and list,
// after its read (the class is the same for every OEM code).
std::string factoryLine(std::uint32_t type, const Codes& codes) {
    std::string line = "factory " + std::to_string(type) + " " + codesText(codes);
    std::string firstClass;
    for (std::uint32_t oem : kFactoryOems) {
        G2ProductInfo plain(type, 1, 0, oem, u"sent");
        plain.modelCodes = codes;
        const Bytes sent = OvixTest::archiveUnder(2, plain);
        std::unique_ptr<G2ProductInfo> p;
        OvixTest::onArchive(sent, [&](G2Archive& archive) { p = createProductInfo(archive, 2); });
        const std::string chosen = classOf(p);
        if (firstClass.empty()) {
            firstClass = chosen;
            line += " " + chosen;
        }
        EXPECT_EQ(chosen, firstClass) << line << " oem " << oem;
        if (p != nullptr) line += " " + digestOf(formsOf(*p));
    }
    return line;
}

// "legacy TYPE CODE CLASS KIND CODES D": the legacy table's object.
std::string legacyLine(std::int32_t type, std::int32_t code) {
    VersionInfo version;
    version.productType = type;
    version.productCode = code;
    version.versionText = u"0203";
    version.oemCode = 9;
    const std::unique_ptr<G2ProductInfo> p = createLegacyProductInfo(version);
    std::string line = "legacy " + std::to_string(type) + " " + std::to_string(code) + " " + classOf(p);
    if (p != nullptr) line += " " + codesText(p->modelCodes) + " " + digestOf(formsOf(*p));
    return line;
}

std::vector<std::string> recordedLines() {
    std::vector<std::string> lines;
    for (const RowCase& row : kRows) lines.push_back(rowLine(row));
    for (const RowCase& row : kRows) {
        lines.push_back(factoryLine(row.type, {row.code}));
        std::unique_ptr<G2ProductInfo> own = buildModel(row.designation, argsOf(kVariations[0]));
        if (own != nullptr && own->modelCodes != Codes{row.code})
            lines.push_back(factoryLine(row.type, own->modelCodes));
    }
    for (const FactoryCase& c : kMoreFactoryCases) lines.push_back(factoryLine(c.type, c.codes));
    for (std::int32_t code : {1, 2, 3}) lines.push_back(legacyLine(20, code));
    lines.push_back(legacyLine(21, 1));
    return lines;
}

const char kHeader[] =
    "# The bytes (SHA-256, first 16 digits, of the archive and raw forms) of the\n"
    "# catalogue's rows of the small device kinds, the services, the programs and\n"
    "# the channels, and what the sub-factories and the legacy table build from\n"
    "# them; written by Product.ProductModelRowBytes (OVIX_RECORD_MODEL_ROWS=1).\n"
    "# row NAME KIND CODES plain oem10001 oem110 oem200 oem410v1 reads READS\n"
    "# factory TYPE CODES CLASS KIND oem0 oem200 oem10001\n"
    "# legacy TYPE CODE CLASS KIND CODES DIGEST\n";

TEST(ProductModelRowBytes, RowsFactoriesAndReadsWriteTheRecordedBytes) {
    const std::vector<std::string> lines = recordedLines();
    const char* path = OVIX_MODEL_ROWS_FILE;
    if (const char* record = std::getenv("OVIX_RECORD_MODEL_ROWS"); record != nullptr && *record == '1') {
        std::ofstream out(path);
        out << kHeader;
        for (const std::string& line : lines) out << line << '\n';
        ASSERT_TRUE(out.good()) << path;
        GTEST_SKIP() << "recorded " << lines.size() << " lines in " << path;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    std::vector<std::string> recorded;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') recorded.push_back(line);
    }
    EXPECT_EQ(lines.size(), recorded.size());
    for (std::size_t i = 0; i < lines.size() && i < recorded.size(); ++i) {
        EXPECT_EQ(lines[i], recorded[i]) << "line " << i + 1 << " of the records";
    }
}

}  // namespace
}  // namespace Ovix

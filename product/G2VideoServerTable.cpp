// The video-server table and the model classes registered by the form of
// their constructor.

#include "product/G2VideoServerTable.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <mutex>
#include <variant>

#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "product/models/G2ModelKit.h"

namespace Ovix {

namespace {

using K = G2VideoServerKind;
using F = G2VideoServerForm;
using N = G2VideoServerNaming;

// Ascending, not overlapping: the generic kinds, the maker's models and
// series, other makers' camera families and the generic protocol cameras.
constexpr G2VideoServerRow kRows[] = {
    {1000, 1000, K::kDVR, F::kKind, {}, 0, N::kKind},
    {2000, 2000, K::kHybridDVR, F::kKind, {}, 0, N::kKind},
    {3000, 3000, K::kNVR, F::kKind, {}, 0, N::kKind},
    {4000, 4000, K::kIpCamera, F::kKind, {}, 0, N::kKind},
    {5000, 5000, K::kVideoEncoder, F::kKind, {}, 0, N::kKind},
    {10101, 10104, K::kDVR, F::kOemName},
    {10201, 10202, K::kDVR, F::kOemName},
    {20001, 20005, K::kVideoServer, F::kOemName},
    {50001, 50006, K::kIpCamera, F::kOemVariantNameDescriptor},
    {50011, 50016, K::kIpCamera, F::kOemVariantNameDescriptor},
    {50021, 50026, K::kIpCamera, F::kOemVariantNameDescriptor},
    {60001, 60001, K::kDVR, F::kOemNameInts, {1}},
    {60002, 60002, K::kDVR, F::kOemName},
    {60003, 60004, K::kDVR, F::kOemNameInts, {1}},
    {60005, 60006, K::kDVR, F::kOemName},
    {60007, 60013, K::kDVR, F::kOemNameInts, {1}},
    {60016, 60016, K::kDVR, F::kOemNameInts, {1}},
    {90001, 90001, K::kDVR, F::kOemNameInts, {1}},
    {90002, 90002, K::kDVR, F::kOemNameInts, {0}},
    {90003, 90003, K::kDVR, F::kOemNameInts, {1}},
    {91001, 91002, K::kDVR, F::kOemName},
    {91100, 91100, K::kDVR, F::kOemName, {}, 0, N::kSeries},
    {91101, 91101, K::kDVR, F::kOemName},
    {92001, 92002, K::kDVR, F::kOemName},
    {92101, 92101, K::kDVR, F::kOemNameInts, {1}},
    {93001, 93003, K::kDVR, F::kOemName},
    {93004, 93005, K::kDVR, F::kOemNameInts, {1}},
    {93006, 93006, K::kDVR, F::kOemName},
    {93007, 93007, K::kDVR, F::kOemNameInts, {1}},
    {100001, 100003, K::kDVR, F::kOemNameInts, {1}},
    {101001, 101002, K::kDVR, F::kOemNameInts, {1}},
    {102001, 102004, K::kHybridDVR, F::kOemNameInts, {1}, 0, N::kHybrid},
    {102101, 102102, K::kHybridDVR, F::kOemNameInts, {1}, 0, N::kHybrid},
    {110001, 110002, K::kDVR, F::kOemNameInts, {0}},
    {111001, 111002, K::kDVR, F::kOemNameInts, {1, 0}},
    {111003, 111003, K::kDVR, F::kOemNameInts, {1, 0}, 0, N::kModel, 111001},
    {111101, 111101, K::kDVR, F::kOemNameInts, {1}},
    {111201, 111202, K::kDVR, F::kOemName},
    {111301, 111302, K::kDVR, F::kOemNameInts, {1}},
    {120001, 120004, K::kDVR, F::kOemName},
    {130001, 130006, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {140001, 140001, K::kDVR, F::kOemName},
    {150001, 150003, K::kDVR, F::kOemNameInts, {1}},
    {160001, 160002, K::kDVR, F::kOemName},
    {170001, 170002, K::kIpCamera, F::kOemVariantNameDescriptor},
    {170003, 170006, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {180001, 180020, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {190001, 190002, K::kDVR, F::kOemName},
    {200001, 200002, K::kDVR, F::kOemName},
    {201001, 201001, K::kHybridDVR, F::kOemName},
    {202002, 202003, K::kDVR, F::kOemName},
    {203001, 203001, K::kDVR, F::kOemName},
    {204001, 204001, K::kDVR, F::kOemName},
    {210001, 210011, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {220001, 220004, K::kIpCamera, F::kOemVariantNameDescriptor},
    {220005, 220028, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {220030, 220034, K::kIpCamera, F::kOemVariantNameDescriptor},
    {220035, 220058, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {220060, 220061, K::kIpCamera, F::kOemVariantNameDescriptor},
    {220062, 220062, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {220066, 220066, K::kIpCamera, F::kOemVariantNameDescriptor},
    {220067, 220073, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {220074, 220074, K::kIpCamera, F::kOemVariantNameDescriptor},
    {220075, 220089, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {220091, 220091, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1, N::kModel, 220084},
    {221001, 221005, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {230001, 230006, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {240001, 240016, K::kNVR, F::kOemNameInts, {1}},
    {240101, 240102, K::kNVR, F::kOemNameInts, {1}},
    {241001, 241003, K::kNVR, F::kOemNameInts, {1}},
    {242001, 242003, K::kNVR, F::kOemNameInts, {2, 1}},
    {242101, 242103, K::kNVR, F::kOemNameInts, {2, 1}},
    {242201, 242201, K::kNVR, F::kOemNameInts, {2, 1}},
    {243001, 243001, K::kNVR, F::kOemNameInts, {2, 1}},
    {250001, 250009, K::kDVR, F::kOemNameInts, {1}},
    {251001, 251002, K::kDVR, F::kOemName},
    {260001, 260003, K::kHybridDVR, F::kOemName},
    {261001, 261003, K::kDVR, F::kOemName, {}, 0, N::kNoHybrid},
    {270001, 270004, K::kNVR, F::kOemName},
    {280001, 280002, K::kHybridDVR, F::kOemName},
    {280011, 280012, K::kHybridDVR, F::kOemName, {}, 0, N::kHybrid},
    {290001, 290002, K::kNVR, F::kOemNameInts, {1}},
    {300001, 300002, K::kIpCamera, F::kOemVariantNameDescriptor},
    {300003, 300003, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {300004, 300004, K::kIpCamera, F::kOemVariantNameDescriptor},
    {300005, 300005, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {300006, 300008, K::kIpCamera, F::kOemVariantNameDescriptor},
    {300009, 300010, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {300011, 300011, K::kIpCamera, F::kOemVariantNameDescriptor},
    {300012, 300012, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {310001, 310007, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {320001, 320010, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {320011, 320011, K::kIpCamera, F::kOemVariantNameDescriptor},
    {320012, 320012, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {320014, 320024, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {320025, 320025, K::kIpCamera, F::kOemVariantNameDescriptor},
    {320026, 320026, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {330001, 330003, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {340001, 340003, K::kDVR, F::kOemName},
    {350000, 350000, K::kDesktopCamera, F::kOemName, {}, 0, N::kDesktopCamera},
    {350001, 350002, K::kDesktopCamera, F::kOemName},
    {360001, 360002, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {370001, 370002, K::kVideoEncoder, F::kOemNameInts, {0, 1, 0}},
    {370101, 370101, K::kVideoEncoder, F::kOemNameInts, {0, 1, 0}},
    {380001, 380004, K::kNVR, F::kOemName},
    {390001, 390001, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {391001, 391001, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {392001, 392001, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {393001, 393005, K::kIpCamera, F::kOemVariantNameDescriptor},
    {400001, 400002, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {420001, 420004, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {430001, 430001, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {440001, 440004, K::kNVR, F::kOemVariantNameInt, {1}},
    {441001, 441002, K::kNVR, F::kOemVariantNameInt, {1}},
    {450001, 450002, K::kDVR, F::kOemName},
    {451001, 451002, K::kDVR, F::kOemName},
    {452001, 452002, K::kDVR, F::kOemName},
    {453001, 453001, K::kDVR, F::kOemName},
    {454001, 454001, K::kDVR, F::kOemName},
    {460001, 460006, K::kDVR, F::kOemNameInts, {0}},
    {461001, 461008, K::kDVR, F::kOemNameInts, {0}},
    {470001, 470001, K::kHybridDVR, F::kOemName},
    {480001, 480001, K::kDVR, F::kOemName},
    {490001, 490004, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {500001, 500002, K::kIpCamera, F::kOemVariantNameDescriptor},
    {510001, 510002, K::kDVR, F::kOemName},
    {520001, 520001, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {530001, 530003, K::kNVR, F::kOemVariantNameInt, {1}},
    {530101, 530104, K::kNVR, F::kOemVariantNameInt, {1}},
    {530201, 530202, K::kNVR, F::kOemVariantNameInt, {1}},
    {530301, 530303, K::kNVR, F::kOemVariantNameInt, {1}},
    {540001, 540003, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {541001, 541003, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {542001, 542003, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {543001, 543003, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {550001, 550004, K::kIpCamera, F::kOemVariantNameDescriptor},
    {560001, 560004, K::kIpCamera, F::kOemVariantNameDescriptor},
    {570001, 570001, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {600001, 600010, K::kIpCamera, F::kOemVariantNameDescriptor},
    {600012, 600032, K::kIpCamera, F::kOemVariantNameDescriptor},
    {610001, 610001, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {620001, 620001, K::kIpCamera, F::kOemVariantNameDescriptor},
    {630001, 630001, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {631001, 631001, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {640001, 640002, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {650001, 650003, K::kNVR, F::kOemNameInts, {1}},
    {660001, 660001, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {670001, 670001, K::kIpCamera, F::kOemVariantNameDescriptorResolutions},
    {680001, 680001, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {680003, 680009, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {681001, 681006, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {690001, 690002, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {700001, 700001, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {701001, 701001, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {710001, 710001, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {720001, 720001, K::kIpCamera, F::kOemVariantNameDescriptor},
    {740001, 740002, K::kIpCamera, F::kOemVariantNameDescriptor},
    {750001, 750010, K::kIpCamera, F::kOemVariantNameDescriptor},
    {760001, 760004, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {761001, 761004, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {770001, 770002, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {771001, 771002, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {780001, 780002, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {790001, 790001, K::kIpCamera, F::kOemVariantNameDescriptor},
    {810001, 810001, K::kIpCamera, F::kOemVariantNameDescriptor},
    {820001, 820002, K::kIpCamera, F::kOemVariantNameDescriptor},
    {821001, 821001, K::kIpCamera, F::kOemVariantNameDescriptor},
    {840001, 840003, K::kNVR, F::kOemVariantNameInt, {1}},
    {850001, 850001, K::kIpCamera, F::kOemVariantNameDescriptorResolutions},
    {860001, 860002, K::kIpCamera, F::kOemVariantNameDescriptor},
    {870001, 870002, K::kIpCamera, F::kOemVariantNameDescriptor},
    {880001, 880004, K::kIpCamera, F::kOemVariantNameDescriptor},
    {890001, 890003, K::kIpCamera, F::kOemVariantNameDescriptor},
    {910001, 910004, K::kIpCamera, F::kOemVariantNameDescriptor},
    {910005, 910005, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 0, N::kModel, 910004},
    {920001, 920002, K::kIpCamera, F::kOemVariantNameDescriptor, {}, 1},
    {1000000, 1000000, K::kIpCamera, F::kOemName},
    {1000002, 1000013, K::kIpCamera, F::kOemName},
    {1010000, 1010003, K::kIpCamera, F::kOemName},
    {1020000, 1020002, K::kIpCamera, F::kOemName},
    {1021001, 1021010, K::kIpCamera, F::kOemName},
    {1030001, 1030001, K::kIpCamera, F::kOnvif, {1000}, 0, N::kOnvif},
    {1031001, 1031002, K::kIpCamera, F::kOnvif, {1010}},
    {1040000, 1040000, K::kVideoServer, F::kOemName, {}, 0, N::kSeries},
    {1040001, 1040001, K::kVideoServer, F::kOemName, {}, 0, N::kVideoAnalysis},
    {1050000, 1050001, K::kIpCamera, F::kOemName},
    {1060000, 1060001, K::kIpCamera, F::kOemName},
    {1070000, 1070001, K::kIpCamera, F::kOemName},
    {1080000, 1080001, K::kIpCamera, F::kOemName},
    {1090000, 1090001, K::kIpCamera, F::kOemName},
    {1100000, 1100001, K::kIpCamera, F::kOemName},
    {1200000, 1200001, K::kIpCamera, F::kOemName},
    {1300001, 1300001, K::kIpCamera, F::kName},
    {1600001, 1600001, K::kIpCamera, F::kName},
    {1610001, 1610001, K::kIpCamera, F::kName},
    {1700001, 1700001, K::kIpCamera, F::kName},
    {1800001, 1800001, K::kIpCamera, F::kName},
    {1900000, 1900001, K::kIpCamera, F::kOemName},
    {1910000, 1910001, K::kIpCamera, F::kOemName},
    {1920001, 1920001, K::kIpCamera, F::kName},
    {2000001, 2000001, K::kIpCamera, F::kName, {}, 0, N::kCompatible},
};

// Both checks run at compile time. Every row must have first ≤ last, and each row must start above
// the previous row's last code. videoServerRow relies on this with its binary search: a row out of
// order or overlapping another would make a lookup return the wrong row or miss one.
constexpr bool ascending() {
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        if (kRows[i].first > kRows[i].last) return false;
        if (i > 0 && kRows[i - 1].last >= kRows[i].first) return false;
    }
    return true;
}
// Adding a row that breaks the order, or that overlaps a neighbour, stops the build rather than
// causing wrong lookups at run time.
static_assert(ascending(), "video-server rows ascend without overlapping");

// ---- the registry of model classes -------------------------------------------------------

using Creator = std::variant<std::monostate, G2OemNameModel, G2OemNameIntsModel, G2OemVariantNameIntModel,
                             G2OemVariantNameDescriptorModel, G2ResolutionsModel, G2NameModel, G2OnvifModel>;

// The form each creator type serves, in the variant's order.
constexpr F kFormOf[] = {F::kKind,
                         F::kOemName,
                         F::kOemNameInts,
                         F::kOemVariantNameInt,
                         F::kOemVariantNameDescriptor,
                         F::kOemVariantNameDescriptorResolutions,
                         F::kName,
                         F::kOnvif};

// The registry maps a class code to at most one creator. The mutex guards the map for every read,
// write and erase.
struct Registry {
    std::mutex mutex;
    std::map<std::uint32_t, Creator> creators;
};

// The registry is a function-local static, so it is built on the first call. It is therefore ready
// even when registration runs during the static initialisation of another translation unit.
Registry& registry() {
    static Registry instance;
    return instance;
}

// Returns a copy of the creator, or an empty variant (the monostate alternative) when the class
// code has none. The lock is released on return, so the caller invokes the creator with the mutex
// free; a creator that registers another model cannot block on it.
Creator registered(std::uint32_t classCode) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.creators.find(classCode);
    return it == r.creators.end() ? Creator() : it->second;
}

// The form of a class code's rows; kKind for a code outside the table.
F formOfClass(std::uint32_t classCode) {
    // This lookup cannot tell a code outside the table from one on a kKind row, because both yield
    // kKind. enter therefore looks the row up again.
    const G2VideoServerRow* row = videoServerRow(classCode);
    return row != nullptr ? row->form : F::kKind;
}

// Accepts a creator only if its form matches the form of the class code's rows. The form comes
// from kFormOf at the variant index of the creator's type. For example, 60001 is on a kOemNameInts
// row, so a G2OemNameModel for it is refused. The generic kind codes 1000 to 5000 have kKind rows,
// and no creator type maps to kKind, so they refuse every creator.
template <class Fn>
bool enter(std::uint32_t classCode, Fn creator) {
    // Building the variant from the function pointer selects the alternative of that pointer type,
    // even when the pointer is null. A null therefore goes through the same form check before it
    // removes anything, and a null of the wrong type returns false and leaves the map as it was.
    const Creator c(creator);
    const F form = kFormOf[c.index()];
    const F rows = formOfClass(classCode);
    // True only when no row holds the code at all. Such codes may take only the two forms that
    // createOemNameModel can call.
    const bool outside = rows == F::kKind && videoServerRow(classCode) == nullptr;
    if (outside ? form != F::kOemName && form != F::kOemNameInts : form != rows) return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Null removes the entry; erasing an absent code does nothing. Any other creator replaces the
    // one already there.
    if (creator == nullptr) r.creators.erase(classCode);
    else r.creators[classCode] = c;
    return true;
}

// Builds a descriptor from a value-initialised G2ModelDescriptor and the given last byte via
// makeModelDescriptor. The table's rows supply 0 or 1 here.
G2ModelDescriptor descriptorWith(std::uint8_t lastByte) {
    G2ModelDescriptor descriptor{};
    return makeModelDescriptor(descriptor, lastByte);
}

// The device kind of a row, with the sub-factory's arguments.
std::unique_ptr<G2ProductInfo> kindOf(const G2VideoServerRow& row, std::uint32_t code, std::uint32_t vendor,
                                      std::uint32_t oem, const G2String& name) {
    // The generic classes are built with their generic code (1000, 2000, 3000, 4000, 5000) in
    // place of the model code. For example, 10101 on a kDVR row gives G2ProductInfo_DVR with code
    // 1000. Desktop cameras and video servers keep the actual code. kNone, and any kind not
    // handled here, yields null.
    switch (row.kind) {
        case K::kDVR: return std::make_unique<G2ProductInfo_DVR>(vendor, 1000, oem, name);
        case K::kHybridDVR: return std::make_unique<G2ProductInfo_HybridDVR>(vendor, 2000, oem, name);
        case K::kNVR: return std::make_unique<G2ProductInfo_NVR>(vendor, 3000, oem, 0, name);
        case K::kIpCamera: return std::make_unique<G2ProductInfo_IpCamera>(vendor, 4000, oem, 0, name, descriptorWith(0));
        case K::kVideoEncoder: return std::make_unique<G2ProductInfo_VideoEncoder>(vendor, 5000, oem, name);
        case K::kDesktopCamera:
        case K::kVideoServer: return std::make_unique<G2ProductInfo_VideoServer>(vendor, code, oem, name);
        case K::kNone: break;
    }
    return nullptr;
}

// A registered creator called with the row's arguments; null when none is
// registered.
std::unique_ptr<G2ProductInfo> callRegistered(const G2VideoServerRow& row, std::uint32_t code, std::uint32_t oem,
                                              const G2String& name) {
    // The lookup uses the class code, so an aliased row uses its target's creator: 220091 uses the
    // one registered for 220084. Every argument beyond oem and name comes from the row: its ints
    // and its descriptor byte.
    const Creator creator = registered(videoServerClassCode(code));
    const std::span<const std::int32_t> ints = row.ints.span();
    const G2ModelDescriptor descriptor = descriptorWith(row.descriptor);
    if (auto* f = std::get_if<G2OemNameModel>(&creator)) return (*f)(oem, name);
    if (auto* f = std::get_if<G2OemNameIntsModel>(&creator)) return (*f)(oem, name, ints);
    // The variant argument is always 0. The int is the row's first int, or 0 when the row lists
    // none.
    if (auto* f = std::get_if<G2OemVariantNameIntModel>(&creator)) return (*f)(oem, 0, name, ints.empty() ? 0 : ints[0]);
    if (auto* f = std::get_if<G2OemVariantNameDescriptorModel>(&creator)) return (*f)(oem, 0, name, descriptor);
    // This form is given an empty, default-constructed resolution set.
    if (auto* f = std::get_if<G2ResolutionsModel>(&creator)) {
        G2ProductInfoCaps::EncodingPerformanceCaps::ResolutionSet resolutions;
        return (*f)(oem, 0, name, descriptor, resolutions);
    }
    if (auto* f = std::get_if<G2NameModel>(&creator)) return (*f)(name);
    // The name is followed by 5, the model code, and the row's first int as the OEM when the row
    // has ints. For 1030001 (ints {1000}) that OEM is 1000 whatever oem was passed.
    if (auto* f = std::get_if<G2OnvifModel>(&creator)) return (*f)(name, 5, code, ints.empty() ? oem : ints[0]);
    return nullptr;
}

}  // namespace

// A span over the whole compiled table, in ascending order.
std::span<const G2VideoServerRow> videoServerRows() { return kRows; }

// upper_bound finds the first row starting above the code, and only the row before it can hold the
// code. The result is null below the first row (999) and in a gap. For example, 60014 lands after
// the row 60007–60013, and 60014 > 60013, so the result is null.
const G2VideoServerRow* videoServerRow(std::uint32_t code) {
    const auto end = std::end(kRows);
    const auto it = std::upper_bound(std::begin(kRows), end, code,
                                     [](std::uint32_t c, const G2VideoServerRow& r) { return c < r.first; });
    if (it == std::begin(kRows)) return nullptr;
    const G2VideoServerRow& r = *std::prev(it);
    return code <= r.last ? &r : nullptr;
}

// Returns kNone for a code that no row holds.
G2VideoServerKind videoServerKindOf(std::uint32_t modelCode) {
    const G2VideoServerRow* row = videoServerRow(modelCode);
    return row != nullptr ? row->kind : K::kNone;
}

// A row's classCode of 0 means each of its codes is its own class. So 111003 maps to 111001,
// 111002 stays 111002, and a code outside the table returns itself.
std::uint32_t videoServerClassCode(std::uint32_t code) {
    const G2VideoServerRow* row = videoServerRow(code);
    return row != nullptr && row->classCode != 0 ? row->classCode : code;
}

// Returns an empty string for a code outside the table. Otherwise the row's naming picks the
// pattern, and the number in it is the class code, not the code itself. Examples: 111003 gives
// "G2ProductInfo_M111001"; 91100 gives "G2ProductInfo_S91100"; 102003 gives
// "G2ProductInfo_M102003_Hybrid".
G2String videoServerClassName(std::uint32_t code) {
    const G2VideoServerRow* row = videoServerRow(code);
    if (row == nullptr) return G2String();
    const G2String number = G2String(std::to_string(videoServerClassCode(code)));
    switch (row->naming) {
        case N::kModel: return G2String(u"G2ProductInfo_M") + number;
        case N::kSeries: return G2String(u"G2ProductInfo_S") + number;
        case N::kHybrid: return G2String(u"G2ProductInfo_M") + number + G2String(u"_Hybrid");
        case N::kNoHybrid: return G2String(u"G2ProductInfo_M") + number + G2String(u"_NoHybrid");
        case N::kDesktopCamera: return G2String(u"G2ProductInfo_DesktopCamera");
        case N::kVideoAnalysis: return G2String(u"G2ProductInfo_M") + number + G2String(u"_VideoAnalysis");
        case N::kOnvif: return G2String(u"G2ProductInfo_ONVIF_NVT");
        case N::kCompatible: return G2String(u"G2ProductInfo_OvixCOMPATIBLE_CAMERA");
        case N::kKind: break;
    }
    // Reached only for kKind naming: the name of the row's device-kind class. Desktop-camera and
    // video-server kinds both fall to the video-server name.
    switch (row->kind) {
        case K::kDVR: return G2String(u"G2ProductInfo_DVR");
        case K::kHybridDVR: return G2String(u"G2ProductInfo_HybridDVR");
        case K::kNVR: return G2String(u"G2ProductInfo_NVR");
        case K::kIpCamera: return G2String(u"G2ProductInfo_IpCamera");
        case K::kVideoEncoder: return G2String(u"G2ProductInfo_VideoEncoder");
        default: return G2String(u"G2ProductInfo_VideoServer");
    }
}

// Each overload returns false, storing nothing, when the creator's form does not fit the class
// code's rows (see enter). A null creator of the fitting type removes the entry.
bool registerVideoServerModel(std::uint32_t classCode, G2OemNameModel creator) { return enter(classCode, creator); }
bool registerVideoServerModel(std::uint32_t classCode, G2OemNameIntsModel creator) { return enter(classCode, creator); }
bool registerVideoServerModel(std::uint32_t classCode, G2OemVariantNameIntModel creator) {
    return enter(classCode, creator);
}
bool registerVideoServerModel(std::uint32_t classCode, G2OemVariantNameDescriptorModel creator) {
    return enter(classCode, creator);
}
bool registerVideoServerModel(std::uint32_t classCode, G2ResolutionsModel creator) { return enter(classCode, creator); }
bool registerVideoServerModel(std::uint32_t classCode, G2NameModel creator) { return enter(classCode, creator); }
bool registerVideoServerModel(std::uint32_t classCode, G2OnvifModel creator) { return enter(classCode, creator); }

// Erases without the form check, so it removes a creator of any type; an absent code is a no-op.
void unregisterVideoServerModel(std::uint32_t classCode) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.creators.erase(classCode);
}

// Tries three sources in turn. First a registered creator for the code's class, then a built model
// found under the class name, then the row's device kind. The result is null only outside the
// table, or when the kind yields nothing. Rows of form kKind (1000 to 5000) go straight to the
// device kind: 4000 gives G2ProductInfo_IpCamera with code 4000.
std::unique_ptr<G2ProductInfo> createVideoServerModel(std::uint32_t code, std::uint32_t vendor, std::uint32_t oem,
                                                      const G2String& name) {
    const G2VideoServerRow* row = videoServerRow(code);
    if (row == nullptr) return nullptr;
    if (row->form != F::kKind) {
        if (std::unique_ptr<G2ProductInfo> made = callRegistered(*row, code, oem, name)) return made;
        // The class name comes from the row's naming and class code, so aliased codes look up
        // their target's class.
        const std::string className = videoServerClassName(code).toNarrow();
        // A class name with no model built under it skips to the device-kind fallback.
        if (findModelDesignation(className)) {
            G2ModelArgs args;
            // The ONVIF rows pass their own OEM code.
            args.oem = row->form == F::kOnvif && row->ints.count != 0 ? static_cast<std::uint32_t>(row->ints.values[0])
                                                                      : oem;
            // The model receives the row's ints and descriptor byte, the same values
            // callRegistered passes to registered creators.
            args.name = name;
            args.descriptor = descriptorWith(row->descriptor);
            args.ints = row->ints;
            // A null from buildModel also falls through to the device kind, rather than being
            // returned.
            if (std::unique_ptr<G2ProductInfo> made = buildModel(className, args)) return made;
        }
    }
    // Reached when no registered creator or built model produced an object; the caller's vendor
    // and oem go to the generic class.
    return kindOf(*row, code, vendor, oem, name);
}

// Calls a creator registered under the class code as given, with no table lookup or aliasing. This
// is how codes outside the table, which enter limits to these two forms, are built. A
// G2OemNameModel runs only when ints is empty and returns null otherwise. A creator of any other
// form, or none, gives null.
std::unique_ptr<G2ProductInfo> createOemNameModel(std::uint32_t classCode, std::uint32_t oem, const G2String& name,
                                                  std::span<const std::int32_t> ints) {
    const Creator creator = registered(classCode);
    if (auto* f = std::get_if<G2OemNameModel>(&creator)) return ints.empty() ? (*f)(oem, name) : nullptr;
    if (auto* f = std::get_if<G2OemNameIntsModel>(&creator)) return (*f)(oem, name, ints);
    return nullptr;
}

}  // namespace Ovix

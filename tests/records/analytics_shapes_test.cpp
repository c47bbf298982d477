// Geometry, colours and masks: containment by kind code (edges and vertices
// are outside, a segment holds its end but not its start), the two text forms,
// both serialised forms byte for byte, the polygon's read rule, exact float
// equality, and the mask factory's kinds and failures (which leave the archive
// where it was).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/object/G2Exception.h"
#include "core/io/G2Stream.h"
#include "records/analytics/G2Mask.h"
#include "records/analytics/G2RgbColor.h"
#include "records/analytics/G2Shape.h"
#include "support/record/RecordTesting.h"

namespace OvixTest {
namespace {

using namespace Ovix;

G2Point point(std::int32_t x, std::int32_t y) {
    G2Point p;
    p.x = x;
    p.y = y;
    return p;
}

G2PointF32 pointF(float x, float y) {
    return G2PointF32(x, y);
}

G2LineF32 lineF(float x1, float y1, float x2, float y2) {
    G2LineF32 l;
    l.start = pointF(x1, y1);
    l.end = pointF(x2, y2);
    return l;
}

G2RectangleF32 rectangleF(float left, float top, float right, float bottom) {
    G2RectangleF32 r;
    r.leftTop = pointF(left, top);
    r.bottomRight = pointF(right, bottom);
    return r;
}

G2Polygon polygon(std::vector<G2Point> points) {
    G2Polygon p;
    p.points = std::move(points);
    return p;
}

G2PolygonF32 polygonF(std::vector<G2PointF32> points) {
    G2PolygonF32 p;
    p.points = std::move(points);
    return p;
}

G2Line line(G2Point a, G2Point b) {
    G2Line l;
    l.start = a;
    l.end = b;
    return l;
}

G2Rectangle rectangle(G2Point leftTop, G2Point bottomRight) {
    G2Rectangle r;
    r.leftTop = leftTop;
    r.bottomRight = bottomRight;
    return r;
}

// A square of side 10 at the origin, and an L-shaped concave polygon.
const G2Polygon kSquare = polygon({point(0, 0), point(10, 0), point(10, 10), point(0, 10)});
const G2PolygonF32 kSquareF = polygonF({pointF(0, 0), pointF(10, 0), pointF(10, 10), pointF(0, 10)});
const G2Polygon kEll = polygon({point(0, 0), point(10, 0), point(10, 4), point(4, 4), point(4, 10), point(0, 10)});

TEST(AnalyticsShapes, Containment) {
    struct Case {
        const char* what;
        std::function<bool()> contains;
        bool expected;
    };
    // A point whose code names another kind: a G2PointF32 that says 0.
    G2PointF32 saysPoint = pointF(5, 5);
    saysPoint.type = G2Shape::kPoint;
    const Case cases[] = {
        {"points contain nothing", [] { return point(1, 1).contains(point(1, 1)); }, false},
        {"float points contain nothing", [] { return pointF(1, 1).contains(pointF(1, 1)); }, false},

        {"line: a point inside", [] { return lineF(0, 0, 4, 0).contains(pointF(2, 0)); }, true},
        {"line run backwards: a point inside", [] { return lineF(4, 0, 0, 0).contains(pointF(2, 0)); }, true},
        {"line bottom to top", [] { return lineF(0, 4, 0, 0).contains(pointF(0, 1)); }, true},
        {"line top to bottom", [] { return lineF(0, 0, 0, 4).contains(pointF(0, 1)); }, true},
        {"line: its end", [] { return lineF(0, 0, 4, 0).contains(pointF(4, 0)); }, true},
        {"line: its start", [] { return lineF(0, 0, 4, 0).contains(pointF(0, 0)); }, false},
        {"line of length 0: its point", [] { return lineF(1, 1, 1, 1).contains(pointF(1, 1)); }, false},
        {"line: beyond its end", [] { return lineF(0, 0, 4, 0).contains(pointF(5, 0)); }, false},
        {"line: beside it", [] { return lineF(0, 0, 4, 4).contains(pointF(2, 3)); }, false},
        {"diagonal line: a point on it", [] { return lineF(0, 0, 4, 4).contains(pointF(2, 2)); }, true},
        // (3, 3) lies on it, but its direction rounded to float is a step off
        // (in double it would be within the tolerance).
        {"diagonal line: a point off by rounding", [] { return lineF(0, 0, 4, 4).contains(pointF(3, 3)); }, false},
        {"line: a line on it", [] { return lineF(0, 0, 4, 0).contains(lineF(1, 0, 3, 0)); }, true},
        {"line: a line leaving it", [] { return lineF(0, 0, 4, 0).contains(lineF(1, 0, 5, 0)); }, false},
        {"line: a rectangle", [] { return lineF(0, 0, 4, 0).contains(rectangleF(1, 0, 2, 0)); }, false},
        {"line: a point whose code is 0", [&] { return lineF(0, 0, 8, 8).contains(saysPoint); }, false},

        {"rectangle: a point inside", [] { return rectangleF(0, 0, 10, 10).contains(pointF(5, 5)); }, true},
        {"rectangle: a point on its edge", [] { return rectangleF(0, 0, 10, 10).contains(pointF(0, 5)); }, false},
        {"rectangle: its corner", [] { return rectangleF(0, 0, 10, 10).contains(pointF(10, 10)); }, false},
        {"rectangle: a line inside", [] { return rectangleF(0, 0, 10, 10).contains(lineF(1, 1, 9, 9)); }, true},
        {"rectangle: a line out", [] { return rectangleF(0, 0, 10, 10).contains(lineF(1, 1, 11, 9)); }, false},
        {"rectangle: a rectangle inside", [] { return rectangleF(0, 0, 10, 10).contains(rectangleF(1, 1, 9, 9)); },
         true},
        {"rectangle: a wider rectangle", [] { return rectangleF(0, 0, 10, 10).contains(rectangleF(1, 1, 12, 9)); },
         false},
        {"rectangle never holds a polygon",
         [] { return rectangleF(0, 0, 10, 10).contains(polygonF({pointF(5, 5)})); }, false},
        {"rectangle never holds an empty polygon", [] { return rectangleF(0, 0, 10, 10).contains(G2PolygonF32()); },
         false},

        {"polygon: a point inside", [] { return kSquare.contains(point(5, 5)); }, true},
        {"polygon: a point just inside", [] { return kSquare.contains(point(1, 1)); }, true},
        {"polygon: a point on an edge", [] { return kSquare.contains(point(5, 0)); }, false},
        {"polygon: a point on the closing edge", [] { return kSquare.contains(point(0, 5)); }, false},
        {"polygon: a vertex", [] { return kSquare.contains(point(10, 10)); }, false},
        {"polygon: a point outside", [] { return kSquare.contains(point(11, 5)); }, false},
        {"polygon: a line inside", [] { return kSquare.contains(line(point(1, 1), point(9, 2))); }, true},
        {"polygon: a line out", [] { return kSquare.contains(line(point(1, 1), point(19, 2))); }, false},
        {"polygon: a rectangle inside", [] { return kSquare.contains(rectangle(point(2, 2), point(8, 8))); }, true},
        {"polygon: a rectangle across", [] { return kSquare.contains(rectangle(point(2, 2), point(8, 18))); }, false},
        {"polygon: a polygon inside", [] { return kSquare.contains(polygon({point(1, 1), point(2, 8)})); }, true},
        {"polygon: an empty polygon", [] { return kSquare.contains(G2Polygon()); }, true},
        {"empty polygon: a point", [] { return G2Polygon().contains(point(0, 0)); }, false},
        {"empty polygon: an empty polygon", [] { return G2Polygon().contains(G2Polygon()); }, true},
        {"polygon: a float point", [] { return kSquare.contains(pointF(5, 5)); }, false},
        {"concave: a point in the notch", [] { return kEll.contains(point(7, 7)); }, false},
        {"concave: a point in the arm", [] { return kEll.contains(point(2, 7)); }, true},
        {"concave: a line across the notch, ends inside",
         [] { return kEll.contains(line(point(8, 2), point(2, 8))); }, true},

        {"float polygon: a point inside", [] { return kSquareF.contains(pointF(5, 5)); }, true},
        {"float polygon: a point on an edge", [] { return kSquareF.contains(pointF(10, 5)); }, false},
        {"float polygon: a line", [] { return kSquareF.contains(lineF(1, 1, 9, 9)); }, true},
        {"float polygon: a rectangle", [] { return kSquareF.contains(rectangleF(1, 1, 9, 9)); }, true},
        {"float polygon: a polygon", [] { return kSquareF.contains(polygonF({pointF(1, 1), pointF(9.5f, 9.5f)})); },
         true},
        {"float polygon: a polygon out", [] { return kSquareF.contains(polygonF({pointF(1, 1), pointF(-1, 1)})); },
         false},
        {"float polygon: a point whose code is 0", [&] { return kSquareF.contains(saysPoint); }, false},
        {"float polygon: an integer point", [] { return kSquareF.contains(point(5, 5)); }, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.contains(), c.expected) << c.what;
}

TEST(AnalyticsShapes, SegmentTestIsExactInFloat) {
    // The direction from the start must match within 2^-52 after float
    // rounding: a point a float step off the line is not on it.
    EXPECT_TRUE(pointOnSegment(pointF(1, 2), pointF(0, 0), pointF(2, 4), kSegmentTolerance));
    EXPECT_FALSE(pointOnSegment(pointF(1, std::nextafter(2.0f, 3.0f)), pointF(0, 0), pointF(2, 4), kSegmentTolerance));
    EXPECT_TRUE(pointOnSegment(point(3, 6), point(1, 2), point(5, 10), kSegmentTolerance));
    EXPECT_FALSE(pointOnSegment(point(1, 2), point(1, 2), point(5, 10), kSegmentTolerance));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(pointOnSegment(pointF(nan, 0), pointF(0, 0), pointF(4, 0), kSegmentTolerance));
    EXPECT_FALSE(pointInPolygon(kSquareF.points, pointF(nan, nan)));
}

TEST(AnalyticsShapes, IntegerCrossingWrapsWithoutTrapping) {
    // The edge from (0, INT32_MIN) back to (1, INT32_MAX): its rise wraps to
    // -1 and its run times the height of row 0 to INT32_MIN, the one quotient
    // that traps; the crossing lands at INT32_MIN, left of every point. The
    // other crossing of row 0 is at -7.
    const std::int32_t low = std::numeric_limits<std::int32_t>::min();
    const std::int32_t high = std::numeric_limits<std::int32_t>::max();
    const std::vector<G2Point> tall = {point(1, high), point(0, low), point(-7, 3)};
    EXPECT_FALSE(pointInPolygon(tall, point(0, 0)));
    EXPECT_TRUE(pointInPolygon(tall, point(low, 0)));
    // Large coordinates that overflow a product in 32 bits decide as peers do.
    const std::vector<G2Point> wide = {point(-2000000000, -2000000000), point(2000000000, -2000000000),
                                       point(2000000000, 2000000000), point(-2000000000, 2000000000)};
    EXPECT_TRUE(pointInPolygon(wide, point(0, 0)));
}

TEST(AnalyticsShapes, TextForms) {
    EXPECT_EQ(narrow(pointF(1.0f, 2.0f).toString()), "(1.000, 2.000)");
    EXPECT_EQ(narrow(pointF(-0.0005f, 1234.5678f).toString()), "(-0.001, 1234.568)");
    EXPECT_EQ(narrow(point(-3, 4).toString()), "(-3, 4)");
    EXPECT_EQ(narrow(lineF(0, 0, 1, 1).toString()), "");
    EXPECT_EQ(narrow(kSquare.toString()), "");
}

TEST(AnalyticsShapes, RawForms) {
    struct Case {
        const char* what;
        const G2Object* shape;
        Bytes expected;
    };
    const G2PolygonF32 pair = polygonF({pointF(1, 0), pointF(0, -2)});
    const G2LineF32 l = lineF(1, 0, 0, -2);
    const G2Polygon single = polygon({point(-1, 2)});
    const G2Point p = point(-1, 2);
    const G2Polygon empty;
    const Case cases[] = {
        {"point", &p, {1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}},
        {"float line",
         &l,
         {1, 5, 1, 4, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0xC0}},
        {"empty polygon", &empty, {1, 3, 0, 0, 0, 0}},
        {"polygon", &single, {1, 3, 1, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}},
        {"float polygon",
         &pair,
         {1, 7, 2, 0, 0, 0, 1, 4, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0xC0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rawOf(*c.shape), c.expected) << c.what;
        std::unique_ptr<G2Object> back = c.shape->clone();
        readRaw(c.expected, *back);
        EXPECT_EQ(rawOf(*back), c.expected) << c.what;
    }
    EXPECT_EQ(rawOf(rectangleF(1, 2, 3, 4)).size(), 22u);
    // Big-endian streams turn every number.
    EXPECT_EQ(rawOf(p, G2Stream::kBigEndian), (Bytes{1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2}));
    // A polygon's count is checked against the bytes there.
    G2Polygon target;
    EXPECT_THROW(readRaw(Bytes{1, 3, 0xFF, 0xFF, 0xFF, 0x0F, 1, 0}, target), G2Exception);
}

TEST(AnalyticsShapes, ArchiveForms) {
    EXPECT_EQ(itemsOf(point(1, 2)), (std::vector<std::string>{"1 INT8", "2 INT8", "10 INT32", "11 INT32"}));
    EXPECT_EQ(itemsOf(lineF(1, 2, 3, 4)),
              (std::vector<std::string>{"1 INT8", "2 INT8", "10 PATH", "10/1 INT8", "10/2 INT8", "10/10 FLOAT32",
                                        "10/11 FLOAT32", "11 PATH", "11/1 INT8", "11/2 INT8", "11/10 FLOAT32",
                                        "11/11 FLOAT32"}));
    EXPECT_EQ(itemsOf(G2PolygonF32()), (std::vector<std::string>{"1 INT8", "2 INT8"}));

    // A polygon reads back its points with their header bytes.
    G2PolygonF32 written = kSquareF;
    written.points[2].version = 9;
    G2PolygonF32 read;
    readArchive(archiveOf(written), read);
    EXPECT_EQ(read, written);

    // Without tag 10 the points go, whatever was there.
    G2Polygon full = kSquare;
    readArchive(ArchiveBuilder().i8(1, 2).i8(2, 3).bytes(), full);
    EXPECT_TRUE(full.points.empty());
    EXPECT_EQ(full.version, 2);

    // The kind code is taken as it comes, and other tags keep their values.
    G2PointF32 p = pointF(7, 8);
    readArchive(ArchiveBuilder().i8(2, 0).f32(11, 1.5f).bytes(), p);
    EXPECT_EQ(p.type, 0);
    EXPECT_EQ(p.x, 7.0f);
    EXPECT_EQ(p.y, 1.5f);

    // An item of another type is the archive's error.
    G2Point q;
    EXPECT_THROW(readArchive(ArchiveBuilder().f32(10, 1.0f).bytes(), q), G2Exception);
}

TEST(AnalyticsShapes, FloatEqualityIsExact) {
    G2PointF32 other = pointF(1, 2);
    other.version = 2;
    EXPECT_NE(pointF(1, 2), other);
    EXPECT_EQ(pointF(0.0f, 1), pointF(-0.0f, 1));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(pointF(nan, 1), pointF(nan, 1));
    EXPECT_NE(rectangleF(0, 0, 1, 1), rectangleF(0, 0, 1, 2));
    EXPECT_NE(polygonF({pointF(1, 1)}), polygonF({pointF(1, 1), pointF(1, 1)}));

    G2PolygonF32 corners;
    corners.points.push_back(pointF(9, 9));
    rectangleF(1, 2, 3, 4).toPolygon(corners);
    EXPECT_EQ(corners, polygonF({pointF(9, 9), pointF(1, 2), pointF(1, 4), pointF(3, 4), pointF(3, 2)}));
}

// ---- colours and masks ------------------------------------------------------------------

TEST(AnalyticsMasks, ColorForms) {
    G2RgbColor color;
    EXPECT_EQ(rawOf(color), (Bytes{0x00, 0x00, 0x00, 0xFF}));
    EXPECT_EQ(itemsOf(color), (std::vector<std::string>{"30 UINT8", "31 UINT8", "32 UINT8", "33 UINT8"}));
    color.red = 1;
    color.blue = 3;
    color.opacity = 0;
    G2RgbColor back;
    readArchive(archiveOf(color), back);
    EXPECT_EQ(rawOf(back), (Bytes{1, 0, 3, 0}));
    G2RgbColor kept = color;
    readArchive(ArchiveBuilder().u8(31, 9).bytes(), kept);
    EXPECT_EQ(rawOf(kept), (Bytes{1, 9, 3, 0}));
}

std::unique_ptr<G2Mask> maskFrom(const Bytes& bytes, std::uint8_t tag = 7) {
    std::unique_ptr<G2Mask> mask;
    onArchive(bytes, [&](G2Archive& a) {
        mask = G2Mask::createFromArchive(a, tag);
        // Whatever happened, the archive is still at its root.
        std::uint32_t after = 0;
        EXPECT_EQ(a.depth(), 0u);
        EXPECT_TRUE(a.readUInt32(8, after));
        EXPECT_EQ(after, 88u);
    });
    return mask;
}

TEST(AnalyticsMasks, FactoryByKind) {
    using Inner = std::function<void(ArchiveBuilder&)>;
    struct Case {
        const char* what;
        Inner item;  // null: no item under the tag
        int kind;    // -1: null
    };
    const Case cases[] = {
        {"kind 0", [](ArchiveBuilder& in) { in.u8(200, 0).u32(1, 5).u32(4, 6); }, 0},
        {"kind 1, signed", [](ArchiveBuilder& in) { in.u8(200, 1).i64(1, -5).i64(2, -6).u64(3, 7); }, 1},
        {"kind 2", [](ArchiveBuilder& in) { in.u8(200, 2).u32(1, 5); }, -1},
        {"no kind", [](ArchiveBuilder& in) { in.u32(1, 5); }, -1},
        {"no item", nullptr, -1},
        {"kind 1 with a 32-bit field", [](ArchiveBuilder& in) { in.u8(200, 1).u32(1, 5); }, -1},
        {"kind 0 with a 64-bit field", [](ArchiveBuilder& in) { in.u8(200, 0).path(3, [](ArchiveBuilder&) {}); },
         -1},
        {"kind of another type", [](ArchiveBuilder& in) { in.u16(200, 0); }, -1},
    };
    for (const Case& c : cases) {
        ArchiveBuilder b;
        if (c.item) b.path(7, c.item);
        else b.u8(7, 1);
        b.u32(8, 88);
        const std::unique_ptr<G2Mask> mask = maskFrom(b.bytes());
        if (c.kind < 0) {
            EXPECT_EQ(mask, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(mask, nullptr) << c.what;
        EXPECT_EQ(mask->type, c.kind) << c.what;
        if (auto* small = dynamic_cast<G2RectangleMask*>(mask.get())) {
            EXPECT_EQ(c.kind, 0);
            EXPECT_EQ(small->left, 5u);
            EXPECT_EQ(small->height, 6u);
        } else {
            auto& large = dynamic_cast<G2RectangleMask64&>(*mask);
            EXPECT_EQ(large.left, -5);
            EXPECT_EQ(large.top, -6);
            EXPECT_EQ(large.width, 7u);
        }
    }
}

TEST(AnalyticsMasks, FormsAndClear) {
    G2RectangleMask64 mask;
    mask.name = u"door";
    mask.left = -1;
    mask.top = 2;
    mask.width = 1ull << 40;
    mask.height = 4;
    EXPECT_EQ(itemsOf(mask), (std::vector<std::string>{"200 UINT8", "5 PATH", "5/1 UINT16", "5/2 BINARY", "1 INT64", "2 INT64",
                                                       "3 UINT64", "4 UINT64"}));
    EXPECT_TRUE(rawOf(mask).empty());
    const Bytes bytes = ArchiveBuilder().object(7, mask).u32(8, 88).bytes();
    const std::unique_ptr<G2Mask> made = maskFrom(bytes);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<G2RectangleMask64&>(*made), mask);

    made->clear();
    auto& cleared = static_cast<G2RectangleMask64&>(*made);
    EXPECT_EQ(cleared.name, G2String(u"door"));
    EXPECT_EQ(cleared.type, G2Mask::kRectangle64);
    EXPECT_EQ(cleared.left, 0);
    EXPECT_EQ(cleared.width, 0u);

    G2RectangleMask small;
    small.name = u"n";
    small.left = small.top = small.width = small.height = 9;
    small.clear();
    EXPECT_EQ(small.name, G2String(u"n"));
    EXPECT_EQ(small.type, G2Mask::kRectangle);
    EXPECT_EQ(small.left + small.top + small.width + small.height, 0u);
    // An absent tag keeps the field.
    small.width = 3;
    readArchive(ArchiveBuilder().u32(1, 4).bytes(), small);
    EXPECT_EQ(small.left, 4u);
    EXPECT_EQ(small.width, 3u);
}

}  // namespace
}  // namespace OvixTest

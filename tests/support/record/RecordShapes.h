#pragma once
// Sample records, one or a few per shape of the record kit, for the kit's
// table tests and the records fuzz target.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2Secret.h"
#include "core/text/G2String.h"

namespace OvixTest::Shapes {

using Ovix::G2Record;
using Ovix::G2RecordLayout;
using Ovix::G2Secret;
using Ovix::G2String;

class Item : public G2Record<Item> {
public:
    static const G2RecordLayout& recordLayout();

    std::int32_t value = 0;
    G2String label;
};

// An abstract base and a kind made through a factory by its tag 1.
class Shape : public G2Record<Shape> {
public:
    static const G2RecordLayout& recordLayout();
    virtual std::int32_t corners() const = 0;

    std::uint8_t kind = 0;
};

class Triangle : public G2Record<Triangle, Shape> {
public:
    Triangle() { kind = 3; }
    static const G2RecordLayout& recordLayout();
    std::int32_t corners() const override { return 3; }

    std::uint16_t side = 0;
};

// Tag 1 names the kind; 3 is a triangle, anything else none.
std::unique_ptr<Shape> makeShape(Ovix::G2Archive& archive, std::uint8_t tag);

class Texts : public G2Record<Texts> {
public:
    static const G2RecordLayout& recordLayout();

    std::vector<G2String> list;
    std::set<G2String> set;
};

class Maps : public G2Record<Maps> {
public:
    static const G2RecordLayout& recordLayout();

    std::map<std::int32_t, std::int32_t> keysDrive;
    std::map<G2String, G2String> byName;
    std::map<std::int32_t, Item> equalFirst;
    std::map<std::uint16_t, std::shared_ptr<Item>> shared;
    std::map<std::uint8_t, std::uint16_t> byIndex;
    std::map<std::uint32_t, std::int32_t> merged;
    std::map<std::int32_t, std::int32_t> nonZero;
    std::map<std::uint16_t, std::uint16_t> whenBoth;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> resolutions;
    std::map<std::pair<std::int32_t, std::uint16_t>, Item> byPair;
    std::map<std::pair<std::int32_t, std::uint16_t>, G2String> alongPair;
};

class Slots : public G2Record<Slots> {
public:
    static const G2RecordLayout& recordLayout();

    std::shared_ptr<Item> kept;
    std::shared_ptr<Item> cleared;
    std::shared_ptr<Shape> shape;
};

class Conditions : public G2Record<Conditions> {
public:
    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& requiredLayout();
    static const G2RecordLayout& outLayout();

    std::uint32_t version = 2;
    std::uint16_t sinceTwo = 0;   // only from version 2 on
    std::uint8_t inRequired = 0;  // in a group that must be there
    std::uint8_t outOnly = 0;     // in a group that is written only
    std::int32_t uncompared = 0;  // left out of equality
};

class Arrays : public G2Record<Arrays> {
public:
    static const G2RecordLayout& recordLayout();

    std::vector<float> floats;
    std::vector<double> doubles;
    std::array<float, 3> fixedFloats{};
    std::vector<std::uint8_t> bytes;
};

// The shapes the configuration records use.
class Cell : public G2Record<Cell> {
public:
    static const G2RecordLayout& recordLayout();

    std::vector<std::uint8_t> grid;
    std::uint8_t mode = 0;
};

class Section : public G2Record<Section> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t gridSize = 4;
    std::vector<Cell> cells;  // in place; new cells sized by gridSize
    std::vector<Item> fresh;  // emptied and refilled
    std::vector<std::shared_ptr<Item>> sharedItems;
    G2Secret password;
    std::uint32_t binaryOnly = 0;
};

// A level whose base follows its own fields.
class SectionV2 : public G2Record<SectionV2, Section> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint16_t extra = 0;
};

// Every row named.
class Named : public G2Record<Named> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t enable = 0;
    G2String title;
};

// Lists of numbers, each under its entry's index.
class Lists : public G2Record<Lists> {
public:
    static const G2RecordLayout& recordLayout();

    std::map<std::uint16_t, std::vector<std::uint8_t>> byPort;
};

// A record that holds records of its own kind.
class Node : public G2Record<Node> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint32_t id = 0;
    std::vector<Node> children;
};

// A fixed raw header followed by a body that travels as an archive of its
// own in the raw form, and an empty block.
class Trailed : public G2Record<Trailed> {
public:
    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& bodyLayout();

    std::uint16_t head = 0;
    std::uint8_t kind = 0;
    std::vector<std::uint32_t> values;
};

// Maps whose key item and value item carry names of their own, with numbers,
// texts and records on either side.
class NamedMaps : public G2Record<NamedMaps> {
public:
    static const G2RecordLayout& recordLayout();

    std::map<std::uint8_t, std::uint16_t> ports;
    std::map<G2String, Named> profiles;
    std::map<std::uint8_t, G2String> portNames;
};

// Parts written and read as a selection names them: in its order, an unknown
// id skipped, a repeated one handled twice.
class Selected : public G2Record<Selected> {
public:
    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& partsLayout();

    std::vector<std::uint8_t> selection = {2, 9, 1, 2};
    Named first;
    Named second;
};

}  // namespace OvixTest::Shapes

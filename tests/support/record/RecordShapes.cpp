/*
 * Defines the field tables of the sample records. Each recordLayout or level function builds a
 * table that binds members to archive tags with their options, then wraps it with layoutOf (a
 * record's layout, with its name and flags) or levelOf (a level reached through group or
 * selectedBy). Every table and layout is a function-local static constexpr, so it is
 * constant-initialized and each call returns the same object. Small helpers in unnamed namespaces
 * feed the tables: a factory that picks a Shape kind, a version condition, a sizer for new cells,
 * a selection accessor and an empty level.
 */
#include "support/record/RecordShapes.h"

#include "core/record/G2RecordFields.h"

namespace OvixTest::Shapes {

using namespace Ovix;
using namespace Ovix::G2RecordKit;

// Tag 1 carries value and tag 2 carries label. Later layouts reuse Item as the value of maps,
// slots and lists of records.
const G2RecordLayout& Item::recordLayout() {
    using C = Item;
    static constexpr G2RecordField kFields[] = {int32<&C::value>(1), text<&C::label>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Item", kFields);
    return kLayout;
}

const G2RecordLayout& Shape::recordLayout() {
    using C = Shape;
    // Shape's only field is its kind at tag 1, which makeShape reads back to choose the class to
    // create.
    static constexpr G2RecordField kFields[] = {uint8<&C::kind>(1)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Shape", kFields);
    return kLayout;
}

const G2RecordLayout& Triangle::recordLayout() {
    using C = Triangle;
    // Triangle puts side at tag 2, because tag 1 already holds its base Shape's kind.
    static constexpr G2RecordField kFields[] = {uint16<&C::side>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Triangle", kFields);
    return kLayout;
}

namespace {

// Turns a kind number into a new object: 3 gives a Triangle and any other number gives null, so
// kind 4 creates nothing.
std::unique_ptr<Shape> shapeOfKind(std::int64_t kind) {
    if (kind == 3) return std::make_unique<Triangle>();
    return nullptr;
}

}  // namespace

std::unique_ptr<Shape> makeShape(G2Archive& archive, std::uint8_t tag) {
    // The 1 and UINT8 name the item that holds the kind, as Shape writes it at tag 1, and
    // shapeOfKind picks the class. Slots::shape names this function with madeBy.
    return G2RecordKit::createFromArchive<&shapeOfKind>(archive, tag, 1, G2Archive::UINT8);
}

const G2RecordLayout& Texts::recordLayout() {
    using C = Texts;
    // The vector and the set take the same textList form at tags 1 and 2; only the vector carries
    // reset().
    static constexpr G2RecordField kFields[] = {textList<&C::list>(1).reset(), textList<&C::set>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Texts", kFields);
    return kLayout;
}

const G2RecordLayout& Maps::recordLayout() {
    using C = Maps;
    // Each map takes a key tag and a value tag, in pairs from 1 to 20. byPair's key has two parts
    // and so three tags. alongPair shares byPair's key tags 19 and 20 and has its own value at 22,
    // and mapAlong names byPair.
    static constexpr G2RecordField kFields[] = {
        map<&C::keysDrive>(1, 2),
        map<&C::byName>(3, 4).reset(),
        map<&C::equalFirst>(5, 6).equalCounts().firstWins(),
        map<&C::shared>(7, 8),
        map<&C::byIndex>(9, 10).pairByIndex(),
        map<&C::merged>(11, 12).valuesNeeded().merge(),
        map<&C::nonZero>(13, 14).equalNonZero().clearWhenPaired(),
        map<&C::whenBoth>(15, 16).clearWhenBoth(),
        pairs<&C::resolutions>(17, 18),
        map<&C::byPair>(19, 20, 21),
        mapAlong<&C::alongPair, &C::byPair>(19, 20, 22).reset(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Maps", kFields);
    return kLayout;
}

const G2RecordLayout& Slots::recordLayout() {
    using C = Slots;
    // shape names makeShape as its maker. Shape itself is abstract (corners is pure), so its
    // objects must be of a kind such as Triangle.
    static constexpr G2RecordField kFields[] = {
        slot<&C::kept>(1),
        slot<&C::cleared>(2).reset(),
        slot<&C::shape>(3).madeBy<&makeShape>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Slots", kFields);
    return kLayout;
}

namespace {

// The when condition of sinceTwo. It is true for version 2 and up, so a record at version 1 gets
// false.
bool fromVersionTwo(const Conditions& c) {
    return c.version >= 2;
}

}  // namespace

const G2RecordLayout& Conditions::requiredLayout() {
    using C = Conditions;
    static constexpr G2RecordField kFields[] = {uint8<&C::inRequired>(1)};
    // The level held by group 3, which recordLayout marks required.
    static constexpr G2RecordLayout kLayout = levelOf(u"Required", kFields);
    return kLayout;
}

const G2RecordLayout& Conditions::outLayout() {
    using C = Conditions;
    static constexpr G2RecordField kFields[] = {uint8<&C::outOnly>(1)};
    // The level of group 4, which recordLayout marks writeOnly and noEquality.
    static constexpr G2RecordLayout kLayout = levelOf(u"Out", kFields);
    return kLayout;
}

const G2RecordLayout& Conditions::recordLayout() {
    using C = Conditions;
    // With the default version of 2 the condition holds. makeDirty steps version by 1 + seed, so
    // for any seed of 0 or more it stays at 3 or above and sinceTwo stays included.
    static constexpr G2RecordField kFields[] = {
        uint32<&C::version>(1),
        uint16<&C::sinceTwo>(2).when<&fromVersionTwo>(),
        group(3, &C::requiredLayout).required(),
        group(4, &C::outLayout).writeOnly().noEquality(),
        int32<&C::uncompared>(5).noEquality(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Conditions", kFields);
    return kLayout;
}

const G2RecordLayout& Arrays::recordLayout() {
    using C = Arrays;
    // floats and doubles are growable lists, fixedFloats has three fixed elements, and bytes is a
    // block. The elements of doubles are declared as FLOAT32, and the values makeDirty writes
    // there (1.5 + seed, 100.5 + seed) are exact in a float.
    static constexpr G2RecordField kFields[] = {
        numbers<&C::floats>(1),
        numbers<&C::doubles>(2).elementsAs(G2Archive::FLOAT32),
        fixedNumbers<&C::fixedFloats>(3),
        block<&C::bytes>(4).reset(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Arrays", kFields);
    return kLayout;
}

const G2RecordLayout& Cell::recordLayout() {
    using C = Cell;
    // grid is a number list; when a Section reads new cells, sizedCell sets the grid's length.
    static constexpr G2RecordField kFields[] = {numbers<&C::grid>(1), uint8<&C::mode>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Cell", kFields);
    return kLayout;
}

namespace {

// Sizes a new cell to its Section by overwriting whatever grid the cell held: a gridSize of 4
// gives a grid of four zeros.
void sizedCell(const Section& section, Cell& cell) {
    cell.grid.assign(section.gridSize, 0);
}

}  // namespace

const G2RecordLayout& Section::recordLayout() {
    using C = Section;
    // cells names sizedCell as the way new cells are made. password is a secret text, which
    // makeDirty fills as a G2Secret.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::gridSize>(1),         records<&C::cells>(2).inPlaceFrom<&sizedCell>(),
        records<&C::fresh>(3).fresh(),  records<&C::sharedItems>(4),
        text<&C::password>(5).secret(), uint32<&C::binaryOnly>(6).binaryOnly(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Section", kFields, G2RecordLayout::kListsInPlace);
    return kLayout;
}

const G2RecordLayout& SectionV2::recordLayout() {
    using C = SectionV2;
    static constexpr G2RecordField kFields[] = {uint16<&C::extra>(20)};
    // extra takes tag 20, clear of Section's tags 1 to 6, which come along through the base.
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"SectionV2", kFields, G2RecordLayout::kBaseAfter);
    return kLayout;
}

const G2RecordLayout& Named::recordLayout() {
    using C = Named;
    // Both fields give a name next to their tag, to match the kNamedRows flag on the layout.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::enable>(1).named(u"Enable"),
        text<&C::title>(2).named(u"Title"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Named", kFields, G2RecordLayout::kNamedRows);
    return kLayout;
}

const G2RecordLayout& NamedMaps::recordLayout() {
    using C = NamedMaps;
    // named gives the key and the value one name each. profiles maps texts to Named records. With
    // kNoRawForm, the round-trip check expects an empty raw form.
    static constexpr G2RecordField kFields[] = {
        map<&C::ports>(1, 2).named(u"PortType", u"PortValue"),
        map<&C::profiles>(3, 4).named(u"Token", u"Profile").equalCounts(),
        map<&C::portNames>(5, 6).named(u"PortIndex", u"PortName").reset(),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"NamedMaps", kFields, G2RecordLayout::kNamedRows | G2RecordLayout::kNoRawForm);
    return kLayout;
}

namespace {
// Hands selectedBy a pointer to the record's own selection member, which is 2, 9, 1, 2 by default.
const std::vector<std::uint8_t>* selectionOf(const Selected& s) {
    return &s.selection;
}
}  // namespace

const G2RecordLayout& Selected::partsLayout() {
    using C = Selected;
    // The parts have ids 1 and 2, so the 9 in the default selection matches neither.
    static constexpr G2RecordField kParts[] = {
        record<&C::first>(1).named(u"First"),
        record<&C::second>(2).named(u"Second"),
    };
    static constexpr G2RecordLayout kLevel = levelOf(u"Parts", kParts, G2RecordLayout::kNamedRows);
    return kLevel;
}

const G2RecordLayout& Selected::recordLayout() {
    using C = Selected;
    // The only field is the selection step over the Parts level. makeDirty changes the step's
    // parts as fields of this record.
    static constexpr G2RecordField kFields[] = {selectedBy<&selectionOf>(&C::partsLayout)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Selected", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& Lists::recordLayout() {
    using C = Lists;
    // Each port key maps to a list of numbers. makeDirty gives each such list two numbers.
    static constexpr G2RecordField kFields[] = {mapOfLists<&C::byPort>(1, 2).reset()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Lists", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& Node::recordLayout() {
    using C = Node;
    // children holds Nodes, so the layout describes a tree. makeDirty bounds how deep it fills
    // that tree.
    static constexpr G2RecordField kFields[] = {uint32<&C::id>(1), records<&C::children>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Node", kFields);
    return kLayout;
}

const G2RecordLayout& Trailed::bodyLayout() {
    using C = Trailed;
    // The body level of group 3: a kind and a list of numbers.
    static constexpr G2RecordField kFields[] = {uint8<&C::kind>(1), numbers<&C::values>(2)};
    static constexpr G2RecordLayout kLayout = levelOf(u"Body", kFields);
    return kLayout;
}

namespace {
const G2RecordLayout& emptyLevel() {
    // A level with no fields, used as Trailed's group 2.
    static constexpr G2RecordLayout kLayout = levelOf(u"Empty");
    return kLayout;
}
}  // namespace

const G2RecordLayout& Trailed::recordLayout() {
    using C = Trailed;
    // head comes first, then a required empty group at 2, then the required body at 3, which is
    // marked rawArchive.
    static constexpr G2RecordField kFields[] = {
        uint16<&C::head>(1),
        group(2, &emptyLevel).required(),
        group(3, &C::bodyLayout).required().rawArchive(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Trailed", kFields);
    return kLayout;
}

}  // namespace OvixTest::Shapes

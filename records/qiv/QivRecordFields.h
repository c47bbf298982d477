#pragma once
// Record-kit plumbing shared by the service records (include only in their
// .cpp files): a nested value whose archive form is written and read by named
// functions, while equality, text form and absent values stay the kit's rules
// for nested objects.

#include "core/record/G2RecordFields.h"

namespace Ovix::QivFields {

// M: a G2Object member with == and a default constructor. Write(const C&,
// G2Archive&) and Read(C&, G2Archive&) are the member's archive form; the
// field is listed under its first tag.
template <auto M, auto Write, auto Read>
constexpr G2RecordField custom(std::uint8_t tag) {
    using C = G2RecordDetail::ClassOf<M>;
    G2RecordField f = G2RecordKit::object<M>(tag);
    f.writeArchive = &G2RecordDetail::archiveWriteThunk<Write, C>;
    f.readArchive = &G2RecordDetail::archiveReadThunk<Read, C>;
    return f;
}

}  // namespace Ovix::QivFields

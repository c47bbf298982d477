// Includes core/record/G2Record.h alone: a record's text forms need no other
// header.
#include <string>

#include "core/record/G2Record.h"

std::string text(const Ovix::G2RecordObject& record) {
    return record.toString().toNarrow() + record.describe().toNarrow();
}

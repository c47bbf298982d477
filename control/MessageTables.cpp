// The module's current message table and the maps from close reasons and
// upgrade error codes to messages.

#include "control/MessageTables.h"

#include "core/object/G2Exception.h"

namespace Ovix {

constinit StringTable stringTable;
constinit std::atomic<std::uint32_t> currentLanguage{kLanguageEnglish};

StringTable::~StringTable() = default;

bool StringTable::selectLanguageTable(std::uint32_t language) {
    const char16_t* const* table = messageTable(language);
    if (table == nullptr) return false;
    table_.store(table, std::memory_order_release);
    currentLanguage.store(language, std::memory_order_release);
    return true;
}

const char16_t* StringTable::message(std::int32_t index) const {
    if (index < 0 || index >= kMessageCount) {
        throw G2RangeException(G2String(u"StringTable::message"), 0, kMessageCount - 1, index);
    }
    return table()[index];
}

std::int32_t reasonMessageIndex(std::int32_t reason) {
    if (reason >= 1 && reason <= 8) return reason + 3;
    if (reason >= 10 && reason <= 17) return reason + 2;
    if (reason >= 20 && reason <= 23) return reason;
    return kMessageDisconnected;
}

std::int32_t upgradeErrorMessageIndex(std::int32_t code) {
    if (code >= 1 && code <= 19) return code + 31;
    if (code == 20) return kMessageHardDiskMissing;
    if (code >= 30 && code <= 35) return code + 25;
    return -1;
}

G2String reasonText(std::int32_t reason) { return G2String(stringTable.message(reasonMessageIndex(reason))); }

G2String upgradeErrorText(std::int32_t code) {
    const std::int32_t index = upgradeErrorMessageIndex(code);
    if (index < 0) return G2String();
    return G2String(stringTable.message(index));
}

}  // namespace Ovix

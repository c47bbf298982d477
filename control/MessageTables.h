#pragma once
// The user-visible messages of the login control: one table of 61 messages
// per language (17 languages), each table ending with the marker text
// "END_OF_STRING_TABLE" at index 61. One index names one message in every
// language. The current table is process-wide and chosen by language id.

#include <atomic>
#include <cstdint>

#include "core/text/G2String.h"

namespace Ovix {

// Messages per table (indices 0..60); the marker sits at index kMessageCount.
inline constexpr std::int32_t kMessageCount = 61;
inline constexpr std::int32_t kMessageTableSize = kMessageCount + 1;
// Language ids 0..16.
inline constexpr std::uint32_t kLanguageCount = 17;
inline constexpr const char16_t* kEndOfStringTable = u"END_OF_STRING_TABLE";

// Language ids as the control's IFire takes them.
enum MessageLanguage : std::uint32_t {
    kLanguageEnglish = 0,
    kLanguageGerman = 1,
    kLanguageFrench = 2,
    kLanguageItalian = 3,
    kLanguageSpanish = 4,
    kLanguageKorean = 5,
    kLanguageJapanese = 6,
    kLanguageTraditionalChinese = 7,
    kLanguageSimplifiedChinese = 8,
    kLanguageDanish = 9,
    kLanguageDutch = 10,
    kLanguagePolish = 11,
    kLanguageSwedish = 12,
    kLanguagePortuguese = 13,
    kLanguageCzech = 14,
    kLanguageRussian = 15,
    kLanguageHungarian = 16,
};

// Message indices the control uses by name.
enum MessageIndex : std::int32_t {
    kMessageLogout = 4,
    kMessageInvalidUser = 7,
    kMessageDisconnected = 25,   // any close reason without a message of its own
    kMessageProtocolError = 28,  // a peer that answered the hello with something else
    kMessageNoDevice = 30,       // a connect call that fails
    kMessageHardDiskMissing = 53,
    kMessageVersionMismatch = 60,
};

// The table of a language: kMessageTableSize texts (messages, then the
// marker); null for an id outside 0..16.
const char16_t* const* messageTable(std::uint32_t language);

namespace MessageTexts {
extern const char16_t* const english[kMessageTableSize];
}  // namespace MessageTexts

// The current message table. Its only virtual operation is the destructor.
class StringTable {
public:
    // The current table is English. Constant-initialised, so the module's
    // table is usable before any other static initialiser runs.
    constexpr StringTable() noexcept : table_(MessageTexts::english) {}
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;
    virtual ~StringTable();

    // Ids 0..16 make that language's table current and set currentLanguage
    // (true); any other id changes nothing (false).
    bool selectLanguageTable(std::uint32_t language);

    // The current table's text at index 0..60; G2RangeException
    // "StringTable::message" for any other index.
    const char16_t* message(std::int32_t index) const;

    const char16_t* const* table() const { return table_.load(std::memory_order_acquire); }

private:
    std::atomic<const char16_t* const*> table_;
};

// The module's table, English until a language is selected.
extern StringTable stringTable;
// The language last selected through stringTable (0 at load).
extern std::atomic<std::uint32_t> currentLanguage;

// Message index of a close reason: 1..8 -> reason + 3, 10..17 -> reason + 2,
// 20..23 -> reason; every other value -> 25 ("Disconnected").
std::int32_t reasonMessageIndex(std::int32_t reason);
// Message index of an upgrade error code: 1..19 -> code + 31, 20 -> 53,
// 30..35 -> code + 25; -1 for every other code (no message).
std::int32_t upgradeErrorMessageIndex(std::int32_t code);

// The current table's text for a close reason.
G2String reasonText(std::int32_t reason);
// The current table's text for an upgrade error code; the empty text for a
// code without a message. Each call returns its own text.
G2String upgradeErrorText(std::int32_t code);

}  // namespace Ovix

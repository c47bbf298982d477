#include <cstdint>
#include <string_view>

#include <gtest/gtest.h>

#include "control/MessageTables.h"
#include "core/object/G2Exception.h"

namespace Ovix {
namespace {

std::u16string_view at(std::uint32_t language, std::int32_t index) { return messageTable(language)[index]; }

// The module's table is process-wide: every test leaves it English.
class MessageTablesTest : public ::testing::Test {
protected:
    void TearDown() override { stringTable.selectLanguageTable(kLanguageEnglish); }
};

TEST_F(MessageTablesTest, EveryTableHoldsSixtyOneMessagesAndTheMarker) {
    for (std::uint32_t language = 0; language < kLanguageCount; ++language) {
        SCOPED_TRACE(language);
        const char16_t* const* table = messageTable(language);
        ASSERT_NE(table, nullptr);
        for (std::int32_t i = 0; i < kMessageCount; ++i) {
            ASSERT_NE(table[i], nullptr) << i;
            EXPECT_FALSE(std::u16string_view(table[i]).empty()) << i;
            EXPECT_NE(std::u16string_view(table[i]), u"END_OF_STRING_TABLE") << i;
        }
        EXPECT_EQ(std::u16string_view(table[kMessageCount]), u"END_OF_STRING_TABLE");
    }
    EXPECT_EQ(messageTable(17), nullptr);
    EXPECT_EQ(messageTable(0xFFFFFFFFu), nullptr);
}

TEST_F(MessageTablesTest, EnglishTexts) {
    static const char16_t* const kEnglish[] = {
        u"Connected", u"Connecting...", u"Disconnecting...", u"Disconnected", u"Logout",
        u"All server channels are being used.", u"Invalid product version.", u"Invalid user ID or password.",
        u"Administrator close the current connection.", u"Timeout for the maximum connecting duration.",
        u"The remote host machine has been shutdown.", u"All channels are being used.", u"No server running.",
        u"Network is down.", u"Network is unreachable. No route to reach the remote host.", u"Connection time out.",
        u"Connection was closed by the remote host.", u"The remote host was down.", u"No route to host.",
        u"Connection was aborted.", u"Connection was canceled by user.", u"The remote host does not respond.",
        u"Network is down, too noisy.", u"Network is down, queue overflow.", u"You have no authority for search.",
        u"Disconnected", u"Network Error", u"Connection Failed to ZEMNA Server", u"Network Protocol Error",
        u"Invalid Network Packet", u"No Device", u"ZEMNA Server Error", u"Incorrect version of remote system.",
        u"Incorrect OS version of remote system.", u"Incorrect software version of remote system.",
        u"Incorrect Kernel version of remote system.", u"Error has occurred during file download.",
        u"Remote system is operating in playback mode.", u"Remote system is operating in setup mode.",
        u"Error has occurred during remote upgrade. (Mount error)",
        u"Error has occurred during remote upgrade. (LILO error)",
        u"Error has occurred during remote upgrade. (Reboot error)", u"Cannot connect to remote system.",
        u"Network failed.", u"Access denied.", u"Cannot open file.", u"Cannot read file.", u"Invalid file format.",
        u"User canceled current job.", u"Remote system is operating in clip copy mode.",
        u"Remote system is operating in manual archive mode.",
        u"Remote system is on playback or on clip copy mode.",
        u"Remote system is on playback or on clip copy or on manual archive mode.", u"Hard disk doesn't exist.",
        u"Target site is connected on status bar.", u"Already upgraded.",
        u"Free space on the remote system is not sufficient!", u"There is no file to upgrade.",
        u"Error get file data", u"File send error", u"Not matched version",
    };
    static_assert(std::size(kEnglish) == kMessageCount);
    for (std::int32_t i = 0; i < kMessageCount; ++i) EXPECT_EQ(at(kLanguageEnglish, i), kEnglish[i]) << i;
}

TEST_F(MessageTablesTest, FixedRowsOfTheOtherLanguages) {
    struct Row {
        std::uint32_t language;
        const char16_t* invalidUser;  // index 7
        const char16_t* noDevice;     // index 30
    };
    static const Row kRows[] = {
        {1, u"Benutzer-ID oder Kennwort ungültig", u"Kein Device"},
        {2, u"L'identification d'utilisateur ou le mot de passe est non valide.", u"Aucun Device"},
        {3, u"ID utente o password non validi.", u"Device non presente"},
        {4, u"ID de usuario o contraseña no válidas.", u"Sin Device"},
        {5, u"사용자 ID 또는 비밀번호가 올바르지 않습니다.",
         u"해당 이름의 장치가 ZEMNA(QIV) 서버에 등록되어 있지 않습니다."},
        {6, u"ユーザー ID またはパスワードが正しくありません。", u"Deviceなし"},
        {7, u"無效的用戶名稱或密碼", u"無Device"},
        {8, u"无效的用户标识或密码", u"没有Device"},
        {10, u"Gebruiker ID of paswoord is ongeldig.", u"Geen Device"},
        {11, u"Nazwa użytkownika lub hasło są niepoprawne", u"Brak multipleksera"},
        {12, u"Användar-ID eller lösenord är ogiltigt.", u"Ingen Device"},
        {13, u"ID Utilizador e Password são inválidas.", u"Nenhum Device"},
        {15, u"Пользовательский ID или пароль неверен ", u"Нет Device"},
        {16, u"Felhasznaloi ID vagy jelszo ervenytelen", u"Nincs Device"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.language);
        EXPECT_EQ(at(row.language, kMessageInvalidUser), row.invalidUser);
        EXPECT_EQ(at(row.language, kMessageNoDevice), row.noDevice);
    }
}

TEST_F(MessageTablesTest, RowsKeptInEnglish) {
    // Danish has no texts of its own for 26..31; Swedish keeps 0, 1 and 53..60.
    for (std::int32_t i = 26; i <= 31; ++i) EXPECT_EQ(at(kLanguageDanish, i), at(kLanguageEnglish, i)) << i;
    for (std::int32_t i : {0, 1, 53, 54, 55, 56, 57, 58, 59, 60}) {
        EXPECT_EQ(at(kLanguageSwedish, i), at(kLanguageEnglish, i)) << i;
    }
    // Everything else is translated: a table shares with English at most its
    // kept rows and the rows that read alike (3 and 25 are the same message).
    for (std::uint32_t language = 1; language < kLanguageCount; ++language) {
        int same = 0;
        for (std::int32_t i = 0; i < kMessageCount; ++i) same += at(language, i) == at(kLanguageEnglish, i);
        EXPECT_LE(same, 10) << language;
    }
}

TEST_F(MessageTablesTest, SelectingALanguage) {
    EXPECT_EQ(std::u16string_view(stringTable.message(kMessageNoDevice)), u"No Device");

    EXPECT_TRUE(stringTable.selectLanguageTable(kLanguageKorean));
    EXPECT_EQ(currentLanguage.load(), kLanguageKorean);
    EXPECT_EQ(std::u16string_view(stringTable.message(kMessageNoDevice)),
              u"해당 이름의 장치가 ZEMNA(QIV) 서버에 등록되어 있지 않습니다.");

    // Ids outside 0..16 (compared unsigned) keep the table and the language.
    EXPECT_FALSE(stringTable.selectLanguageTable(17));
    EXPECT_FALSE(stringTable.selectLanguageTable(static_cast<std::uint32_t>(-1)));
    EXPECT_EQ(currentLanguage.load(), kLanguageKorean);
    EXPECT_EQ(stringTable.table(), messageTable(kLanguageKorean));

    EXPECT_TRUE(stringTable.selectLanguageTable(kLanguageEnglish));
    EXPECT_EQ(currentLanguage.load(), kLanguageEnglish);
    EXPECT_EQ(std::u16string_view(stringTable.message(kMessageNoDevice)), u"No Device");

    // A table object of its own starts English, whatever the module's shows.
    stringTable.selectLanguageTable(kLanguageGerman);
    StringTable fresh;
    EXPECT_EQ(fresh.table(), messageTable(kLanguageEnglish));
}

TEST_F(MessageTablesTest, MessageIndexOutsideTheTableIsRefused) {
    EXPECT_THROW(stringTable.message(-1), G2RangeException);
    EXPECT_THROW(stringTable.message(kMessageCount), G2RangeException);  // the marker is no message
    EXPECT_NO_THROW(stringTable.message(kMessageCount - 1));
}

TEST_F(MessageTablesTest, CloseReasonsToMessages) {
    struct Case {
        std::int32_t reason;
        std::int32_t index;
    };
    static const Case kCases[] = {
        {1, 4},   {2, 5},   {8, 11},  {10, 12}, {11, 13}, {17, 19}, {20, 20}, {23, 23},
        {0, 25},  {9, 25},  {18, 25}, {19, 25}, {24, 25}, {-1, 25}, {0x7FFFFFFF, 25},
    };
    for (const Case& c : kCases) EXPECT_EQ(reasonMessageIndex(c.reason), c.index) << c.reason;

    EXPECT_EQ(reasonText(4), G2String(u"Invalid user ID or password."));
    for (std::int32_t reason : {9, 18, 19, 24}) EXPECT_EQ(reasonText(reason), G2String(u"Disconnected")) << reason;
    stringTable.selectLanguageTable(kLanguageGerman);
    EXPECT_EQ(reasonText(4), G2String(u"Benutzer-ID oder Kennwort ungültig"));
}

TEST_F(MessageTablesTest, UpgradeErrorsToMessages) {
    struct Case {
        std::int32_t code;
        std::int32_t index;
    };
    static const Case kCases[] = {
        {1, 32},  {2, 33},  {16, 47}, {19, 50}, {20, 53}, {21, -1}, {25, -1}, {29, -1},
        {30, 55}, {34, 59}, {35, 60}, {36, -1}, {0, -1},  {-3, -1},
    };
    for (const Case& c : kCases) EXPECT_EQ(upgradeErrorMessageIndex(c.code), c.index) << c.code;

    EXPECT_EQ(upgradeErrorText(20), G2String(u"Hard disk doesn't exist."));
    EXPECT_EQ(upgradeErrorText(35), G2String(u"Not matched version"));
    EXPECT_TRUE(upgradeErrorText(25).isEmpty());
    // Each call hands out its own text.
    const G2String first = upgradeErrorText(11);
    const G2String second = upgradeErrorText(12);
    EXPECT_EQ(first, G2String(u"Cannot connect to remote system."));
    EXPECT_EQ(second, G2String(u"Network failed."));
}

}  // namespace
}  // namespace Ovix

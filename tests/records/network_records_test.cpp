// UPnP port records, the paired-device command and its result with the RSA
// protection of its texts, and camera registrations with their enciphered
// network information: archive forms, absent tags, the ciphers against
// independent vectors, and what a wrong key or damaged item does.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/crypto/G2Crypto.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "records/network/G2CameraRegInfo.h"
#include "records/network/G2OvixMulticastInfo.h"
#include "records/network/G2UPnPPort.h"
#include "records/network/G2Vantor2ControlCommand.h"
#include "support/record/RecordTesting.h"

namespace OvixTest {
namespace {

using namespace Ovix;

// ---- UPnP ports --------------------------------------------------------------------------------

TEST(NetworkRecords, UPnPPortRecordsCarryTheirTaggedFieldsOnly) {
    // The written form of an inquiry has exactly three items in tag order, two 16-bit ports and
    // one 8-bit value. An archive with only tag 1 = 80 sets port1, while code is 12 with no tag
    // setting it.
    EXPECT_EQ(itemsOf(G2UPnPPortInquiry()), (std::vector<std::string>{"1 UINT16", "2 UINT16", "3 UINT8"}));
    G2UPnPPortInquiry inquiry;
    readArchive(ArchiveBuilder().u16(1, 80).bytes(), inquiry);
    EXPECT_EQ(inquiry.code, 12);
    EXPECT_EQ(inquiry.port1, 80);

    G2UPnPPortSet set;
    set.port1 = 1;
    set.port2 = 2;
    set.intValue = -3;
    set.uintValue = 4;
    set.text1 = u"one";
    set.text2 = u"two";
    set.extra1 = 5;
    set.extra2 = 6;
    set.extraFlag = 7;
    // The copy compares equal field by field, including the three extra fields that the archive
    // form does not carry.
    const G2UPnPPortSet copy = set;
    EXPECT_EQ(copy, set);
    EXPECT_EQ(copy.extraFlag, 7);

    G2UPnPPortSet back;
    // A fresh record read from the round trip gets text2 and intValue back, but extra1 and
    // extraFlag stay 0 although the source held 5 and 7. The extra fields do not travel through
    // the archive.
    readArchive(archiveOf(set), back);
    EXPECT_EQ(back.text2, set.text2);
    EXPECT_EQ(back.intValue, -3);
    EXPECT_EQ(back.extra1, 0);
    EXPECT_EQ(back.extraFlag, 0);

    // Absent tags keep what the record held.
    G2UPnPPortSet target = set;
    // Tag 5 fills text1, so this archive replaces port1 (9) and text1 ("new"). Every field whose
    // tag is missing keeps the value copied from set.
    readArchive(ArchiveBuilder().u16(1, 9).text(5, u"new").bytes(), target);
    EXPECT_EQ(target.port1, 9);
    EXPECT_EQ(target.text1, G2String(u"new"));
    EXPECT_EQ(target.port2, 2);
    EXPECT_EQ(target.intValue, -3);
    EXPECT_EQ(target.uintValue, 4u);
    EXPECT_EQ(target.text2, G2String(u"two"));
}

// ---- multicast information ---------------------------------------------------------------------

G2OvixMulticastAddress group(const char16_t* address, std::uint16_t port) {
    // Builds one multicast group from an address text and a port, so expected entries can be
    // written in one call.
    G2OvixMulticastAddress a;
    a.address = address;
    a.port = port;
    return a;
}

TEST(NetworkRecords, MulticastEntriesTravelInKeyOrderWithTheirOwnTexts) {
    G2OvixMulticastInfo info;
    // The entries go in out of key order, and one uses a negative channel, so the read-back order
    // shows the map's own sorting.
    info.addresses[{2, 1}] = group(u"239.0.0.21", 5021);
    info.addresses[{1, 5}] = group(u"239.0.0.15", 5015);
    info.addresses[{1, 3}] = group(u"239.0.0.13", 5013);
    info.addresses[{-1, 0}] = group(u"239.0.0.1", 5000);
    // No text for (1, 3); a text without an address is not sent.
    info.texts[{2, 1}] = u"two-one";
    info.texts[{1, 5}] = u"one-five";
    info.texts[{-1, 0}] = u"minus";
    info.texts[{9, 9}] = u"orphan";

    G2OvixMulticastInfo back;
    // The stale (7, 7) text must vanish. A read replaces the text map instead of merging into it.
    back.texts[{7, 7}] = u"stale";
    readArchive(archiveOf(info), back);
    // The expected record drops the orphan (9, 9) text, which has no address. It also gives (1, 3)
    // an empty text, because every address that is written brings a text slot back with it.
    G2OvixMulticastInfo expected = info;
    expected.texts.erase({9, 9});
    expected.texts[{1, 3}] = G2String();
    EXPECT_EQ(back, expected);

    // The keys come back sorted as pairs: (-1, 0) first because its channel is negative, then (1,
    // 3) before (1, 5) by stream.
    std::vector<G2OvixMulticastInfo::Key> order;
    for (const auto& entry : back.addresses) order.push_back(entry.first);
    EXPECT_EQ(order, (std::vector<G2OvixMulticastInfo::Key>{{-1, 0}, {1, 3}, {1, 5}, {2, 1}}));

    // Texts alone write nothing, and a read empties both maps.
    G2OvixMulticastInfo textsOnly;
    textsOnly.texts[{1, 1}] = u"t";
    // With no addresses the record writes no root items at all, even though a text is present.
    EXPECT_TRUE(rootTags(archiveOf(textsOnly)).empty());
    // Reading that empty archive still clears both maps of back, which held entries from the
    // earlier read.
    readArchive(archiveOf(textsOnly), back);
    EXPECT_TRUE(back.addresses.empty());
    EXPECT_TRUE(back.texts.empty());
}

TEST(NetworkRecords, MulticastReadTakesTheChannelCount) {
    G2OvixMulticastInfo info;
    // The pair (1, 1) twice: the second entry wins. The streams list is one
    // short, the texts list one long.
    readArchive(ArchiveBuilder()
                    .i32s(1, {1, 1, 4})
                    .i32s(2, {1, 1})
                    .count(3, 2,
                           [](ArchiveBuilder& l) {
                               l.object(2, group(u"first", 1));
                               l.object(3, group(u"second", 2));
                           })
                    .texts(4, {u"a", u"b", u"c", u"d"})
                    .bytes(),
                info);
    // The channels list (3 entries) sets how many pairs are read. The pairs are (1, 1), (1, 1) and
    // (4, 0); the short streams list gives 0 for the third. The repeated pair leaves only its
    // second address and text ("b"). The third pair has no address object and gets a default
    // address. The texts list's fourth entry "d" goes unused.
    ASSERT_EQ(info.addresses.size(), 2u);
    const G2OvixMulticastInfo::Key repeated{1, 1};
    const G2OvixMulticastInfo::Key noStream{4, 0};
    EXPECT_EQ(info.addresses[repeated], group(u"second", 2));
    EXPECT_EQ(info.texts[repeated], G2String(u"b"));
    EXPECT_EQ(info.addresses[noStream], G2OvixMulticastAddress());
    EXPECT_EQ(info.texts[noStream], G2String(u"c"));

    G2OvixMulticastInfo one;
    one.addresses[{3, 0}] = group(u"239.1.1.1", 5000);
    // Each entry prints as "Channel c, Stream s (Address : a, Port : p)" ending in CRLF. A record
    // with no entries prints an empty string.
    EXPECT_EQ(one.toString(), G2String(u"Channel 3, Stream 0 (Address : 239.1.1.1, Port : 5000)\r\n"));
    EXPECT_TRUE(G2OvixMulticastInfo().toString().isEmpty());
}

// ---- the paired-device command ---------------------------------------------------------------------

// One 2048-bit pair for the whole program (making one takes a while).
const RsaKeyPair& clientKeys() {
    // A function-local static is built once, on first use, and shared by every test that calls
    // clientKeys. The language guarantees it is built only once.
    static const RsaKeyPair pair(2048);
    return pair;
}

G2Vantor2ControlCommandResult resultWith(const G2String& text1, const G2String& text2) {
    G2Vantor2ControlCommandResult r;
    // Command, target and result are fixed, so only the two texts differ between cases.
    r.command = 3;
    r.target = 7;
    r.result = 1;
    r.protectedText1 = text1;
    r.protectedText2 = text2;
    return r;
}

// Accepts only the digits 0-9 and the capital letters A-F, so lowercase hex fails. An empty text
// returns false, so an empty cipher text never passes as hex.
bool isUpperHex(const G2String& text) {
    for (char16_t c : text.str()) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return false;
    }
    return !text.isEmpty();
}

TEST(NetworkRecords, Vantor2CommandAndResultArchiveForms) {
    // The command's written form is tag 1 as UINT16 and tag 2 as INT32. A default command holds
    // target -1, and it survives a round trip.
    EXPECT_EQ(itemsOf(G2Vantor2ControlCommand()), (std::vector<std::string>{"1 UINT16", "2 INT32"}));
    G2Vantor2ControlCommand command;
    readArchive(archiveOf(G2Vantor2ControlCommand()), command);
    EXPECT_EQ(command.target, -1);

    G2Vantor2ControlCommandResult result;
    // Tags 1, 2 and 3 carry 5, 6 and 7; tag 3 is result. The absent texts stay empty and the
    // absent time keeps the packed value G2Time::kInvalid.
    readArchive(ArchiveBuilder().u16(1, 5).i32(2, 6).u16(3, 7).bytes(), result);
    EXPECT_EQ(result.result, 7);
    EXPECT_TRUE(result.protectedText1.isEmpty());
    EXPECT_EQ(result.time.packedValue(), G2Time::kInvalid);

    G2Vantor2ControlCommandResult full = resultWith(u"a", u"b");
    // A packed time with 50, 5 and 6 in the fields at bits 26, 22 and 17. It is valid, so the full
    // round trip must carry the time too.
    full.time.setPackedValue((50u << 26) | (5u << 22) | (6u << 17));
    G2Vantor2ControlCommandResult back;
    readArchive(archiveOf(full), back);
    EXPECT_EQ(back, full);
}

TEST(NetworkRecords, Vantor2ResultTextsTravelEncryptedForTheClient) {
    const RsaKeyPair& keys = clientKeys();
    // Key generation must have produced a public key, or every case below would fail in
    // encryptFields rather than in the checks.
    ASSERT_FALSE(keys.publicKey.isEmpty());
    struct Case {
        const char* name;
        G2String text1, text2;
    };
    const Case cases[] = {
        {"ascii", u"paired-7", u"x"},
        {"non-ascii", u"caf\u00e9 \u4e2d\u6587", u"\U0001F600"},
        // An empty text is one padded block and comes back empty.
        {"empty", u"", u""},
        // Longer than one block (245 bytes) takes two.
        {"two blocks", G2String(std::u16string(300, u'k')), u"y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G2Vantor2ControlCommandResult r = resultWith(c.text1, c.text2);
        ASSERT_TRUE(r.encryptFields(keys.publicKey));
        EXPECT_TRUE(isUpperHex(r.protectedText1));
        EXPECT_TRUE(isUpperHex(r.protectedText2));
        // A 2048-bit block is 256 bytes, written as 512 hex digits, so each protected text is a
        // whole number of 512-digit blocks. An empty text still fills exactly one block.
        EXPECT_EQ(r.protectedText1.length() % 512, 0u);
        if (c.text1.isEmpty()) {
            EXPECT_EQ(r.protectedText1.length(), 512u);
        }
        // The protected field must no longer hold the plain text after encryption.
        EXPECT_NE(r.protectedText1, c.text1);

        // What the client reads from the wire decrypts to the texts.
        G2Vantor2ControlCommandResult received;
        // Decryption works on what comes off the archive, not on the sender's object. It takes the
        // private key and sets textsDecrypted.
        readArchive(archiveOf(r), received);
        EXPECT_TRUE(received.decryptFields(keys.privateKey));
        EXPECT_TRUE(received.textsDecrypted);
        EXPECT_EQ(received.protectedText1, c.text1);
        EXPECT_EQ(received.protectedText2, c.text2);
    }
}

TEST(NetworkRecords, Vantor2ResultTextsAreNeverLeftInClearOrAsCipherText) {
    const RsaKeyPair& keys = clientKeys();
    // No usable public key: both texts go out empty, never in clear.
    for (const G2String& key : {G2String(), G2String(u"ABC"), G2String(u"00112233"), G2String(keys.privateKey.units())}) {
        G2Vantor2ControlCommandResult r = resultWith(u"secret one", u"secret two");
        EXPECT_FALSE(r.encryptFields(key));
        EXPECT_TRUE(r.protectedText1.isEmpty());
        EXPECT_TRUE(r.protectedText2.isEmpty());
    }

    G2Vantor2ControlCommandResult sealed = resultWith(u"first", u"second");
    ASSERT_TRUE(sealed.encryptFields(keys.publicKey));
    // A second, 1024-bit pair supplies a private key that does not match the sealed texts.
    const RsaKeyPair other(1024);
    struct Case {
        const char* name;
        G2Secret key;
        G2String text1, text2;
        G2String expected1, expected2;
    };
    const Case cases[] = {
        {"another key", other.privateKey, sealed.protectedText1, sealed.protectedText2, u"", u""},
        {"no key", G2Secret(), sealed.protectedText1, sealed.protectedText2, u"", u""},
        {"odd-length key", G2Secret(u"ABC"), sealed.protectedText1, sealed.protectedText2, u"", u""},
        {"second text in clear", keys.privateKey, sealed.protectedText1, u"plain", u"first", u""},
        {"odd-length cipher text", keys.privateKey, u"ABC", sealed.protectedText2, u"", u"second"},
        {"cipher text cut", keys.privateKey, sealed.protectedText1.substring(0, 510), sealed.protectedText2, u"",
         u"second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G2Vantor2ControlCommandResult r = resultWith(c.text1, c.text2);
        // decryptFields returns false if either text fails, and textsDecrypted stays false. Each
        // text is still handled on its own: one that decrypts is replaced by its plain text, and
        // one that fails is emptied, never left as cipher text. For example, a cut text of 510
        // digits is not a whole 512-digit block and comes back empty.
        EXPECT_FALSE(r.decryptFields(c.key));
        EXPECT_FALSE(r.textsDecrypted);
        EXPECT_EQ(r.protectedText1, c.expected1);
        EXPECT_EQ(r.protectedText2, c.expected2);
    }
}

// ---- camera registrations ----------------------------------------------------------------------------

G2NetworkInfo cameraInfo(const char16_t* address) {
    G2NetworkInfo n;
    n.address = address;
    n.userId = u"admin";
    // The password is a G2Secret, so the round trip below checks that it comes back in clear after
    // being sealed.
    n.password = G2Secret(u"4321");
    return n;
}

G2CameraRegInfo entry(const char16_t* address, std::int32_t number) {
    G2CameraRegInfo e;
    e.networkInfo = cameraInfo(address);
    e.number = number;
    e.flag = true;
    return e;
}

// The BINARY item under tag 1 of a record's archive.
Bytes sealedOf(const G2CameraRegInfo& info) {
    // Builds the record's archive, then reads the raw BINARY item under tag 1 back out. It sizes
    // the buffer from readDataSize first, then reads exactly that many bytes. The const_cast only
    // lets the memory stream wrap the bytes for reading.
    const Bytes bytes = archiveOf(info);
    G2MemoryStream stream(const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                          static_cast<std::uint32_t>(bytes.size()));
    G2Archive archive;
    archive.attach(stream, false);
    Bytes sealed(archive.readDataSize(1));
    archive.readBinary(1, sealed.data(), static_cast<std::uint32_t>(sealed.size()));
    return sealed;
}

Bytes innerArchiveOf(const G2NetworkInfo& info) {
    // The plain bytes that get sealed: the network information written as an object under tag 1 of
    // its own archive.
    return buildArchive([&info](G2Archive& a) { a.writeObject(1, info); });
}

std::string sha256Of(const Bytes& bytes) {
    // Hashes with the library's SHA-256 and prints each digest byte as two lowercase hex digits.
    // The three-character buffer holds two digits and the terminating NUL.
    std::uint8_t digest[kMaxDigestSize];
    unsigned int length = 0;
    digestByName(bytes.data(), digest, &length, "sha256", bytes.size());
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// Restores the process-wide cipher key after a test that changes it.
class CameraRegistration : public ::testing::Test {
protected:
    // setCipherKey changes a key shared by the whole process. Without this restore, a test that
    // switched keys would make every later test seal and open under the wrong key.
    void TearDown() override { G2CameraRegInfo::setCipherKey(G2CameraRegInfo::defaultCipherKey()); }
};

TEST_F(CameraRegistration, NetworkInfoIsSealedAsDevicesSealIt) {
    // The sealed item of this entry as `openssl enc -aes-256-cbc -nopad` makes
    // it from the 736-byte inner archive, with the devices' key and its first
    // 16 bytes as the vector.
    const G2CameraRegInfo e = entry(u"192.0.2.10", 4);
    // The inner archive is 736 bytes, which is 46 blocks of 16, so no padding is added and the
    // sealed item has the same size. The hash and the first four bytes pin the output to the
    // independently made cipher text.
    const Bytes inner = innerArchiveOf(e.networkInfo);
    ASSERT_EQ(inner.size(), 736u);
    const Bytes sealed = sealedOf(e);
    EXPECT_EQ(sealed.size(), 736u);
    EXPECT_NE(sealed, inner);
    EXPECT_EQ(sha256Of(sealed), "c6cb869edc3ede30c677332c41895685242fbe573de50507138ac84666d38c07");
    EXPECT_EQ(Bytes(sealed.begin(), sealed.begin() + 4), (Bytes{0xa3, 0x2b, 0xfb, 0x6d}));

    // Other lengths are padded to the next block, and every one reads back.
    for (const char16_t* address : {u"a", u"camera-02.example", u"192.0.2.100"}) {
        SCOPED_TRACE(narrow(G2String(address)));
        const G2CameraRegInfo other = entry(address, 1);
        const std::size_t plain = innerArchiveOf(other.networkInfo).size();
        // A plain size that is not a multiple of 16 rounds up to the next block. For example, 737
        // bytes gives (737 / 16 + 1) * 16 = 47 * 16 = 752, while 736 stays 736.
        EXPECT_EQ(sealedOf(other).size(), plain % 16 == 0 ? plain : (plain / 16 + 1) * 16);
        G2CameraRegInfo back;
        readArchive(archiveOf(other), back);
        EXPECT_EQ(back, other);
        EXPECT_EQ(back.networkInfo.password.units(), std::u16string_view(u"4321"));
        EXPECT_FALSE(back.networkInfoLost);
    }
}

TEST_F(CameraRegistration, AbsentTagsAndWhatDoesNotDecrypt) {
    G2CameraRegInfo target = entry(u"keep", 9);
    // In an empty archive the absent flag reads as false, while number and networkInfo keep their
    // values.
    readArchive(ArchiveBuilder().bytes(), target);
    EXPECT_FALSE(target.flag);
    EXPECT_EQ(target.number, 9);
    EXPECT_EQ(target.networkInfo.address, G2String(u"keep"));

    struct Case {
        const char* name;
        Bytes sealed;
    };
    // The three cases are a length that is not whole 16-byte blocks, no bytes at all, and 64 bytes
    // that decrypt to something that is not an archive.
    const Case cases[] = {
        {"not whole blocks", Bytes(20, 0x11)},
        {"empty", Bytes()},
        {"blocks of noise", Bytes(64, 0x5a)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G2CameraRegInfo e = entry(u"keep", 1);
        readArchive(ArchiveBuilder().binary(1, c.sealed).i32(2, 5).bytes(), e);
        // Every failure sets networkInfoLost and leaves the old address in place. Tag 2 is still
        // read (number 5), so a bad sealed item does not stop the rest of the record.
        EXPECT_TRUE(e.networkInfoLost);
        EXPECT_EQ(e.networkInfo.address, G2String(u"keep"));
        EXPECT_EQ(e.number, 5);
    }

    // A sealed item that is no BINARY is the archive's type error; its size
    // field (a PATH's link) sizes nothing.
    G2CameraRegInfo e = entry(u"keep", 1);
    try {
        // Tag 1 here is a PATH with a UINT32 inside, not a BINARY. The read throws
        // G2Archive::kTypeMismatch before anything is decrypted, so the address is untouched.
        readArchive(ArchiveBuilder().path(1, [](ArchiveBuilder& p) { p.u32(1, 7); }).bytes(), e);
        FAIL() << "no error";
    } catch (const G2Exception& error) {
        EXPECT_EQ(error.code(), G2Archive::kTypeMismatch);
    }
    EXPECT_EQ(e.networkInfo.address, G2String(u"keep"));
}

TEST_F(CameraRegistration, AnEntryUnderAnotherKeyIsMarkedAndTheTableReadsOn) {
    G2CameraRegInfoMap map;
    map.mapNumber = 3;
    map.mapFlag = 1;
    map.cameras[5] = entry(u"camera-5", 50);
    // The other key differs from the default only in the lowest bit of its first byte. That is
    // enough to make the whole sealed item unreadable.
    G2CameraRegInfo::Key other = G2CameraRegInfo::defaultCipherKey();
    other[0] ^= 1;
    G2CameraRegInfo::setCipherKey(other);
    const Bytes foreign = archiveOf(map);
    G2CameraRegInfo::setCipherKey(G2CameraRegInfo::defaultCipherKey());

    // Keys 2 and 5: 2 sealed under the devices' key, 5 under another one.
    const Bytes mixed = ArchiveBuilder()
                            .u32(1, 3)
                            .i32s(2, {2, 5})
                            .count(3, 2,
                                   [&](ArchiveBuilder& l) {
                                       l.object(2, entry(u"camera-2", 20));
                                       // The key is switched around the second object alone, so
                                       // entry 2 is sealed under the default key and entry 5 under
                                       // the other key. The default is restored before anything is
                                       // read.
                                       G2CameraRegInfo::setCipherKey(other);
                                       l.object(3, entry(u"camera-5", 50));
                                       G2CameraRegInfo::setCipherKey(G2CameraRegInfo::defaultCipherKey());
                                   })
                            .u8(4, 1)
                            .bytes();
    G2CameraRegInfoMap back;
    // Under the default key, entry 2 opens normally. Entry 5 is marked lost with an empty address,
    // yet its number (50) is read and the table keeps both entries.
    readArchive(mixed, back);
    ASSERT_EQ(back.cameras.size(), 2u);
    EXPECT_FALSE(back.cameras[2].networkInfoLost);
    EXPECT_EQ(back.cameras[2].networkInfo.address, G2String(u"camera-2"));
    EXPECT_TRUE(back.cameras[5].networkInfoLost);
    EXPECT_TRUE(back.cameras[5].networkInfo.address.isEmpty());
    EXPECT_EQ(back.cameras[5].number, 50);

    // With the key set as the other device's, its table reads whole.
    G2CameraRegInfo::setCipherKey(other);
    G2CameraRegInfoMap fromForeign;
    readArchive(foreign, fromForeign);
    EXPECT_EQ(fromForeign, map);
}

TEST_F(CameraRegistration, TablesAndImportResults) {
    G2CameraRegInfoMap map;
    map.cameras[5] = entry(u"five", 1);
    map.cameras[2] = entry(u"two", 2);
    // A table with cameras writes tags 1 to 4, and an empty table drops the key list (2) and the
    // record list (3). The keys come back in ascending order, so 2 comes before 5.
    EXPECT_EQ(rootTags(archiveOf(map)), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(rootTags(archiveOf(G2CameraRegInfoMap())), (std::vector<int>{1, 4}));
    G2CameraRegInfoMap back;
    readArchive(archiveOf(map), back);
    EXPECT_EQ(back, map);
    EXPECT_EQ(back.cameras.begin()->first, 2);

    // Keys and records that do not pair leave the table empty, without error.
    struct Case {
        const char* name;
        std::function<void(ArchiveBuilder&)> fill;
    };
    // Each case leaves the keys and records unpaired, or has neither. The read then empties the
    // table copied from map without throwing, and mapNumber reads 1.
    const Case unpaired[] = {
        {"3 keys, 2 records",
         [](ArchiveBuilder& b) {
             b.i32s(2, {1, 2, 3}).count(3, 2, [](ArchiveBuilder& l) {
                 l.object(2, G2CameraRegInfo());
                 l.object(3, G2CameraRegInfo());
             });
         }},
        {"keys only", [](ArchiveBuilder& b) { b.i32s(2, {1}); }},
        {"neither", [](ArchiveBuilder&) {}},
    };
    for (const Case& c : unpaired) {
        SCOPED_TRACE(c.name);
        ArchiveBuilder b;
        c.fill(b);
        G2CameraRegInfoMap t = map;
        readArchive(b.bytes(), t);
        EXPECT_TRUE(t.cameras.empty());
        EXPECT_EQ(t.mapNumber, 1u);
    }

    G2CameraRegInfoImportResult result;
    // The result keys are under tag 1 and their results under tag 2, each a PATH with its code at
    // tag 1. The table itself is an object under tag 3.
    readArchive(ArchiveBuilder()
                    .i32s(1, {1, 2})
                    .count(2, 2,
                           [](ArchiveBuilder& l) {
                               l.path(2, [](ArchiveBuilder& r) { r.u8(1, 0); });
                               l.path(3, [](ArchiveBuilder& r) { r.u8(1, 4); });
                           })
                    .object(3, map)
                    .bytes(),
                result);
    ASSERT_EQ(result.results.size(), 2u);
    EXPECT_EQ(result.results[1].code, 0);
    EXPECT_EQ(result.results[2].code, 4);
    EXPECT_EQ(result.map, map);
    G2CameraRegInfoImportResult again;
    readArchive(archiveOf(result), again);
    EXPECT_EQ(again, result);
    // A default import result writes only tag 3. The empty result list is omitted, but the table
    // item is always written.
    EXPECT_EQ(rootTags(archiveOf(G2CameraRegInfoImportResult())), (std::vector<int>{3}));
}

}  // namespace
}  // namespace OvixTest

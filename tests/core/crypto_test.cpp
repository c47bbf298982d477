#include "core/crypto/G2Crypto.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <string>
#include <thread>
#include <vector>

#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/text/G2Codec.h"
#include "core/text/G2String.h"

using Ovix::G2MemoryStream;
using Ovix::G2String;
using Ovix::RsaCipher;
using Ovix::RsaKeyPair;

namespace {

std::vector<std::uint8_t> bytes(const std::string& hex) { return Ovix::hexToBytes(G2String(hex)); }

std::string hexOf(const std::uint8_t* data, std::size_t n) {
    G2String out;
    Ovix::bytesToHex(out, data, n);
    return out.toNarrow();
}

std::vector<std::uint8_t> data(const G2MemoryStream& s) {
    return std::vector<std::uint8_t>(s.buffer(), s.buffer() + s.size());
}

const std::vector<std::uint8_t> kKey = bytes("603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4");
const std::vector<std::uint8_t> kIv = bytes("000102030405060708090A0B0C0D0E0F");

struct AesResult {
    int code;
    std::vector<std::uint8_t> out;
};

AesResult encrypt(const std::vector<std::uint8_t>& in) {
    std::vector<std::uint8_t> out(in.size() + 32);
    int n = -1;
    const int code = Ovix::aes256CbcEncrypt(out.data(), in.data(), static_cast<int>(in.size()), kKey.data(),
                                            kIv.data(), &n);
    out.resize(code == 0 ? static_cast<std::size_t>(n) : 0);
    return {code, out};
}

AesResult decrypt(const std::vector<std::uint8_t>& in) {
    std::vector<std::uint8_t> out(in.size() + 16);
    int n = -1;
    const int code = Ovix::aes256CbcDecrypt(out.data(), in.data(), static_cast<int>(in.size()), kKey.data(),
                                            kIv.data(), &n);
    out.resize(code == 0 ? static_cast<std::size_t>(n) : 0);
    return {code, out};
}

// ---------------------------------------------------------------------- AES

// NIST SP 800-38A F.2.5 / F.2.6 (CBC-AES256). The 64-byte plaintext is a
// multiple of 16, so it is enciphered without a padding block and the
// ciphertext is exactly NIST's; its last byte (0x10) is not a pad.
TEST(Aes256Cbc, NistVector) {
    const auto plain = bytes(
        "6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51"
        "30C81C46A35CE411E5FBC1191A0A52EFF69F2445DF4F9B17AD2B417BE66C3710");
    const auto cipher = bytes(
        "F58C4C04D6E5F1BA779EABFB5F7BFBD69CFC4E967EDB808D679F777BC6702C7D"
        "39F23369A9D9BACFA530E26304231461B2EB05E2C39BE9FCDA6C19078C6A9D1B");
    const AesResult e = encrypt(plain);
    ASSERT_EQ(e.code, 0);
    EXPECT_EQ(e.out, cipher);
    const AesResult d = decrypt(cipher);
    ASSERT_EQ(d.code, 0);
    EXPECT_EQ(d.out, plain);
}

struct LengthCase {
    std::vector<std::uint8_t> plain;
    std::size_t cipherLength;
    std::size_t plainBack;
};

std::vector<std::uint8_t> filled(std::size_t n, std::uint8_t first = 'a') {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i % 26);
    return v;
}

TEST(Aes256Cbc, LengthTable) {
    auto withThree = filled(29);
    withThree[20] = 3;  // a data byte equal to the pad value keeps no pad in place
    auto endsInOne = filled(16);
    endsInOne[0] = 1;
    endsInOne[15] = 1;
    auto tailOfSixteens = filled(32);
    for (std::size_t i = 16; i < 32; ++i) tailOfSixteens[i] = 16;
    const LengthCase cases[] = {
        {{}, 16, 0},
        {filled(1), 16, 1},
        {filled(15), 16, 15},
        {filled(16), 16, 16},
        {filled(17), 32, 17},
        {filled(31), 32, 31},
        {filled(32), 32, 32},
        {withThree, 32, 29},
        // Unpadded and ending in what looks like a pad: the ambiguity of the
        // padding rule, which drops the last byte.
        {endsInOne, 16, 15},
        // A whole block of 16s is only ever the pad of the empty text.
        {tailOfSixteens, 32, 32},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.plain.size());
        const AesResult e = encrypt(c.plain);
        ASSERT_EQ(e.code, 0);
        EXPECT_EQ(e.out.size(), c.cipherLength);
        const AesResult d = decrypt(e.out);
        ASSERT_EQ(d.code, 0);
        ASSERT_EQ(d.out.size(), c.plainBack);
        EXPECT_TRUE(std::equal(d.out.begin(), d.out.end(), c.plain.begin()));
    }
}

TEST(Aes256Cbc, EveryLengthRoundTrips) {
    for (std::size_t n = 0; n <= 64; ++n) {
        const auto plain = filled(n, 'A');
        const AesResult d = decrypt(encrypt(plain).out);
        ASSERT_EQ(d.code, 0);
        EXPECT_EQ(d.out, plain) << n;
    }
}

TEST(Aes256Cbc, Failures) {
    std::uint8_t out[64];
    const auto in = filled(20);
    int n = -7;
    EXPECT_EQ(Ovix::aes256CbcDecrypt(out, in.data(), 20, kKey.data(), kIv.data(), &n), Ovix::kDecryptFailed);
    EXPECT_EQ(n, -7);
    EXPECT_EQ(Ovix::aes256CbcEncrypt(out, in.data(), -1, kKey.data(), kIv.data(), &n), Ovix::kEncryptFailed);
    EXPECT_EQ(Ovix::aes256CbcDecrypt(out, in.data(), 16, nullptr, kIv.data(), &n), Ovix::kDecryptFailed);
    EXPECT_EQ(n, -7);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// ------------------------------------------------------- digests and HMACs

TEST(Digest, Sha256Hex) {
    G2String out(u"old");
    EXPECT_EQ(Ovix::sha256Hex(out, G2String()), 64);
    EXPECT_EQ(out.toNarrow(), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
    EXPECT_EQ(Ovix::sha256Hex(out, G2String(u"abc")), 64);
    EXPECT_EQ(out.toNarrow(), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

// The wiped form of the digest is the text form's, byte for byte.
TEST(Digest, Sha256HexOfBytesIsTheTextForm) {
    for (const char* text : {"", "abc", "p\xC3\xA4ssw\xC3\xB6rd", "0123456789012345678901234567890123456789"}) {
        SCOPED_TRACE(text);
        G2String expected;
        Ovix::sha256Hex(expected, G2String(text));
        const Ovix::G2SecretBytes hex = Ovix::sha256HexOf(text);
        EXPECT_EQ(std::string(hex.view()), expected.toNarrow());
    }
}

TEST(Digest, ByName) {
    std::uint8_t digest[Ovix::kMaxDigestSize];
    unsigned int length = 0;
    Ovix::digestByName("abc", digest, &length, "md5");  // length 0: up to the zero
    EXPECT_EQ(hexOf(digest, length), "900150983CD24FB0D6963F7D28E17F72");
    Ovix::digestByName("abcdef", digest, &length, "sha1", 3);
    EXPECT_EQ(hexOf(digest, length), "A9993E364706816ABA3E25717850C26C9CD0D89D");

    length = 99;
    Ovix::digestByName("abc", digest, &length, "no-such-digest");
    EXPECT_EQ(length, 99u);
    Ovix::hmacByName("abc", "key", digest, &length, "no-such-digest");
    EXPECT_EQ(length, 99u);
}

struct HmacCase {
    std::string key;
    std::string data;
    const char* expected;
};

// RFC 2202, section 2 (HMAC-MD5).
TEST(Digest, HmacMd5Rfc2202) {
    std::string key4;
    for (char c = 1; c <= 25; ++c) key4 += c;
    const HmacCase cases[] = {
        {std::string(16, '\x0b'), "Hi There", "9294727A3638BB1C13F48EF8158BFC9D"},
        {"Jefe", "what do ya want for nothing?", "750C783E6AB0B503EAA86E310A5DB738"},
        {std::string(16, '\xaa'), std::string(50, '\xdd'), "56BE34521D144C88DBB8C733F0E8B3F6"},
        {key4, std::string(50, '\xcd'), "697EAF0ACA3A3AEA3A75164746FFAA79"},
        {std::string(16, '\x0c'), "Test With Truncation", "56461EF2342EDC00F9BAB995690EFD4C"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "6B1AB7FE4BD7BF8F0B62E6CE61B9D0CD"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6F630FAD67CDA0EE1FB1F562DB3AA53E"},
    };
    for (const HmacCase& c : cases) {
        std::vector<std::uint8_t> out{1, 2, 3};
        EXPECT_EQ(Ovix::hmacMd5(out, c.data.c_str(), c.key.c_str()), 16);
        ASSERT_EQ(out.size(), 16u);
        EXPECT_EQ(hexOf(out.data(), out.size()), c.expected);
    }
    std::vector<std::uint8_t> out;
    EXPECT_EQ(Ovix::hmacMd5(out, "", ""), 16);
    EXPECT_EQ(hexOf(out.data(), out.size()), "74E6F7298A9C2D168935F58C001BAD88");
}

TEST(Digest, ConcurrentUse) {
    std::vector<std::thread> threads;
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&good, t] {
            for (int i = 0; i < 50; ++i) {
                G2String out;
                Ovix::sha256Hex(out, G2String(u"abc"));
                std::vector<std::uint8_t> mac;
                Ovix::hmacMd5(mac, "Hi There", std::string(16, '\x0b').c_str());
                if (out.toNarrow().substr(0, 8) == "BA7816BF" && mac.size() == 16 && mac[0] == 0x92) ++good[t];
            }
        });
    for (auto& th : threads) th.join();
    for (int g : good) EXPECT_EQ(g, 50);
}

// ---------------------------------------------------------------------- RSA

class RsaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pair_ = new RsaKeyPair(2048); }
    static void TearDownTestSuite() {
        delete pair_;
        pair_ = nullptr;
    }
    static const RsaKeyPair& pair() { return *pair_; }

    // A cipher with the whole key (the private key carries the public half).
    static void loadPrivate(RsaCipher& cipher) { ASSERT_TRUE(Ovix::importRsaPrivateKeyHex(pair().privateKey, cipher)); }

    static RsaKeyPair* pair_;
};

RsaKeyPair* RsaTest::pair_ = nullptr;

TEST_F(RsaTest, KeyPairIsPkcs1DerHex) {
    EXPECT_EQ(pair().keyBits, 2048);
    const std::string pub = pair().publicKey.toNarrow();
    const std::string priv(pair().privateKey.encode(Ovix::G2Locale::Utf8).view());
    // RSAPublicKey ::= SEQUENCE { modulus (257 bytes with its sign byte), publicExponent 3 }
    EXPECT_EQ(pub.substr(0, 18), "308201080282010100");
    EXPECT_EQ(pub.substr(pub.size() - 6), "020103");
    EXPECT_EQ(pub.size(), 2u * 268);
    // RSAPrivateKey ::= SEQUENCE { version 0, modulus, publicExponent 3, ... }
    const std::string modulusAndExponent = pub.substr(8);
    EXPECT_EQ(priv.substr(0, 5), "30820");
    EXPECT_EQ(priv.substr(8, 6), "020100");
    EXPECT_EQ(priv.substr(14, modulusAndExponent.size()), modulusAndExponent);
    EXPECT_EQ(pub.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(priv.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST_F(RsaTest, DerHexRoundTrip) {
    RsaCipher pub;
    ASSERT_TRUE(Ovix::importRsaPublicKeyHex(pair().publicKey, pub));
    G2MemoryStream der;
    ASSERT_TRUE(pub.exportKey(RsaCipher::kPublicKey, der));
    EXPECT_EQ(der.position(), der.size());
    EXPECT_EQ(hexOf(der.buffer(), der.size()), pair().publicKey.toNarrow());
    EXPECT_FALSE(pub.exportKey(RsaCipher::kPrivateKey, der));  // there is no private half

    RsaCipher priv;
    loadPrivate(priv);
    G2MemoryStream privateDer(16, true);
    privateDer.writeUInt32(0xdeadbeef);  // replaced, not appended to
    ASSERT_TRUE(priv.exportKey(RsaCipher::kPrivateKey, privateDer));
    EXPECT_EQ(hexOf(privateDer.buffer(), privateDer.size()), std::string(pair().privateKey.encode(Ovix::G2Locale::Utf8).view()));
    ASSERT_TRUE(priv.exportKey(RsaCipher::kPublicKey, der));
    EXPECT_EQ(hexOf(der.buffer(), der.size()), pair().publicKey.toNarrow());
}

TEST_F(RsaTest, FiveHundredBytesGiveThreeBlocks) {
    RsaCipher pub;
    ASSERT_TRUE(Ovix::importRsaPublicKeyHex(pair().publicKey, pub));
    std::vector<std::uint8_t> plain(500);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
    G2MemoryStream in(plain.data(), 500, 500);
    in.seek(123);  // encryption always starts at the beginning
    G2MemoryStream cipher(64, true);
    cipher.writeUInt32(1);  // reset first
    ASSERT_TRUE(pub.encryptStream(in, cipher));
    EXPECT_EQ(cipher.size(), 3u * 256);

    RsaCipher priv;
    loadPrivate(priv);
    G2MemoryStream back(64, true);
    cipher.seek(0);
    ASSERT_TRUE(priv.decryptStream(cipher, back));
    EXPECT_EQ(data(back), plain);

    // The public half alone cannot decrypt.
    cipher.seek(0);
    EXPECT_FALSE(pub.decryptStream(cipher, back));
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(RsaTest, EmptyInputAndPartialBlocks) {
    RsaCipher priv;
    loadPrivate(priv);
    G2MemoryStream empty;
    G2MemoryStream cipher(64, true);
    ASSERT_TRUE(priv.encryptStream(empty, cipher));
    EXPECT_EQ(cipher.size(), 256u);  // one block of the empty chunk
    G2MemoryStream back(64, true);
    cipher.seek(0);
    ASSERT_TRUE(priv.decryptStream(cipher, back));
    EXPECT_EQ(back.size(), 0u);

    // Decryption reads from the current position: skip a prefix.
    G2MemoryStream prefixed(64, true);
    prefixed.writeBytes("hdr", 3);
    prefixed.writeBytes(cipher.buffer(), cipher.size());
    prefixed.seek(3);
    ASSERT_TRUE(priv.decryptStream(prefixed, back));
    EXPECT_EQ(back.size(), 0u);

    // Nothing to decrypt: true, nothing written.
    G2MemoryStream none(64, true);
    ASSERT_TRUE(priv.decryptStream(none, back));
    EXPECT_EQ(back.size(), 0u);

    // A block cut short, or a block that is not a ciphertext, fails.
    G2MemoryStream shortBlock(cipher.buffer(), 200, 200);
    EXPECT_FALSE(priv.decryptStream(shortBlock, back));
    std::vector<std::uint8_t> junk(256, 0x55);
    G2MemoryStream junkBlock(junk.data(), 256, 256);
    EXPECT_FALSE(priv.decryptStream(junkBlock, back));
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(RsaTest, TextThroughHex) {
    RsaCipher pub;
    ASSERT_TRUE(Ovix::importRsaPublicKeyHex(pair().publicKey, pub));
    const G2String text(u"Kennwort \u00e4\u00df \u4e2d\U0001F600");
    G2String hex;
    ASSERT_TRUE(pub.encryptToHex(text, hex));
    EXPECT_EQ(hex.length(), 512u);
    EXPECT_EQ(hex.toNarrow().find_first_not_of("0123456789ABCDEF"), std::string::npos);

    RsaCipher priv;
    loadPrivate(priv);
    G2String back(u"old");
    ASSERT_TRUE(priv.decryptFromHex(hex, back));
    EXPECT_EQ(back, text);

    G2String empty;
    ASSERT_TRUE(pub.encryptToHex(G2String(), empty));
    EXPECT_EQ(empty.length(), 512u);
    ASSERT_TRUE(priv.decryptFromHex(empty, back));
    EXPECT_TRUE(back.empty());

    // The public half cannot decrypt; the text stays as it was.
    G2String untouched(u"untouched");
    EXPECT_FALSE(pub.decryptFromHex(hex, untouched));
    EXPECT_EQ(untouched, G2String(u"untouched"));
    // A hex text of odd length is refused by the hex decoder.
    EXPECT_THROW(priv.decryptFromHex(G2String(u"ABC"), untouched), Ovix::G2RangeException);
}

TEST_F(RsaTest, ImportErrors) {
    RsaCipher cipher;
    loadPrivate(cipher);
    ASSERT_TRUE(cipher.hasKey());
    // Not a DER public key: false, and the cipher holds no key at all.
    EXPECT_FALSE(Ovix::importRsaPublicKeyHex(G2String(u"3003020105"), cipher));
    EXPECT_FALSE(cipher.hasKey());
    G2MemoryStream out(64, true);
    EXPECT_FALSE(cipher.exportKey(RsaCipher::kPublicKey, out));
    G2MemoryStream in(64, true);
    EXPECT_FALSE(cipher.encryptStream(in, out));
    G2String hex(u"untouched");
    EXPECT_FALSE(cipher.encryptToHex(G2String(u"x"), hex));
    EXPECT_EQ(hex, G2String(u"untouched"));

    // The two kinds are not interchangeable.
    EXPECT_FALSE(Ovix::importRsaPublicKeyHex(G2String(pair().privateKey.units()), cipher));
    EXPECT_FALSE(Ovix::importRsaPrivateKeyHex(Ovix::G2Secret(pair().publicKey.str()), cipher));
    EXPECT_FALSE(Ovix::importRsaPublicKeyHex(G2String(), cipher));
    // More than 8192 digits is refused before decoding, even when odd.
    EXPECT_FALSE(Ovix::importRsaPublicKeyHex(G2String(std::u16string(8193, u'0')), cipher));
    EXPECT_FALSE(Ovix::importRsaPrivateKeyHex(Ovix::G2Secret(std::u16string(8194, u'0')), cipher));
    EXPECT_THROW(Ovix::importRsaPublicKeyHex(G2String(u"30820"), cipher), Ovix::G2RangeException);
    EXPECT_FALSE(cipher.hasKey());
    EXPECT_EQ(ERR_peek_error(), 0u);

    // A DER key followed by trailing bytes inside the 4096-byte limit imports.
    EXPECT_TRUE(Ovix::importRsaPublicKeyHex(pair().publicKey + G2String(u"0000"), cipher));
}

TEST(Rsa, UnusableKeySize) {
    RsaCipher cipher(100);
    EXPECT_FALSE(cipher.hasKey());
    RsaKeyPair pair(100);
    EXPECT_TRUE(pair.publicKey.empty());
    EXPECT_TRUE(pair.privateKey.isEmpty());
    EXPECT_EQ(ERR_peek_error(), 0u);
}

}  // namespace

#pragma once
// Digests and HMACs by algorithm name, AES-256-CBC with this system's padding
// rule, and an RSA cipher that works block by block with PKCS#1 v1.5 padding.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/text/G2Secret.h"
#include "core/text/G2String.h"

struct evp_pkey_st;

namespace Ovix {

class G2Stream;
class G2MemoryStream;

// Largest digest any algorithm writes (bytes); size digest buffers with it.
inline constexpr std::size_t kMaxDigestSize = 64;

// Result codes of the AES functions.
inline constexpr int kCryptoOk = 0;
inline constexpr int kEncryptFailed = 3;
inline constexpr int kDecryptFailed = 4;

// The library initialises itself; these keep the process-wide flag that
// callers see and are otherwise without effect.
void initializeCrypto();
void cleanupCrypto();

// Digest of data under the named algorithm ("sha256", "md5", ...); a
// dataLength of 0 means the data's zero-terminated length. digest must hold
// kMaxDigestSize bytes. An unknown name writes nothing.
void digestByName(const void* data, std::uint8_t* digest, unsigned int* digestLength,
                  const char* algorithm, std::size_t dataLength = 0);

// HMAC of the zero-terminated data under the zero-terminated key with the
// named digest. digest must hold kMaxDigestSize bytes. An unknown name writes
// nothing.
void hmacByName(const char* data, const char* key, std::uint8_t* digest,
                unsigned int* digestLength, const char* algorithm);

// SHA-256 of the text's narrow form (process-wide conversion locale) as 64
// upper-case hexadecimal digits; returns the length of the hex text.
int sha256Hex(G2String& out, const G2String& text);
// SHA-256 of bytes as 64 upper-case hexadecimal digits, in wiped storage (a
// digest that stands for a password).
G2SecretBytes sha256HexOf(std::string_view bytes);

// HMAC-MD5 of the zero-terminated data under the zero-terminated key; out
// receives the 16 bytes. Returns that length.
int hmacMd5(std::vector<std::uint8_t>& out, const char* data, const char* key);
// HMAC-MD5 of size bytes of data under keySize bytes of key, zero bytes
// included; out receives the 16 bytes. Returns that length (0 on failure).
int hmacMd5(std::vector<std::uint8_t>& out, const void* data, std::size_t size, const void* key,
            std::size_t keySize);

// AES-256-CBC, key 32 bytes, IV 16 bytes. Encryption pads (PKCS#7) only when
// length is 0 or not a multiple of 16, so out must hold length + 16 bytes.
// Returns 0, or kEncryptFailed with outLength unset.
int aes256CbcEncrypt(std::uint8_t* out, const std::uint8_t* in, int length, const std::uint8_t* key,
                     const std::uint8_t* iv, int* outLength);
// Decrypts without cipher padding (length must be a multiple of 16; out must
// hold length bytes), then removes a trailing pad of p bytes of value p
// (1 <= p <= 16) when one is there. Returns 0, or kDecryptFailed with
// outLength unset.
int aes256CbcDecrypt(std::uint8_t* out, const std::uint8_t* in, int length, const std::uint8_t* key,
                     const std::uint8_t* iv, int* outLength);

// One RSA key, or none. Belongs to one thread at a time.
class RsaCipher {
public:
    enum Which : int { kPrivateKey = 0, kPublicKey = 1 };

    RsaCipher() = default;
    // An empty cipher that generates a key of bits bits.
    explicit RsaCipher(int bits);
    RsaCipher(const RsaCipher&) = delete;
    RsaCipher& operator=(const RsaCipher&) = delete;
    ~RsaCipher();

    bool hasKey() const { return key_ != nullptr; }

    // Replaces the key by a new one of bits bits (public exponent 3). On
    // failure the cipher holds no key.
    void generateKey(int bits);
    void freeKey();

    // DER of the PKCS#1 RSAPublicKey (which 1) or RSAPrivateKey (which 0):
    // the stream gets a fresh buffer of exactly the DER's length holding it,
    // positioned at its end. False without a key.
    bool exportKey(int which, G2MemoryStream& stream) const;
    // Decodes a PKCS#1 DER public (1) or private (0) key from the stream's
    // data into the cipher, replacing its key; true when it decoded. On false
    // the cipher holds no key.
    bool importKey(int which, const G2MemoryStream& stream);

    // Public-key encryption of the whole input (from position 0) in chunks
    // of size - 11 bytes, each giving one key-sized block with PKCS#1 v1.5
    // padding; an empty input gives one block. The output is reset first.
    // False without a key or when a block fails.
    bool encryptStream(G2Stream& in, G2Stream& out);
    // Private-key decryption of the input from its position on, in key-sized
    // blocks. An empty input gives true and writes nothing.
    bool decryptStream(G2Stream& in, G2Stream& out);

    // The text's UTF-8 bytes encrypted, as upper-case hex. out is untouched
    // on failure.
    bool encryptToHex(const G2String& text, G2String& out);
    // The reverse; the decrypted bytes are read as UTF-8. An odd-length hex
    // text raises G2RangeException "G2String::substring()".
    bool decryptFromHex(const G2String& hex, G2String& out);

private:
    evp_pkey_st* key_ = nullptr;
};

// Hex DER of a PKCS#1 public or private key into cipher. A text of more than
// 8192 digits is refused with false; an odd-length text raises
// G2RangeException "G2String::substring()".
// The private key's text and its DER bytes are secrets: nothing of them is
// left behind in storage that is not wiped.
bool importRsaPublicKeyHex(const G2String& hex, RsaCipher& cipher);
bool importRsaPrivateKeyHex(const G2Secret& hex, RsaCipher& cipher);

// A freshly generated RSA key pair as upper-case hex of the PKCS#1 DER forms.
// Both texts stay empty when generation fails.
class RsaKeyPair {
public:
    explicit RsaKeyPair(int bits);

    void generate(int bits);

    G2String publicKey;
    G2Secret privateKey;
    std::int32_t keyBits = 0;
};

}  // namespace Ovix

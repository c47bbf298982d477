#include "core/crypto/G2Crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "core/io/G2Stream.h"
#include "core/text/G2Codec.h"

namespace Ovix {

namespace {

std::atomic<bool> cryptoInitialized{false};

// Failed calls leave entries in the thread's OpenSSL error queue; a later TLS
// call on the same thread would read them as its own, so drop them here.
template <class T>
T failed(T result) {
    ERR_clear_error();
    return result;
}
void failed() { ERR_clear_error(); }

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct EncoderCtxFree {
    void operator()(OSSL_ENCODER_CTX* c) const { OSSL_ENCODER_CTX_free(c); }
};
struct DecoderCtxFree {
    void operator()(OSSL_DECODER_CTX* c) const { OSSL_DECODER_CTX_free(c); }
};
struct BignumFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};

// One pass of AES-256-CBC over the whole input. Returns 0 or failCode.
int evpCrypt(bool encrypt, std::uint8_t* out, const std::uint8_t* in, int length,
             const std::uint8_t* key, const std::uint8_t* iv, int* outLength, bool padding,
             int failCode) {
    if (out == nullptr || key == nullptr || iv == nullptr || length < 0 || (length > 0 && in == nullptr))
        return failCode;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return failed(failCode);
    int first = 0;
    int last = 0;
    static const std::uint8_t kNothing = 0;
    const std::uint8_t* src = length > 0 ? in : &kNothing;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), out, &first, src, length) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out + first, &last) != 1)
        return failed(failCode);
    if (outLength != nullptr) *outLength = first + last;
    return kCryptoOk;
}

// The trailing pad of a decrypted text of n bytes (n a multiple of 16): p
// bytes of value p. Encryption pads only texts whose length is 0 or not a
// multiple of 16, so a full block of 16s can only be the pad of the empty
// text. Returns the length without the pad.
int withoutPad(const std::uint8_t* out, int n) {
    if (n <= 0) return n;
    const int p = out[n - 1];
    if (p < 1 || p > 16 || p > n) return n;
    if (p == 16 && n != 16) return n;
    for (int i = n - p; i < n; ++i)
        if (out[i] != p) return n;
    return n - p;
}

EVP_PKEY* generateRsaKey(int bits) {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    std::unique_ptr<BIGNUM, BignumFree> exponent(BN_new());
    if (!ctx || !exponent || BN_set_word(exponent.get(), 3) != 1) return failed<EVP_PKEY*>(nullptr);
    // Extra input for the generator; OpenSSL's own entropy makes the key.
    static const char kSeed[] = "g2rsakey";
    RAND_seed(kSeed, 8);
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1 ||
        EVP_PKEY_generate(ctx.get(), &key) != 1) {
        EVP_PKEY_free(key);
        return failed<EVP_PKEY*>(nullptr);
    }
    return key;
}

std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> rsaContext(EVP_PKEY* key, bool encrypt) {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx) return nullptr;
    const int init = encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get());
    if (init != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) return nullptr;
#ifdef OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION
    // Newer libraries answer a bad block with random bytes; this system
    // needs the failure reported.
    if (!encrypt) {
        unsigned int off = 0;
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_uint(OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION, &off),
            OSSL_PARAM_construct_end()};
        EVP_PKEY_CTX_set_params(ctx.get(), params);
    }
#endif
    return ctx;
}

// Reads count bytes of in from its current position.
std::string readAll(G2Stream& in, std::uint32_t count) {
    std::string data(count, '\0');
    if (count > 0) in.readBytes(data.data(), count);
    return data;
}

// A key text of more than this many digits is refused.
constexpr std::size_t kMaxKeyHexDigits = 8192;

}  // namespace

void initializeCrypto() { cryptoInitialized.store(true); }

void cleanupCrypto() { cryptoInitialized.store(false); }

void digestByName(const void* data, std::uint8_t* digest, unsigned int* digestLength,
                  const char* algorithm, std::size_t dataLength) {
    initializeCrypto();
    if (algorithm == nullptr || digest == nullptr || digestLength == nullptr) return;
    const EVP_MD* md = EVP_get_digestbyname(algorithm);
    if (md == nullptr) return;
    const char* bytes = data != nullptr ? static_cast<const char*>(data) : "";
    if (dataLength == 0) dataLength = std::strlen(bytes);
    std::uint8_t result[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes, dataLength, result, &length, md, nullptr) != 1) return failed();
    std::memcpy(digest, result, length);
    *digestLength = length;
}

namespace {

// HMAC of size bytes under keySize bytes with the named digest into digest
// (kMaxDigestSize bytes); false, with nothing written, on failure.
bool hmacOf(const void* data, std::size_t size, const void* key, std::size_t keySize, const char* algorithm,
            std::uint8_t* digest, unsigned int* digestLength) {
    initializeCrypto();
    if (algorithm == nullptr || digest == nullptr || digestLength == nullptr) return false;
    const EVP_MD* md = EVP_get_digestbyname(algorithm);
    if (md == nullptr || keySize > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    static const unsigned char kNothing = 0;
    if (size == 0) data = &kNothing;
    if (keySize == 0) key = &kNothing;
    std::uint8_t result[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(md, key, static_cast<int>(keySize), static_cast<const unsigned char*>(data), size, result, &length) ==
        nullptr) {
        return failed(false);
    }
    std::memcpy(digest, result, length);
    *digestLength = length;
    return true;
}

}  // namespace

void hmacByName(const char* data, const char* key, std::uint8_t* digest, unsigned int* digestLength,
                const char* algorithm) {
    if (data == nullptr) data = "";
    if (key == nullptr) key = "";
    hmacOf(data, std::strlen(data), key, std::strlen(key), algorithm, digest, digestLength);
}

int sha256Hex(G2String& out, const G2String& text) {
    const std::string narrow = text.toNarrow();
    std::uint8_t digest[kMaxDigestSize];
    unsigned int length = 0;
    // An empty text digests no bytes; the length argument 0 would mean "up
    // to the zero", which is the same here.
    digestByName(narrow.data(), digest, &length, "sha256", narrow.size());
    bytesToHex(out, digest, length);
    return static_cast<int>(out.length());
}

G2SecretBytes sha256HexOf(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::uint8_t digest[kMaxDigestSize];
    unsigned int length = 0;
    digestByName(bytes.data(), digest, &length, "sha256", bytes.size());
    G2SecretBytes hex;
    char* out = hex.reserveTail(2 * static_cast<std::size_t>(length));
    for (unsigned int i = 0; i < length; ++i) {
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    hex.commit(2 * static_cast<std::size_t>(length));
    wipeBytes(digest, sizeof digest);
    return hex;
}

int hmacMd5(std::vector<std::uint8_t>& out, const char* data, const char* key) {
    std::uint8_t digest[kMaxDigestSize];
    unsigned int length = 0;
    hmacByName(data, key, digest, &length, "md5");
    out.assign(digest, digest + length);
    return static_cast<int>(length);
}

int hmacMd5(std::vector<std::uint8_t>& out, const void* data, std::size_t size, const void* key,
            std::size_t keySize) {
    std::uint8_t digest[kMaxDigestSize];
    unsigned int length = 0;
    hmacOf(data, size, key, keySize, "md5", digest, &length);
    out.assign(digest, digest + length);
    return static_cast<int>(length);
}

int aes256CbcEncrypt(std::uint8_t* out, const std::uint8_t* in, int length, const std::uint8_t* key,
                     const std::uint8_t* iv, int* outLength) {
    const bool padding = length == 0 || length % 16 != 0;
    return evpCrypt(true, out, in, length, key, iv, outLength, padding, kEncryptFailed);
}

int aes256CbcDecrypt(std::uint8_t* out, const std::uint8_t* in, int length, const std::uint8_t* key,
                     const std::uint8_t* iv, int* outLength) {
    int n = 0;
    const int result = evpCrypt(false, out, in, length, key, iv, &n, false, kDecryptFailed);
    if (result != kCryptoOk) return result;
    if (outLength != nullptr) *outLength = withoutPad(out, n);
    return result;
}

// ---------------------------------------------------------------- RsaCipher

RsaCipher::RsaCipher(int bits) { generateKey(bits); }

RsaCipher::~RsaCipher() { freeKey(); }

void RsaCipher::generateKey(int bits) {
    freeKey();
    key_ = generateRsaKey(bits);
}

void RsaCipher::freeKey() {
    if (key_ != nullptr) {
        EVP_PKEY_free(key_);
        key_ = nullptr;
    }
}

bool RsaCipher::exportKey(int which, G2MemoryStream& stream) const {
    if (key_ == nullptr || (which != kPublicKey && which != kPrivateKey)) return false;
    const int selection = which == kPublicKey ? OSSL_KEYMGMT_SELECT_PUBLIC_KEY : OSSL_KEYMGMT_SELECT_KEYPAIR;
    // "type-specific" DER of an RSA key is the PKCS#1 RSAPublicKey or RSAPrivateKey.
    std::unique_ptr<OSSL_ENCODER_CTX, EncoderCtxFree> ctx(
        OSSL_ENCODER_CTX_new_for_pkey(key_, selection, "DER", "type-specific", nullptr));
    if (!ctx || OSSL_ENCODER_CTX_get_num_encoders(ctx.get()) == 0) return failed(false);
    unsigned char* der = nullptr;
    std::size_t length = 0;
    if (OSSL_ENCODER_to_data(ctx.get(), &der, &length) != 1 || der == nullptr || length == 0 ||
        length > 0xFFFFFFFFu) {
        OPENSSL_clear_free(der, length);
        return failed(false);
    }
    const auto size = static_cast<std::uint32_t>(length);
    try {
        stream.freeBuffer();
        stream.init(size, true, 0, false);
        stream.writeBytes(der, size);
    } catch (...) {
        // Only wiping the key's bytes: the exception goes on as it is.
        OPENSSL_clear_free(der, length);
        throw;
    }
    OPENSSL_clear_free(der, length);
    return true;
}

bool RsaCipher::importKey(int which, const G2MemoryStream& stream) {
    freeKey();
    if (which != kPublicKey && which != kPrivateKey) return false;
    const std::uint8_t* data = stream.buffer();
    std::size_t length = stream.size();
    if (data == nullptr || length == 0) return false;
    const int selection = which == kPublicKey ? OSSL_KEYMGMT_SELECT_PUBLIC_KEY : OSSL_KEYMGMT_SELECT_PRIVATE_KEY;
    EVP_PKEY* key = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, DecoderCtxFree> ctx(
        OSSL_DECODER_CTX_new_for_pkey(&key, "DER", "type-specific", "RSA", selection, nullptr, nullptr));
    if (!ctx || OSSL_DECODER_CTX_get_num_decoders(ctx.get()) == 0) return failed(false);
    if (OSSL_DECODER_from_data(ctx.get(), &data, &length) != 1 || key == nullptr) {
        EVP_PKEY_free(key);
        return failed(false);
    }
    key_ = key;
    return true;
}

bool RsaCipher::encryptStream(G2Stream& in, G2Stream& out) {
    if (key_ == nullptr) return false;
    const int k = EVP_PKEY_get_size(key_);
    auto ctx = rsaContext(key_, true);
    if (!ctx || k <= 11) return failed(false);
    const std::uint32_t total = in.size();
    in.seek(0);
    const std::string data = readAll(in, total);
    out.reset();
    out.seek(0);

    const std::size_t chunk = static_cast<std::size_t>(k) - 11;
    std::string block(static_cast<std::size_t>(k), '\0');
    std::size_t offset = 0;
    do {
        const std::size_t n = std::min(chunk, data.size() - offset);
        std::size_t blockLength = block.size();
        const auto* src = reinterpret_cast<const unsigned char*>(data.data() + offset);
        if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(block.data()), &blockLength, src, n) != 1)
            return failed(false);
        out.writeBytes(block.data(), static_cast<std::uint32_t>(blockLength));
        offset += n;
    } while (offset < data.size());
    return true;
}

bool RsaCipher::decryptStream(G2Stream& in, G2Stream& out) {
    if (key_ == nullptr) return false;
    const int k = EVP_PKEY_get_size(key_);
    auto ctx = rsaContext(key_, false);
    if (!ctx || k <= 0) return failed(false);
    const std::uint32_t start = in.position();
    const std::uint32_t size = in.size();
    const std::string data = readAll(in, size > start ? size - start : 0);
    out.reset();
    out.seek(0);

    std::string plain(static_cast<std::size_t>(k), '\0');
    for (std::size_t offset = 0; offset < data.size(); offset += static_cast<std::size_t>(k)) {
        const std::size_t n = std::min(static_cast<std::size_t>(k), data.size() - offset);
        std::size_t plainLength = plain.size();
        const auto* src = reinterpret_cast<const unsigned char*>(data.data() + offset);
        if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &plainLength, src, n) != 1)
            return failed(false);
        out.writeBytes(plain.data(), static_cast<std::uint32_t>(plainLength));
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    return true;
}

bool RsaCipher::encryptToHex(const G2String& text, G2String& out) {
    std::string utf8 = text.encode(G2Locale::Utf8);
    const auto size = static_cast<std::uint32_t>(utf8.size());
    G2MemoryStream in(utf8.data(), size, size);
    G2MemoryStream cipher(64, true);
    if (!encryptStream(in, cipher)) return false;
    bytesToHex(out, cipher.buffer(), cipher.size());
    return true;
}

bool RsaCipher::decryptFromHex(const G2String& hex, G2String& out) {
    std::vector<std::uint8_t> bytes;
    hexToBytes(bytes, hex);
    const auto size = static_cast<std::uint32_t>(bytes.size());
    G2MemoryStream in(bytes.data(), size, size);
    G2MemoryStream plain(64, true);
    if (!decryptStream(in, plain)) return false;
    // The text ends at the first zero byte, as a zero-terminated text would.
    const char* p = reinterpret_cast<const char*>(plain.buffer());
    const std::string_view all(p, plain.size());
    out.decode(all.substr(0, all.find('\0')), G2Locale::Utf8);
    return true;
}

bool importRsaPublicKeyHex(const G2String& hex, RsaCipher& cipher) {
    if (hex.length() > kMaxKeyHexDigits) return false;
    std::vector<std::uint8_t> der;
    hexToBytes(der, hex);
    const auto size = static_cast<std::uint32_t>(der.size());
    G2MemoryStream stream(der.data(), size, size);
    return cipher.importKey(RsaCipher::kPublicKey, stream);
}

bool importRsaPrivateKeyHex(const G2Secret& hex, RsaCipher& cipher) {
    if (hex.length() > kMaxKeyHexDigits) return false;
    G2SecretBytes der;
    hexToBytes(der, hex.units());
    const auto size = static_cast<std::uint32_t>(der.size());
    G2MemoryStream stream(der.data(), size, size);
    return cipher.importKey(RsaCipher::kPrivateKey, stream);
}

// --------------------------------------------------------------- RsaKeyPair

RsaKeyPair::RsaKeyPair(int bits) { generate(bits); }

void RsaKeyPair::generate(int bits) {
    keyBits = bits;
    publicKey.clear();
    privateKey.clear();
    RsaCipher cipher(bits);
    G2MemoryStream privateDer;
    if (cipher.exportKey(RsaCipher::kPrivateKey, privateDer)) {
        bytesToHex(privateKey, privateDer.buffer(), privateDer.position());
        OPENSSL_cleanse(privateDer.buffer(), privateDer.capacity());
    }
    G2MemoryStream publicDer;
    if (cipher.exportKey(RsaCipher::kPublicKey, publicDer))
        bytesToHex(publicKey, publicDer.buffer(), publicDer.position());
}

}  // namespace Ovix

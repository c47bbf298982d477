#include "TlsIdentity.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "apps/common/InputFile.h"
#include "platform/StateFiles.h"

namespace Ovix::Sim {

namespace {

struct FreeKey {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct FreeCert {
    void operator()(X509* c) const { X509_free(c); }
};
struct FreeBio {
    void operator()(BIO* b) const { BIO_free(b); }
};

std::string cannotUse(const std::string& why) {
    return "cannot use the TLS certificate: " + why;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The PEM text of an object written by write into a memory buffer.
template <class Write>
std::string pemText(Write write) {
    std::unique_ptr<BIO, FreeBio> bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// Why path cannot hold a certificate or a key: it is no regular file (a FIFO
// would hold the reads up until something wrote to it), or cannot be opened.
// Empty when it can.
std::string unusableFile(const std::string& path) {
    Apps::InputFile file;
    std::string error;
    return file.openRegular(path, error) ? std::string() : path + ": " + error;
}

}  // namespace

bool selfSignedIdentity(const std::string& folder, const std::string& commonName, TlsIdentity& identity,
                        std::string& why) {
    identity.certificateFile = folder + "/certificate.pem";
    identity.keyFile = folder + "/key.pem";
    identity.kept = true;
    // Both files are there only once the pair is whole: the certificate is
    // written last (below).
    const auto whole = [&identity] {
        return isRegularFile(identity.certificateFile) && isRegularFile(identity.keyFile);
    };
    if (whole()) return true;
    // One recorder at a time makes the pair; another one waits here, then
    // keeps that pair.
    const Platform::StateFileLock lock(identity.certificateFile, LOCK_EX, true, why);
    if (!lock.held()) return false;
    if (whole()) return true;
    // A certificate left without its key goes first: the key made now is not
    // its own.
    if (::unlink(identity.certificateFile.c_str()) != 0 && errno != ENOENT) {
        why = identity.certificateFile + ": " + std::strerror(errno);
        return false;
    }

    std::unique_ptr<EVP_PKEY, FreeKey> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, FreeCert> cert(X509_new());
    bool ok = key && cert;
    if (ok) {
        X509_set_version(cert.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(::time(nullptr)));
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
        X509_set_pubkey(cert.get(), key.get());
        X509_NAME* name = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                                   -1, -1, 0);
        X509_set_issuer_name(cert.get(), name);
        ok = X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
    }
    std::string keyPem, certPem;
    if (ok) {
        keyPem = pemText(
            [&](BIO* b) { return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
        certPem = pemText([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); });
        ok = !keyPem.empty() && !certPem.empty();
    }
    if (!ok) {
        why = "the TLS library could not make a certificate";
        return false;
    }
    // The key first: a certificate without its key is never left behind.
    const bool written = Platform::replacePrivateFile(identity.keyFile, keyPem.data(), keyPem.size(), why) &&
                         Platform::replacePrivateFile(identity.certificateFile, certPem.data(), certPem.size(), why);
    OPENSSL_cleanse(keyPem.data(), keyPem.size());
    return written;
}

std::string checkIdentity(const TlsIdentity& identity) {
    for (const std::string* path : {&identity.certificateFile, &identity.keyFile})
        if (std::string why = unusableFile(*path); !why.empty()) return cannotUse(why);
    std::unique_ptr<X509, FreeCert> cert;
    std::unique_ptr<EVP_PKEY, FreeKey> key;
    if (std::FILE* f = std::fopen(identity.certificateFile.c_str(), "r")) {
        cert.reset(PEM_read_X509(f, nullptr, nullptr, nullptr));
        std::fclose(f);
    }
    if (std::FILE* f = std::fopen(identity.keyFile.c_str(), "r")) {
        // No passphrase is asked for: a protected key is refused.
        pem_password_cb* noPassphrase = [](char*, int, int, void*) { return 0; };
        key.reset(PEM_read_PrivateKey(f, nullptr, noPassphrase, nullptr));
        std::fclose(f);
    }
    // The library's own lines stay out of the program's one line.
    ERR_clear_error();
    if (!cert) return cannotUse(identity.certificateFile + ": not a PEM certificate");
    if (!key) return cannotUse(identity.keyFile + ": not a PEM private key without a passphrase");
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
        ERR_clear_error();
        if (identity.kept) {
            return "the TLS key in " + identity.keyFile + " does not match the certificate in " +
                   identity.certificateFile + "; remove both to make a new pair";
        }
        return cannotUse(identity.keyFile + ": not the key of " + identity.certificateFile);
    }
    return {};
}

std::string certificateFingerprint(const std::string& certificateFile) {
    std::FILE* f = std::fopen(certificateFile.c_str(), "r");
    if (f == nullptr) return {};
    std::unique_ptr<X509, FreeCert> cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!cert || X509_digest(cert.get(), EVP_sha256(), digest, &length) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace Ovix::Sim

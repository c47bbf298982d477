#pragma once
// A fresh P-256 key and a certificate for it that it signs itself, for the
// TLS ends the tests play.

#include <cstdio>
#include <string>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace OvixTest {

// The key and a certificate for commonName, valid from a minute ago for a
// day; altName, when given, is its subject alternative name ("IP:127.0.0.1",
// say). The caller frees both (either may be null); false when a step failed.
inline bool makeSelfSigned(const char* commonName, EVP_PKEY*& key, X509*& cert, const char* altName = nullptr) {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    if (key == nullptr || cert == nullptr) return false;
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    if (altName != nullptr) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, altName);
        const bool added = extension != nullptr && X509_add_ext(cert, extension, -1) == 1;
        X509_EXTENSION_free(extension);
        if (!added) return false;
    }
    return X509_sign(cert, key, EVP_sha256()) > 0;
}

// makeSelfSigned, the certificate and the key written to files (PEM); false
// when a step failed.
inline bool writeSelfSigned(const char* commonName, const std::string& certificateFile, const std::string& keyFile,
                            const char* altName = nullptr) {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    bool ok = makeSelfSigned(commonName, key, cert, altName);
    if (ok) {
        FILE* f = std::fopen(keyFile.c_str(), "w");
        ok = f != nullptr && PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (f != nullptr) ok = std::fclose(f) == 0 && ok;
    }
    if (ok) {
        FILE* f = std::fopen(certificateFile.c_str(), "w");
        ok = f != nullptr && PEM_write_X509(f, cert) == 1;
        if (f != nullptr) ok = std::fclose(f) == 0 && ok;
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace OvixTest

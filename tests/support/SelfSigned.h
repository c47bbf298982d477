#pragma once
// A fresh P-256 key and a certificate for it that it signs itself, for the
// TLS ends the tests play.

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace OvixTest {

// The key and a certificate for commonName, valid from a minute ago for a
// day. The caller frees both (either may be null); false when a step failed.
inline bool makeSelfSigned(const char* commonName, EVP_PKEY*& key, X509*& cert) {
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
    return X509_sign(cert, key, EVP_sha256()) > 0;
}

}  // namespace OvixTest

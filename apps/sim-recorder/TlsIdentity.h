#pragma once
// The simulated recorder's TLS identity: a certificate and key given as PEM
// files, or a self-signed pair it makes once and keeps in its state folder,
// as a device keeps the one it made at its first start.

#include <string>

namespace Ovix::Sim {

struct TlsIdentity {
    std::string certificateFile;
    std::string keyFile;
};

// The pair in folder ("certificate.pem" and "key.pem", mode 0600, the folder
// 0700): kept when both exist, else made afresh (a P-256 key, the
// certificate for commonName valid ten years). False with the reason in why.
bool selfSignedIdentity(const std::string& folder, const std::string& commonName, TlsIdentity& identity,
                        std::string& why);

// Empty when the pair is a PEM certificate and its PEM private key; else what
// is wrong, naming the file.
std::string checkIdentity(const TlsIdentity& identity);

// The certificate's SHA-256 fingerprint in 64 lower-case hex digits, as a
// known-devices entry records it; empty when the file is not a PEM
// certificate.
std::string certificateFingerprint(const std::string& certificateFile);

}  // namespace Ovix::Sim

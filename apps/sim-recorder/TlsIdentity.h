#pragma once
// The simulated recorder's TLS identity: a certificate and key given as PEM
// files, or a self-signed pair it makes once and keeps in its state folder,
// as a device keeps the one it made at its first start.

#include <string>

namespace Ovix::Sim {

struct TlsIdentity {
    std::string certificateFile;
    std::string keyFile;
    // The pair is the one the recorder made and keeps, not files it was given.
    bool kept = false;
};

// The pair in folder ("certificate.pem" and "key.pem", mode 0600, the folder
// 0700): kept when both exist, else made afresh (a P-256 key, the
// certificate for commonName valid ten years). Recorders that start at once
// make one pair between them: one makes it, under the lock
// "certificate.pem.lock", while the others wait (at most kStateLockWaitMs of
// platform/StateFiles.h), and keep it. False with the reason in why (a lock
// held longer: "FILE is locked by another process (...)").
bool selfSignedIdentity(const std::string& folder, const std::string& commonName, TlsIdentity& identity,
                        std::string& why);

// Empty when the pair is a PEM certificate and its PEM private key; else the
// line that says what is wrong, naming the file (for a kept pair whose key is
// not the certificate's, both files, to be removed).
std::string checkIdentity(const TlsIdentity& identity);

// The certificate's SHA-256 fingerprint in 64 lower-case hex digits, as a
// known-devices entry records it; empty when the file is not a PEM
// certificate.
std::string certificateFingerprint(const std::string& certificateFile);

}  // namespace Ovix::Sim

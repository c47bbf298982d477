#pragma once
// The devices' TLS certificates this user has met, kept the way a secure
// shell keeps its known hosts: devices present self-signed certificates, so
// the first contact with an address and port records the certificate's
// SHA-256 fingerprint, and every later contact must show the same one.
//
// The file holds one line per device, "[ADDRESS]:PORT sha256 HEX"; blank
// lines and lines starting with '#' are skipped. It is made with mode 0600
// in a folder of mode 0700, and refused when it (or its folder) belongs to
// another user or others may write to it. Processes that meet devices at the
// same time take turns through a lock on its folder; the file is replaced
// whole, never left half-written.

#include <cstdint>
#include <string>

namespace Ovix {

class TlsKnownDevices {
public:
    enum class Outcome {
        kKnown,     // the recorded fingerprint
        kAdded,     // first contact: recorded now
        kChanged,   // another fingerprint is recorded: refuse the device
        kUnusable,  // the file cannot be used: refuse the device
    };
    struct Result {
        Outcome outcome = Outcome::kUnusable;
        // What to tell the user (empty for kKnown).
        std::string message;
    };

    // $XDG_STATE_HOME/ovix/known-devices, else ~/.local/state/ovix/known-devices
    // (the home from HOME, else from the user database); empty when there is
    // no home.
    static std::string defaultPath();

    // Checks the device at host and port against the file at path, recording
    // its fingerprint (64 hex digits) on first contact.
    static Result check(const std::string& path, const std::string& host, std::uint16_t port,
                        const std::string& fingerprint);

    // The entry's name, "[host]:port".
    static std::string entryName(const std::string& host, std::uint16_t port);
};

}  // namespace Ovix

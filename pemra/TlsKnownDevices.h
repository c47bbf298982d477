#pragma once
// The devices' TLS certificates this user has met, kept the way a secure
// shell keeps its known hosts: devices present self-signed certificates, so
// the first contact with a device records the certificate's SHA-256
// fingerprint, and every later contact must show the same one. A device is
// named as the user asked for it (its host name or address as given, or its
// registered name at the remote connection service) with its port, never by
// the address a lookup gave: an answer that leads elsewhere meets the pin.
// One device has one key however its name is spelled: a name is folded to
// lower case without the dots that may end it, an address takes its one
// written form whatever form the lookup took it in ("127.1" and "0x7f000001"
// are 127.0.0.1; an IPv4-mapped IPv6 address is its IPv4 address). An entry
// written in another spelling still names its device.
//
// One address is one device: a port of it without an entry of its own is
// held to the entries of its other ports (one of their certificates, no mode
// below their highest), so that a login to another of the device's ports
// (its admin port, say) meets what is known of it. When the port leads to
// another device (a router forwarding its ports to several), the user says
// so with a line "[NAME]:PORT another-device"; its first contact is then
// recorded as a device of its own. Once a port has its entry, it is held to
// that entry alone.
//
// An entry also keeps the highest TLS mode the device has used: a device that
// once spoke TLS and later offers a lower mode (which would expose the login)
// is refused, as a changed certificate is.
//
// The file holds one line per device, "[NAME]:PORT sha256 HEX tls-mode N"
// (a line without the mode counts as mode 1), and the user's lines
// "[NAME]:PORT another-device"; blank lines and lines starting with '#' are
// skipped. Bytes of a name other than letters, digits and ".-:_" are written
// as %XX. It is made with mode 0600 in a folder of mode 0700, and refused
// when it (or its folder) belongs to another user or others may write to it.
// Processes that meet devices at the same time take turns through a lock on
// its folder; the file is replaced whole, never left half-written. A check
// waits for that lock until its deadline (none: the bound of
// platform/StateFiles.h), then refuses the device as kUnusable with a message
// that says that the file is locked by another process.

#include <cstdint>
#include <string>

#include "platform/Ticks.h"

namespace Ovix {

class TlsKnownDevices {
public:
    enum class Outcome {
        kKnown,     // the recorded fingerprint
        kAdded,     // first contact: recorded now
        kChanged,   // another fingerprint (or a higher mode) is recorded: refuse the device
        kUnusable,  // the file cannot be used: refuse the device
        kBadMode,   // the device named a TLS mode the protocol does not have: refuse it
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

    // Checks the device host and port against the file at path after a TLS
    // handshake in mode tlsMode, recording its fingerprint (64 hex digits) on
    // first contact and raising the entry's mode to tlsMode (at least 1). A
    // first contact at a port of an address with entries must show one of
    // their certificates unless the port is said to lead to another device
    // (kChanged otherwise). A mode above 4 (or below 0) is kBadMode, and
    // nothing is recorded.
    static Result check(const std::string& path, const std::string& host, std::uint16_t port,
                        const std::string& fingerprint, std::int32_t tlsMode = 1, Platform::Deadline deadline = {});

    // Before anything secret is sent: whether the device host and port may
    // use tlsMode. kChanged (with the message to tell) when its entry
    // records a higher mode or, without an entry, when one of its address's
    // other ports does (unless the port is said to lead to another device);
    // kBadMode for a mode the protocol does not have;
    // kKnown otherwise (also when the file or its entry does not exist);
    // kUnusable when the file cannot be read.
    static Result checkMode(const std::string& path, const std::string& host, std::uint16_t port, std::int32_t tlsMode,
                            Platform::Deadline deadline = {});

    // The entry's name, "[host]:port", with host in the one spelling the
    // file keys on.
    static std::string entryName(const std::string& host, std::uint16_t port);
};

}  // namespace Ovix

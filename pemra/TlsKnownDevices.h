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
// held to the entries of its other ports (one of the address's certificates,
// no mode below their highest), so that a login to another of the device's
// ports (its admin port, say) meets what is known of it. When the port leads
// to another device (a router forwarding its ports to several), the user says
// so with a line "[NAME]:PORT another-device"; its first contact is then
// recorded as a device of its own, and its entry holds no other port. Once a
// port has its entry, it is held to that entry alone. A certificate that is
// not the recorded one is refused with the lines of the name that record the
// old one: removed, they make the device's next login at each of those ports
// a first contact.
//
// An entry also keeps the highest TLS mode the device has used: a device that
// once spoke TLS and later offers a lower mode (which would expose the login)
// is refused, as a changed certificate is. An entry without its mode (the
// first versions wrote them so) holds its device to mode 2, the lowest that
// encrypts the login; a device that really uses mode 1 is recorded so with
// "tls-mode 1" at the end of its line.
//
// The file holds one line per device, "[NAME]:PORT sha256 HEX tls-mode N" or
// "[NAME]:PORT sha256 HEX", and the user's lines "[NAME]:PORT another-device";
// the words in any case, the port in decimal digits (leading zeros allowed).
// Blank lines and lines starting with '#' are skipped, and a field starting
// with '#' begins a comment. Bytes of a name other than letters, digits and
// ".-:_" are written as %XX (a '%' that escapes nothing is itself). A line
// that cannot be read is said, by file, line and what is wrong, and a login
// it may be about is refused: one to its name and port, and, for a port
// without an entry of its own, one to its name (its port unreadable, or
// another port of it) or, when no name can be made out, to any device. A
// port with its entry is held to it alone. What the user wrote stays as
// written when the file is rewritten.
//
// The file is made with mode 0600 in a folder of mode 0700, and refused when
// it (or its folder) belongs to another user or others may write to it.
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
        kUnusable,  // the file (or a line of it that may be about the device) cannot be used: refuse it
        kBadMode,   // the device named a TLS mode the protocol does not have: refuse it
    };
    struct Result {
        Outcome outcome = Outcome::kUnusable;
        // What to tell the user (empty for kKnown).
        std::string message;
        // What to warn the user of when the device is let in: the lines of
        // the file that cannot be read (about other devices); empty when
        // every line is read.
        std::string warning{};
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
    // kUnusable when the file, or a line that may be about the device,
    // cannot be read.
    static Result checkMode(const std::string& path, const std::string& host, std::uint16_t port, std::int32_t tlsMode,
                            Platform::Deadline deadline = {});

    // The entry's name, "[host]:port", with host in the one spelling the
    // file keys on.
    static std::string entryName(const std::string& host, std::uint16_t port);
};

}  // namespace Ovix

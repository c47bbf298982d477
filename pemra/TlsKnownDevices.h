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
// no mode that protects less than theirs), so that a login to another of the
// device's ports (its admin port, say) meets what is known of it. When the
// port leads to another device (a router forwarding its ports to several),
// the user says so with a line "[NAME]:PORT another-device"; its first
// contact is then recorded as a device of its own, and its entry holds no
// other port. Once a port has its entry, it is held to that entry alone (a
// port with only a line of its mode is held to that line's mode, and still
// to its address's certificates). A certificate that is not the recorded one
// is refused with the lines of the name that record the old one, each quoted
// as it must read with the new fingerprint in place of the old (its mode and
// comment kept), for a certificate replaced on purpose. Where the ports of
// an address pin the certificates of several devices, a port without lines
// of its own cannot be told apart before its certificate is checked: its
// refusal says which line pins which, rewrites none of them, and offers the
// port a line of its own (its mode, or "another-device").
//
// The file also keeps, of the TLS modes each device has shown, the one that
// protects most (pemra/SslContext.h orders them: 0, 1, 2, 4, 3): a device
// that later offers one that protects less (which would expose the login, or
// streamed media that the other mode encrypted) is refused, as a changed
// certificate is. The refusal says what the step down would expose and,
// for a mode lowered on purpose, quotes every line of the device that holds
// it higher as it must read with the lower mode, the certificates the lines
// pin kept, and what the lower mode gives up (at mode 0, no certificate is
// checked at all). Every advice quotes whole lines, blanks, comment and
// the user's own language as written (only what could play tricks on a
// terminal, or is no UTF-8, as %XX), so that it works done word for word on
// the file as it stands. The mode comes from the
// device's hello, which travels in clear, so a device shows it only by
// answering a login made under it; a handshake alone shows mode 1. This
// memory does not depend on how the certificate is checked: a device met
// without a pin (its certificate checked against authorities) has its mode
// in a line of its own, "[NAME]:PORT tls-mode N". An entry without its mode
// (the first versions wrote them so) holds its device to mode 2, the lowest
// that encrypts the login; a device that really uses mode 1 is recorded so
// with "tls-mode 1" at the end of its line. A device with several lines of
// its own (written in two spellings of its name, say) is held by each, to
// the mode that protects most among them.
//
// The file holds one line per device, "[NAME]:PORT sha256 HEX tls-mode N",
// "[NAME]:PORT sha256 HEX" or "[NAME]:PORT tls-mode N" (versions before
// these lines skipped them, and kept them when they rewrote the file), and
// the user's lines "[NAME]:PORT another-device"; the words in any case, the
// port in decimal digits (leading zeros allowed).
// A line ends in LF, CRLF or CR alone (as some editors and converted files
// end them), and a line added ends as the file's last line does. Blank
// lines and lines starting with '#' are skipped, and a field starting
// with '#' begins a comment. Bytes of a name other than letters, digits and
// ".-:_" are written as %XX (a '%' that escapes nothing is itself). A line
// that cannot be read is said, by file, line and what is wrong, and a login
// it may be about is refused: one to a name and port it names, first or in a
// later field (entries run together where a line end was lost), and, for a port
// without an entry of its own, one to its name (its port unreadable, or
// another port of it) or, when no name can be made out, to any device. A
// port with its entry is held to it alone. A line's mode is rewritten in its
// digits alone (a line without one gets "tls-mode N" after its last field):
// every other byte stays as the user wrote it. A UTF-8 byte-order mark at
// the start of the file (some editors leave one) is read past and kept.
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
    // handshake, recording its fingerprint (64 hex digits) on first contact
    // and raising its remembered mode to tlsMode when that protects more,
    // tlsMode being the mode the device has shown with that certificate (a
    // handshake alone shows mode 1, whatever its hello named; a higher one is
    // shown by answering a login, see recordMode). A first contact keeps the
    // mode the device was held to before (by its line of the mode alone, else
    // by its address's other ports). A first contact at a port of an address
    // with entries must show one of their certificates unless the port is
    // said to lead to another device (kChanged otherwise). A mode above 4 (or
    // below 0) is kBadMode, and nothing is recorded.
    static Result check(const std::string& path, const std::string& host, std::uint16_t port,
                        const std::string& fingerprint, std::int32_t tlsMode = 1, Platform::Deadline deadline = {});

    // Once the device host and port has answered a login made under tlsMode
    // (taken it or refused it itself): remembers that mode when it protects
    // more than the one the device is held to, in its entry, else in a line
    // of the mode alone (made with the mode its address's other ports held
    // it to when that protects more). kAdded when a line was added, kKnown
    // when the file already held the mode or now does; kUnusable (with what
    // to tell; nothing is refused then) when the file cannot be used,
    // kBadMode for a mode the protocol does not have. Mode 0 records nothing.
    static Result recordMode(const std::string& path, const std::string& host, std::uint16_t port,
                             std::int32_t tlsMode, Platform::Deadline deadline = {});

    // Before anything secret is sent: whether the device host and port may
    // use tlsMode. kChanged (with the message to tell) when one of its lines
    // records a mode that protects more or, without lines of its own, when
    // one of its address's other ports does (unless the port is said to lead
    // to another device);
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

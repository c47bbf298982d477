#pragma once
// Runs the current test again in a network namespace of its own (unshare -rn,
// no root needed), header only. Only there may a test bind the fixed ports a
// program uses (the login control's local proxy from 8176, STUN on 3478):
// nothing of the host's network can be reached or disturbed from inside.
// In the namespace loopback is up and a veth pair gives the host an address
// that is not a loopback one (kOutsideAddress).
//
//   std::string why;
//   const auto where = OvixTest::OwnNetworkNamespace::enter(&why);
//   if (where == OvixTest::OwnNetworkNamespace::kUnavailable) GTEST_SKIP() << why;
//   if (where == OvixTest::OwnNetworkNamespace::kDone) return;
//   ... the test, inside the namespace ...

#include <string>

#include "support/OwnNamespace.h"

namespace OvixTest {

class OwnNetworkNamespace {
public:
    using Where = OwnNamespace::Where;
    static constexpr Where kInside = OwnNamespace::kInside;
    static constexpr Where kDone = OwnNamespace::kDone;
    static constexpr Where kUnavailable = OwnNamespace::kUnavailable;
    static constexpr const char* kOutsideAddress = "10.9.0.1";

    static Where enter(std::string* why) {
        // The namespace with its links; inside, the fixed ports are the
        // point, so the child goes without the local proxy's port setting.
        static const OwnNamespace::Kind kind{
            "-rn",
            "OVIX_TEST_IN_OWN_NETNS",
            "{0} link set lo up && {0} link add ovix0 type veth peer name ovix1 && {0} addr add " +
                std::string(kOutsideAddress) + "/24 dev ovix0 && {0} link set ovix0 up && {0} link set ovix1 up && " +
                "exec \"$@\"",
            {"ip"},
            {"OVIX_LOCAL_PROXY_PORT"},
            240};
        return OwnNamespace::enter(kind, why);
    }
};

}  // namespace OvixTest

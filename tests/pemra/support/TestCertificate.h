#pragma once
// A self-signed certificate and its key, made at run time in a private
// temporary directory, for TLS accepts in tests.

#include <string>

namespace Ovix::Test {

struct TestCertificate {
    std::string directory;
    std::string certificateFile;
    std::string keyFile;
    bool ok = false;
};

// Made once per process; the files are removed at exit.
const TestCertificate& testCertificate();
// A second one with a key of its own (a device whose certificate changed).
const TestCertificate& otherTestCertificate();

// Sets the TLS library up with a client context and a server context from
// testCertificate(); false when any step fails.
bool setUpTestTls();

}  // namespace Ovix::Test

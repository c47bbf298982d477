#include "TestCertificate.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "pemra/SslContext.h"
#include "support/SelfSigned.h"

namespace Ovix::Test {

namespace {

TestCertificate make() {
    TestCertificate out;
    char pattern[] = "/tmp/ovix-tls-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return out;
    out.directory = pattern;
    out.certificateFile = out.directory + "/cert.pem";
    out.keyFile = out.directory + "/key.pem";

    out.ok = OvixTest::writeSelfSigned("localhost", out.certificateFile, out.keyFile);
    return out;
}

// The directories of the certificates made; removed at exit.
std::vector<std::string>& madeDirectories() {
    static auto* directories = new std::vector<std::string>;
    return *directories;
}

void removeFiles() {
    for (const std::string& directory : madeDirectories()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
}

// Never destroyed: the exit handler that removes the files needs it.
const TestCertificate* keep(TestCertificate made) {
    auto* c = new TestCertificate(std::move(made));
    if (!c->directory.empty()) {
        if (madeDirectories().empty()) std::atexit(removeFiles);
        madeDirectories().push_back(c->directory);
    }
    return c;
}

}  // namespace

const TestCertificate& testCertificate() {
    static const TestCertificate* certificate = keep(make());
    return *certificate;
}

const TestCertificate& otherTestCertificate() {
    static const TestCertificate* certificate = keep(make());
    return *certificate;
}

bool setUpTestTls() {
    const TestCertificate& c = testCertificate();
    if (!c.ok) return false;
    initializeSslLibrary();
    if (!hasClientSslContext()) {
        // Every test makes its own certificate: nothing to record.
        TlsClientSettings settings;
        settings.verify = TlsVerify::kNone;
        setTlsClientSettings(settings);
        if (!createSslContext(false, nullptr, nullptr, nullptr)) return false;
    }
    freeSslServerContext();
    return createSslServerContext(c.certificateFile.c_str(), c.keyFile.c_str());
}

}  // namespace Ovix::Test

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/object/G2Object.h"
#include "core/runtime/G2CrashDump.h"
#include "core/runtime/G2Invocation.h"
#include "core/text/G2String.h"

using namespace Ovix;

namespace {

class Plain : public G2Object {};

// Records which handler saw what.
class Probe : public G2Object {
public:
    void onG2Exception(const G2Exception& e) override { calls.push_back("g2:" + e.message().toNarrow()); }
    void onG2ObjectThrown(const G2Object& o) override { calls.push_back("object:" + o.toString().toNarrow()); }
    void onStdException(const std::exception& e) override { calls.push_back(std::string("std:") + e.what()); }
    void onUnknownException() override { calls.push_back("unknown"); }

    void fine() { ++ran; }
    int counted() { return ++ran; }

    std::vector<std::string> calls;
    int ran = 0;
};

// A private crash directory per test, so the dumps written can be counted.
class SafeInvokeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ovix-object-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setCrashDumpDirectory(dir_.c_str());
    }
    void TearDown() override {
        setCrashDumpDirectory(nullptr);
        std::filesystem::remove_all(dir_);
    }
    // Dump files whose name holds the given text.
    int dumpsNamed(const std::string& part) const {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            if (entry.path().filename().string().find(part) != std::string::npos) ++n;
        }
        return n;
    }
    int dumps() const { return dumpsNamed(".dmp"); }

    std::string dir_;
};

TEST_F(SafeInvokeTest, NormalReturnIsTrueAndWritesNoDump) {
    Probe p;
    EXPECT_TRUE(p.safeInvoke(&Probe::fine));
    EXPECT_TRUE(p.safeInvoke(&Probe::counted));
    EXPECT_EQ(p.ran, 2);
    EXPECT_TRUE(p.calls.empty());
    EXPECT_EQ(dumps(), 0);
}

TEST_F(SafeInvokeTest, G2ExceptionGoesToItsHandlerAfterOneDumpTaggedWithTheClass) {
    Probe p;
    EXPECT_FALSE(p.safeInvoke([] { throw G2RangeException(u"boom", 0, 1, 2); }));
    ASSERT_EQ(p.calls.size(), 1u);
    EXPECT_EQ(p.calls[0], "g2:boom");
    EXPECT_EQ(dumps(), 1);
    // "(anonymous namespace)::Probe" with ':' made file-name safe.
    EXPECT_EQ(dumpsNamed("Probe"), 1);
}

TEST_F(SafeInvokeTest, EachThrownKindReachesItsHandler) {
    struct Case {
        const char* name;
        std::function<void()> op;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"int", [] { throw 42; }, "unknown"},
        {"G2String", [] { throw G2String(u"text"); }, "object:text"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, "std:std::bad_alloc"},
        {"out_of_range", [] { throw std::out_of_range("oor"); }, "std:oor"},
        {"runtime_error", [] { throw std::runtime_error("rt"); }, "std:rt"},
    };
    int expectedDumps = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe p;
        EXPECT_FALSE(p.safeInvoke(c.op));
        ASSERT_EQ(p.calls.size(), 1u);
        EXPECT_EQ(p.calls[0], c.expected);
        EXPECT_EQ(dumps(), ++expectedDumps);
    }
}

TEST_F(SafeInvokeTest, DefaultHandlersEndTheProcess) {
    Plain p;
    EXPECT_DEATH(p.safeInvoke([] { throw G2Exception(u"x"); }), "");
    EXPECT_DEATH(p.safeInvoke([] { throw 1; }), "");
    EXPECT_DEATH(p.safeInvoke([] { throw std::logic_error("l"); }), "");
    EXPECT_DEATH(p.safeInvoke([] { throw G2String(u"s"); }), "");
}

TEST(G2ObjectTest, DefaultsAndClassName) {
    Plain p;
    EXPECT_EQ(p.clone(), nullptr);
    EXPECT_TRUE(p.toString().empty());
    EXPECT_EQ(p.hashCode(), 0u);
    EXPECT_EQ(G2String(u"x").runtimeClassName(), G2String(u"Ovix::G2String"));
    EXPECT_EQ(G2RangeException().runtimeClassName(), G2String(u"Ovix::G2RangeException"));
}

// Records every report of invokeRequest with the reply as it was then.
class RecordingResponder : public G2RequestResponder {
public:
    struct Report {
        std::u16string className;
        std::uint32_t id;
        int status;
        std::uint32_t position;
        std::vector<std::uint8_t> reply;
    };
    void respond(const G2String& className, std::uint32_t id, int status, G2MemoryStream& reply) override {
        std::vector<std::uint8_t> bytes(reply.buffer(), reply.buffer() + reply.size());
        reports.push_back({className.str(), id, status, reply.position(), bytes});
        if (throwAt == status) throw G2Exception(u"responder", 9);
    }
    std::vector<Report> reports;
    int throwAt = 0;
};

class Handler : public G2Object {
public:
    enum Mode { kWrite, kRefuse, kThrowG2, kThrowStd };
    explicit Handler(Mode m) : mode(m) {}
    bool handleRequest(G2Invocation*, G2MemoryStream& reply) override {
        switch (mode) {
            case kWrite: reply.init(8, true, 0, false); reply.writeUInt32(0x01020304); return true;
            case kRefuse: return false;
            case kThrowG2: throw G2Exception(u"abc", 5);
            case kThrowStd: throw std::runtime_error("std");
        }
        return false;
    }
    Mode mode;
};

TEST(InvokeRequestTest, DefaultHandlerReportsStartingThenHandledWithEmptyReply) {
    Plain p;
    RecordingResponder r;
    p.invokeRequest(7, nullptr, &r);
    ASSERT_EQ(r.reports.size(), 2u);
    EXPECT_EQ(r.reports[0].status, G2RequestResponder::kStarting);
    EXPECT_EQ(r.reports[1].status, G2RequestResponder::kHandled);
    for (const auto& rep : r.reports) {
        EXPECT_EQ(rep.id, 7u);
        EXPECT_EQ(rep.position, 0u);
        EXPECT_TRUE(rep.reply.empty());
        EXPECT_TRUE(rep.className.empty());
    }
}

TEST(InvokeRequestTest, StatusesForEachOutcome) {
    const std::vector<std::uint8_t> written = {0x04, 0x03, 0x02, 0x01};
    const std::vector<std::uint8_t> packed = {0x03, 0x00, 'a', 'b', 'c', 0x05, 0x00, 0x00, 0x00};
    struct Case {
        Handler::Mode mode;
        int lastStatus;
        std::vector<std::uint8_t> lastReply;
    };
    for (const Case& c : {Case{Handler::kWrite, G2RequestResponder::kHandled, written},
                          Case{Handler::kRefuse, G2RequestResponder::kRefused, {}},
                          Case{Handler::kThrowG2, G2RequestResponder::kFailed, packed}}) {
        SCOPED_TRACE(c.mode);
        Handler h(c.mode);
        RecordingResponder r;
        h.invokeRequest(3, nullptr, &r);
        ASSERT_EQ(r.reports.size(), 2u);
        EXPECT_EQ(r.reports[0].status, G2RequestResponder::kStarting);
        EXPECT_EQ(r.reports[1].status, c.lastStatus);
        EXPECT_EQ(r.reports[1].position, 0u);
        EXPECT_EQ(r.reports[1].reply, c.lastReply);
    }
}

TEST(InvokeRequestTest, ReportsCarryTheRequestsClassName) {
    G2Invocation request;
    request.setClassName(u"Player");
    request.setMethodName(u"seek");
    Handler h(Handler::kRefuse);
    RecordingResponder r;
    h.invokeRequest(11, &request, &r);
    ASSERT_EQ(r.reports.size(), 2u);
    for (const auto& rep : r.reports) {
        EXPECT_EQ(rep.className, u"Player");
        EXPECT_EQ(rep.id, 11u);
    }
}

TEST(InvokeRequestTest, ExceptionFromTheResponderBecomesStatus5) {
    Plain p;
    RecordingResponder r;
    r.throwAt = G2RequestResponder::kStarting;
    p.invokeRequest(1, nullptr, &r);
    ASSERT_EQ(r.reports.size(), 2u);
    EXPECT_EQ(r.reports[1].status, G2RequestResponder::kFailed);
    const std::vector<std::uint8_t> packed = {0x09, 0x00, 'r', 'e', 's', 'p', 'o', 'n', 'd', 'e', 'r',
                                              0x09, 0x00, 0x00, 0x00};
    EXPECT_EQ(r.reports[1].reply, packed);
}

TEST(InvokeRequestTest, WithoutResponderAG2ExceptionIsSwallowedOthersPass) {
    Handler failing(Handler::kThrowG2);
    EXPECT_NO_THROW(failing.invokeRequest(1, nullptr, nullptr));
    Handler stdFailing(Handler::kThrowStd);
    RecordingResponder r;
    EXPECT_THROW(stdFailing.invokeRequest(1, nullptr, &r), std::runtime_error);
    EXPECT_EQ(r.reports.size(), 1u);
}

}  // namespace

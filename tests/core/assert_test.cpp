#include "core/runtime/G2Assert.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "TempCrashDir.h"
#include "core/text/G2String.h"

using namespace Ovix;

namespace Ovix::Calendar {

// An assertion site with the shape of a real one.
extern const int kAssertLine;
int daysInMonth(int month) {
    G2ASSERT(1 <= month && month <= 12, "");
    return month == 2 ? 28 : 30;
}
const int kAssertLine = __LINE__ - 3;

}  // namespace Ovix::Calendar

namespace {

std::string narrow(const G2String& s) { return utf16ToUtf8(s.str()); }

using Calendar::kAssertLine;

TEST(Assert, DefaultHandlerWritesTheMessageAndDies) {
    OvixTest::TempCrashDir dumps;
    const std::string expected = "G2ASSERT(1 <= month && month <= 12, ) - Ovix::Calendar::daysInMonth "
                                 "(assert_test.cpp," + std::to_string(kAssertLine) + ")";
    std::string pattern;
    for (char c : expected) {  // the regex syntax of gtest: escape the specials
        if (std::string("()|*+?.[]{}\\^$").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    EXPECT_DEATH(Calendar::daysInMonth(13), pattern);
    // The dump is named by the whole message, reserved characters replaced.
    const auto files = dumps.filesContaining(
        ".G2ASSERT(1 _= month && month _= 12, ) - Ovix__Calendar__daysInMonth (assert_test.cpp," +
        std::to_string(kAssertLine) + ").");
    EXPECT_EQ(files.size(), 1u) << (dumps.files().empty() ? "no dump" : dumps.files()[0]);
}

TEST(Assert, LongMessageIsCutInTheOutputAndTooLongForADumpName) {
    OvixTest::TempCrashDir dumps;
    const std::string out = (dumps.path() / "stderr.txt").string();
    EXPECT_DEATH(
        {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDERR_FILENO);
            G2ASSERT(false, G2String(std::u16string(2000, u'x') + u"END"));
        },
        "");
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().size(), 1023u);
    EXPECT_EQ(text.str().rfind("G2ASSERT(false, xxx", 0), 0u);
    EXPECT_EQ(text.str().find("END"), std::string::npos);
    // The name would pass the file-name limit: no dump file.
    EXPECT_EQ(dumps.files().size(), 1u);  // only stderr.txt
}

struct Failure {
    std::string condition, message, function, file;
    int line;
};

void throwingHandler(const G2String& condition, const G2String& message, const G2String& function,
                     const G2String& file, std::int32_t line) {
    throw Failure{narrow(condition), narrow(message), narrow(function), narrow(file), line};
}

int g_messagesBuilt = 0;
G2String buildMessage() {
    ++g_messagesBuilt;
    return G2String(u"built");
}

TEST(Assert, ReplacedHandlerReceivesTheFiveArguments) {
    const auto previous = G2AssertHandler::setHandler(&throwingHandler);
    EXPECT_EQ(previous, &G2AssertHandler::defaultHandler);
    EXPECT_EQ(G2AssertHandler::handler(), &throwingHandler);
    try {
        Calendar::daysInMonth(0);
        ADD_FAILURE() << "no assertion";
    } catch (const Failure& f) {
        EXPECT_EQ(f.condition, "1 <= month && month <= 12");
        EXPECT_EQ(f.message, "");
        EXPECT_EQ(f.function, "Ovix::Calendar::daysInMonth");
        EXPECT_NE(f.file.find("assert_test.cpp"), std::string::npos);
        EXPECT_EQ(f.line, kAssertLine);
    }
    // A holding condition builds no message and calls nothing.
    G2ASSERT(Calendar::daysInMonth(2) == 28, buildMessage());
    EXPECT_EQ(g_messagesBuilt, 0);
    G2AssertHandler::setHandler(nullptr);
    EXPECT_EQ(G2AssertHandler::handler(), &G2AssertHandler::defaultHandler);
}

void returningHandler(const G2String&, const G2String&, const G2String&, const G2String&, std::int32_t) {}

TEST(Assert, HandlerThatReturnsDoesNotLetTheCodeGoOn) {
    OvixTest::TempCrashDir dumps;
    EXPECT_DEATH(
        {
            G2AssertHandler::setHandler(&returningHandler);
            Calendar::daysInMonth(99);
        },
        "");
}

TEST(Assert, QualifiedNameFromTheCompilerSignature) {
    const struct {
        const char* signature;
        const char* name;
    } cases[] = {
        {"static int Ovix::G2Time::daysInMonth(int, int)", "Ovix::G2Time::daysInMonth"},
        {"Ovix::G2Thread::G2Thread(const Ovix::G2String&, Ovix::G2ThreadManager*)", "Ovix::G2Thread::G2Thread"},
        {"void Ovix::Table<T>::insert(const T&) [with T = int]", "Ovix::Table<T>::insert"},
        {"std::map<int, int> Ovix::f(std::pair<int, int>) const", "Ovix::f"},
        {"bool Ovix::Key::operator()(int) const", "Ovix::Key::operator()"},
        {"main", "main"},
    };
    for (const auto& c : cases) EXPECT_EQ(narrow(qualifiedFunctionName(c.signature)), c.name) << c.signature;
}

}  // namespace

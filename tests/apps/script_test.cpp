// The script runner of loginctl-host, from its source, driving the stand-in
// control: what a long script keeps while it runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Host.h"
#include "Script.h"
#include "platform/testcontrol/HostTestSupport.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/RecordingUi.h"

namespace {

using Ovix::Com::ComPtr;
using Ovix::Ui::IUiServices;
using Ovix::Ui::RecordingUi;
using Ovix::Ui::UiCall;

// Each login of a long script leaves the events and UI calls its
// expectations took behind: the script keeps no more of them at its last
// login than at its first.
TEST(ScriptRunner, ALongScriptKeepsOnlyWhatAnExpectationCanStillMatch) {
    HostTest::TempDir tmp;
    const std::string registry = tmp.file("reg");
    const HostTest::RunResult registered =
        HostTest::run(OVIX_COMREG, {"--registry", registry, "register", OVIX_TESTCONTROL});
    ASSERT_EQ(registered.exitCode, 0) << registered.out << registered.err;
    ::setenv("OVIX_COM_REGISTRY", registry.c_str(), 1);

    constexpr int kLogins = 40;
    std::string text = "create\ncall IFire 0 0\n";
    for (int i = 0; i < kLogins; ++i) {
        text +=
            "call IConnect \"\" \"127.0.0.1\" \"admin\" \"pw\" 8200 8016 10019 false \"\" 0 0\n"
            "expect event NetworkInfo within 5s\nexpect event Address\nexpect event Connected\n"
            "call IDisconnect 0\nexpect event Disconnected within 5s\n"
            "call Box \"seen\"\nexpect ui messageBox text=\"seen\"\n";
    }
    text += "expect no-event for 10ms\nrelease\n";
    const std::string path = tmp.write("long.script", text);

    auto queue = Ovix::Ui::createMessageQueue();
    auto ui = Ovix::Com::make<RecordingUi>(queue);
    LoginCtlHost::Printer out(false);
    std::size_t boxes = 0, mostEvents = 0, mostCalls = 0;
    {
        LoginCtlHost::Host host(out, queue, ComPtr<IUiServices>(ui.get()));
        // What is kept as each login's message box comes.
        ui->setListener([&](const UiCall& call) {
            if (call.ui != "messageBox") return;
            ++boxes;
            mostEvents = std::max(mostEvents, host.events().size());
            mostCalls = std::max(mostCalls, ui->calls().size());
        });
        host.startTimeout(60000);
        LoginCtlHost::ScriptContext ctx{host, *ui, out, "TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1", {}, {}};
        EXPECT_EQ(LoginCtlHost::runScript(path, ctx), 0);
        host.stopTimeout();
        host.release();
        ui->setListener({});
    }
    ::unsetenv("OVIX_COM_REGISTRY");
    EXPECT_EQ(boxes, static_cast<std::size_t>(kLogins));
    // A login's four events and its box at most, where all of them were.
    EXPECT_LE(mostEvents, 4u);
    EXPECT_LE(mostCalls, 1u);
}

}  // namespace

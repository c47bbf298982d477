// The progress dialog, the recording and the terminal UI services, and the
// JSON form of UI records.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/ui/MessageQueue.h"
#include "platform/ui/ProgressDialog.h"
#include "platform/ui/RecordingUi.h"
#include "platform/ui/TerminalUi.h"
#include "platform/ui/UiServices.h"

using namespace Ovix::Ui;
using Ovix::Com::ComPtr;
using Ovix::Com::E_ABORT;
using Ovix::Com::E_UNEXPECTED;
using Ovix::Com::make;
using Ovix::Com::S_FALSE;
using Ovix::Com::S_OK;

namespace {

constexpr std::uint32_t kCancelMsg = WM_USER + 1014;

class Services : public ::testing::Test {
protected:
    void SetUp() override {
        q = createMessageQueue();
        ui = make<RecordingUi>(q);
        auto proc = makeWindowProc([this](Hwnd, std::uint32_t m, WParam w, LParam l) -> LResult {
            owner.push_back({m, w, l});
            if (onMessage) onMessage(m, l);
            return 0;
        });
        ASSERT_EQ(q->CreateWindow(proc.get(), &hwnd), S_OK);
    }

    ComPtr<IProgressDialog> dialog() {
        ComPtr<IProgressDialog> d;
        EXPECT_EQ(ui->CreateProgressDialog(hwnd, kCancelMsg, d.put()), S_OK);
        return d;
    }

    std::vector<std::string> trail(const char* prefix) const {
        std::vector<std::string> out;
        for (const UiCall& c : ui->calls())
            if (c.ui.rfind(prefix, 0) == 0) out.push_back(c.toJson());
        return out;
    }

    struct Posted {
        std::uint32_t m;
        WParam w;
        LParam l;
    };
    ComPtr<IMessageQueue> q;
    ComPtr<RecordingUi> ui;
    Hwnd hwnd = 0;
    std::vector<Posted> owner;
    std::function<void(std::uint32_t, LParam)> onMessage;
};

}  // namespace

TEST_F(Services, MessageBoxesAnswerFromTheScriptAndCanHandleMessagesWhileOpen) {
    std::int32_t r = 0;
    ASSERT_EQ(ui->MessageBox(u"LoginCtrl", u"No Device", MB_OK | MB_ICONERROR, &r), S_OK);
    EXPECT_EQ(r, IDOK);  // default answer
    ui->queueMessageBoxAnswer({IDNO, 0});
    ui->queueMessageBoxAnswer({IDCANCEL, 200});
    ASSERT_EQ(ui->MessageBox(u"t", u"q", MB_YESNO | MB_ICONQUESTION, &r), S_OK);
    EXPECT_EQ(r, IDNO);
    // A worker posts while the box is open: the box's loop handles it.
    std::thread worker([&] { q->PostMessage(hwnd, WM_USER + 5, 1, 2); });
    worker.join();
    ASSERT_EQ(ui->MessageBox(u"t", u"wait", MB_OKCANCEL, &r), S_OK);
    EXPECT_EQ(r, IDCANCEL);
    ASSERT_EQ(owner.size(), 1u);
    EXPECT_EQ(owner[0].m, WM_USER + 5u);
    EXPECT_EQ(
        ui->calls()[0].toJson(),
        R"({"ui":"messageBox","title":"LoginCtrl","text":"No Device","icon":"error","buttons":"ok","result":"ok"})");
    EXPECT_EQ(ui->calls()[1].field("result"), "no");
    EXPECT_EQ(ui->count("messageBox"), 3u);
}

TEST_F(Services, FileDialogAnswers) {
    std::u16string path = u"unchanged";
    EXPECT_EQ(ui->OpenFileDialog(u"Upgrade Files (*.rui)|*.rui||", OFN_HIDEREADONLY, &path), S_FALSE);
    EXPECT_EQ(path, u"unchanged");
    ui->queueFileAnswer({u"/tmp/\u00E9.rui", 0});
    EXPECT_EQ(ui->OpenFileDialog(u"f", 0, &path), S_OK);
    EXPECT_EQ(path, u"/tmp/\u00E9.rui");
    EXPECT_EQ(ui->calls()[1].toJson(),
              "{\"ui\":\"fileDialog\",\"filter\":\"f\",\"flags\":0,\"chosen\":true,\"path\":\"/tmp/\xC3\xA9.rui\"}");
}

TEST_F(Services, TheProgressDialogRunsUntilEndedFromAHandler) {
    auto d = dialog();
    d->SetTitle(u"Remote Site Upgrade ");
    d->SetRange(0, 100);
    d->EnableOk(false);
    onMessage = [&](std::uint32_t m, LParam l) {
        if (m == WM_USER + 1) d->SetPos(static_cast<std::int32_t>(l));
        if (m == WM_USER + 2) d->End(0);
    };
    std::thread worker([&] {
        q->PostMessage(hwnd, WM_USER + 1, 0, 51);
        q->PostMessage(hwnd, WM_USER + 1, 0, 100);
        q->PostMessage(hwnd, WM_USER + 2, 0, 0);
    });
    std::int32_t result = -1;
    ASSERT_EQ(d->RunModal(&result), S_OK);
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(trail("progress.pos"),
              (std::vector<std::string>{R"({"ui":"progress.pos","pos":51})", R"({"ui":"progress.pos","pos":100})"}));
    EXPECT_EQ(ui->calls().back().toJson(), R"({"ui":"progress.end","result":"0"})");
    // It can run again, and a running dialog cannot be run twice.
    onMessage = [&](std::uint32_t m, LParam) {
        if (m == WM_USER + 3) {
            std::int32_t inner = 0;
            EXPECT_EQ(d->RunModal(&inner), E_UNEXPECTED);
            d->End(IDOK);
        }
    };
    q->PostMessage(hwnd, WM_USER + 3, 0, 0);
    ASSERT_EQ(d->RunModal(&result), S_OK);
    EXPECT_EQ(result, IDOK);
}

TEST_F(Services, ButtonsAndKeys) {
    ComPtr<ProgressDialog> d;
    {
        auto p = dialog();
        d = ui->lastProgressDialog();
        ASSERT_EQ(static_cast<IProgressDialog*>(d.get()), p.get());
    }
    // Not running: presses do nothing.
    d->pressCancel();
    EXPECT_TRUE(owner.empty());
    d->EnableOk(false);
    d->EnableCancel(true);
    std::int32_t result = 0;
    onMessage = [&](std::uint32_t m, LParam l) {
        if (m != WM_USER) return;
        if (l == 1) {
            d->pressOk();  // disabled
            d->pressKey(ProgressDialog::Key::Escape);
            d->pressKey(ProgressDialog::Key::Enter);
            EXPECT_TRUE(d->running());
            d->pressCancel();
            EXPECT_FALSE(d->running());
        }
    };
    q->PostMessage(hwnd, WM_USER, 0, 1);
    ASSERT_EQ(d->RunModal(&result), S_OK);
    EXPECT_EQ(result, IDCANCEL);
    // Cancel posted its message to the owner, with zero parameters.
    EXPECT_EQ(q->RunModalLoop([&] { return owner.size() == 2; }, 0, 1000), S_OK);
    EXPECT_EQ(owner[1].m, kCancelMsg);
    EXPECT_EQ(owner[1].w, 0u);
    EXPECT_EQ(owner[1].l, 0);
    EXPECT_EQ(ui->count("progress.key"), 2u);

    // The close box works even with Cancel disabled, and posts the same.
    d->EnableCancel(false);
    onMessage = [&](std::uint32_t m, LParam l) {
        if (m == WM_USER && l == 2) {
            d->pressCancel();  // disabled
            d->pressClose();
        }
    };
    owner.clear();
    q->PostMessage(hwnd, WM_USER, 0, 2);
    ASSERT_EQ(d->RunModal(&result), S_OK);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(q->RunModalLoop([&] { return owner.size() == 2; }, 0, 1000), S_OK);
    EXPECT_EQ(owner[1].m, kCancelMsg);
}

TEST_F(Services, AQuitEndsARunningDialog) {
    auto d = dialog();
    q->PostQuitMessage(2);
    std::int32_t result = 0;
    EXPECT_EQ(d->RunModal(&result), E_ABORT);
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(Services, RulesWaitForTheButtonAndAreUsedOnce) {
    // "Upgrade Succeeded" is shown before OK is enabled: the press waits.
    ui->addRule({RecordingUi::Field::Status, "Upgrade Succeeded", 0, RecordingUi::Action::PressOk});
    ui->addRule({RecordingUi::Field::Open, "", 0, RecordingUi::Action::KeyEnter});
    auto d = dialog();
    d->EnableOk(false);
    d->SetStatus(u"Upgrade Succeeded");  // not running yet: nothing happens
    onMessage = [&](std::uint32_t m, LParam) {
        if (m != WM_USER) return;
        d->SetStatus(u"Upgrading...");
        d->SetStatus(u"Upgrade Succeeded");
        d->EnableOk(true);
    };
    q->PostMessage(hwnd, WM_USER, 0, 0);
    std::int32_t result = 0;
    ASSERT_EQ(d->RunModal(&result), S_OK);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(ui->pendingRules(), 0u);
    EXPECT_EQ(trail("progress.press"),
              (std::vector<std::string>{R"({"ui":"progress.press","button":"ok","accepted":true})"}));
    EXPECT_EQ(ui->count("progress.key"), 1u);

    ui->addRule({RecordingUi::Field::Pos, "", 50, RecordingUi::Action::PressCancel});
    onMessage = [&](std::uint32_t m, LParam l) {
        if (m == WM_USER) d->SetPos(static_cast<std::int32_t>(l));
    };
    q->PostMessage(hwnd, WM_USER, 0, 10);
    q->PostMessage(hwnd, WM_USER, 0, 60);
    q->PostMessage(hwnd, WM_USER, 0, 70);
    ASSERT_EQ(d->RunModal(&result), S_OK);
    EXPECT_EQ(result, IDCANCEL);
    // The press came at 60, before 70 was handled.
    EXPECT_EQ(trail("progress.pos").size(), 2u);
}

TEST(ProgressPercent, FollowsTheRange) {
    auto q = createMessageQueue();
    auto d = make<ProgressDialog>(q, 0, 0, ProgressDialog::Hooks{});
    struct Case {
        std::int32_t low, high, pos;
        int percent;
    };
    const Case cases[] = {{0, 100, 51, 51}, {0, 100, 150, 100}, {0, 100, -5, 0},
                          {10, 20, 15, 50}, {5, 5, 5, 0},       {0, 3, 2, 66}};
    for (const Case& c : cases) {
        d->SetRange(c.low, c.high);
        d->SetPos(c.pos);
        EXPECT_EQ(d->percent(), c.percent) << c.low << ".." << c.high << " at " << c.pos;
    }
}

TEST(TerminalUi, AnswersFirstButtonsAndTheConfiguredFile) {
    auto q = createMessageQueue();
    std::vector<UiCall> seen;
    TerminalUiOptions o;
    o.fileDialogAnswer = u"/fw.rui";
    o.listener = [&](const UiCall& c) { seen.push_back(c); };
    o.barStream = nullptr;
    auto ui = createTerminalUi(q, o);
    std::int32_t r = 0;
    ASSERT_EQ(ui->MessageBox(u"LoginCtrl", u"No Device", MB_OK | MB_ICONERROR, &r), S_OK);
    EXPECT_EQ(r, IDOK);
    ASSERT_EQ(ui->MessageBox(u"t", u"?", MB_YESNO, &r), S_OK);
    EXPECT_EQ(r, IDYES);
    std::u16string path;
    ASSERT_EQ(ui->OpenFileDialog(u"*.rui", 0, &path), S_OK);
    EXPECT_EQ(path, u"/fw.rui");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].field("text"), "No Device");
    EXPECT_EQ(seen[2].field("path"), "/fw.rui");
    auto noFile = createTerminalUi(q, {});
    EXPECT_EQ(noFile->OpenFileDialog(u"*.rui", 0, &path), S_FALSE);
}

namespace {

// Output of a progress dialog run with the bar on stream.
std::string runBar(std::FILE* stream, int readFd) {
    auto q = createMessageQueue();
    TerminalUiOptions o;
    o.barStream = stream;
    o.listener = [](const UiCall&) {};
    auto ui = createTerminalUi(q, o);
    ComPtr<IProgressDialog> d;
    EXPECT_EQ(ui->CreateProgressDialog(0, 0, d.put()), S_OK);
    d->EnableOk(false);
    d->SetRange(0, 100);
    d->SetStatus(u"Send Setup File...");
    Hwnd h = 0;
    auto proc = makeWindowProc([&](Hwnd, std::uint32_t, WParam, LParam l) -> LResult {
        d->SetPos(static_cast<std::int32_t>(l));
        if (l == 100) {
            d->SetStatus(u"Upgrade Succeeded");
            d->EnableOk(true);  // pressed at once by the terminal UI
        }
        return 0;
    });
    q->CreateWindow(proc.get(), &h);
    q->PostMessage(h, WM_USER, 0, 51);
    q->PostMessage(h, WM_USER, 0, 100);
    std::int32_t result = 0;
    EXPECT_EQ(d->RunModal(&result), S_OK);
    EXPECT_EQ(result, IDOK);
    std::fflush(stream);
    std::string out;
    char buf[4096];
    pollfd p{readFd, POLLIN, 0};
    while (::poll(&p, 1, 100) == 1) {
        const ssize_t n = ::read(readFd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace

TEST(TerminalUi, DrawsTheBarOnlyOnATerminal) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::FILE* pipeOut = ::fdopen(fds[1], "w");
    ASSERT_NE(pipeOut, nullptr);
    EXPECT_EQ(runBar(pipeOut, fds[0]), "");
    std::fclose(pipeOut);
    ::close(fds[0]);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::FILE* tty = std::fopen(::ptsname(master), "w");
    ASSERT_NE(tty, nullptr);
    const std::string drawn = runBar(tty, master);
    std::fclose(tty);
    ::close(master);
    EXPECT_NE(drawn.find(" 51% Send Setup File..."), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("100% Upgrade Succeeded"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("\x1b[K"), std::string::npos);
}

TEST(TerminalUi, BarFormat) {
    EXPECT_EQ(formatProgressBar(0, "", 10), "[----------]   0%");
    EXPECT_EQ(formatProgressBar(51, "Send", 10), "[#####-----]  51% Send");
    EXPECT_EQ(formatProgressBar(100, "Done", 4), "[####] 100% Done");
    EXPECT_EQ(formatProgressBar(250, "", 4), "[####] 100%");
    EXPECT_EQ(formatProgressBar(-3, "", 4), "[----]   0%");
}

TEST(UiJson, EscapesTextProperly) {
    EXPECT_EQ(jsonString("plain"), "\"plain\"");
    EXPECT_EQ(jsonString("q\"b\\s/"), "\"q\\\"b\\\\s/\"");
    EXPECT_EQ(jsonString("\n\r\t\b\f\x01\x1f\x7f"), "\"\\n\\r\\t\\b\\f\\u0001\\u001f\\u007f\"");
    EXPECT_EQ(jsonString("\xC3\xA9\xF0\x9F\x98\x80"), "\"\xC3\xA9\xF0\x9F\x98\x80\"");
    EXPECT_EQ(jsonString("a\xFF"
                         "b\xC3"),
              "\"a\\ufffdb\\ufffd\"");
    EXPECT_EQ(jsonString("\xED\xA0\x80"), "\"\\ufffd\\ufffd\\ufffd\"");  // encoded surrogate
    EXPECT_EQ(jsonString("\xC0\xAF"), "\"\\ufffd\\ufffd\"");             // overlong
    UiCall c{"progress.ok", {{"enabled", true}, {"n", std::int64_t{-3}}, {"t", std::string("x\"")}}};
    EXPECT_EQ(c.toJson(), R"({"ui":"progress.ok","enabled":true,"n":-3,"t":"x\""})");
    EXPECT_EQ(c.toText(), R"(ui progress.ok enabled=true n=-3 t="x\"")");
    EXPECT_EQ(c.field("n"), "-3");
    EXPECT_EQ(c.field("missing"), "");
}

// The firmware upload against a recorder on loopback that asks for the chunks
// one by one: generated ".rui" files of the sizes that matter run to success
// with the progress in order; a restart, an ignored response type, the
// device's error, the client's own errors (open, read, format, no connection)
// and the user's cancel, with the progress dialog of the recording UI.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control/LoginClientFacade.h"
#include "control/LoginClientMessages.h"
#include "control/ProgressDlg.h"
#include "control/Tolvaris_LoginClient.h"
#include "pemra/SocketAddress.h"
#include "platform/Log.h"
#include "platform/ui/RecordingUi.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "support/LoginDevice.h"

using namespace Ovix;
using namespace OvixTest;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Responses = std::vector<std::pair<std::int32_t, std::int32_t>>;

class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/ovix-upgrade-XXXXXX";
        path_ = ::mkdtemp(name) != nullptr ? name : "/tmp";
    }
    ~TempDir() {
        for (const std::string& f : files_) ::unlink(f.c_str());
        ::rmdir(path_.c_str());
    }
    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string file = path_ + "/" + name;
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (f != nullptr) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        files_.push_back(file);
        return file;
    }
    std::string path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::vector<std::string> files_;
};

// A ".rui" file of size bytes: the magic, 44 header bytes, then a pattern.
Bytes ruiFile(std::size_t size, std::uint32_t magic = LoginClientFacade::kUpgradeMagic) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (std::size_t i = 0; i < 4 && i < size; ++i) b[i] = static_cast<std::uint8_t>(magic >> (8 * i));
    return b;
}

std::uint32_t u32At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b.at(at)) | static_cast<std::uint32_t>(b.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(b.at(at + 2)) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

struct Chunk {
    std::uint32_t offset;
    std::uint32_t length;
    std::uint8_t last;
    bool operator==(const Chunk&) const = default;
};

// The device answers 1201 with the first response, 1203 after the last chunk
// with "finished", other 1203 with "next".
Responses standardScript(const SeenPacket& p, std::size_t) {
    if (p.type == 1201) return {{1, 0}};
    if (p.type == 1203) return {{p.body.at(8) == 1 ? 3 : 2, 0}};
    return {};
}

// The control's part of the upload, as its window handlers do it.
struct Upgrade {
    ControlWindow window;
    LoginDevice device;
    Tolvaris_LoginClient client{window.queue, window.hwnd};
    Com::ComPtr<Ui::RecordingUi> ui = Com::make<Ui::RecordingUi>(window.queue);
    ProgressDlg dialog{Com::ComPtr<Ui::IUiServices>(ui.get()), window.hwnd};
    TempDir dir;
    bool timedOut = false;

    explicit Upgrade(LoginDevice::Script script = standardScript) {
        device.product = std::make_unique<G2ProductInfo_NVR>(1, 3000, 0, 0, G2String(u"NVR"));
        device.setScript(std::move(script));
        window.handler = [this](const Posted& p) {
            switch (p.message) {
                case WM_UPGRADE_PROGRESS:
                    dialog.setPos(static_cast<std::int32_t>(p.lParam));
                    if (p.lParam >= 100) dialog.showUpgrading();
                    break;
                case WM_UPGRADE_SUCCEEDED:
                    dialog.showSucceeded();
                    break;
                case WM_UPGRADE_ERROR:
                    dialog.end(Ui::IDCANCEL);
                    client.disconnect(0);
                    break;
                case WM_UPGRADE_CANCEL:
                    dialog.end(Ui::IDCANCEL);
                    client.cancelUpgrade(0);
                    client.disconnect(0);
                    break;
                case Ui::WM_TIMER:
                    timedOut = true;
                    dialog.end(Ui::IDCANCEL);
                    break;
                default:
                    break;
            }
        };
        client.init(1);
    }
    ~Upgrade() { client.stop(); }

    void login() {
        ASSERT_TRUE(device.start());
        ASSERT_GE(client.connect(G2String(u"dev"), device.connectInfo(), SocketAddress(), SocketAddress(), 0, nullptr),
                  0);
        ASSERT_TRUE(window.waitFor(WM_LOGIN_CONNECTED));
    }
    // Starts the upload and runs the dialog until it ends (20 s at most).
    std::int32_t run(const std::string& file) {
        EXPECT_TRUE(client.startUpgrade(0, file.c_str()));
        window.queue->SetTimer(window.hwnd, 99, 20000);
        const std::int32_t result = dialog.doModal();
        window.queue->KillTimer(window.hwnd, 99);
        EXPECT_FALSE(timedOut);
        return result;
    }
    std::vector<std::intptr_t> values(std::uint32_t message) const {
        std::vector<std::intptr_t> out;
        for (const Posted& p : window.posted)
            if (p.message == message) out.push_back(p.lParam);
        return out;
    }
    std::vector<Chunk> chunks(const Bytes& file) {
        std::vector<Chunk> out;
        for (const SeenPacket& p : device.packets()) {
            if (p.type != 1203) continue;
            const Chunk c{u32At(p.body, 0), u32At(p.body, 4), p.body.at(8)};
            EXPECT_EQ(p.body.size(), 9u + c.length);
            if (p.body.size() == 9u + c.length && 48u + c.offset + c.length <= file.size()) {
                EXPECT_TRUE(std::equal(p.body.begin() + 9, p.body.end(), file.begin() + 48 + c.offset))
                    << "chunk bytes at " << c.offset;
            }
            out.push_back(c);
        }
        return out;
    }
    Com::ComPtr<Ui::ProgressDialog> shown() { return ui->lastProgressDialog(); }
};

}  // namespace

TEST(Upgrade, RunsToSuccessWithDevicePacedChunks) {
    struct Row {
        std::size_t size;
        std::vector<Chunk> chunks;
        std::vector<std::intptr_t> progress;
    };
    const Row rows[] = {
        {48, {{0, 0, 1}}, {100}},
        {48 + 51200, {{0, 51200, 0}, {51200, 0, 1}}, {100, 100}},
        {100000, {{0, 51200, 0}, {51200, 48752, 1}}, {51, 100}},
    };
    ScopedCatalogue services;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        Upgrade u;
        u.login();
        const Bytes file = ruiFile(row.size);
        const std::string path = u.dir.write("fw.rui", file);
        u.ui->addRule({Ui::RecordingUi::Field::Status, "Upgrade Succeeded", 0, Ui::RecordingUi::Action::PressOk});
        EXPECT_EQ(u.run(path), Ui::IDOK);

        const auto packets = u.device.packets();
        ASSERT_GE(packets.size(), 1u);
        EXPECT_EQ(packets[0].type, 1201);
        EXPECT_EQ(packets[0].body, Bytes(file.begin(), file.begin() + 48));
        EXPECT_EQ(u.chunks(file), row.chunks);
        EXPECT_EQ(u.values(WM_UPGRADE_PROGRESS), row.progress);
        EXPECT_EQ(u.values(WM_UPGRADE_SUCCEEDED), std::vector<std::intptr_t>{0});
        EXPECT_TRUE(u.values(WM_UPGRADE_ERROR).empty());
        // Progress messages, then the success, in that order.
        std::vector<std::uint32_t> upload;
        for (std::uint32_t m : u.window.messages())
            if (m == WM_UPGRADE_PROGRESS || m == WM_UPGRADE_SUCCEEDED) upload.push_back(m);
        std::vector<std::uint32_t> expected(row.progress.size(), WM_UPGRADE_PROGRESS);
        expected.push_back(WM_UPGRADE_SUCCEEDED);
        EXPECT_EQ(upload, expected);

        auto shown = u.shown();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->title(), u"Remote Site Upgrade ");
        EXPECT_EQ(shown->status(), u"Upgrade Succeeded");
        EXPECT_EQ(shown->pos(), 100);
        EXPECT_TRUE(shown->okEnabled());
        EXPECT_FALSE(shown->cancelEnabled());
        EXPECT_FALSE(u.client.facade()->upgradeFileOpen());
    }
}

TEST(Upgrade, RestartFromTheBeginningAndUnknownResponsesIgnored) {
    ScopedCatalogue services;
    Upgrade u([](const SeenPacket& p, std::size_t index) -> Responses {
        if (p.type == 1201) return {{7, 0}, {2, 0}};      // 7 changes nothing
        if (p.type == 1203 && index == 1) return {{1, 0}};  // after the first chunk: start again
        return standardScript(p, index);
    });
    u.login();
    const Bytes file = ruiFile(100000);
    u.ui->addRule({Ui::RecordingUi::Field::Status, "Upgrade Succeeded", 0, Ui::RecordingUi::Action::PressOk});
    EXPECT_EQ(u.run(u.dir.write("fw.rui", file)), Ui::IDOK);
    EXPECT_EQ(u.chunks(file), (std::vector<Chunk>{{0, 51200, 0}, {0, 51200, 0}, {51200, 48752, 1}}));
    EXPECT_EQ(u.values(WM_UPGRADE_PROGRESS), (std::vector<std::intptr_t>{51, 51, 100}));
    EXPECT_EQ(u.values(WM_UPGRADE_SUCCEEDED).size(), 1u);
}

TEST(Upgrade, DeviceErrorEndsTheUploadWithItsCode) {
    ScopedCatalogue services;
    Upgrade u([](const SeenPacket& p, std::size_t index) -> Responses {
        if (p.type == 1203) return {{0, 35}};
        return standardScript(p, index);
    });
    u.login();
    const Bytes file = ruiFile(100000);
    EXPECT_EQ(u.run(u.dir.write("fw.rui", file)), Ui::IDCANCEL);
    EXPECT_EQ(u.values(WM_UPGRADE_ERROR), std::vector<std::intptr_t>{35});
    EXPECT_EQ(u.values(WM_UPGRADE_PROGRESS), std::vector<std::intptr_t>{51});
    EXPECT_TRUE(u.values(WM_UPGRADE_SUCCEEDED).empty());
    EXPECT_FALSE(u.client.facade()->upgradeFileOpen());
    // The control disconnects after the error.
    EXPECT_TRUE(u.window.waitFor(WM_LOGIN_DISCONNECTED));
}

// The control's own message for a file it cannot send is one of the
// protocol's; why the file cannot be sent is posted with the error, for the
// control to hand to its host: the library logs nothing itself, so that a
// program's user reads the reason once, in the program's own line.
TEST(Upgrade, ClientErrorsSendNothing) {
    struct Row {
        const char* what;
        Bytes content;  // empty with exists false: no file
        bool exists;
        std::int32_t code;
        std::string why;         // why the file is not sent
        std::uint64_t size = 0;  // not 0: the file grown (sparse) to this size
        bool fifo = false;
    };
    const std::uint64_t largest = LoginClientFacade::kUpgradeMaxFileSize;
    const Row rows[] = {
        {"no such file", {}, false, 14, "No such file or directory"},
        {"shorter than the header", ruiFile(20), true, 15, "20 bytes, shorter than the 48-byte header"},
        {"empty file", {}, true, 15, "0 bytes, shorter than the 48-byte header"},
        {"wrong magic 49 91 66 90", ruiFile(100, 0x90669149u), true, 16,
         "not a firmware file (it does not start with its magic number)"},
        {"larger than a firmware file can be", ruiFile(48), true, 15,
         std::to_string(largest + 1) + " bytes, larger than a firmware file can be (at most " +
             std::to_string(largest) + " bytes)",
         largest + 1},
        // A FIFO would hold the control until something wrote to it.
        {"a FIFO", {}, false, 15, "not a regular file", 0, true},
    };
    ScopedCatalogue services;
    static std::vector<std::string> logged;
    const Platform::LogSink previous = Platform::setLogSink([](std::string_view line) { logged.emplace_back(line); });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Upgrade u;
        u.login();
        logged.clear();
        std::string path = row.exists ? u.dir.write("fw.rui", row.content) : u.dir.path("missing.rui");
        if (row.size != 0) {
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(row.size)), 0);
        }
        if (row.fifo) {
            path = u.dir.path("fifo.rui");
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        EXPECT_FALSE(u.client.startUpgrade(0, path.c_str()));
        if (row.fifo) ::unlink(path.c_str());
        ASSERT_TRUE(u.window.waitFor(WM_UPGRADE_ERROR));
        EXPECT_EQ(u.values(WM_UPGRADE_ERROR), std::vector<std::intptr_t>{row.code});
        EXPECT_EQ(u.client.takeUpgradeFailure(0), row.why);
        EXPECT_EQ(u.client.takeUpgradeFailure(0), "") << "taken once";
        EXPECT_EQ(logged, std::vector<std::string>{});
        EXPECT_FALSE(u.client.facade()->upgradeFileOpen());
        // A chunk request now finds no file and sends nothing.
        EXPECT_FALSE(u.client.facade()->sendUpgradeChunk(0));
        u.client.disconnect(0);
        ASSERT_TRUE(u.window.waitFor(WM_LOGIN_DISCONNECTED));
        EXPECT_TRUE(u.device.packets().empty());
    }
    Platform::setLogSink(previous);
}

TEST(Upgrade, WithoutAConnectionTheDialogLearnsAtOnce) {
    Upgrade u;
    const std::string path = u.dir.write("fw.rui", ruiFile(1000));
    EXPECT_FALSE(u.client.startUpgrade(0, path.c_str()));
    Posted error;
    ASSERT_TRUE(u.window.waitFor(WM_UPGRADE_ERROR, &error));
    EXPECT_EQ(error.lParam, 12);
    EXPECT_EQ(error.wParam, 0u);
    // Not the file's fault: no reason waits.
    EXPECT_EQ(u.client.takeUpgradeFailure(0), "");
    EXPECT_FALSE(u.client.facade()->upgradeFileOpen());
    EXPECT_FALSE(u.client.facade()->cancelUpgrade(0));
}

TEST(Upgrade, CancelSendsTheCancelClosesTheFileAndDisconnects) {
    ScopedCatalogue services;
    Upgrade u([](const SeenPacket& p, std::size_t index) -> Responses {
        if (p.type == 1203) return {};  // the device goes quiet after the first chunk
        return standardScript(p, index);
    });
    u.login();
    const Bytes file = ruiFile(100000);
    // The user presses Cancel once the bar shows the first chunk; Enter and Escape before do nothing.
    u.ui->addRule({Ui::RecordingUi::Field::Open, "", 0, Ui::RecordingUi::Action::KeyEscape});
    u.ui->addRule({Ui::RecordingUi::Field::Open, "", 0, Ui::RecordingUi::Action::KeyEnter});
    u.ui->addRule({Ui::RecordingUi::Field::Pos, "", 51, Ui::RecordingUi::Action::PressCancel});
    EXPECT_EQ(u.run(u.dir.write("fw.rui", file)), Ui::IDCANCEL);
    ASSERT_TRUE(u.window.waitFor(WM_UPGRADE_CANCEL));
    ASSERT_TRUE(u.window.waitFor(WM_LOGIN_DISCONNECTED));
    EXPECT_FALSE(u.client.facade()->upgradeFileOpen());
    ASSERT_TRUE(u.device.waitForPackets(3));
    const auto packets = u.device.packets();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].type, 1201);
    EXPECT_EQ(packets[1].type, 1203);
    EXPECT_EQ(packets[2].type, 1202);
    EXPECT_TRUE(packets[2].body.empty());
    EXPECT_EQ(u.values(WM_UPGRADE_PROGRESS), std::vector<std::intptr_t>{51});
    EXPECT_TRUE(u.values(WM_UPGRADE_ERROR).empty());
    EXPECT_EQ(u.values(WM_UPGRADE_CANCEL), std::vector<std::intptr_t>{0});
}

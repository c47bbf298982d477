// loginctl-host: hosts the login control the way a web page in a browser
// does, from the command line. See kUsage (--help) for the commands.

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Host.h"
#include "Script.h"
#include "platform/CrashReport.h"
#include "platform/com/Base.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/RecordingUi.h"
#include "platform/ui/TerminalUi.h"

namespace {

using namespace Ovix::Com;
using namespace Ovix::Ui;
using namespace LoginCtlHost;

const char kProgram[] = "loginctl-host";
const char kLoginProgId[] = "TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1";

const char kUsage[] =
    "usage: loginctl-host [--registry DIR] [--json] [--timeout SECONDS]\n"
    "           connect ADDRESS --user NAME [--password-file FILE]\n"
    "           [--watch-port N] [--admin-port N] [--search-port N] [--lang N] [--oem N]\n"
    "           [--method connect|connect-ex|connect-ex-trab] [--token-file FILE]\n"
    "           [--name NAME] [--name-server HOST:PORT] [--upgrade-file PATH]\n"
    "           [--hold SECONDS]\n"
    "       loginctl-host [--registry DIR] [--json] [--timeout SECONDS]\n"
    "           [--password-file FILE] [--token-file FILE] script FILE\n"
    "\n"
    "connect  creates the login control (TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1),\n"
    "         connects its events, calls IFire(lang, oem) and the connect method,\n"
    "         and handles messages until the login ends. On Connected it waits\n"
    "         --hold seconds (default 0), calls IDisconnect and IFinalize and\n"
    "         exits. The user name \"adminupgrade\" uploads --upgrade-file (the\n"
    "         file dialog's answer; without it the dialog is cancelled) with a\n"
    "         progress bar on a terminal.\n"
    "script   runs a script of calls, expected events and answers to dialogs\n"
    "         (below).\n"
    "\n"
    "Every call result, event and UI call is printed, one per line; with --json\n"
    "each line is a JSON object:\n"
    "  {\"call\":\"IConnect\",\"hr\":\"S_OK\",\"result\":1000}\n"
    "  {\"event\":\"Connected\",\"channel\":0,\"classId\":6,\"typeId\":15000,\"cameraCount\":16}\n"
    "  {\"ui\":\"messageBox\",\"title\":\"LoginCtrl\",\"text\":\"No Device\",...}\n"
    "\n"
    "Options:\n"
    "  --registry DIR        class registry (default $OVIX_COM_REGISTRY, else\n"
    "                        ${XDG_DATA_HOME:-~/.local/share}/ovix/com-registry)\n"
    "  --timeout SECONDS     limit for the login's outcome, or for the whole script\n"
    "                        (default 30 for connect, 60 for script; 0: none)\n"
    "  --password-file FILE  the password (the file's text, one trailing newline\n"
    "                        dropped); else $LOGINCTL_PASSWORD; never on the command\n"
    "                        line, never printed\n"
    "  --token-file FILE     the customer token for connect-ex-trab\n"
    "  --watch-port, --admin-port, --search-port N   ports 0..65535 (default 8016,\n"
    "                        8200, 10019)\n"
    "  --lang N, --oem N     IFire's language (0..16) and OEM code (default 0)\n"
    "  --method M            connect (IConnect, default), connect-ex (IConnectEx),\n"
    "                        connect-ex-trab (IConnectExTRAB)\n"
    "  --name NAME           device name for IConnect\n"
    "  --name-server H:P     look the device up through the name service at H:P\n"
    "\n"
    "Exit status: 0 connected (or the upgrade succeeded, or the script passed),\n"
    "1 the login failed (or an expectation failed), 2 time-out, 3 the host could\n"
    "not run (wrong usage, no control, script error).\n"
    "\n";

struct Options {
    std::string command;
    std::vector<std::string> positional;
    bool json = false;
    std::optional<double> timeoutSeconds;
    std::string user;
    bool userGiven = false;
    std::string passwordFile;
    std::string tokenFile;
    int watchPort = 8016;
    int adminPort = 8200;
    int searchPort = 10019;
    int lang = 0;
    int oem = 0;
    std::string method = "connect";
    std::string name;
    std::string nameServerHost;
    int nameServerPort = 0;
    std::optional<std::string> upgradeFile;
    double holdSeconds = 0;
};

int usageError(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n(see %s --help)\n", kProgram, why.c_str(), kProgram);
    return 3;
}

bool parseIntIn(const std::string& s, long lo, long hi, int& out) {
    long v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

bool parseSeconds(const std::string& s, double& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && out >= 0 && out <= 86400;
}

// Reads a small secret file: its text without one trailing newline.
bool readSecretFile(const std::string& path, std::string& out, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 65536) {
        ::close(fd);
        why = path + ": not a regular file of at most 64 KiB";
        return false;
    }
    out.assign(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return true;
}

// The options; returns -1 when the program may go on, else an exit status.
int parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(kScriptHelp, stdout);
            return 0;
        }
        if (a == "--json") {
            o.json = true;
        } else if (a == "--password" || a.rfind("--password=", 0) == 0) {
            return usageError(
                "the password is never taken from the command line: use --password-file FILE or "
                "LOGINCTL_PASSWORD");
        } else if (a == "--registry") {
            if (!value(v) || v.empty()) return usageError("--registry needs a directory");
            // Before any module is loaded: modules find the registry the same way.
            ::setenv("OVIX_COM_REGISTRY", v.c_str(), 1);
        } else if (a == "--timeout") {
            double s = 0;
            if (!value(v) || !parseSeconds(v, s)) return usageError("--timeout needs seconds");
            o.timeoutSeconds = s;
        } else if (a == "--hold") {
            if (!value(v) || !parseSeconds(v, o.holdSeconds)) return usageError("--hold needs seconds");
        } else if (a == "--user") {
            if (!value(o.user)) return usageError("--user needs a name");
            o.userGiven = true;
        } else if (a == "--password-file") {
            if (!value(o.passwordFile)) return usageError("--password-file needs a file");
        } else if (a == "--token-file") {
            if (!value(o.tokenFile)) return usageError("--token-file needs a file");
        } else if (a == "--watch-port" || a == "--admin-port" || a == "--search-port") {
            int& port = a == "--watch-port" ? o.watchPort : a == "--admin-port" ? o.adminPort : o.searchPort;
            if (!value(v) || !parseIntIn(v, 0, 65535, port)) return usageError(a + " needs 0..65535");
        } else if (a == "--lang" || a == "--oem") {
            if (!value(v) || !parseIntIn(v, -32768, 32767, a == "--lang" ? o.lang : o.oem))
                return usageError(a + " needs a 16-bit number");
        } else if (a == "--method") {
            if (!value(o.method) ||
                (o.method != "connect" && o.method != "connect-ex" && o.method != "connect-ex-trab"))
                return usageError("--method is connect, connect-ex or connect-ex-trab");
        } else if (a == "--name") {
            if (!value(o.name)) return usageError("--name needs a name");
        } else if (a == "--name-server") {
            if (!value(v)) return usageError("--name-server needs HOST:PORT");
            const std::size_t colon = v.rfind(':');
            if (colon == std::string::npos || colon == 0 ||
                !parseIntIn(v.substr(colon + 1), 1, 65535, o.nameServerPort))
                return usageError("--name-server needs HOST:PORT");
            o.nameServerHost = v.substr(0, colon);
            if (o.nameServerHost.size() > 2 && o.nameServerHost.front() == '[' && o.nameServerHost.back() == ']')
                o.nameServerHost = o.nameServerHost.substr(1, o.nameServerHost.size() - 2);
        } else if (a == "--upgrade-file") {
            if (!value(v)) return usageError("--upgrade-file needs a path");
            o.upgradeFile = v;
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError("unknown option " + a);
        } else {
            o.positional.push_back(a);
        }
    }
    if (o.positional.empty()) return usageError("connect or script expected");
    o.command = o.positional[0];
    if (o.command != "connect" && o.command != "script") return usageError("unknown command " + o.command);
    if (o.positional.size() != 2)
        return usageError(o.command == "connect" ? "connect needs one ADDRESS" : "script needs one FILE");
    if (o.command == "connect" && !o.userGiven) return usageError("connect needs --user NAME");
    return -1;
}

// The password and token: from files, the password also from the
// environment.
int readSecrets(const Options& o, std::optional<std::u16string>& password, std::optional<std::u16string>& token) {
    std::string text, why;
    if (!o.passwordFile.empty()) {
        if (!readSecretFile(o.passwordFile, text, why)) return usageError(why);
        password = fromUtf8(text);
    } else if (const char* env = std::getenv("LOGINCTL_PASSWORD"); env != nullptr) {
        password = fromUtf8(env);
    }
    if (!o.tokenFile.empty()) {
        if (!readSecretFile(o.tokenFile, text, why)) return usageError(why);
        token = fromUtf8(text);
    }
    return -1;
}

std::uint32_t msOf(double seconds) {
    return static_cast<std::uint32_t>(std::llround(seconds * 1000.0));
}

Variant port(int p) {
    return Variant::i2(static_cast<std::int16_t>(static_cast<std::uint16_t>(p)));
}

bool isEvent(const EventRecord& e, const char* name, DispId fallback) {
    return e.name == name || (e.name.rfind("Event", 0) == 0 && e.id == fallback);
}

// Nothing printed ever shows the password or the token.
void hideSecrets(Printer& out, const std::optional<std::u16string>& password,
                 const std::optional<std::u16string>& token) {
    if (password) out.addSecret(*password, "<password>");
    if (token) out.addSecret(*token, "<token>");
}

int runConnect(const Options& o, const std::optional<std::u16string>& password,
               const std::optional<std::u16string>& token) {
    if (o.method == "connect-ex-trab" && !token) return usageError("connect-ex-trab needs --token-file FILE");
    Printer out(o.json);
    hideSecrets(out, password, token);
    auto queue = createMessageQueue();
    bool upgradeOk = false;
    TerminalUiOptions uiOptions;
    if (o.upgradeFile) uiOptions.fileDialogAnswer = fromUtf8(*o.upgradeFile);
    uiOptions.listener = [&](const UiCall& c) {
        out.ui(c);
        if (c.ui == "progress.end" && c.field("result") == "ok") upgradeOk = true;
    };
    auto ui = createTerminalUi(queue, std::move(uiOptions));
    Host host(out, queue, ui);
    std::string why;
    if (!host.create(kLoginProgId, &why)) {
        std::fprintf(stderr, "%s: cannot create %s: %s\n", kProgram, kLoginProgId, why.c_str());
        return 3;
    }
    if (failed(host.call(
            "IFire", {Variant::i2(static_cast<std::int16_t>(o.lang)), Variant::i2(static_cast<std::int16_t>(o.oem))},
            nullptr)))
        return 3;

    const Bstr address = fromUtf8(o.positional[1]);
    const Bstr user = fromUtf8(o.user);
    const Bstr pass = password.value_or(Bstr());
    const bool useNameService = !o.nameServerHost.empty();
    const Variant nsHost = Variant::bstr(o.nameServerHost);
    const Variant nsPort = port(o.nameServerPort);
    std::vector<Variant> args;
    std::string method;
    if (o.method == "connect") {
        method = "IConnect";
        args = {Variant::bstr(o.name),
                Variant::bstr(address),
                Variant::bstr(user),
                Variant::bstr(pass),
                port(o.adminPort),
                port(o.watchPort),
                port(o.searchPort),
                Variant::boolean(useNameService),
                nsHost,
                nsPort,
                Variant::i2(static_cast<std::int16_t>(o.oem))};
    } else {
        method = o.method == "connect-ex" ? "IConnectEx" : "IConnectExTRAB";
        args = {Variant::bstr(address),
                Variant::bstr(user),
                Variant::bstr(pass),
                port(o.adminPort),
                port(o.watchPort),
                port(o.searchPort),
                Variant::boolean(useNameService),
                nsHost,
                nsPort};
        if (token) args.push_back(Variant::bstr(*token));
    }

    if (o.timeoutSeconds.value_or(30) > 0) host.startTimeout(msOf(o.timeoutSeconds.value_or(30)));
    Variant handle;
    if (failed(host.call(method, args, &handle))) return 3;

    int rc = 1;
    std::int16_t channel = 0;
    bool connected = false, disconnected = false;
    std::size_t seen = 0;
    auto scan = [&] {
        const auto& ev = host.events();
        for (; seen < ev.size(); ++seen) {
            if (isEvent(ev[seen], "Connected", 1)) {
                connected = true;
                if (!ev[seen].args.empty()) {
                    Variant ch;
                    if (succeeded(ev[seen].args[0].changeType(VarType::I2, ch))) channel = ch.asI2();
                }
            } else if (isEvent(ev[seen], "Disconnected", 2)) {
                disconnected = true;
            }
        }
        return connected || disconnected;
    };
    Variant h;
    const bool refusedAtOnce = succeeded(handle.changeType(VarType::I4, h)) && h.asI4() < 0;
    if (!refusedAtOnce) host.pumpUntil(scan, kInfinite);
    host.stopTimeout();

    if (host.timedOut()) {
        host.clearQuit();
        char secs[32];
        std::snprintf(secs, sizeof secs, "%g", o.timeoutSeconds.value_or(30));
        out.note(std::string("{\"timeout\":true,\"seconds\":") + secs + "}",
                 std::string("timeout after ") + secs + " s");
        host.call("IDisconnect", {Variant::i2(0)}, nullptr);
        host.call("IFinalize", {}, nullptr);
        rc = 2;
    } else if (connected) {
        if (o.holdSeconds > 0)
            host.pumpUntil(
                [&] {
                    scan();
                    return disconnected;
                },
                msOf(o.holdSeconds));
        if (!disconnected) host.call("IDisconnect", {Variant::i2(channel)}, nullptr);
        host.call("IFinalize", {}, nullptr);
        rc = 0;
    } else {
        // Refused at once, or disconnected before a connection: failed, unless
        // this was an upgrade that the device confirmed.
        host.call("IFinalize", {}, nullptr);
        rc = upgradeOk ? 0 : 1;
    }
    host.release();
    return rc;
}

int runScriptCommand(const Options& o, const std::optional<std::u16string>& password,
                     const std::optional<std::u16string>& token) {
    Printer out(o.json);
    hideSecrets(out, password, token);
    auto queue = createMessageQueue();
    auto ui = Ovix::Com::make<RecordingUi>(queue);
    ui->setListener([&](const UiCall& c) { out.ui(c); });
    int rc = 0;
    {
        Host host(out, queue, ComPtr<IUiServices>(ui.get()));
        const double limit = o.timeoutSeconds.value_or(60);
        if (limit > 0) host.startTimeout(msOf(limit));
        ScriptContext ctx{host, *ui, out, kLoginProgId, password, token};
        rc = runScript(o.positional[1], ctx);
        host.stopTimeout();
        host.clearQuit();
        host.release();
    }
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    Ovix::Platform::installCrashSignalHandlers();
    Options o;
    if (const int rc = parseOptions(argc, argv, o); rc >= 0) return rc;
    std::optional<std::u16string> password, token;
    if (const int rc = readSecrets(o, password, token); rc >= 0) return rc;
    return o.command == "connect" ? runConnect(o, password, token) : runScriptCommand(o, password, token);
}

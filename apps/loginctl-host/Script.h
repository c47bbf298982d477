#pragma once
#include <istream>
#include <optional>
#include <string>

#include "Host.h"
#include "core/text/G2Secret.h"
#include "platform/ui/RecordingUi.h"

namespace LoginCtlHost {

// The script language, as shown by --help.
std::string scriptHelp();

struct ScriptContext {
    Host& host;
    Ovix::Ui::RecordingUi& ui;
    Printer& out;
    std::string defaultProgId;
    std::optional<Ovix::G2Secret> password;
    std::optional<Ovix::G2Secret> token;
};

// Runs the script file. Returns the exit status: 0 every expectation held,
// 1 one failed or the control could not be made, 2 the script could not be
// read or has an error, 3 the time limit ran out.
int runScript(const std::string& path, ScriptContext& ctx);

// Reads a script's commands without running them: 0, or 2 with the reason
// in error (as runScript would print it, the script called name).
int checkScript(std::istream& in, const std::string& name, std::string& error);

}  // namespace LoginCtlHost

/*
 * Reads a script of host commands, checks every line before any runs, then runs them one by one
 * against the Host and the RecordingUi held in a ScriptContext. readCommands tokenizes and parses
 * each line once to find errors. It keeps only each line's place in the text, plus the indexes of
 * the last commands that look at events and at UI calls. Runner parses each command again when its
 * turn comes, always with the next one parsed ahead, so that a failing call can see whether an
 * expect hr follows it. Runner keeps the last call's result code and value, and two cursors into
 * the host's events and the UI's recorded calls; expectations move the cursors, and after each
 * step the cursors bound what is forgotten. The script ends with one outcome line through the
 * Printer ("passed", "failed" or "timeout"), and scriptHelp builds the help text from the fixed
 * strings and the UI kind table.
 */
#include "Script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "apps/common/CommandLine.h"
#include "apps/common/InputFile.h"

namespace LoginCtlHost {

using namespace Ovix::Com;
using namespace Ovix::Ui;

namespace {

// The script help before its list of UI calls, and after it (scriptHelp).
const char kScriptCommands[] =
    "Script files (loginctl-host script FILE): one command per line; blank lines\n"
    "and lines starting with # are ignored. Words are separated by spaces; text\n"
    "in double quotes may hold spaces and the escapes \\\" \\\\ \\n \\t \\uXXXX.\n"
    "The script is read and checked whole before its first line runs: a line\n"
    "with an error (an unknown command, UI call or field, a bad argument or\n"
    "duration) is status 2, naming the line, and nothing runs.\n"
    "\n"
    "  create [PROGID]             create the control (default: the login control),\n"
    "                              give it its site and connect the event sink\n"
    "  call NAME [ARG...]          call a method by name and print the result\n"
    "  calldisp DISPID [ARG...]    call a method by dispid\n"
    "  expect result ARG           the last call returned this value\n"
    "  expect hr NAME              the last call's result code (S_OK,\n"
    "                              DISP_E_TYPEMISMATCH, ...)\n"
    "  expect event NAME [ARG...] [within DURATION]\n"
    "                              the next event is NAME with these arguments\n"
    "                              (an argument * matches any one value);\n"
    "                              messages are handled while\n"
    "                              waiting, up to DURATION (default 5s)\n"
    "  expect no-event [for DURATION]\n"
    "                              no event arrives for DURATION (default 200ms);\n"
    "                              the events that came before it are left to\n"
    "                              the expectations after it\n"
    "  expect ui KIND [FIELD=VALUE...] [within DURATION]\n"
    "                              a UI call of KIND (UI calls, below) with these\n"
    "                              fields follows the last one matched (a\n"
    "                              FIELD=VALUE matches the field's text exactly);\n"
    "                              when none came, the failure names the last UI\n"
    "                              calls that came instead, of any kind\n"
    "  answer messagebox ok|cancel|yes|no [pump DURATION]\n"
    "                              the next message box's answer; with pump the\n"
    "                              box stays open DURATION, handling messages\n"
    "                              (default answer: ok)\n"
    "  answer filedialog PATH|cancel [pump DURATION]\n"
    "                              the next file dialog's answer (default: cancel)\n"
    "  when progress open press BUTTON\n"
    "  when progress title|status TEXT press BUTTON\n"
    "  when progress pos N press BUTTON\n"
    "  when progress ok|cancel true|false press BUTTON\n"
    "                              once a running progress dialog gets there,\n"
    "                              press BUTTON: ok, cancel, close, enter, escape\n"
    "  sleep DURATION              handle messages for DURATION\n"
    "  release                     disconnect the sink and release the control\n"
    "  expect unloaded             after release: the control's module agreed to\n"
    "                              unload and was unloaded\n"
    "\n"
    "ARG: \"text\" (BSTR), an integer (I4), a real (R8), true or false (BOOL),\n"
    "i2:N, i4:N, r8:X, bool:true|false, empty, password (the password from\n"
    "--password-file or LOGINCTL_PASSWORD) or token (from --token-file).\n"
    "An integer from 32768 to 65535 written as it is (or as i2:N) goes to an I2\n"
    "parameter as a page passes a port there: as the I2 with the same 16 bits\n"
    "(40000 as -25536). A value a parameter cannot take fails the call with\n"
    "DISP_E_TYPEMISMATCH, or DISP_E_OVERFLOW for a number out of its range.\n"
    "A call that fails ends the script at its line, unless the next line is an\n"
    "expect hr that checks it.\n"
    "DURATION: a number with ms or s (200ms, 5s, 1.5s), at most 86400s (a day).\n";

// The part of the help that scriptHelp appends last, after the generated list of UI calls and the
// note on progress dialogs.
const char kScriptControl[] =
    "The login control's methods, their arguments in this order:\n"
    "\n"
    "  IFire langId:I2 oemId:I2\n"
    "      Readies the control: call it first (again to start over). langId: the\n"
    "      language of its message boxes: 0 English, 1 German, 2 French,\n"
    "      3 Italian, 4 Spanish, 5 Korean, 6 Japanese, 7 Traditional Chinese,\n"
    "      8 Simplified Chinese, 9 Danish, 10 Dutch, 11 Polish, 12 Swedish,\n"
    "      13 Portuguese, 14 Czech, 15 Russian, 16 Hungarian (another value keeps\n"
    "      the language). oemId: the OEM code that chooses the product code\n"
    "      IConnectEx and IConnectExTRAB announce.\n"
    "  IConnect strName:BSTR strAddr:BSTR strUser:BSTR strPasswd:BSTR adminPort:I2\n"
    "           watchPort:I2 searchPort:I2 useZemna:BOOL strZemnaServerAddr:BSTR\n"
    "           zemnaServerPort:I2 oem:I2 -> I2\n"
    "      Logs in to the device at strAddr (a host name or address) on watchPort\n"
    "      as strUser with the password strPasswd (the word password passes the\n"
    "      one given to loginctl-host). The user \"adminupgrade\" uploads a\n"
    "      firmware file through adminPort instead, asking for it with a file\n"
    "      dialog. searchPort is not used. useZemna true: strAddr is the name the\n"
    "      device is registered under at the name server strZemnaServerAddr on\n"
    "      zemnaServerPort, and strName travels with the connection (false: \"\"\n"
    "      and 0 for both). oem: the OEM code that chooses the product code\n"
    "      announced. Returns the connection's handle (1000 and up), or -1 when no\n"
    "      login starts. The -1 comes without a message box before IFire, and\n"
    "      from a login's acceptance (Connected, or an upload's file dialog) until\n"
    "      its Disconnected, after IDisconnect too; else with the message box\n"
    "      \"No Device\": while a login not yet accepted is under way (after\n"
    "      IDisconnect too, until its Disconnected), or when the name server gave\n"
    "      no address. How the login ends comes as events: a refused one shows a\n"
    "      message box, then Disconnected.\n"
    "  IConnectEx strAddr:BSTR strUser:BSTR strPasswd:BSTR adminPort:I2\n"
    "             watchPort:I2 searchPort:I2 useZemna:BOOL\n"
    "             strZemnaServerAddr:BSTR zemnaServerPort:I2 -> I2\n"
    "      IConnect without strName and oem, as an extended login: the product\n"
    "      code follows IFire's oemId.\n"
    "  IConnectExTRAB strAddr:BSTR strUser:BSTR strPasswd:BSTR adminPort:I2\n"
    "                 watchPort:I2 searchPort:I2 useZemna:BOOL\n"
    "                 strZemnaServerAddr:BSTR zemnaServerPort:I2 strToken:BSTR -> I2\n"
    "      The extended login with a customer token (the word token passes the\n"
    "      one of --token-file). The device sees the user \"TRAB\"; strUser only\n"
    "      decides whether it is an upload. strAddr is percent-decoded and cut\n"
    "      before its first \"&\".\n"
    "  IDisconnect channel:I2\n"
    "      Ends the connection on the channel: the channel of Connected (0), not\n"
    "      the handle IConnect returned.\n"
    "  IFinalize\n"
    "      Ends the connection and waits, up to 10 s, until it has ended.\n"
    "The type library also names AboutBox (dispid -552), which the control does\n"
    "not implement: a call of it fails.\n"
    "\n"
    "Its events, their arguments in this order:\n"
    "\n"
    "  NetworkInfo channel:I2 watch_port:I4 search_port:I4 admin_port:I4\n"
    "              audio_port:I4 tolvaris_port:I4\n"
    "      First after a login: the device's service ports (the last one its web\n"
    "      viewer's), each from 0 to 65535.\n"
    "  Address strAddr:BSTR\n"
    "      Next: the address the login reached.\n"
    "  Connected channel:I2 classId:I2 typeId:I2 cameraCount:I2\n"
    "      Last: the login succeeded. classId: the device's product type;\n"
    "      typeId: its product code; cameraCount: -1 when not known.\n"
    "  Disconnected channel:I2\n"
    "      The connection ended: closed by this side, lost, or a login refused\n"
    "      (a message box says why, before it).\n"
    "  DisconnectedWithReason channel:I2 reason:BSTR\n"
    "      Declared, never fired.\n"
    "\n"
    "A login, as a file login.txt: put the recorder's address for 192.0.2.10, its\n"
    "watch port for 8016 and the user's name for admin.\n"
    "\n"
    "    create\n"
    "    call IFire 0 0\n"
    "    call IConnect \"\" \"192.0.2.10\" \"admin\" password 8200 8016 10019 false \"\" 0 0\n"
    "    expect event NetworkInfo within 30s\n"
    "    expect event Address\n"
    "    expect event Connected\n"
    "    call IDisconnect 0\n"
    "    expect event Disconnected\n"
    "    call IFinalize\n"
    "    release\n"
    "\n"
    "It runs as: loginctl-host --password-file FILE script login.txt\n"
    "\n"
    "Exit status of a script: 0 every expectation held, 1 one failed or the\n"
    "control cannot be made, 2 the script cannot be read or has an error, 3 the\n"
    "--timeout ran out (said with what its line waited for and what came).\n";

}  // namespace

namespace {

using namespace Ovix::Apps;

// The prefix printError and printWarning put before every message of a script.
const char kProgram[] = "loginctl-host";

// One word of a line. quoted is set when any part of the word was in double quotes, so a quoted
// "cancel", "within" or "pump" is never taken as a keyword, and parseArg makes a BSTR of it
// whatever its text.
struct Token {
  std::string text;
  bool quoted = false;
};

// The error of a script's line; readCommands catches it and reports it as PATH:LINE: message with
// kExitUsage.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void appendUtf8(std::string& out, std::uint32_t c) {
  out += toUtf8(std::u16string(1, static_cast<char16_t>(c)));
}

// Splits on space, tab and CR outside quotes. A quote may open in the middle of a word, and the
// word goes on after the closing quote: ab"c d"e is the one token abc de, marked quoted. A # ends
// the line only at a word's start, so a#b stays one word.
std::vector<Token> tokenize(const std::string& line) {
  std::vector<Token> tokens;
  Token cur;
  bool inToken = false, inQuotes = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (inQuotes) {
      if (c == '"') {
        inQuotes = false;
      } else if (c == '\\') {
        // The backslash must have one more character after it on the line; the ++i here steps onto
        // that character.
        if (++i == line.size()) throw ScriptError("unfinished escape");
        switch (line[i]) {
          case '"': cur.text += '"'; break;
          case '\\': cur.text += '\\'; break;
          case 'n': cur.text += '\n'; break;
          case 't': cur.text += '\t'; break;
          case 'u': {
            // The four hex digits sit at i+1 to i+4, so i+4 must still be inside the line.
            if (i + 4 >= line.size()) throw ScriptError("bad \\u escape");
            std::uint32_t v = 0;
            const auto r = std::from_chars(line.data() + i + 1, line.data() + i + 5, v, 16);
            if (r.ec != std::errc() || r.ptr != line.data() + i + 5) throw ScriptError("bad \\u escape");
            appendUtf8(cur.text, v);
            // i now points at the last hex digit; the loop's ++i moves past it.
            i += 4;
            break;
          }
          default: throw ScriptError("unknown escape");
        }
      } else {
        cur.text += c;
      }
      continue;
    }
    // CR counts as a separator so a line ending in CRLF leaves no \r on its last word.
    if (c == ' ' || c == '\t' || c == '\r') {
      if (inToken) tokens.push_back(std::move(cur));
      // A fresh Token also clears quoted for the next word.
      cur = Token();
      inToken = false;
      continue;
    }
    if (c == '#' && !inToken) break;
    inToken = true;
    if (c == '"') {
      inQuotes = true;
      cur.quoted = true;
    } else {
      cur.text += c;
    }
  }
  if (inQuotes) throw ScriptError("unterminated quotes");
  // An empty pair "" sets inToken, so it still yields an empty quoted token.
  if (inToken) tokens.push_back(std::move(cur));
  return tokens;
}

// "ms" is tested before "s" because "200ms" also ends in s. The sizes required rule out a bare
// "ms" or "s". The number may be a real: "1.5s" is 1.5 × 1000 = 1500 ms, rounded by lround.
std::uint32_t parseDuration(const Token& t) {
  const std::string& s = t.text;
  double factor = 0;
  std::size_t numEnd = 0;
  if (s.size() > 2 && s.compare(s.size() - 2, 2, "ms") == 0) {
    factor = 1;
    numEnd = s.size() - 2;
  } else if (s.size() > 1 && s.back() == 's') {
    factor = 1000;
    numEnd = s.size() - 1;
  } else {
    throw ScriptError("duration needs ms or s: " + s);
  }
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + numEnd, v);
  // from_chars rejects a leading '+', and the checks after it reject negative, infinite and NaN
  // values as well as any text left after the number.
  if (r.ec != std::errc() || r.ptr != s.data() + numEnd || v < 0 || !std::isfinite(v))
    throw ScriptError("bad duration: " + s);
  // The limit of 86400000 ms keeps the rounded value within std::uint32_t for the cast below.
  if (v * factor > 86400000.0) throw ScriptError("a duration is at most 86400s (a day): " + s);
  return static_cast<std::uint32_t>(std::lround(v * factor));
}

// from_chars accepts no '+' sign, so one is skipped here. "+" alone fails because nothing is left
// after it. The whole text must be digits, and a number outside long long gives an error code and
// false.
bool parseInt(const std::string& s, long long& v) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  const auto r = std::from_chars(b, e, v, 10);
  return b != e && r.ec == std::errc() && r.ptr == e;
}

// Parses a real in from_chars' general format, consuming the whole text. An empty text, or a value
// that is infinite or NaN, fails.
bool parseReal(const std::string& s, double& v) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

// An argument as written. Any is the * wildcard of expect event. Password and Token are replaced
// by the secret only when the command runs (resolve), so a parsed command never holds a secret;
// every other kind keeps its value.
struct Arg {
  enum class Kind { Value, Any, Password, Token };
  Kind kind = Kind::Value;
  Variant value;
  // An integer written without a type (I4 as written).
  bool untyped = false;
};

// A number from -32768 to 65535 as an I2: one above 32767 (a port) as its
// two's complement, the short a page passes for it (40000 as -25536).
Variant shortOf(long long n) {
  // The cast through std::uint16_t keeps the low 16 bits: 40000 is 0x9C40, which becomes -25536.
  // Values from -32768 to 32767 stay as they are.
  return Variant::i2(static_cast<std::int16_t>(static_cast<std::uint16_t>(n)));
}

// The order of the tests decides the type. A quoted word is always a BSTR ("123" in quotes stays
// text), then come the keywords, then the typed prefixes, then an untyped integer within I4, and
// else a real: 3000000000 is outside I4 and so becomes an R8. * is the wildcard only when
// wildcardAllowed; elsewhere it fails both number parses and is a bad argument.
Arg parseArg(const Token& t, bool wildcardAllowed) {
  Arg a;
  if (t.quoted) {
    a.value = Variant::bstr(t.text);
    return a;
  }
  const std::string& s = t.text;
  long long n = 0;
  double d = 0;
  if (s == "*" && wildcardAllowed) {
    a.kind = Arg::Kind::Any;
  } else if (s == "password") {
    a.kind = Arg::Kind::Password;
  } else if (s == "token") {
    a.kind = Arg::Kind::Token;
  } else if (s == "empty") {
    a.value = Variant();
  } else if (s == "true" || s == "bool:true") {
    a.value = Variant::boolean(true);
  } else if (s == "false" || s == "bool:false") {
    a.value = Variant::boolean(false);
  } else if (s.rfind("i2:", 0) == 0) {
    // The range reaches 65535 so a port can be written i2:40000; shortOf stores it as -25536.
    if (!parseInt(s.substr(3), n) || n < -32768 || n > 65535) throw ScriptError("bad I2: " + s);
    a.value = shortOf(n);
  } else if (s.rfind("i4:", 0) == 0) {
    if (!parseInt(s.substr(3), n) || n < INT32_MIN || n > INT32_MAX) throw ScriptError("bad I4: " + s);
    a.value = Variant::i4(static_cast<std::int32_t>(n));
  } else if (s.rfind("r8:", 0) == 0) {
    if (!parseReal(s.substr(3), d)) throw ScriptError("bad R8: " + s);
    a.value = Variant::r8(d);
  } else if (parseInt(s, n) && n >= INT32_MIN && n <= INT32_MAX) {
    a.value = Variant::i4(static_cast<std::int32_t>(n));
    a.untyped = true;
  } else if (parseReal(s, d)) {
    a.value = Variant::r8(d);
  } else {
    throw ScriptError("bad argument: " + s);
  }
  return a;
}

// A value as a script writes it: as it is when it is one plain word, else
// quoted with its escapes.
std::string asWritten(const std::string& value) {
  // A word is plain when every byte is printable ASCII other than space, quote, backslash and #,
  // the characters tokenize treats specially. Anything else, the empty text included, goes through
  // jsonString, which quotes and escapes it.
  const bool plain = !value.empty() && std::all_of(value.begin(), value.end(), [](char ch) {
    return ch > ' ' && ch < 0x7f && ch != '"' && ch != '\\' && ch != '#';
  });
  return plain ? value : jsonString(value);
}

// The UI calls the host's UI services record (RecordingUi and the progress
// dialog it makes), as an expect ui names them: each kind with its fields,
// in the order a call holds them, the values each takes, and what the help
// says below the kind.
struct UiKind {
  // A field's name, and the text of the values the help shows for it.
  struct Field {
    const char* name;
    const char* values;
  };
  const char* name;
  std::vector<Field> fields;
  const char* about;
};

// The one table behind both checkUiCall (at parse time) and scriptHelp. It is a function-local
// static, built on the first call.
const std::vector<UiKind>& uiKinds() {
  static const std::vector<UiKind> kinds = {
      {"messageBox",
       {{"title", "TEXT"},
        {"text", "TEXT"},
        {"icon", "error|question|warning|information|\"\""},
        {"buttons", "ok|okcancel|yesnocancel|yesno"},
        {"result", "ok|cancel|yes|no"}},
       "A message box, as it opens; result: the answer it is given (answer messagebox)."},
      {"fileDialog",
       {{"filter", "TEXT"}, {"flags", "N"}, {"chosen", "true|false"}, {"path", "TEXT"}},
       "The file dialog; path: the file it is given (answer filedialog), there only when chosen is true."},
      {"progress.create", {{"owner", "N"}, {"cancelMessage", "N"}}, ""},
      {"progress.title", {{"text", "TEXT"}}, ""},
      {"progress.status", {{"text", "TEXT"}}, ""},
      {"progress.range", {{"low", "N"}, {"high", "N"}}, ""},
      {"progress.pos", {{"pos", "N"}}, ""},
      {"progress.ok", {{"enabled", "true|false"}}, ""},
      {"progress.cancel", {{"enabled", "true|false"}}, ""},
      {"progress.run",
       {},
       "An upload's progress dialog: made, set and changed (its title, status, bar and buttons), then run."},
      {"progress.end",
       {{"result", "ok|cancel|0"}},
       "The dialog ended: ok or cancel by that button (a when rule's press, or the host's, below), 0 when "
       "the upload failed: the device refused it or the file was not sent."},
      {"progress.press", {{"button", "ok|cancel|close"}, {"accepted", "true|false"}}, ""},
      {"progress.key",
       {{"key", "enter|escape"}, {"accepted", "false"}},
       "A when rule's press; accepted: whether the dialog took it."},
  };
  return kinds;
}

// Appends words to help on lines of at most 78 columns, the first after
// line, each next one indented by indent.
void appendWrapped(std::string& help, std::string line, const std::string& words, std::size_t indent) {
  // Each word goes after a space. A word that would pass column 78 first flushes the line, unless
  // the line is still only spaces, so an overlong word is never put alone after a blank prefix. A
  // new line gets indent-1 spaces, and the added space puts its first word at column indent: for "
  // messageBox", indent 13 lines continued fields up with the first one.
  std::istringstream in(words);
  for (std::string word; in >> word;) {
    if (line.size() + 1 + word.size() > 78 && line.find_first_not_of(' ') != std::string::npos) {
      help += line + "\n";
      line.assign(indent - 1, ' ');
    }
    line += " " + word;
  }
  help += line + "\n";
}

// Names joined by ", ", or "none".
std::string listed(const std::vector<const char*>& names) {
  // With no names the result is "none", as for progress.run, which has no fields.
  std::string said;
  for (const char* name : names) said += (said.empty() ? "" : ", ") + std::string(name);
  return said.empty() ? "none" : said;
}

// The kind an expect ui names, with the fields it names: an error of the
// script when it names what no UI call has, for it could never be met.
void checkUiCall(const std::string& kind, const std::vector<std::pair<std::string, std::string>>& fields) {
  // Runs while the script is read, so an expect ui that no recorded call could ever meet is a
  // status-2 error naming its line. An unknown kind lists every kind; an unknown field lists the
  // kind's own fields. Field values are not checked here.
  const auto& kinds = uiKinds();
  const auto found = std::find_if(kinds.begin(), kinds.end(), [&](const UiKind& k) { return kind == k.name; });
  if (found == kinds.end()) {
    std::vector<const char*> names;
    for (const UiKind& k : kinds) names.push_back(k.name);
    throw ScriptError("no UI call is called " + asWritten(kind) + ": " + listed(names));
  }
  for (const auto& field : fields) {
    const auto& has = found->fields;
    if (std::none_of(has.begin(), has.end(), [&](const UiKind::Field& f) { return field.first == f.name; })) {
      std::vector<const char*> names;
      for (const UiKind::Field& f : has) names.push_back(f.name);
      throw ScriptError(kind + " has no field " + asWritten(field.first) + ": it has " + listed(names));
    }
  }
}

// One parsed line. verb is the internal name ("expect-event", "answer-box", ...). Only the members
// that verb uses are set. ms holds the wait of within, for or sleep; box, file and rule hold what
// answer and when hand to the RecordingUi.
struct Command {
  int line = 0;
  std::string verb;
  std::string name;
  DispId dispid = 0;
  std::vector<Arg> args;
  std::vector<std::pair<std::string, std::string>> fields;
  std::uint32_t ms = 0;
  RecordingUi::BoxAnswer box;
  RecordingUi::FileAnswer file;
  RecordingUi::Rule rule;
};

// Takes a trailing "<word> DURATION" off the tokens when present.
std::uint32_t takeDuration(std::vector<Token>& t, const char* word, std::uint32_t def) {
  // Only a trailing keyword that is unquoted counts, so a quoted "within" stays an argument.
  // parseDuration may throw for a bad value. The default applies when the keyword is absent: 5000
  // for expect event and expect ui, 200 for no-event, 0 for pump.
  if (t.size() >= 2 && !t[t.size() - 2].quoted && t[t.size() - 2].text == word) {
    const std::uint32_t ms = parseDuration(t.back());
    t.resize(t.size() - 2);
    return ms;
  }
  return def;
}

RecordingUi::Action parseButton(const std::string& s) {
  if (s == "ok") return RecordingUi::Action::PressOk;
  if (s == "cancel") return RecordingUi::Action::PressCancel;
  if (s == "close") return RecordingUi::Action::PressClose;
  if (s == "enter") return RecordingUi::Action::KeyEnter;
  if (s == "escape") return RecordingUi::Action::KeyEscape;
  throw ScriptError("unknown button: " + s);
}

// t is never empty, because readCommands skips lines without tokens. need(n) requires at least n
// words.
Command parseCommand(std::vector<Token> t, int line) {
  Command c;
  c.line = line;
  const std::string verb = t[0].text;
  auto need = [&](std::size_t n) {
    if (t.size() < n) throw ScriptError("too few words for " + verb);
  };
  if (verb == "create") {
    if (t.size() > 2) throw ScriptError("create takes at most a ProgID");
    c.verb = "create";
    if (t.size() == 2) c.name = t[1].text;
  } else if (verb == "call" || verb == "calldisp") {
    need(2);
    c.verb = verb;
    c.name = t[1].text;
    if (verb == "calldisp") {
      long long n = 0;
      // A dispid may be negative, as -552 is, so the whole I4 range is accepted.
      if (!parseInt(c.name, n) || n < INT32_MIN || n > INT32_MAX) throw ScriptError("bad dispid");
      c.dispid = static_cast<DispId>(n);
    }
    // Arguments of a call take no wildcard: * there is a bad argument.
    for (std::size_t i = 2; i < t.size(); ++i) c.args.push_back(parseArg(t[i], false));
  } else if (verb == "expect") {
    need(2);
    const std::string what = t[1].text;
    if (what == "result") {
      if (t.size() != 3) throw ScriptError("expect result takes one value");
      c.verb = "expect-result";
      c.args.push_back(parseArg(t[2], false));
    } else if (what == "hr") {
      if (t.size() != 3) throw ScriptError("expect hr takes one name");
      c.verb = "expect-hr";
      c.name = t[2].text;
    } else if (what == "event") {
      // The duration is taken off before need(3), so "expect event within 5s" has no name left and
      // is too few words.
      c.ms = takeDuration(t, "within", 5000);
      need(3);
      c.verb = "expect-event";
      c.name = t[2].text;
      for (std::size_t i = 3; i < t.size(); ++i) c.args.push_back(parseArg(t[i], true));
    } else if (what == "no-event") {
      c.ms = takeDuration(t, "for", 200);
      if (t.size() != 2) throw ScriptError("expect no-event takes only: for DURATION");
      c.verb = "expect-no-event";
    } else if (what == "ui") {
      c.ms = takeDuration(t, "within", 5000);
      need(3);
      c.verb = "expect-ui";
      c.name = t[2].text;
      for (std::size_t i = 3; i < t.size(); ++i) {
        const std::size_t eq = t[i].text.find('=');
        // eq == 0 rejects "=x". The value may be empty ("path="), and may hold further = signs
        // after the first.
        if (eq == std::string::npos || eq == 0) throw ScriptError("expected FIELD=VALUE");
        c.fields.emplace_back(t[i].text.substr(0, eq), t[i].text.substr(eq + 1));
      }
      checkUiCall(c.name, c.fields);
    } else if (what == "unloaded") {
      if (t.size() != 2) throw ScriptError("expect unloaded takes nothing");
      c.verb = "expect-unloaded";
    } else {
      throw ScriptError("unknown expectation: " + what);
    }
  } else if (verb == "answer") {
    need(3);
    // pump is taken off first, so "answer messagebox ok pump 2s" leaves exactly three words.
    const std::uint32_t pump = takeDuration(t, "pump", 0);
    if (t.size() != 3) throw ScriptError("answer takes one answer");
    const std::string& a = t[2].text;
    if (t[1].text == "messagebox") {
      c.verb = "answer-box";
      c.box.pumpMs = pump;
      if (a == "ok") c.box.result = IDOK;
      else if (a == "cancel") c.box.result = IDCANCEL;
      else if (a == "yes") c.box.result = IDYES;
      else if (a == "no") c.box.result = IDNO;
      else throw ScriptError("unknown message box answer: " + a);
    } else if (t[1].text == "filedialog") {
      c.verb = "answer-file";
      c.file.pumpMs = pump;
      // Only an unquoted cancel means cancelling; a quoted "cancel" is a path of that name. On
      // cancel, path is left as the FileAnswer's default.
      if (!(a == "cancel" && !t[2].quoted)) c.file.path = fromUtf8(a);
    } else {
      throw ScriptError("answer messagebox or answer filedialog");
    }
  } else if (verb == "when") {
    // "when progress open press BUTTON" is the shortest form, at five words.
    need(5);
    if (t[1].text != "progress") throw ScriptError("when progress ...");
    c.verb = "when";
    const std::string field = t[2].text;
    // open takes no value, so "press" is the fourth word; every other field has a value before it.
    std::size_t pressAt = 3;
    if (field == "open") {
      c.rule.field = RecordingUi::Field::Open;
    } else {
      pressAt = 4;
      const std::string& v = t[3].text;
      long long n = 0;
      if (field == "title" || field == "status") {
        c.rule.field = field == "title" ? RecordingUi::Field::Title : RecordingUi::Field::Status;
        c.rule.text = v;
      } else if (field == "pos") {
        if (!parseInt(v, n)) throw ScriptError("bad position: " + v);
        c.rule.field = RecordingUi::Field::Pos;
        c.rule.number = n;
      } else if (field == "ok" || field == "cancel") {
        if (v != "true" && v != "false") throw ScriptError("true or false expected");
        c.rule.field = field == "ok" ? RecordingUi::Field::Ok : RecordingUi::Field::Cancel;
        // true and false are kept as 1 and 0 in number, as pos keeps its position.
        c.rule.number = v == "true" ? 1 : 0;
      } else {
        throw ScriptError("unknown progress field: " + field);
      }
    }
    // The exact count also rejects any words after the button.
    if (t.size() != pressAt + 2 || t[pressAt].text != "press")
      throw ScriptError("when progress FIELD [VALUE] press BUTTON");
    c.rule.action = parseButton(t[pressAt + 1].text);
  } else if (verb == "sleep") {
    if (t.size() != 2) throw ScriptError("sleep DURATION");
    c.verb = "sleep";
    c.ms = parseDuration(t[1]);
  } else if (verb == "release") {
    if (t.size() != 1) throw ScriptError("release takes nothing");
    c.verb = "release";
  } else {
    throw ScriptError("unknown command: " + verb);
  }
  return c;
}

// A script's commands as written, read once whole to find its errors: each
// is parsed again when its turn comes, so a long script is held as its text,
// not as the larger commands.
struct ScriptText {
  // offset and size locate the line in text, which holds the stored lines end to end without
  // separators. number is the file's line, counting blank and comment lines too.
  struct Line {
    std::size_t offset = 0;  // in text
    std::size_t size = 0;
    int number = 0;
  };
  std::string text;
  std::vector<Line> lines;
  // The last commands that look at events and at UI calls (0 when none
  // does: after the first command, nothing is looked at).
  std::size_t lastEventExpectation = 0;
  std::size_t lastUiExpectation = 0;

  // Tokenizes and parses again the same text that readCommands already parsed without an error.
  Command command(std::size_t i) const {
    const Line& l = lines[i];
    return parseCommand(tokenize(text.substr(l.offset, l.size)), l.number);
  }
};

// Runs a checked script against ctx_, keeping between steps the last call's result, the cursors
// into events and UI calls, and what release reported.
class Runner {
 public:
  explicit Runner(ScriptContext& ctx) : ctx_(ctx) {}

  // The next command is parsed before step so that a failing call can see whether an expect hr
  // follows. An empty script passes with ",\"commands\":0".
  int run(const ScriptText& script) {
    const std::size_t count = script.lines.size();
    std::optional<Command> next;
    if (count > 0) next = script.command(0);
    for (std::size_t i = 0; i < count; ++i) {
      const Command c = std::move(*next);
      next.reset();
      if (i + 1 < count) next = script.command(i + 1);
      line_ = c.line;
      const int rc = step(c, next ? &*next : nullptr);
      // A wait cut short by the time limit returns 0 from step, so timedOut is tested before rc.
      if (ctx_.host.timedOut()) return timeout(c);
      if (rc != 0) return rc;
      warnOfLoginWithoutTls();
      // Forgetting after each successful step keeps a long script's memory bounded by what later
      // expectations can still match.
      forgetWhatNoExpectationCanMatch(script, i);
    }
    ctx_.out.result("passed", {}, kExitOk, ",\"commands\":" + std::to_string(count));
    return kExitOk;
  }

 private:
  // The TLS warning is printed first, so it comes before the result line. The JSON "line" member
  // carries the same line number as the text.
  int fail(const std::string& why) {
    warnOfLoginWithoutTls();
    const std::string where = "line " + std::to_string(line_) + ": " + withRefusal(why);
    ctx_.out.result("failed", where, kExitFailed, ",\"line\":" + std::to_string(line_));
    printError(kProgram, "script failed at " + where);
    return kExitFailed;
  }

  // The time limit ran out during c: what it waited for, and what came that
  // no expectation had taken.
  int timeout(const Command& c) {
    // The pending quit is taken out first, so later loops are not ended by it.
    ctx_.host.clearQuit();
    warnOfLoginWithoutTls();
    std::string came = eventsCame();
    // UI calls are described with the expected fields only when the waiting command was an expect
    // ui; otherwise each shows all of its fields.
    if (const std::string calls = uiCallsCame(c.verb == "expect-ui" ? &c : nullptr); !calls.empty())
      came += (came.empty() ? "" : "; ") + calls;
    const std::string where = withRefusal("timed out at line " + std::to_string(line_) + " (--timeout) " +
                                          waitedFor(c) + (came.empty() ? "; nothing came" : "; came: " + came));
    ctx_.out.result("timeout", where, kExitTimeout, ",\"line\":" + std::to_string(line_));
    printError(kProgram, "script " + where);
    return kExitTimeout;
  }

  // Why the script ended, with the reason and advice of this side's refusal
  // when its latest login was refused here (a TLS pin or mode not met): the
  // expectation that broke (an event Disconnected where NetworkInfo was
  // expected) does not say it, as connect's outcome does.
  std::string withRefusal(const std::string& why) const {
    // clientRefusal is empty unless this side refused the latest login.
    const std::string& refusal = ctx_.host.outcome().clientRefusal;
    return refusal.empty() ? why : why + "; the login failed: " + refusal;
  }

  // After command done: the events before the next one an expect event takes,
  // and the UI calls up to the last one an expect ui matched, are gone by for
  // every expectation, and all of them once the script's last command that
  // looks at them has run. A long script keeps no more than the events and
  // calls still ahead of its expectations.
  void forgetWhatNoExpectationCanMatch(const ScriptText& script, std::size_t done) {
    // When no command looks at events, lastEventExpectation is 0, and every event is dropped after
    // the first command. An expect no-event counts as an event expectation, so events stay until
    // the last one has run, even though it moves no cursor.
    Host& host = ctx_.host;
    host.forgetEventsBefore(done >= script.lastEventExpectation ? host.eventCount() : eventCursor_);
    ctx_.ui.forgetCallsBefore(done >= script.lastUiExpectation ? ctx_.ui.callCount() : uiCursor_);
  }

  // Once for each login that ran without TLS, as connect says it: the
  // password went in clear and the certificate check had nothing to check.
  void warnOfLoginWithoutTls() {
    // tlsMode is unset while no login request was sent, which is not 0, so no warning is given
    // then. logins() equal to warnedLogin_ means this login was already warned of.
    const Host& host = ctx_.host;
    if (host.outcome().tlsMode != 0 || host.logins() == warnedLogin_) return;
    warnedLogin_ = host.logins();
    // The warning names loginWhere_ and goes through hidden, since the address comes from the
    // script and may contain a secret's text.
    if (const std::string warning = withoutTlsWarning(loginWhere_); !warning.empty())
      printWarning(kProgram, ctx_.out.hidden(warning));
  }

  // The device a connect method's call that started a login goes to (its
  // strAddr and watchPort, as connect names it), for the warning above.
  void noteLoginWhere(const MemberDesc* method, const std::vector<Variant>& args) {
    // A login is noted only after a call that succeeded and returned a non-negative I4 handle;
    // IConnect returns -1 when no login starts.
    Variant handle;
    if (method == nullptr || failed(lastHr_) || failed(lastResult_.changeType(VarType::I4, handle)) ||
        handle.asI4() < 0)
      return;
    std::string host;
    std::optional<int> port;
    // Parameters are matched by name from the type information, so any method with strAddr and
    // watchPort counts. A port passed as I2 is read back as unsigned 16 bits, so -25536 gives
    // 40000. Without a watchPort argument, loginWhere_ keeps its previous value.
    for (std::size_t i = 0; i < method->params.size() && i < args.size(); ++i) {
      Variant v;
      if (method->params[i].name == "strAddr" && args[i].type() == VarType::Bstr) {
        host = toUtf8(args[i].asBstr());
      } else if (method->params[i].name == "watchPort" && succeeded(args[i].changeType(VarType::I2, v))) {
        port = static_cast<std::uint16_t>(v.asI2());
      }
    }
    if (port) loginWhere_ = deviceWhere(host, *port);
  }

  // Produces one Variant for each Arg, in order. The secrets are read from ctx_ only here, as
  // secretText values that step wipes after the call. Any becomes an EMPTY placeholder that the
  // comparison skips. On a missing secret it returns false with why, and out may be partly filled.
  bool resolve(const std::vector<Arg>& in, std::vector<Variant>& out, std::string& why) {
    out.clear();
    for (const Arg& a : in) {
      switch (a.kind) {
        case Arg::Kind::Value: out.push_back(a.value); break;
        case Arg::Kind::Password:
          if (!ctx_.password) {
            why = "no password given (--password-file or LOGINCTL_PASSWORD)";
            return false;
          }
          out.push_back(Variant::secretText(ctx_.password->units()));
          break;
        case Arg::Kind::Token:
          if (!ctx_.token) {
            why = "no token given (--token-file)";
            return false;
          }
          out.push_back(Variant::secretText(ctx_.token->units()));
          break;
        case Arg::Kind::Any: out.emplace_back(); break;
      }
    }
    return true;
  }

  // An expected value as a failure shows it: a secret by its name only.
  std::string describe(const Arg& arg, const Variant& value) const {
    switch (arg.kind) {
      case Arg::Kind::Password: return "the password";
      case Arg::Kind::Token: return "the token";
      default: return shown(value);
    }
  }

  // A value's text in a failure, any secret in it hidden.
  std::string shown(const Variant& value) const { return ctx_.out.hidden(value.toString()); }

  // Equal after converting the expected value to the actual one's type.
  static bool sameValue(const Variant& expected, const Variant& actual) {
    // EMPTY equals only EMPTY. Otherwise the expected value is converted to the actual one's type:
    // an expected I4 5 matches an actual I2 5, and a BSTR "5" matches an I4 5 when that conversion
    // succeeds. A failed conversion counts as unequal.
    if (actual.isEmpty() || expected.isEmpty()) return actual.isEmpty() && expected.isEmpty();
    Variant conv;
    if (failed(expected.changeType(actual.type(), conv))) return false;
    return conv == actual;
  }

  // Integers written without a type that the method takes as I2: a port
  // above 32767 goes as a page passes it (shortOf); other values go as
  // written, and one that fits no I2 fails the call with DISP_E_OVERFLOW.
  static void passPortsAsShorts(const std::vector<Arg>& written, const MemberDesc* method,
                                std::vector<Variant>& args) {
    // written and args have the same length, since resolve makes one value per Arg. An untyped
    // argument is always an I4, so asI4 reads it. 70000 is left as an I4 and fails the call with
    // DISP_E_OVERFLOW; negative values are never changed.
    if (method == nullptr) return;
    for (std::size_t i = 0; i < args.size() && i < method->params.size(); ++i) {
      if (!written[i].untyped || method->params[i].type != VarType::I2) continue;
      const std::int32_t n = args[i].asI4();
      if (n > 32767 && n <= 65535) args[i] = shortOf(n);
    }
  }

  // What a line that waits waited for, as its failure says it (a value it
  // names with any secret in it hidden, as a value that came is).
  std::string waitedFor(const Command& c) const {
    // Secrets are hidden only in field values, which are free text.
    if (c.verb == "expect-event") return "waiting for event " + asWritten(c.name);
    if (c.verb == "expect-ui") {
      std::string what = "waiting for UI call " + asWritten(c.name);
      for (const auto& [field, value] : c.fields) what += " " + field + "=" + asWritten(ctx_.out.hidden(value));
      return what;
    }
    if (c.verb == "expect-no-event") return "in expect no-event";
    if (c.verb == "call") return "in call " + asWritten(c.name);
    if (c.verb == "calldisp") return "in call #" + std::to_string(c.dispid);
    return "in " + c.verb;
  }

  // The last of the things numbered from to to that came, each as say(i)
  // says it, on one line of bounded length: "a, b", or "the last 3 of 12
  // UI calls: a, b, c"; empty when none came.
  static std::string lastOf(std::size_t from, std::size_t to, const char* things,
                            const std::function<std::string(std::size_t)>& say) {
    // With from 4 and to 16, count is 12 and first is 13, giving "the last 3 of 12 UI calls: a, b,
    // c". With 3 or fewer, they are listed without a prefix.
    constexpr std::size_t kShown = 3;
    if (from >= to) return {};
    const std::size_t count = to - from, first = to - std::min(count, kShown);
    std::string said;
    if (count > kShown)
      said = "the last " + std::to_string(kShown) + " of " + std::to_string(count) + " " + things + ": ";
    for (std::size_t i = first; i < to; ++i) said += (i == first ? "" : ", ") + say(i);
    return said;
  }

  // The events no expect event has taken yet, as kept.
  std::string eventsCame() const {
    // Events before firstEvent() were forgotten and cannot be read, so the cursor is raised to it
    // when it lags behind.
    const Host& host = ctx_.host;
    return lastOf(std::max(eventCursor_, host.firstEvent()), host.eventCount(), "events",
                  [&](std::size_t i) { return "event " + host.event(i).name; });
  }

  // The UI calls after the last one an expect ui matched, as kept, each as
  // an expect ui would name it: a call of expected's kind with the fields
  // expected names, any other with all of its own.
  std::string uiCallsCame(const Command* expected) const {
    // Each value is hidden first and then cut to 60 characters plus "...", so neither a secret nor
    // a long text reaches the failure line in full.
    const RecordingUi& ui = ctx_.ui;
    return lastOf(std::max(uiCursor_, ui.firstCall()), ui.callCount(), "UI calls", [&](std::size_t i) {
      constexpr std::size_t kValueLength = 60;
      const UiCall& call = ui.call(i);
      std::string said = call.ui;
      const auto add = [&](const std::string& field) {
        std::string value = ctx_.out.hidden(call.field(field));
        if (value.size() > kValueLength) value = value.substr(0, kValueLength) + "...";
        said += " " + field + "=" + asWritten(value);
      };
      if (expected != nullptr && expected->name == call.ui) {
        for (const auto& field : expected->fields) add(field.first);
      } else {
        for (const UiField& field : call.fields) add(field.name);
      }
      return said;
    });
  }

  // A parameter as a failure names it: "strAddr BSTR".
  static std::string parameter(const ParamDesc& p) { return p.name + " " + varTypeName(p.type); }

  // Why a call failed, with what the method takes where that is the cause.
  std::string callFailure(const Command& c, const MemberDesc* method, const std::vector<Variant>& args,
                          std::uint32_t argErr) const {
    // With DISP_E_BADPARAMCOUNT the message lists the parameters, for example "IDisconnect takes 1
    // argument (channel I2), 2 given". Without type information (method null) only the code's name
    // is given.
    std::string why = "call " + (c.verb == "call" ? c.name : "#" + std::to_string(c.dispid)) + " failed: " +
                      hresultName(lastHr_);
    if (method == nullptr) return why;
    if (lastHr_ == DISP_E_BADPARAMCOUNT) {
      why += ": " + method->name + " takes " + std::to_string(method->params.size()) + " argument" +
             (method->params.size() == 1 ? "" : "s");
      for (std::size_t i = 0; i < method->params.size(); ++i)
        why += (i == 0 ? " (" : ", ") + parameter(method->params[i]) + (i + 1 == method->params.size() ? ")" : "");
      return why + ", " + std::to_string(args.size()) + " given";
    }
    // The failing argument, counted from the last one.
    if ((lastHr_ == DISP_E_TYPEMISMATCH || lastHr_ == DISP_E_OVERFLOW) && argErr < args.size() &&
        args.size() == method->params.size()) {
      // argErr counts from the last argument: with 3 arguments, argErr 0 is argument 3 and index
      // 2. The counts must match so that the index also picks the right parameter.
      const std::size_t i = args.size() - 1 - argErr;
      why += ": argument " + std::to_string(i + 1) + " (" + parameter(method->params[i]) + ") cannot take " +
             describe(c.args[i], args[i]);
    }
    return why;
  }

  // Returns 0 to go on, else the exit status. Waits that the time limit cuts short return 0, and
  // run then reports the timeout.
  int step(const Command& c, const Command* next) {
    Host& host = ctx_.host;
    std::string why;
    if (c.verb == "create") {
      if (host.created()) return fail("the control exists already");
      const std::string progId = c.name.empty() ? ctx_.defaultProgId : c.name;
      int status = kExitFailed;
      // status starts as kExitFailed and create may set it, for example to 2 for a registry folder
      // it cannot use. That status is returned as it is, without the fail line.
      if (!host.create(progId, &why, nullptr, &status)) {
        printError(kProgram, "cannot create " + progId + ": " + why);
        return status;
      }
      return 0;
    }
    if (c.verb == "call" || c.verb == "calldisp") {
      if (!host.created()) return fail("no control (create first)");
      std::vector<Variant> args;
      if (!resolve(c.args, args, why)) return fail(why);
      // The description may be null. It is used for port conversion, failure messages and the
      // login address.
      const MemberDesc* method = c.verb == "call" ? host.method(c.name) : host.method(c.dispid);
      passPortsAsShorts(c.args, method, args);
      std::uint32_t argErr = 0;
      lastHr_ = c.verb == "call" ? host.call(c.name, args, &lastResult_, &argErr)
                                 : host.callById(c.dispid, args, &lastResult_, &argErr);
      // A call that fails is the script's failure at its own line, unless
      // the next line checks its result code.
      if (failed(lastHr_) && (next == nullptr || next->verb != "expect-hr")) why = callFailure(c, method, args, argErr);
      // noteLoginWhere reads strAddr and watchPort before the arguments are wiped.
      noteLoginWhere(method, args);
      // A password or token argument is not kept past its call.
      for (Variant& arg : args) arg.wipe();
      return why.empty() ? 0 : fail(why);
    }
    if (c.verb == "expect-result") {
      std::vector<Variant> v;
      // parseCommand requires exactly one value, so v[0] exists. A failed call is reported as such
      // instead of comparing lastResult_.
      if (!resolve(c.args, v, why)) return fail(why);
      if (failed(lastHr_)) return fail("the last call failed: " + hresultName(lastHr_));
      if (!sameValue(v[0], lastResult_))
        return fail("result " + shown(lastResult_) + ", expected " + describe(c.args[0], v[0]));
      return 0;
    }
    if (c.verb == "expect-hr") {
      // The comparison is by the code's name, so the script writes S_OK or DISP_E_TYPEMISMATCH,
      // not a number.
      if (hresultName(lastHr_) != c.name)
        return fail("result code " + hresultName(lastHr_) + ", expected " + c.name);
      return 0;
    }
    if (c.verb == "expect-event") {
      // The event at the cursor is taken even when it does not match; the failure ends the script
      // anyway.
      host.pumpUntil([&] { return host.eventCount() > eventCursor_; }, c.ms);
      if (host.timedOut()) return 0;
      if (host.eventCount() <= eventCursor_) return fail("no event " + c.name + " arrived");
      const EventRecord& e = host.event(eventCursor_++);
      if (e.name != c.name) return fail("event " + e.name + " arrived, expected " + c.name);
      std::vector<Variant> expected;
      if (!resolve(c.args, expected, why)) return fail(why);
      // With no arguments only the name is checked; with any arguments the count must match
      // exactly.
      if (!c.args.empty() && c.args.size() != e.args.size())
        return fail("event " + e.name + " has " + std::to_string(e.args.size()) + " arguments");
      for (std::size_t i = 0; i < c.args.size(); ++i) {
        if (c.args[i].kind == Arg::Kind::Any) continue;
        if (!sameValue(expected[i], e.args[i]))
          return fail("event " + e.name + " argument " + std::to_string(i + 1) + " is " +
                      shown(e.args[i]) + ", expected " + describe(c.args[i], expected[i]));
      }
      return 0;
    }
    if (c.verb == "expect-no-event") {
      // Only its own wait is looked at, and only until an event breaks it:
      // the events that came before it stay for the expectations after it.
      const std::size_t before = host.eventCount();
      host.pumpUntil([&] { return host.eventCount() > before; }, c.ms);
      if (host.timedOut()) return 0;
      if (host.eventCount() > before) return fail("event " + host.event(before).name + " arrived");
      return 0;
    }
    if (c.verb == "expect-ui") {
      const RecordingUi& ui = ctx_.ui;
      // SIZE_MAX means not found yet. The search starts at uiCursor_, and calls of other kinds, or
      // with other field values, are skipped over.
      std::size_t found = SIZE_MAX;
      auto search = [&] {
        for (std::size_t i = uiCursor_; i < ui.callCount(); ++i) {
          if (ui.call(i).ui != c.name) continue;
          bool all = true;
          for (const auto& [f, v] : c.fields) all = all && ui.call(i).field(f) == v;
          if (all) {
            found = i;
            return true;
          }
        }
        return false;
      };
      host.pumpUntil(search, c.ms);
      if (host.timedOut()) return 0;
      // A second search covers a call recorded after the pump's last check.
      if (found == SIZE_MAX && !search()) {
        const std::string came = uiCallsCame(&c);
        return fail("no UI call " + c.name + " as expected" + (came.empty() ? "" : "; came instead: " + came));
      }
      // The cursor moves past the match, so the next expect ui needs a later call; the calls it
      // skipped are not looked at again.
      uiCursor_ = found + 1;
      return 0;
    }
    if (c.verb == "answer-box") {
      // Answers and rules are only handed to the RecordingUi here; they take effect when the
      // control opens a box, a dialog or a progress dialog.
      ctx_.ui.queueMessageBoxAnswer(c.box);
      return 0;
    }
    if (c.verb == "answer-file") {
      ctx_.ui.queueFileAnswer(c.file);
      return 0;
    }
    if (c.verb == "when") {
      ctx_.ui.addRule(c.rule);
      return 0;
    }
    if (c.verb == "sleep") {
      // An empty done function lets the pump run until ms pass or a quit ends it.
      host.pumpUntil({}, c.ms);
      return 0;
    }
    if (c.verb == "release") {
      // What release returns is kept for a later expect unloaded.
      unloaded_ = host.release();
      released_ = true;
      return 0;
    }
    if (c.verb == "expect-unloaded") {
      if (!released_) return fail("release first");
      if (!unloaded_) return fail("the module did not unload");
      return 0;
    }
    return fail("internal: unknown command");
  }

  ScriptContext& ctx_;
  int line_ = 0;
  // The result code and value of the latest call or calldisp, read by expect hr, expect result and
  // noteLoginWhere.
  HRESULT lastHr_ = S_OK;
  Variant lastResult_;
  // The next event an expect event takes, and one past the last UI call an expect ui matched.
  std::size_t eventCursor_ = 0;
  std::size_t uiCursor_ = 0;
  bool released_ = false;
  bool unloaded_ = false;
  // The login warned of running without TLS (0: none), and where the
  // latest one went.
  std::uint32_t warnedLogin_ = 0;
  std::string loginWhere_;
};

}  // namespace

namespace {

// The commands of a script; kExitUsage with the message in error when it is
// too large, cannot be read or has an error.
int readCommands(std::istream& in, const std::string& path, ScriptText& script, std::string& error) {
  // A script is limited to 100000 lines of at most 65536 bytes each. lineNo counts blank and
  // comment lines too, so an error names the file's line. Only lines with a command are stored,
  // and the text stored for each is the raw line, comment included.
  std::string text;
  int lineNo = 0;
  constexpr std::size_t kMaxLines = 100000, kMaxLine = 65536;
  while (std::getline(in, text)) {
    ++lineNo;
    if (static_cast<std::size_t>(lineNo) > kMaxLines || text.size() > kMaxLine) {
      error = "script " + path + ": too large";
      return kExitUsage;
    }
    try {
      auto tokens = tokenize(text);
      if (tokens.empty()) continue;
      const Command c = parseCommand(std::move(tokens), lineNo);
      // at is the index the command will have in lines, as the last-expectation indexes need it.
      const std::size_t at = script.lines.size();
      if (c.verb == "expect-event" || c.verb == "expect-no-event") script.lastEventExpectation = at;
      if (c.verb == "expect-ui") script.lastUiExpectation = at;
      script.lines.push_back({script.text.size(), text.size(), lineNo});
      script.text += text;
    } catch (const ScriptError& e) {
      error = path + ":" + std::to_string(lineNo) + ": " + e.what();
      return kExitUsage;
    }
  }
  // Only bad() counts as a read error: getline sets failbit at the normal end of the file.
  if (in.bad()) {
    error = "script " + path + ": cannot be read";
    return kExitUsage;
  }
  return 0;
}

}  // namespace

std::string scriptHelp() {
  std::string help = kScriptCommands;
  help +=
      "\n"
      "UI calls, as expect ui names them, with their fields and the values they\n"
      "take (TEXT: any text, N: a number):\n"
      "\n";
  for (const UiKind& kind : uiKinds()) {
    std::string fields;
    for (const UiKind::Field& f : kind.fields) fields += std::string(" ") + f.name + "=" + f.values;
    // The indent puts a wrapped line's fields under the first field, which follows the two-space
    // margin, the kind's name and a space.
    appendWrapped(help, std::string("  ") + kind.name, fields, 3 + std::strlen(kind.name));
    // A kind's text goes below it, indented five spaces, its words starting in column 6.
    if (*kind.about != '\0') appendWrapped(help, std::string(5, ' '), kind.about, 6);
  }
  help +=
      "\n"
      "A progress dialog that the control leaves open when its connection ends\n"
      "is ended by the host as the button it then offers would: OK once the\n"
      "device confirmed the upgrade, else Cancel.\n"
      "\n";
  return help + kScriptControl;
}

// Parses a stream whole and discards the commands, returning 0 or kExitUsage with the message in
// error.
int checkScript(std::istream& in, const std::string& name, std::string& error) {
  ScriptText script;
  return readCommands(in, name, script, error);
}

int runScript(const std::string& path, ScriptContext& ctx) {
  Ovix::Apps::InputFile file;
  std::string error;
  if (!file.open(path, error)) {
    printError(kProgram, "script " + path + ": " + error);
    return kExitUsage;
  }
  Ovix::Apps::InputFileBuffer buffer(file);
  std::istream in(&buffer);
  ScriptText script;
  if (readCommands(in, path, script, error) != 0) {
    // When the buffer recorded a read error of the file, its message replaces the one readCommands
    // gave.
    if (!buffer.error().empty()) error = "script " + path + ": " + buffer.error();
    printError(kProgram, error);
    return kExitUsage;
  }
  // Nothing runs until the whole script has been read and checked.
  Runner runner(ctx);
  return runner.run(script);
}

}  // namespace LoginCtlHost

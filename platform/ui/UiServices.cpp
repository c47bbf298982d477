#include "platform/ui/UiServices.h"

#include <cstdio>

namespace Ovix::Ui {

const char* messageBoxButtonsName(std::uint32_t flags) {
  switch (flags & 0x0F) {
    case MB_OK: return "ok";
    case MB_OKCANCEL: return "okcancel";
    case MB_YESNOCANCEL: return "yesnocancel";
    case MB_YESNO: return "yesno";
    default: return "other";
  }
}

const char* messageBoxIconName(std::uint32_t flags) {
  switch (flags & 0xF0) {
    case MB_ICONERROR: return "error";
    case MB_ICONQUESTION: return "question";
    case MB_ICONWARNING: return "warning";
    case MB_ICONINFORMATION: return "information";
    default: return "";
  }
}

std::string dialogResultName(std::int32_t result) {
  switch (result) {
    case IDOK: return "ok";
    case IDCANCEL: return "cancel";
    case IDYES: return "yes";
    case IDNO: return "no";
    default: return std::to_string(result);
  }
}

void appendJsonString(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // A multi-byte sequence: copy it when well formed, else U+FFFD.
    std::size_t n = 0;
    std::uint32_t min = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
      min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      min = 0x10000;
    }
    bool ok = n != 0 && i + n <= s.size();
    std::uint32_t cp = n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (b & 0x3Fu);
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\\ufffd";
      ++i;
    }
  }
  out += '"';
}

std::string jsonString(std::string_view utf8) {
  std::string out;
  appendJsonString(out, utf8);
  return out;
}

std::string UiCall::toJson() const {
  std::string out = "{\"ui\":";
  appendJsonString(out, ui);
  for (const UiField& f : fields) {
    out += ',';
    appendJsonString(out, f.name);
    out += ':';
    if (const auto* s = std::get_if<std::string>(&f.value)) {
      appendJsonString(out, *s);
    } else if (const auto* n = std::get_if<std::int64_t>(&f.value)) {
      out += std::to_string(*n);
    } else {
      out += std::get<bool>(f.value) ? "true" : "false";
    }
  }
  out += '}';
  return out;
}

std::string UiCall::toText() const {
  std::string out = "ui " + ui;
  for (const UiField& f : fields) {
    out += ' ';
    out += f.name;
    out += '=';
    if (const auto* s = std::get_if<std::string>(&f.value)) {
      appendJsonString(out, *s);
    } else {
      out += field(f.name);
    }
  }
  return out;
}

std::string UiCall::field(std::string_view name) const {
  for (const UiField& f : fields) {
    if (f.name != name) continue;
    if (const auto* s = std::get_if<std::string>(&f.value)) return *s;
    if (const auto* n = std::get_if<std::int64_t>(&f.value)) return std::to_string(*n);
    return std::get<bool>(f.value) ? "true" : "false";
  }
  return {};
}

}  // namespace Ovix::Ui

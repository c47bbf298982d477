#include "core/time/G2TimeFormatter.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/time/G2Time.h"

namespace Ovix {

namespace {

// A character of this set ends a conversion.
constexpr char16_t kConversionSet[] = u"@AaBbCcDdEeFGgHhIjklMmnOpRrSsTtUuVvWwXxYyZz";

// Output of one conversion is cut to this many code units.
constexpr std::size_t kMaxConversionOutput = 255;

// One conversion through the C library's strftime (narrow, UTF-8), widened.
std::u16string formatConversion(std::u16string_view conversion, const std::tm& tm) {
    const std::string narrow = utf16ToUtf8(conversion);
    char buffer[1024];
    const std::size_t n = std::strftime(buffer, sizeof buffer, narrow.c_str(), &tm);
    std::u16string wide = utf8ToUtf16(std::string_view(buffer, n));
    if (wide.size() > kMaxConversionOutput) wide.resize(kMaxConversionOutput);
    return wide;
}

[[noreturn]] void unknownConversion(const std::u16string& format, std::size_t percent) {
    std::string text = "Ovix::G2TimeFormatter::formatTime";
    text += "(): Unknown type ";
    text += "\"%";
    if (percent + 1 < format.size()) text += utf16ToUtf8(format.substr(percent + 1, 1));
    text += "\"\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

G2TimeFormatter::G2TimeFormatter(const G2String& format) : format_(format) {}

G2TimeFormatter::~G2TimeFormatter() = default;

G2String G2TimeFormatter::formatTime(const G2Time& time) const {
    const std::tm tm = time.toTm();
    const G2String& designator = time.hour() <= 11 ? am_ : pm_;
    const std::u16string& format = format_.str();
    std::u16string out;
    std::size_t position = 0;
    for (;;) {
        const std::size_t percent = format.find(u'%', position);
        if (percent == std::u16string::npos) {
            out.append(format, position, std::u16string::npos);
            break;
        }
        if (percent + 1 < format.size() && format[percent + 1] == u'%') {
            // "%%": the text up to and including the first '%'.
            out.append(format, position, percent + 1 - position);
            position = percent + 2;
            continue;
        }
        const std::size_t end = format.find_first_of(kConversionSet, percent);
        if (end == std::u16string::npos) unknownConversion(format, percent);
        out.append(format, position, percent - position);
        if (format[end] == u'p' && !designator.empty()) {
            out += designator.str();
        } else {
            out += formatConversion(std::u16string_view(format).substr(percent, end - percent + 1), tm);
        }
        position = end + 1;
    }
    return G2String(std::move(out));
}

void G2TimeFormatter::write(G2Archive& archive) const {
    archive.writeObject(1, format_, G2Archive::noName());
    archive.writeObject(2, am_, G2Archive::noName());
    archive.writeObject(3, pm_, G2Archive::noName());
}

void G2TimeFormatter::read(G2Archive& archive) {
    archive.readObject(1, format_);
    archive.readObject(2, am_);
    archive.readObject(3, pm_);
}

void G2TimeFormatter::writeRaw(G2Stream& stream) const {
    format_.writeRaw(stream);
    am_.writeRaw(stream);
    pm_.writeRaw(stream);
}

void G2TimeFormatter::readRaw(G2Stream& stream) {
    format_.readRaw(stream);
    am_.readRaw(stream);
    pm_.readRaw(stream);
}

G2String G2TimeFormatter::toString() const {
    return G2String::formatted(u"format=\"%@\", am=\"%@\", pm=\"%@\"", format_, am_, pm_);
}

}  // namespace Ovix

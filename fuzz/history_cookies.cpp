// libFuzzer target: the connection history in cookie mode, reading this
// host's two cookies ("NatInfo" and "ExternalAddr") from a jar that holds
// the input. Each cookie's text is base64 of an archive; the input gives the
// two archives, encoded here so that the archive reader is reached, or (byte
// 0 bit 0) the two cookie texts as they stand, so that the base64 reader is.
// What was read is stored again (which writes both cookies) and read by a
// second history from the same jar. Nothing may crash.
//
// Input: byte 0 the mode, byte 1 where the first part ends (a fraction of
// the rest), then the two parts.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/text/G2Codec.h"
#include "core/text/G2String.h"
#include "platform/CookieJar.h"
#include "platform/Log.h"
#include "qiv/QivConnectionHistory.h"

namespace {

void quiet(std::string_view) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Ovix;
    if (size < 2 || size > 4096) return 0;
    static const bool once = [] {
        Platform::setLogSink(&quiet);
        return true;
    }();
    (void)once;
    const bool raw = (data[0] & 1) != 0;
    const std::size_t rest = size - 2;
    const std::size_t split = rest * data[1] / 255;
    const std::string first(reinterpret_cast<const char*>(data + 2), split);
    const std::string second(reinterpret_cast<const char*>(data + 2 + split), rest - split);
    const char* url = "http://127.0.0.1/";
    Platform::CookieJar jar("");  // memory only
    for (const auto& [name, part] : {std::pair{"NatInfo", &first}, std::pair{"ExternalAddr", &second}}) {
        const std::string text = raw ? *part : base64Encode(part->data(), part->size());
        jar.setCookie(url, name, text);
    }
    QivConnectionHistory history(G2String(), true, G2String(u"http://127.0.0.1/"), Platform::systemTicks(), &jar);
    const G2NatInfo natInfo = history.natInfo();
    const G2String address = history.externalAddress();
    natInfo.toString();
    address.toNarrow();
    history.storeNatInfo(natInfo, address);
    QivConnectionHistory again(G2String(), true, G2String(u"http://127.0.0.1/"), Platform::systemTicks(), &jar);
    again.natInfo().toString();
    again.externalAddress().toNarrow();
    return 0;
}

#include "qiv/QivConnectionHistory.h"

#include <array>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/text/G2Codec.h"
#include "core/time/G2Time.h"
#include "core/time/G2TimeSpan.h"
#include "platform/CookieJar.h"
#include "platform/Log.h"
#include "platform/StateFiles.h"

namespace Ovix {

namespace {

constexpr std::uint8_t kCountItem = 1;
constexpr std::uint8_t kEntriesItem = 2;
constexpr std::uint8_t kNatInfoItem = 3;
constexpr std::uint8_t kExternalAddressItem = 4;
constexpr std::uint8_t kCookieItem = 1;
constexpr std::uint32_t kCookieBufferSize = 1024;

const G2String kNatInfoCookie(u"NatInfo");
const G2String kExternalAddressCookie(u"ExternalAddr");

std::string utf8(const G2String& text) {
    return utf16ToUtf8(text.str());
}

// What a file holds, read whole before anything of the store changes.
struct FileContent {
    std::map<G2QivPeerId::Bytes, QivConnectionInfo> entries;
    G2NatInfo natInfo;
    G2String externalAddress;
};

void readFileContent(G2Archive& archive, FileContent& content) {
    std::uint32_t count = 0;
    archive.readUInt32(kCountItem, count);
    if (count != 0) {
        const std::uint32_t stored = archive.hasItem(kEntriesItem) ? archive.readArrayCount(kEntriesItem) : 0;
        if (stored != count) {
            G2String message;
            message.format(u"%u entries announced, %u stored", static_cast<unsigned>(count),
                           static_cast<unsigned>(stored));
            throw G2Exception(message);
        }
        std::vector<QivConnectionInfo> records(stored);
        archive.readObjects(kEntriesItem, records.begin(), 0, stored);
        for (QivConnectionInfo& record : records) content.entries[record.peerId.bytes] = std::move(record);
    }
    archive.readObject(kNatInfoItem, content.natInfo);
    archive.readObject(kExternalAddressItem, content.externalAddress);
}

}  // namespace

QivConnectionHistory::QivConnectionHistory(const G2String& fileName, bool cookieMode, const G2String& cookieUrl,
                                           Platform::TickSource& ticks, Platform::CookieJar* jar)
    : fileName_(fileName),
      cookieMode_(cookieMode),
      cookieUrl_(cookieUrl),
      filePath_(Platform::statePath(utf8(fileName))),
      ticks_(ticks),
      jar_(jar != nullptr ? *jar : Platform::CookieJar::userJar()) {
    lastChange_ = ticks_.now();
    load();
    if (cookieMode_) {
        G2NatInfo natInfo;
        if (readCookie(kNatInfoCookie, natInfo)) natInfo_ = natInfo;
        G2String address;
        if (readCookie(kExternalAddressCookie, address)) externalAddress_ = address;
    }
    lastSave_ = ticks_.now();
}

QivConnectionHistory::~QivConnectionHistory() = default;

// ---- the entries -----------------------------------------------------------------------

bool QivConnectionHistory::lookup(const G2QivPeerId& peerId, QivConnectionInfo& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(peerId.bytes);
    if (it == entries_.end()) return false;
    out = it->second;
    return true;
}

void QivConnectionHistory::markChangedLocked() {
    dirty_ = true;
    lastChange_ = ticks_.now();
    ++changeCount_;
}

void QivConnectionHistory::update(const QivConnectionInfo& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    QivConnectionInfo& stored = entries_[record.peerId.bytes];
    if (!(stored == record)) markChangedLocked();
    stored = record;
    if (cookieMode_) writeCookie(cookieName(record.peerId), record.withoutRelayResults());
}

void QivConnectionHistory::storeNatInfo(const G2NatInfo& natInfo, const G2String& externalAddress) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (natInfo_ == natInfo && externalAddress_ == externalAddress) return;
    markChangedLocked();
    natInfo_ = natInfo;
    externalAddress_ = externalAddress;
    if (cookieMode_) {
        writeCookie(kNatInfoCookie, natInfo_);
        writeCookie(kExternalAddressCookie, externalAddress_);
    }
}

G2NatInfo QivConnectionHistory::natInfo() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return natInfo_;
}

G2String QivConnectionHistory::externalAddress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return externalAddress_;
}

bool QivConnectionHistory::isDirty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dirty_;
}

std::size_t QivConnectionHistory::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

// ---- the file ----------------------------------------------------------------------------

std::vector<std::uint8_t> QivConnectionHistory::serialiseLocked() const {
    std::vector<QivConnectionInfo> stored;
    stored.reserve(entries_.size());
    for (const auto& entry : entries_) stored.push_back(entry.second.withoutRelayResults());
    G2MemoryStream stream(kCookieBufferSize, true);
    G2Archive archive;
    archive.attach(stream, true);
    archive.writeUInt32(kCountItem, static_cast<std::uint32_t>(stored.size()));
    if (!stored.empty()) archive.writeObjects(kEntriesItem, stored.begin(), stored.end());
    archive.writeObject(kNatInfoItem, natInfo_);
    archive.writeObject(kExternalAddressItem, externalAddress_);
    archive.detach();
    return std::vector<std::uint8_t>(stream.buffer(), stream.buffer() + stream.size());
}

bool QivConnectionHistory::writeFile(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard<std::mutex> saving(saveMutex_);
    std::string error;
    if (Platform::replacePrivateFile(filePath_, bytes.data(), bytes.size(), error)) return true;
    Platform::logLine("connection history not saved: " + error);
    return false;
}

bool QivConnectionHistory::save() {
    if (cookieMode_ || fileName_.isEmpty()) return false;
    if (filePath_.empty()) {
        Platform::logLine("connection history not saved: no state directory for " + utf8(fileName_));
        return false;
    }
    std::vector<std::uint8_t> bytes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes = serialiseLocked();
    }
    return writeFile(bytes);
}

bool QivConnectionHistory::load() {
    if (cookieMode_ || fileName_.isEmpty()) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
    }
    if (filePath_.empty()) {
        Platform::logLine("connection history not read: no state directory for " + utf8(fileName_));
        return false;
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    switch (Platform::readPrivateFile(filePath_, kMaxFileBytes, bytes, error)) {
    case Platform::FileRead::kOk:
        break;
    case Platform::FileRead::kMissing:
        return false;
    default:
        Platform::logLine("connection history not read, starting empty: " + error);
        return false;
    }
    FileContent content;
    try {
        G2MemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                              static_cast<std::uint32_t>(bytes.size()));
        G2Archive archive;
        archive.attach(stream, false);
        readFileContent(archive, content);
        archive.detach();
    } catch (const G2Exception& e) {
        Platform::logLine("connection history " + filePath_ + " is damaged, starting empty: " + utf8(e.message()));
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    entries_ = std::move(content.entries);
    natInfo_ = content.natInfo;
    externalAddress_ = content.externalAddress;
    return true;
}

void QivConnectionHistory::flush() {
    std::vector<std::uint8_t> bytes;
    std::uint64_t savedChange = 0;
    std::uint32_t now = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        now = ticks_.now();
        if (!dirty_) {
            lastSave_ = now;
            return;
        }
        if (!(now - lastChange_ > kQuietMs || now - lastSave_ > kMaxDirtyMs)) return;
        if (cookieMode_ || fileName_.isEmpty() || filePath_.empty()) {
            // Nothing to write (the cookies were written at once).
            dirty_ = false;
            lastSave_ = now;
            return;
        }
        if (saveFailed_ && now - failedAt_ <= kMaxDirtyMs) return;
        bytes = serialiseLocked();
        savedChange = changeCount_;
    }
    const bool written = writeFile(bytes);
    std::lock_guard<std::mutex> lock(mutex_);
    saveFailed_ = !written;
    if (!written) {
        failedAt_ = now;
        return;
    }
    lastSave_ = now;
    if (changeCount_ == savedChange) dirty_ = false;
}

// ---- cookies ------------------------------------------------------------------------------

G2String QivConnectionHistory::cookieName(const G2QivPeerId& peerId) {
    return peerId.toString();
}

G2String QivConnectionHistory::cookieExpiry(std::int32_t days) {
    return cookieExpiryOf(G2Time::now() + G2TimeSpan(days, 0, 0, 0));
}

G2String QivConnectionHistory::cookieExpiryOf(const G2Time& date) {
    static constexpr std::array<const char16_t*, 7> kDays = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
    static constexpr std::array<const char16_t*, 12> kMonths = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                                u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    const std::int32_t weekday = date.dayOfWeek();
    const std::int32_t month = date.month();
    G2String text;
    text.format(u"%@, %02d-%@-%d, 00:00:00 GMT", G2String(kDays[static_cast<std::size_t>(weekday % 7)]),
                static_cast<int>(date.day()), G2String(kMonths[static_cast<std::size_t>((month + 11) % 12)]),
                static_cast<int>(date.year()));
    return text;
}

bool QivConnectionHistory::writeCookie(const G2String& name, const G2Object& object) {
    if (!cookieMode_) return false;
    G2MemoryStream stream(kCookieBufferSize, true);
    G2Archive archive;
    archive.attach(stream, true);
    archive.writeObject(kCookieItem, object);
    archive.detach();
    std::string data = base64Encode(stream.buffer(), stream.size());
    data += "; expires = ";
    data += utf8(cookieExpiry(kCookieDays));
    jar_.setCookie(utf8(cookieUrl_), utf8(name), data);
    return true;
}

bool QivConnectionHistory::readCookie(const G2String& name, G2Object& object) {
    if (!cookieMode_) return false;
    const std::string narrowName = utf8(name);
    std::string text;
    if (jar_.getCookie(utf8(cookieUrl_), narrowName, text) != Platform::CookieJar::kOk || text.empty()) return false;
    if (text.size() <= narrowName.size()) return false;
    std::vector<std::uint8_t> bytes;
    if (base64Decode(bytes, std::string_view(text).substr(narrowName.size() + 1)) <= 0) return false;
    try {
        G2MemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                              static_cast<std::uint32_t>(bytes.size()));
        G2Archive archive;
        archive.attach(stream, false);
        const bool found = archive.readObject(kCookieItem, object);
        archive.detach();
        return found;
    } catch (const G2Exception&) {
        return false;
    }
}

}  // namespace Ovix

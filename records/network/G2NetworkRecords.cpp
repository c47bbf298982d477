// UPnP port records, multicast information, the paired-device control
// command and its result.

#include <algorithm>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/crypto/G2Crypto.h"
#include "core/object/G2Exception.h"
#include "core/record/G2RecordFields.h"
#include "records/network/G2OvixMulticastInfo.h"
#include "records/network/G2UPnPPort.h"
#include "records/network/G2Vantor2ControlCommand.h"

namespace Ovix {

using namespace G2RecordKit;

const G2RecordLayout& G2UPnPPortSet::recordLayout() {
    using C = G2UPnPPortSet;
    static constexpr G2RecordField kFields[] = {
        uint16<&C::port1>(1),
        uint16<&C::port2>(2),
        int32<&C::intValue>(3),
        uint32<&C::uintValue>(4),
        text<&C::text1>(5),
        text<&C::text2>(6),
        uint16<&C::extra1>(0).memoryOnly(),
        uint16<&C::extra2>(0).memoryOnly(),
        uint8<&C::extraFlag>(0).memoryOnly(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2UPnPPortSet", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2UPnPPortInquiry::recordLayout() {
    using C = G2UPnPPortInquiry;
    static constexpr G2RecordField kFields[] = {uint16<&C::port1>(1), uint16<&C::port2>(2), uint8<&C::code>(3)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2UPnPPortInquiry", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2Vantor2ControlCommand::recordLayout() {
    using C = G2Vantor2ControlCommand;
    static constexpr G2RecordField kFields[] = {uint16<&C::command>(1), int32<&C::target>(2)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2Vantor2ControlCommand", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2Vantor2ControlCommandResult::recordLayout() {
    using C = G2Vantor2ControlCommandResult;
    static constexpr G2RecordField kFields[] = {
        uint16<&C::command>(1),
        int32<&C::target>(2),
        uint16<&C::result>(3),
        text<&C::protectedText1>(4),
        text<&C::protectedText2>(5),
        object<&C::time>(6),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2Vantor2ControlCommandResult", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

namespace {

// A key text that is not hex of a key (an odd length among them) counts as
// no key.
template <class Import, class Hex>
bool importKey(Import import, const Hex& hex, RsaCipher& cipher) {
    try {
        return import(hex, cipher);
    } catch (const G2Exception&) {
        return false;
    }
}

}  // namespace

bool G2Vantor2ControlCommandResult::encryptFields(const G2String& publicKeyHex) {
    RsaCipher cipher;
    G2String sealed1;
    G2String sealed2;
    if (importKey(&importRsaPublicKeyHex, publicKeyHex, cipher) && cipher.encryptToHex(protectedText1, sealed1) &&
        cipher.encryptToHex(protectedText2, sealed2)) {
        protectedText1 = sealed1;
        protectedText2 = sealed2;
        return true;
    }
    protectedText1.clear();
    protectedText2.clear();
    return false;
}

bool G2Vantor2ControlCommandResult::decryptFields(const G2Secret& privateKeyHex) {
    RsaCipher cipher;
    const bool haveKey = importKey(&importRsaPrivateKeyHex, privateKeyHex, cipher);
    textsDecrypted = true;
    for (G2String* text : {&protectedText1, &protectedText2}) {
        G2String plain;
        bool opened = false;
        if (haveKey) {
            try {
                opened = cipher.decryptFromHex(*text, plain);
            } catch (const G2Exception&) {
                opened = false;
            }
        }
        if (opened) {
            *text = plain;
        } else {
            text->clear();
            textsDecrypted = false;
        }
    }
    return textsDecrypted;
}

// ---- multicast information ----------------------------------------------------------------------

const G2RecordLayout& G2OvixMulticastAddress::recordLayout() {
    using C = G2OvixMulticastAddress;
    static constexpr G2RecordField kFields[] = {text<&C::address>(1), uint16<&C::port>(2)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2OvixMulticastAddress", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

G2String G2OvixMulticastAddress::toString() const {
    return G2String::formatted(u"Address : %@, Port : %d", address, static_cast<int>(port));
}

const G2RecordLayout& G2OvixMulticastInfo::recordLayout() {
    using C = G2OvixMulticastInfo;
    static constexpr G2RecordField kFields[] = {
        map<&C::addresses>(1, 2, 3).reset().noEmptyNode(),
        mapAlong<&C::texts, &C::addresses>(1, 2, 4).reset().noEmptyNode(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2OvixMulticastInfo", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

G2String G2OvixMulticastInfo::toString() const {
    G2String out;
    for (const auto& [key, address] : addresses) {
        out += G2String::formatted(u"Channel %d, Stream %d (%@)\r\n", key.first, key.second, address);
    }
    return out;
}

}  // namespace Ovix

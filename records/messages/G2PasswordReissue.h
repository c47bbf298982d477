#pragma once
// The five steps of a password reissue (start, status, confirmation of the
// authentication, the reissue, cancel), each a request and a response.
// Messages of one form share a class that holds their fields; the codes and
// texts are the device's.

#include <cstdint>

#include "core/record/G2Record.h"
#include "core/text/G2Secret.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2PasswordReissueStatus : public G2Record<G2PasswordReissueStatus> {
public:
    static const G2RecordLayout& recordLayout();

    G2String text1;
    std::int32_t number2 = 0;
    std::int32_t number3 = 0;
    std::int32_t number4 = 0;
};

// A code and a text.
class G2PasswordReissueCodeText : public G2Record<G2PasswordReissueCodeText> {
public:
    static const G2RecordLayout& recordLayout();

    std::int8_t byte1 = 0;
    G2String text2;
};

// One text.
class G2PasswordReissueText : public G2Record<G2PasswordReissueText> {
public:
    static const G2RecordLayout& recordLayout();

    G2String text1;
};

// A code and two texts.
class G2PasswordReissueReply : public G2Record<G2PasswordReissueReply> {
public:
    static const G2RecordLayout& recordLayout();

    std::int8_t byte1 = 0;
    G2String text2;
    G2String text3;
};

class G2PasswordReissueStartRequest : public G2Record<G2PasswordReissueStartRequest, G2PasswordReissueCodeText> {
public:
    static const G2RecordLayout& recordLayout();
};

class G2PasswordReissueCancelResponse : public G2Record<G2PasswordReissueCancelResponse, G2PasswordReissueCodeText> {
public:
    static const G2RecordLayout& recordLayout();
};

class G2PasswordReissueStatusRequest : public G2Record<G2PasswordReissueStatusRequest, G2PasswordReissueText> {
public:
    static const G2RecordLayout& recordLayout();
};

class G2PasswordReissueCancelRequest : public G2Record<G2PasswordReissueCancelRequest, G2PasswordReissueText> {
public:
    static const G2RecordLayout& recordLayout();
};

class G2PasswordReissueAuthConfirmResponse
    : public G2Record<G2PasswordReissueAuthConfirmResponse, G2PasswordReissueReply> {
public:
    static const G2RecordLayout& recordLayout();
};

class G2PasswordReissueResponse : public G2Record<G2PasswordReissueResponse, G2PasswordReissueReply> {
public:
    static const G2RecordLayout& recordLayout();
};

// The confirmation codes.
class G2PasswordReissueAuthConfirmRequest : public G2Record<G2PasswordReissueAuthConfirmRequest> {
public:
    static const G2RecordLayout& recordLayout();

    G2Secret text1;
    G2Secret text2;
};

// The texts that reissue the password.
class G2PasswordReissueRequest : public G2Record<G2PasswordReissueRequest> {
public:
    static const G2RecordLayout& recordLayout();

    G2Secret text1;
    G2Secret text2;
    G2Secret text3;
    std::int8_t byte4 = static_cast<std::int8_t>(0xC8);
};

class G2PasswordReissueStartResponse : public G2Record<G2PasswordReissueStartResponse> {
public:
    static const G2RecordLayout& recordLayout();

    std::int8_t byte1 = 0;
    G2PasswordReissueStatus status;
};

class G2PasswordReissueStatusResponse : public G2Record<G2PasswordReissueStatusResponse> {
public:
    static const G2RecordLayout& recordLayout();

    G2PasswordReissueStatus status;
    std::int8_t byte2 = 0;
};

}  // namespace Ovix

#pragma once
// Registrations a recorder keeps under signed keys: the status query and its
// response, and the registration request and its response. The keys, the
// leading byte and the entries' fields are the device's.

#include <cstdint>
#include <map>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2RegisterMessage : public G2Record<G2RegisterMessage> {
public:
    static const G2RecordLayout& recordLayout();

    std::int8_t byte1 = 1;
};

class G2RegisterStatusRequest : public G2Record<G2RegisterStatusRequest, G2RegisterMessage> {
public:
    static const G2RecordLayout& recordLayout();
};

class G2RegisterStatusResponse : public G2Record<G2RegisterStatusResponse, G2RegisterMessage> {
public:
    static const G2RecordLayout& recordLayout();

    class Status : public G2Record<Status> {
    public:
        static const G2RecordLayout& recordLayout();

        bool flag1 = false;
        bool flag2 = false;
        G2String text3;
    };

    std::map<std::int32_t, Status> statuses;
};

class G2RegisterRequest : public G2Record<G2RegisterRequest, G2RegisterMessage> {
public:
    static const G2RecordLayout& recordLayout();

    class Request : public G2Record<Request> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint8_t byte2 = 0;
        G2String text1;
        bool flag3 = true;
    };

    std::map<std::int32_t, Request> requests;
    G2String text4;
};

class G2RegisterResponse : public G2Record<G2RegisterResponse, G2RegisterMessage> {
public:
    static const G2RecordLayout& recordLayout();

    class Result : public G2Record<Result> {
    public:
        static const G2RecordLayout& recordLayout();

        std::int8_t byte1 = 0;
        G2String text2;
    };

    std::map<std::int32_t, Result> results;
};

}  // namespace Ovix

#pragma once
// Troubleshooting dumps on a recorder: a command to make them, a query of
// their state, the list of dumps and the request for one dump file, each with
// its response. Every message starts with a byte under tag 1; the values are
// the device's.

#include <cstdint>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "core/time/G2Time.h"

namespace Ovix {

class G2TroubleshootingDumpMessage : public G2Record<G2TroubleshootingDumpMessage> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t byte1 = 0;
};

class G2TroubleshootingDumpCmdRequest : public G2Record<G2TroubleshootingDumpCmdRequest, G2TroubleshootingDumpMessage> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint16_t word2 = 0;
    std::uint32_t number3 = 0;
    std::uint32_t number4 = 0;
};

class G2TroubleshootingDumpCmdResponse
    : public G2Record<G2TroubleshootingDumpCmdResponse, G2TroubleshootingDumpMessage> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint16_t word2 = 0;
    std::uint16_t word3 = 0;
    std::uint16_t word4 = 0;
};

class G2TroubleshootingDumpQueryRequest
    : public G2Record<G2TroubleshootingDumpQueryRequest, G2TroubleshootingDumpMessage> {
public:
    static const G2RecordLayout& recordLayout();
};

class G2TroubleshootingDumpQueryResponse
    : public G2Record<G2TroubleshootingDumpQueryResponse, G2TroubleshootingDumpMessage> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint16_t word2 = 0;
    std::uint16_t word3 = 0;
    std::uint32_t number4 = 0;
    std::uint8_t byte5 = 0;
};

class G2TroubleshootingDumpListRequest
    : public G2Record<G2TroubleshootingDumpListRequest, G2TroubleshootingDumpMessage> {
public:
    static const G2RecordLayout& recordLayout();
};

class G2TroubleshootingDumpListResponse
    : public G2Record<G2TroubleshootingDumpListResponse, G2TroubleshootingDumpMessage> {
public:
    static const G2RecordLayout& recordLayout();

    // One dump.
    class Item : public G2Record<Item> {
    public:
        static const G2RecordLayout& recordLayout();

        bool flag7 = false;
        std::uint32_t number1 = 0;
        G2String text2;
        G2String text3;
        std::uint64_t number4 = 0;
        G2Time time5;
        G2String text6;
        G2String text8;
    };

    std::vector<Item> items;
};

class G2TroubleshootingDumpFileRequest
    : public G2Record<G2TroubleshootingDumpFileRequest, G2TroubleshootingDumpMessage> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint32_t number2 = 0;
    G2String text3;
};

class G2TroubleshootingDumpFileResponse
    : public G2Record<G2TroubleshootingDumpFileResponse, G2TroubleshootingDumpMessage> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint16_t word2 = 0;
    std::uint16_t word3 = 0;
    std::uint32_t number4 = 0;
    G2String text5;
};

}  // namespace Ovix

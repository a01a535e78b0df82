// An SQL client for the in-process benchmarks of the imports: it takes every statement,
// keeps only their count and length, and never fails.
#pragma once

#include <cstdint>
#include <string>

#include "host/seams.hpp"

namespace tabload::bench {

class DiscardingSql final : public SqlClient {
public:
    std::int32_t dbConnect(std::uint16_t* cursor, const char*, std::int32_t) override {
        *cursor = 1;
        return 0;
    }
    std::int32_t dbExecute(std::uint32_t, const char* statement, std::int32_t) override {
        ++statements;
        bytes += static_cast<std::int64_t>(std::char_traits<char>::length(statement));
        return 0;
    }
    std::int32_t dbGetErrorCode(std::uint32_t, std::int32_t* code) override {
        *code = 0;
        return 0;
    }
    std::int32_t dbGetErrorText(std::int32_t, char* buffer) override {
        buffer[0] = '\0';
        return 0;
    }
    std::int32_t dbDisconnect(std::uint32_t) override { return 0; }
    std::int32_t dbSetMode(std::uint32_t, std::int32_t) override { return 0; }
    std::int32_t dbSetParameter(std::uint32_t, std::int32_t) override { return 0; }
    std::int32_t dbComplete(std::uint32_t) override { return 0; }

    std::int64_t statements = 0;  // statements taken
    std::int64_t bytes = 0;       // their characters
};

}  // namespace tabload::bench

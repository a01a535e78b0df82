#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "fuzz/fuzz_targets.hpp"
#include "register/convert.hpp"
#include "register/line_filter.hpp"

namespace tabload::fuzz {

namespace {

// Whether the arguments lie outside the limits of the conversion: outbound a register
// number outside 0 to 999 or a suffix over 7 characters; outbound framed a record maximum
// over 2048 or not above the prefix of a line's first record; for the filter a text over
// 79 characters, a position below -1 or a negative length.
bool outsideLimits(bool fromRegister, bool framed, std::int32_t registerNumber, std::int32_t maxRecordLength,
                   const std::string& suffix, bool withFilter, std::int32_t filterPosition, std::int32_t filterLength,
                   const std::string& filterText) {
    const std::size_t suffixLength = std::strlen(suffix.c_str());
    if (!fromRegister) {
        if (registerNumber < 0 || registerNumber > 999 || suffixLength > 7) return true;
        if (framed && (maxRecordLength > 2048 || maxRecordLength <= static_cast<std::int64_t>(4 + suffixLength))) {
            return true;
        }
    }
    if (withFilter && (std::strlen(filterText.c_str()) > 79 || filterPosition < -1 || filterLength < 0)) {
        return true;
    }
    return false;
}

// Whether two line filters hold the same position, length and text.
bool sameFilter(const LineFilter& a, const LineFilter& b) {
    return a.position == b.position && a.length == b.length && std::strcmp(a.text, b.text) == 0;
}

// Host text that the register character set carries both ways: no NUL, Ctrl-Z, CR or
// ASCII character of the umlaut table; non-empty lines, each with its line feed.
std::string carriedText(const std::string& bytes) {
    std::string text;
    std::string line;
    for (char c : bytes) {
        if (std::strchr("[]{}|\\~\r\x1A", c) != nullptr || c == '\0') continue;
        if (c == '\n') {
            if (!line.empty()) text += line + '\n';
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) text += line + '\n';
    return text;
}

// `text` as a text-mode write puts it on disk: every LF as CR LF.
std::string withCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// Checks the records of a framed outbound file: "D" or "P" records of at most
// `maxRecordLength` characters with the register's number, each ending with CR LF, then
// the end record with the suffix.
void checkFramedFile(const std::string& file, std::int32_t registerNumber, const std::string& suffix,
                     std::int32_t maxRecordLength) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", static_cast<int>(registerNumber));
    const std::string endRecord = withCrLf(std::string("E") + number + suffix.c_str());
    check(file.size() >= endRecord.size() &&
              file.compare(file.size() - endRecord.size(), endRecord.size(), endRecord) == 0,
          "convert: framed file without its end record at the end: " + shown(file));
    // A suffix that holds a line end breaks its records apart; only the end is checked then.
    if (std::strpbrk(suffix.c_str(), "\r\n") != nullptr) return;
    std::size_t start = 0;
    const std::size_t recordsEnd = file.size() >= endRecord.size() ? file.size() - endRecord.size() : 0;
    while (start < recordsEnd) {
        std::size_t end = file.find("\r\n", start);
        check(end != std::string::npos && end < recordsEnd, "convert: record without CR LF: " + shown(file));
        if (end == std::string::npos || end >= recordsEnd) return;
        const std::string record = file.substr(start, end - start);
        check(record.size() <= static_cast<std::size_t>(maxRecordLength),
              "convert: record of " + std::to_string(record.size()) + " characters over the maximum " +
                  std::to_string(maxRecordLength) + ": " + shown(record));
        check(record.size() >= 4 && (record[0] == 'D' || record[0] == 'P') && record.compare(1, 3, number) == 0,
              "convert: record without its letter and number: " + shown(record));
        start = end + 2;
    }
}

}  // namespace

int fuzzConvert(const std::uint8_t* data, std::size_t size) {
    FuzzBytes in(data, size);
    const std::uint8_t flags = in.byte();
    const bool fromRegister = flags & 1;
    const bool framed = flags & 2;
    const bool withFilter = flags & 4;
    const std::uint8_t registerByte = in.byte();
    const std::uint8_t maxByte = in.byte();
    static constexpr std::int32_t REGISTER_SPECIALS[16] = {-1,   999, 1000, INT_MIN, INT_MAX, 0,     998, 1001,
                                                           -999, 99,  100,  9999,    -1000,   65535, 1,   10};
    const std::int32_t registerNumber = registerByte < 0xF0 ? registerByte * 4 : REGISTER_SPECIALS[registerByte - 0xF0];
    const std::int32_t maxRecordLength = maxByte < 0xF0 ? maxByte % 64 : pickNumber(maxByte);
    const std::string suffix = in.text(in.byte() % 10);
    const std::int32_t filterPosition = pickNumber(in.byte());
    const std::int32_t filterLength = pickNumber(in.byte());
    const std::uint8_t filterTextByte = in.byte();
    std::string filterText = in.text(filterTextByte % 16);
    if (filterTextByte >= 0xF0) filterText.append(filterTextByte - 0xF0 + 72, 'a');
    const std::string body = in.rest();

    const std::string input = scratchFile("input.reg");
    const std::string output = scratchFile("output.reg");
    writeFile(input, body);
    std::error_code ec;
    std::filesystem::remove(output, ec);
    // The filter is process-wide: each input starts from one of its own and leaves the
    // one it found, so that every run of an input is the same.
    const LineFilter found = lineFilter;
    lineFilter = LineFilter{};
    if (!withFilter && (flags & 8) &&
        !outsideLimits(true, false, 0, 0, "", true, filterPosition, filterLength, filterText)) {
        setLineFilter(filterPosition, filterLength, filterText.c_str());
    }
    const LineFilter before = lineFilter;
    const std::int32_t result =
        withFilter ? convertADSNew(input.c_str(), output.c_str(), fromRegister, framed, registerNumber, maxRecordLength,
                                   suffix.c_str(), filterPosition, filterLength, filterText.c_str())
                   : convertADS(input.c_str(), output.c_str(), fromRegister, framed, registerNumber, maxRecordLength,
                                suffix.c_str());
    const std::string call = std::string(withFilter ? "convertADSNew" : "convertADS") + "(from " +
                             std::to_string(fromRegister) + ", framed " + std::to_string(framed) + ", register " +
                             std::to_string(registerNumber) + ", max " + std::to_string(maxRecordLength) + ", suffix " +
                             shown(suffix) + ", filter " + std::to_string(filterPosition) + ":" +
                             std::to_string(filterLength) + ":" + shown(filterText) + ")";
    check(result == 0 || result == 1, "convert: result " + std::to_string(result) + " of " + call);
    if (outsideLimits(fromRegister, framed, registerNumber, maxRecordLength, suffix, withFilter, filterPosition,
                      filterLength, filterText)) {
        check(result == 0, "convert: arguments outside the limits accepted: " + call);
        check(!std::filesystem::exists(output), "convert: output made for arguments outside the limits: " + call);
        check(sameFilter(before, lineFilter), "convert: filter changed by a refused call: " + call);
    } else {
        check(result == 1, "convert: " + call + " failed on files that exist");
        if (withFilter) {
            check(lineFilter.position == filterPosition && lineFilter.length == filterLength &&
                      std::strcmp(lineFilter.text, filterText.c_str()) == 0,
                  "convert: filter not stored by " + call);
        }
        if (result == 1 && !fromRegister && framed) {
            checkFramedFile(readFile(output), registerNumber, suffix, maxRecordLength);
        }
        if (result == 1) {
            // Read in blocks of a few bytes, with the same filter in force: no block
            // boundary may show in what is written.
            const std::string whole = readFile(output);
            ConvertRequest request;
            request.inputFile = input.c_str();
            request.outputFile = output.c_str();
            request.fromRegister = fromRegister;
            request.framed = framed;
            request.registerNumber = registerNumber;
            request.maxRecordLength = maxRecordLength;
            request.recordSuffix = suffix.c_str();
            request.blockSize = 1 + (flags >> 4);
            const ConvertOutcome small = convertRegisterFile(request);
            check(small.result() == 1,
                  "convert: " + call + " failed in blocks of " + std::to_string(request.blockSize));
            const std::string pieces = readFile(output);
            check(pieces == whole, "convert: " + call + " in blocks of " + std::to_string(request.blockSize) +
                                       " gave " + shown(pieces) + " instead of " + shown(whole));
        }
    }

    // Outbound framed then inbound framed gives the host text back.
    const std::string text = carriedText(body);
    const std::int32_t roundNumber = registerByte * 4 % 1000;
    const std::int32_t roundMax = maxByte < 128 ? 5 + maxByte % 40 : 5 + (maxByte - 128) * 16 % 2044;
    const std::string middle = scratchFile("middle.reg");
    writeFile(input, text);
    check(convertADSNew(input.c_str(), middle.c_str(), 0, 1, roundNumber, roundMax, "", -1, 0, "") == 1,
          "convert: outbound framed conversion failed");
    checkFramedFile(readFile(middle), roundNumber, "", roundMax);
    check(convertADS(middle.c_str(), output.c_str(), 1, 1, 0, 0, "") == 1, "convert: inbound framed conversion failed");
    const std::string back = readFile(output);
    check(back == withCrLf(text), "convert: round trip through register " + std::to_string(roundNumber) + ", max " +
                                      std::to_string(roundMax) + " gave " + shown(back) + " for " + shown(text));

    // Unframed, only the character set changes: the same text comes back too.
    check(convertADS(input.c_str(), middle.c_str(), 0, 0, 0, 0, "") == 1,
          "convert: outbound unframed conversion failed");
    check(convertADS(middle.c_str(), output.c_str(), 1, 0, 0, 0, "") == 1,
          "convert: inbound unframed conversion failed");
    const std::string backUnframed = readFile(output);
    check(backUnframed == withCrLf(text),
          "convert: unframed round trip gave " + shown(backUnframed) + " for " + shown(text));
    lineFilter = found;
    return 0;
}

}  // namespace tabload::fuzz

// Transfers to and from a register over a BSC line through a line driver program: the
// selector file, the script "ads.tmp" for one transfer, the driver's command line and its
// start in a normal window.
#pragma once

#include <cstdint>

#include "host/seams.hpp"
#include "register/transfer_outcome.hpp"

namespace tabload {

inline constexpr const char* BSC_LOG_NAME = "adsbsc.log";      // the driver's log, removed before each start
inline constexpr const char* BSC_ANSWER_NAME = "ADS002.BSC";   // the register's answer to an outbound transfer
inline constexpr const char* BSC_ANSWER_LOWER = "ads002.bsc";  // the same answer file in lower case

// The selector "S%03d" for the register, without a line end. False when it does not fit.
bool composeBscSelector(std::int32_t registerNumber, char (&room)[TRANSFER_TEXT_ROOM]);

// The header block: `scriptHeader` with every "@" read as a line feed, a line end, then
// "log BSC Driver opened.". The caller's text is not changed. False when it does not fit.
bool composeBscHeader(const char* scriptHeader, char (&room)[TRANSFER_TEXT_ROOM]);

// The transfer block. Inbound: the selector file is sent, the register's data received
// into `dataFile`. Outbound: `dataFile` and then "ADS002" are sent, "ADS002.BSC" received.
// False when it does not fit.
bool composeBscTransfer(std::int32_t fromRegister, std::int32_t registerNumber, const char* dataFile,
                        const char* selectorFile, char (&room)[TRANSFER_TEXT_ROOM]);

// The driver's command line "PROGRAM ads.tmp adsbsc.log". False when it does not fit.
bool composeBscCommandLine(const char* driverProgram, char (&room)[TRANSFER_TEXT_ROOM]);

// One BSC transfer: inbound, writes the selector file; writes "ads.tmp" in the current
// directory and replaces every "@" in the caller's `scriptHeader` by a line feed; removes
// "adsbsc.log" and then `dataFile` (inbound) or the answer file in both spellings
// (outbound), a failed removal ignored; starts the driver in a normal window without
// waiting for it. Nothing happens when an argument is missing, the data file, selector
// or driver text holds a CR or LF (the header may hold line breaks), or a composed text
// would not fit; nothing after the selector file when "ads.tmp" cannot be created (the
// header then stays as it was); nothing is removed or started when the starter cannot
// find the driver (then "ads.tmp" is removed again). A selector or a script that cannot
// be written or closed completely is removed again, and nothing after it happens.
// `selectorFile` may be null for an outbound transfer.
TransferOutcome bscTransfer(const Host& host, std::int32_t fromRegister, std::int32_t registerNumber,
                            char* scriptHeader, const char* dataFile, const char* selectorFile,
                            const char* driverProgram);

// The export: bscTransfer answered as 1 (driver started) or 0; `reserved` is ignored.
std::int32_t bscADS(const Host& host, std::int32_t fromRegister, std::int32_t registerNumber, std::int32_t reserved,
                    char* scriptHeader, const char* dataFile, const char* selectorFile, const char* driverProgram);

}  // namespace tabload

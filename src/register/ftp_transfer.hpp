// Transfers to and from a register through a command-line FTP client: the script
// "ads.tmp" for one transfer, the client's command line, and its hidden start.
#pragma once

#include <cstdint>
#include <ctime>

#include "host/seams.hpp"
#include "register/transfer_outcome.hpp"
#include "register/transfer_settings.hpp"

namespace tabload {

// What the client leaves in the current directory after an upload: the register's answer.
inline constexpr const char* FTP_UPLOAD_ANSWER = "TALVEK";

// Values of `afterDownload`; any other value leaves the fetched remote file in place.
inline constexpr std::int32_t FTP_AFTER_DELETE = 1;  // delete the remote file
inline constexpr std::int32_t FTP_AFTER_RENAME = 2;  // rename it with a time stamp

// The login block: "user NAME PASSWORD" and "cd DIRECTORY " (a blank before the line
// end), each line ending in LF. False when it does not fit the room of 511 characters.
bool composeFtpLogin(const FtpSettings& settings, const char* remoteDirectory, char (&room)[TRANSFER_TEXT_ROOM]);

// The transfer block. Download: "get FILE", then "ren FILE FILEyyymmdd.hhmm" (years since
// 1900, the hour of `now` plus one) when `afterDownload` is FTP_AFTER_RENAME or
// "del FILE" when it is FTP_AFTER_DELETE, then "by". Upload: "put FILE", "get TALVEK",
// "by". False when it does not fit the room.
bool composeFtpTransfer(std::int32_t download, std::int32_t afterDownload, const char* transferFile, const std::tm& now,
                        char (&room)[TRANSFER_TEXT_ROOM]);

// The client's command line "PROGRAM OPTIONS -s:ads.tmp HOST". False when it does not fit.
bool composeFtpCommandLine(const char* ftpProgram, const char* ftpOptions, const char* hostAddress,
                           char (&room)[TRANSFER_TEXT_ROOM]);

// One FTP transfer: writes "ads.tmp" in the current directory, removes the local result
// file (`transferFile` for a download, "TALVEK" for an upload; a failed removal is
// ignored) and starts the client hidden, without waiting for it. Nothing is written,
// removed or started when an argument is missing, no password is configured, a text
// holds a CR or LF or a composed text would not fit; nothing is removed or started when
// "ads.tmp" cannot be created, or cannot be written or closed completely, or when the
// starter cannot find the client (in those two cases "ads.tmp" is removed again).
TransferOutcome ftpTransfer(const Host& host, const FtpSettings& settings, std::int32_t download,
                            std::int32_t afterDownload, const char* remoteDirectory, const char* transferFile,
                            const char* hostAddress, const char* ftpProgram, const char* ftpOptions);

// The export: ftpTransfer answered as 1 (client started) or 0.
std::int32_t ftpADS(const Host& host, const FtpSettings& settings, std::int32_t download, std::int32_t afterDownload,
                    const char* remoteDirectory, const char* transferFile, const char* hostAddress,
                    const char* ftpProgram, const char* ftpOptions);

}  // namespace tabload

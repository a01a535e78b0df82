/*
 * Runs one FTP transfer by writing a command script and starting an external client that reads it.
 * ftpTransfer() first checks its arguments and composes the login block, the transfer block and
 * the command line in local buffers, and only then touches the disk. The script must be closed
 * before the client starts, and the old result file goes just before the start. The outcome tells
 * whether the client started, not whether the transfer worked.
 */
#include "register/ftp_transfer.hpp"

#include <initializer_list>

#include "host/file_system.hpp"
#include "register/transfer_files.hpp"

namespace tabload {

bool composeFtpLogin(const FtpSettings& settings, const char* remoteDirectory, char (&room)[TRANSFER_TEXT_ROOM]) {
    return formatTransferText(room, "user %s %s\ncd %s \n", settings.ftpUser, settings.ftpPassword, remoteDirectory);
}

bool composeFtpTransfer(std::int32_t download, std::int32_t afterDownload, const char* transferFile, const std::tm& now,
                        char (&room)[TRANSFER_TEXT_ROOM]) {
    // An upload ignores afterDownload and fetches the answer file in the same session.
    if (download == 0) return formatTransferText(room, "put %s\nget TALVEK\nby\n", transferFile);
    if (afterDownload == FTP_AFTER_RENAME) {
        // The new name is the old one with the stamp appended directly: for 5 March 2024, 14:07,
        // tm_year is 124 and tm_mon is 2, so the stamp reads "1240305.1507".
        return formatTransferText(room, "get %s\nren %s %s%02d%02d%02d.%02d%02d\nby\n", transferFile, transferFile,
                                  transferFile, now.tm_year, now.tm_mon + 1, now.tm_mday, now.tm_hour + 1, now.tm_min);
    }
    if (afterDownload == FTP_AFTER_DELETE) {
        return formatTransferText(room, "get %s\ndel %s\nby\n", transferFile, transferFile);
    }
    return formatTransferText(room, "get %s\nby\n", transferFile);
}

bool composeFtpCommandLine(const char* ftpProgram, const char* ftpOptions, const char* hostAddress,
                           char (&room)[TRANSFER_TEXT_ROOM]) {
    return formatTransferText(room, "%s %s -s:%s %s", ftpProgram, ftpOptions, TRANSFER_SCRIPT_NAME, hostAddress);
}

TransferOutcome ftpTransfer(const Host& host, const FtpSettings& settings, std::int32_t download,
                            std::int32_t afterDownload, const char* remoteDirectory, const char* transferFile,
                            const char* hostAddress, const char* ftpProgram, const char* ftpOptions) {
    if (host.starter == nullptr || settings.ftpUser == nullptr || remoteDirectory == nullptr ||
        transferFile == nullptr || hostAddress == nullptr || ftpProgram == nullptr || ftpOptions == nullptr) {
        return TransferOutcome::MissingArgument;
    }
    // Tested apart from the other arguments to give its own outcome, and before the loop below,
    // which thus gets no null text.
    if (settings.ftpPassword == nullptr) return TransferOutcome::NoPassword;
    // Each script command ends at a line end, so a CR or LF inside a text would split it into
    // further commands.
    for (const char* text :
         {settings.ftpUser, settings.ftpPassword, remoteDirectory, transferFile, hostAddress, ftpProgram, ftpOptions}) {
        if (holdsLineBreak(text)) return TransferOutcome::LineBreakInText;
    }

    // The local time is only needed for the "ren" line; a clock that cannot be read
    // leaves the stamp at its zero fields.
    std::tm now{};
    // A failed read may have filled some fields, so all are reset; the stamp then reads
    // "000100.0100", as month and hour still gain one.
    if (download != 0 && afterDownload == FTP_AFTER_RENAME && !localClock().localTime(now)) now = std::tm{};

    char login[TRANSFER_TEXT_ROOM];
    char transfer[TRANSFER_TEXT_ROOM];
    char commandLine[TRANSFER_TEXT_ROOM];
    // All three texts are composed before the script is created, so one that is too long leaves
    // the directory as it was.
    if (!composeFtpLogin(settings, remoteDirectory, login) ||
        !composeFtpTransfer(download, afterDownload, transferFile, now, transfer) ||
        !composeFtpCommandLine(ftpProgram, ftpOptions, hostAddress, commandLine)) {
        return TransferOutcome::TextTooLong;
    }

    TransferScript script;
    if (!script.create()) return TransferOutcome::ScriptNotCreated;
    if (!script.writeAndClose(login, transfer)) return TransferOutcome::ScriptNotWritten;
    // A client that is not there would leave the caller without its result file and a
    // password on disk for nothing.
    if (!host.starter->canStart(commandLine)) {
        removeIfPresent(TRANSFER_SCRIPT_NAME);
        return TransferOutcome::ProgramNotFound;
    }

    // Done only once the client is known to be there, so the earlier failures keep the old result
    // file. With it gone, a file found later under this name comes from the new transfer.
    removeIfPresent(download != 0 ? transferFile : FTP_UPLOAD_ANSWER);
    // The call does not wait, and the client still has to read the script, so the script stays on
    // disk here. A result of 32 or less counts as a failed start.
    std::uint32_t started = host.starter->startProgram(commandLine, SW_HIDE_MODE);
    return started > 32 ? TransferOutcome::Started : TransferOutcome::StartFailed;
}

std::int32_t ftpADS(const Host& host, const FtpSettings& settings, std::int32_t download, std::int32_t afterDownload,
                    const char* remoteDirectory, const char* transferFile, const char* hostAddress,
                    const char* ftpProgram, const char* ftpOptions) {
    return exportResult(ftpTransfer(host, settings, download, afterDownload, remoteDirectory, transferFile, hostAddress,
                                    ftpProgram, ftpOptions));
}

}  // namespace tabload

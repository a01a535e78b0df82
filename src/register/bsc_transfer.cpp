#include "register/bsc_transfer.hpp"

#include <cstring>
#include <initializer_list>

#include "register/transfer_files.hpp"
#include "text/text_file.hpp"

namespace tabload {

namespace {

// Every "@" of a NUL-terminated text becomes a line feed.
void breakAtSigns(char* text) {
    for (char* at = std::strchr(text, '@'); at != nullptr; at = std::strchr(at + 1, '@')) *at = '\n';
}

}  // namespace

bool composeBscSelector(std::int32_t registerNumber, char (&room)[TRANSFER_TEXT_ROOM]) {
    return formatTransferText(room, "S%03d", static_cast<int>(registerNumber));
}

bool composeBscHeader(const char* scriptHeader, char (&room)[TRANSFER_TEXT_ROOM]) {
    if (!formatTransferText(room, "%s\nlog BSC Driver opened.\n", scriptHeader)) return false;
    // The header is the only text here that can hold "@", so the whole block may be broken.
    breakAtSigns(room);
    return true;
}

bool composeBscTransfer(std::int32_t fromRegister, std::int32_t registerNumber, const char* dataFile,
                        const char* selectorFile, char (&room)[TRANSFER_TEXT_ROOM]) {
    const int number = static_cast<int>(registerNumber);
    if (fromRegister != 0) {
        return formatTransferText(room,
                                  "write file = %s\nlog S%03d\nread file = %s\nlog Transfer S%03d von der Kassa\n",
                                  selectorFile, number, dataFile, number);
    }
    return formatTransferText(
        room, "write file = %s\nlog Transfer S%03d zur Kassa\nwrite file = ADS002\nread file = ADS002.BSC\n", dataFile,
        number);
}

bool composeBscCommandLine(const char* driverProgram, char (&room)[TRANSFER_TEXT_ROOM]) {
    return formatTransferText(room, "%s %s %s", driverProgram, TRANSFER_SCRIPT_NAME, BSC_LOG_NAME);
}

TransferOutcome bscTransfer(const Host& host, std::int32_t fromRegister, std::int32_t registerNumber,
                            char* scriptHeader, const char* dataFile, const char* selectorFile,
                            const char* driverProgram) {
    const bool inbound = fromRegister != 0;
    if (host.starter == nullptr || scriptHeader == nullptr || dataFile == nullptr || driverProgram == nullptr ||
        (inbound && selectorFile == nullptr)) {
        return TransferOutcome::MissingArgument;
    }
    // The header is made of lines; every other text fills one line of the script.
    for (const char* text : {dataFile, inbound ? selectorFile : nullptr, driverProgram}) {
        if (holdsLineBreak(text)) return TransferOutcome::LineBreakInText;
    }

    char selector[TRANSFER_TEXT_ROOM];
    char header[TRANSFER_TEXT_ROOM];
    char transfer[TRANSFER_TEXT_ROOM];
    char commandLine[TRANSFER_TEXT_ROOM];
    if ((inbound && !composeBscSelector(registerNumber, selector)) || !composeBscHeader(scriptHeader, header) ||
        !composeBscTransfer(fromRegister, registerNumber, dataFile, selectorFile, transfer) ||
        !composeBscCommandLine(driverProgram, commandLine)) {
        return TransferOutcome::TextTooLong;
    }

    if (inbound) {
        TextFile selectorOut;
        // The selector is opened as the script is: a planted link or file must not receive it.
        if (!selectorOut.open(selectorFile, TextFile::Mode::WriteUpdate, /*privateFile=*/true)) {
            return TransferOutcome::SelectorNotCreated;
        }
        bool written = selectorOut.writeText(selector);
        if (!selectorOut.close() || !written) {
            // An incomplete selector would be taken by the next driver run as if it were whole.
            removeIfPresent(selectorFile);
            return TransferOutcome::SelectorNotCreated;
        }
    }

    TransferScript script;
    if (!script.create()) return TransferOutcome::ScriptNotCreated;
    breakAtSigns(scriptHeader);
    if (!script.writeAndClose(header, transfer)) return TransferOutcome::ScriptNotWritten;
    if (!host.starter->canStart(commandLine)) {
        removeIfPresent(TRANSFER_SCRIPT_NAME);
        return TransferOutcome::ProgramNotFound;
    }

    removeIfPresent(BSC_LOG_NAME);
    if (inbound) {
        removeIfPresent(dataFile);
    } else {
        // The script reads the answer back as "ADS002.BSC"; where names are case-sensitive
        // its lower-case spelling is another file, and both are cleared.
        removeIfPresent(BSC_ANSWER_LOWER);
        removeIfPresent(BSC_ANSWER_NAME);
    }
    std::uint32_t started = host.starter->startProgram(commandLine, SW_SHOWNORMAL_MODE);
    return started > 32 ? TransferOutcome::Started : TransferOutcome::StartFailed;
}

std::int32_t bscADS(const Host& host, std::int32_t fromRegister, std::int32_t registerNumber, std::int32_t reserved,
                    char* scriptHeader, const char* dataFile, const char* selectorFile, const char* driverProgram) {
    static_cast<void>(reserved);
    return exportResult(
        bscTransfer(host, fromRegister, registerNumber, scriptHeader, dataFile, selectorFile, driverProgram));
}

}  // namespace tabload

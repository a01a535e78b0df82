// The requests of the two imports from their arguments in the exports' order, for tests
// that give many of them in one line.
#pragma once

#include <cstdint>

#include "delimited/csv_import.hpp"
#include "fixedwidth/fixed_import.hpp"

namespace tabload::testing {

// A delimited import's request, the arguments in importCSVTableDelim's order.
inline delimited::CsvImportRequest csvRequest(HostWindow hostWindow, std::int32_t firstValue, const char* connectString,
                                              const char* tableName, const char* fileName, HostHandle columnFormats,
                                              std::int32_t lastFormatIndex, const char* delimiter,
                                              std::int32_t commitInterval, int blockSize = delimited::BLOCK_SIZE,
                                              const import::ImportOptions& options = {}) {
    delimited::CsvImportRequest request =
        delimited::csvImportRequest(hostWindow, firstValue, connectString, tableName, fileName, columnFormats,
                                    lastFormatIndex, delimiter, commitInterval);
    request.blockSize = blockSize;
    request.options = options;
    return request;
}

// A fixed-width import's request, the arguments in importFIXEDTable2's order.
inline fixedwidth::FixedImportRequest fixedRequest(
    HostWindow hostWindow, std::int32_t firstValue, const char* connectString, HostHandle tableNames,
    const char* fileName, HostHandle fieldStarts, HostHandle fieldLengths, HostHandle fieldFormats,
    std::int32_t fieldCount, std::int32_t keyPosition, std::int32_t keyLength, const char* keyText,
    std::int32_t firstTypeFieldCount, std::int32_t commitInterval, const import::ImportOptions& options = {}) {
    fixedwidth::FixedImportRequest request = fixedwidth::fixedImportRequest(
        hostWindow, firstValue, connectString, tableNames, fileName, fieldStarts, fieldLengths, fieldFormats,
        fieldCount, keyPosition, keyLength, keyText, firstTypeFieldCount, commitInterval);
    request.options = options;
    return request;
}

}  // namespace tabload::testing

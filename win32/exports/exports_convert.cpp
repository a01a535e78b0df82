// The register file conversion exports.
#include <cstdint>

#include "register/convert.hpp"

#include "win32/exports/guard.hpp"

using tabload::win32::exports::guarded;

extern "C" {

// Both exports pass their arguments unchanged to the tabload functions of the same names and
// return what those return. The core call runs inside guarded, so the caller gets 0 when it
// throws.
std::int32_t __stdcall convertADS(const char* inputFile, const char* outputFile, std::int32_t fromRegister,
                                  std::int32_t framed, std::int32_t registerNumber, std::int32_t maxRecordLength,
                                  const char* recordSuffix) {
    // The lambda can capture the parameters by reference because guarded runs it before this frame
    // ends.
    return guarded(0, [&] {
        return tabload::convertADS(inputFile, outputFile, fromRegister, framed, registerNumber, maxRecordLength,
                                   recordSuffix);
    });
}

// Ten 32-bit arguments, so stdcall removes 40 bytes here against 28 for convertADS; adding or
// dropping a parameter breaks existing callers.
std::int32_t __stdcall convertADSNew(const char* inputFile, const char* outputFile, std::int32_t fromRegister,
                                     std::int32_t framed, std::int32_t registerNumber, std::int32_t maxRecordLength,
                                     const char* recordSuffix, std::int32_t filterPosition, std::int32_t filterLength,
                                     const char* filterText) {
    return guarded(0, [&] {
        return tabload::convertADSNew(inputFile, outputFile, fromRegister, framed, registerNumber, maxRecordLength,
                                      recordSuffix, filterPosition, filterLength, filterText);
    });
}

}  // extern "C"

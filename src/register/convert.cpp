#include "register/convert.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "host/file_system.hpp"
#include "register/convert_inbound.hpp"
#include "register/convert_maps.hpp"
#include "register/convert_outbound.hpp"
#include "register/convert_output.hpp"
#include "register/line_filter.hpp"

namespace tabload {

namespace {

constexpr std::size_t DEFAULT_BLOCK = std::size_t{1} << 20;  // input bytes read at once
constexpr int RECORD_ROOM = 2048;                            // longest framed record, prefix included
constexpr int REGISTER_PREFIX = 4;                           // record letter and three digits
constexpr int SUFFIX_ROOM = 7;                               // longest record suffix
constexpr char CTRL_Z = 0x1A;                                // ends the data of a file

// A file opened through the file-system seam; the conversion applies the text-mode
// rules itself.
class SeamFile final : public ConvertSink, public ConvertSource {
public:
    // Opens `path` in `mode`; false, with error() set, when it cannot be opened.
    bool open(const char* path, FileMode mode) {
        if (path == nullptr) {
            error_ = FileError::NotFound;
            return false;
        }
        owned_ = fileSystem().open(path, mode, error_);
        file_ = owned_.get();
        return file_ != nullptr;
    }
    // Works on the caller's open `file`, which stays open.
    void borrow(File& file) { file_ = &file; }

    std::size_t read(char* buffer, std::size_t count) override {
        if (file_ == nullptr || readFailed_) return 0;
        FileError error = FileError::None;
        const std::size_t got = file_->read(buffer, count, error);
        if (error != FileError::None) {
            readFailed_ = true;
            error_ = error;
        }
        return got;
    }

    bool write(const char* data, std::size_t count) override {
        if (file_ == nullptr) return false;
        const FileError error = file_->write(data, count);
        if (error == FileError::None) return true;
        error_ = error;
        return false;
    }

    // Closes the file (a replacement is dropped; a borrowed file stays open); false, with
    // error() set, when the close failed.
    bool close() { return finish(false); }
    // Closes the file; a replacement takes its name. False, with error() set, when that failed.
    bool commit() { return finish(true); }

    bool readFailed() const { return readFailed_; }  // a read has failed
    FileError error() const { return error_; }       // the first failure; None if none

private:
    bool finish(bool commit) {
        File* file = file_;
        file_ = nullptr;
        if (file == nullptr || owned_ == nullptr) return true;
        const FileError error = commit ? file->commit() : file->close();
        owned_.reset();
        if (error == FileError::None) return true;
        if (error_ == FileError::None) error_ = error;
        return false;
    }

    std::unique_ptr<File> owned_;        // the file opened here
    File* file_ = nullptr;               // the open file: owned_ or the caller's
    bool readFailed_ = false;            // a read has failed; nothing more is read
    FileError error_ = FileError::None;  // the first failure
};

// Reads the input in blocks and hands the data to `convert` as pieces of the text: a
// Ctrl-Z ends the data, and a CR at a block's end waits for the next block, so no piece
// ends between the CR and the LF of a pair. Stops when `convert` returns false or the
// output has failed. Returns the input bytes taken.
template <class Convert>
std::uint64_t convertBlocks(SeamFile& input, char* block, std::size_t blockSize, const OutputBlock& out,
                            ConvertProgress* progress, Convert convert) {
    std::uint64_t bytesRead = 0;
    std::uint64_t offset = 0;  // input offset of block[0]
    std::size_t carry = 0;     // a CR held over from the block before
    for (;;) {
        std::size_t got = input.read(block + carry, blockSize);
        bool last = got == 0;
        if (const void* z = std::memchr(block + carry, CTRL_Z, got)) {
            got = static_cast<std::size_t>(static_cast<const char*>(z) - (block + carry));
            last = true;
        }
        bytesRead += got;
        std::size_t count = carry + got;
        const std::size_t keep = !last && count > 0 && block[count - 1] == '\r' ? 1 : 0;
        count -= keep;
        if (!convert(block, count, offset) || out.failed()) return bytesRead;
        if (progress != nullptr) progress->advanced(bytesRead);
        if (last) return bytesRead;
        offset += count;
        if (keep != 0) block[0] = '\r';
        carry = keep;
    }
}

// Everything one conversion works with, allocated once per call.
struct Work {
    std::unique_ptr<char[]> block;   // input bytes being converted, one held CR in front
    std::unique_ptr<char[]> output;  // the output block
    std::size_t blockSize = 0;       // input bytes read at once
    std::size_t outputSize = 0;      // room in output
};

}  // namespace

bool isSameFile(const char* inputFile, const char* outputFile) {
    if (inputFile == nullptr || outputFile == nullptr) return false;
    return fileSystem().sameFile(inputFile, outputFile);
}

bool readsInputTwice(std::int32_t fromRegister, std::int32_t filterPosition, std::int32_t filterLength) {
    LineFilter filter;
    filter.position = filterPosition;
    filter.length = filterLength;
    return fromRegister != 0 && Inbound::needsReplay(filter);
}

ConvertArgumentProblem checkConvertArguments(std::int32_t fromRegister, std::int32_t framed,
                                             std::int32_t registerNumber, std::int32_t maxRecordLength,
                                             const char* recordSuffix) {
    if (fromRegister != 0) return ConvertArgumentProblem::None;  // inbound reads none of them
    if (registerNumber < 0 || registerNumber > 999) return ConvertArgumentProblem::RegisterNumber;
    std::size_t suffixLength = recordSuffix != nullptr ? std::strlen(recordSuffix) : 0;
    if (suffixLength > static_cast<std::size_t>(SUFFIX_ROOM)) return ConvertArgumentProblem::RecordSuffix;
    if (framed != 0 && (maxRecordLength > RECORD_ROOM ||
                        maxRecordLength <= REGISTER_PREFIX + static_cast<std::int32_t>(suffixLength))) {
        return ConvertArgumentProblem::MaxRecordLength;
    }
    return ConvertArgumentProblem::None;
}

ConvertArgumentProblem checkLineFilter(std::int32_t filterPosition, std::int32_t filterLength, const char* filterText) {
    if (filterText != nullptr && std::strlen(filterText) >= static_cast<std::size_t>(LineFilter::TEXT_ROOM)) {
        return ConvertArgumentProblem::FilterText;
    }
    if (filterPosition < -1) return ConvertArgumentProblem::FilterPosition;
    if (filterLength < 0) return ConvertArgumentProblem::FilterLength;
    return ConvertArgumentProblem::None;
}

namespace {

// Converts the input toward the host through `in` and counts what it read and wrote.
void runInbound(SeamFile& input, Work& work, const OutputBlock& block, ConvertProgress* progress, Inbound& in,
                ConvertOutcome& outcome) {
    outcome.bytesRead = convertBlocks(
        input, work.block.get(), work.blockSize, block, progress,
        [&](char* data, std::size_t count, std::uint64_t offset) { return in.feed(data, count, offset); });
    in.finish();
    if (in.endMet()) outcome.bytesRead = in.endOffset();  // what follows the end record is not data
    outcome.linesRead = in.lines();
    outcome.linesWritten = in.linesWritten();
}

// Converts the input toward the register through `out`, counts what it read and wrote, and
// the characters that the register's set does not hold.
void runOutbound(SeamFile& input, Work& work, const OutputBlock& block, ConvertProgress* progress, Outbound& out,
                 ConvertOutcome& outcome) {
    outcome.bytesRead = convertBlocks(input, work.block.get(), work.blockSize, block, progress,
                                      [&](char* data, std::size_t count, std::uint64_t) {
                                          out.feed(data, count);
                                          return true;
                                      });
    out.finish();
    outcome.linesRead = out.lines();
    outcome.linesWritten = out.linesWritten();
    outcome.unheld = out.unheld();
    outcome.firstUnheldLine = out.firstUnheldLine();
}

// Flushes and closes the output and sets the status of a conversion that ran: the output
// incomplete first, then an input that could not be read to its end.
void finishConversion(OutputBlock& block, SeamFile& output, const SeamFile& input, const SeamFile& replay,
                      ConvertOutcome& outcome) {
    // The output takes its name only when it holds the whole conversion.
    const bool flushed = block.flush();
    const bool whole = flushed && !input.readFailed() && !replay.readFailed();
    const bool closed = whole ? output.commit() : output.close();
    outcome.bytesWritten = block.written();
    if (!flushed || !closed) {
        outcome.status = ConvertStatus::OutputIncomplete;
        outcome.fileError = output.error();
    } else if (input.readFailed() || replay.readFailed()) {
        outcome.status = ConvertStatus::InputNotRead;
        outcome.fileError = input.readFailed() ? input.error() : replay.error();
    }
}

// Opens the output of `request` as `output`: the caller's stream as it stands, or the file
// to be replaced once the conversion is whole. False, with `outcome` telling why, when the
// file cannot be created.
bool openOutput(const ConvertRequest& request, SeamFile& output, ConvertOutcome& outcome) {
    if (request.outputStream != nullptr) {
        output.borrow(*request.outputStream);
        return true;
    }
    if (output.open(request.outputFile, FileMode::Replace)) return true;
    outcome.status = ConvertStatus::OutputNotCreated;
    outcome.fileError = output.error();
    return false;
}

// Opens the input of `request` as `input`, and as `replay` a second reading of it when
// `replayed`: the caller's streams as they stand, or the named file twice. False, with
// `outcome` telling why, when either cannot be had.
bool openInput(const ConvertRequest& request, bool replayed, SeamFile& input, SeamFile& replay,
               ConvertOutcome& outcome) {
    if (request.inputStream != nullptr) {
        input.borrow(*request.inputStream);
        if (!replayed) return true;
        if (request.inputAgain != nullptr) {
            replay.borrow(*request.inputAgain);
            return true;
        }
        outcome.status = ConvertStatus::InputNotOpened;
        outcome.fileError = FileError::NotPlainFile;  // a stream that cannot be read twice
        return false;
    }
    if (!input.open(request.inputFile, FileMode::ReadUpdate)) {
        outcome.status = ConvertStatus::InputNotOpened;
        outcome.fileError = input.error();
        return false;
    }
    if (replayed && !replay.open(request.inputFile, FileMode::Read)) {
        outcome.status = ConvertStatus::InputNotOpened;
        outcome.fileError = replay.error();
        return false;
    }
    return true;
}

// The status of a request that is refused before any file is opened; Done when none is.
ConvertStatus refusal(const ConvertRequest& request, ConvertOutcome& outcome) {
    outcome.argument = checkConvertArguments(request.fromRegister, request.framed, request.registerNumber,
                                             request.maxRecordLength, request.recordSuffix);
    if (outcome.argument != ConvertArgumentProblem::None) return ConvertStatus::BadArgument;
    if (isSameFile(request.inputFile, request.outputFile))
        return ConvertStatus::SameFile;  // emptying the output would lose the input
    return ConvertStatus::Done;
}

}  // namespace

ConvertOutcome convertRegisterFile(const ConvertRequest& request) {
    ConvertOutcome outcome;
    outcome.status = refusal(request, outcome);
    if (outcome.status != ConvertStatus::Done) return outcome;
    const bool inbound = request.fromRegister != 0;
    const bool framed = request.framed != 0;
    const std::int32_t maxRecordLength = framed ? request.maxRecordLength : RECORD_ROOM;

    Work work;
    work.blockSize = request.blockSize > 0 ? request.blockSize : DEFAULT_BLOCK;
    work.outputSize = std::max<std::size_t>(work.blockSize, 2 * static_cast<std::size_t>(RECORD_ROOM + 2));
    work.block.reset(new (std::nothrow) char[work.blockSize + 1]);
    work.output.reset(new (std::nothrow) char[work.outputSize]);
    const LineFilter filter = lineFilter;
    std::unique_ptr<Inbound> in;
    std::unique_ptr<Outbound> out;
    if (!work.block || !work.output) {
        outcome.status = ConvertStatus::NoMemory;
        return outcome;
    }

    SeamFile input;
    SeamFile replay;
    const bool replayed = inbound && Inbound::needsReplay(filter);
    if (!openInput(request, replayed, input, replay, outcome)) return outcome;
    SeamFile output;
    OutputBlock block(work.output.get(), work.outputSize, output);
    if (inbound) {
        in.reset(new (std::nothrow) Inbound(block, framed, filter, replayed ? &replay : nullptr));
    } else {
        out.reset(new (std::nothrow)
                      Outbound(block, framed, request.registerNumber, maxRecordLength, request.recordSuffix));
    }
    if (!in && !out) {
        outcome.status = ConvertStatus::NoMemory;
        return outcome;
    }
    if (!openOutput(request, output, outcome)) return outcome;

    if (inbound) {
        runInbound(input, work, block, request.progress, *in, outcome);
    } else {
        runOutbound(input, work, block, request.progress, *out, outcome);
    }
    finishConversion(block, output, input, replay, outcome);
    return outcome;
}

ConvertOutcome convertRegisterFileFiltered(const ConvertRequest& request, std::int32_t filterPosition,
                                           std::int32_t filterLength, const char* filterText) {
    ConvertOutcome outcome;
    outcome.argument = checkLineFilter(filterPosition, filterLength, filterText);
    if (outcome.argument == ConvertArgumentProblem::None) {
        outcome.argument = checkConvertArguments(request.fromRegister, request.framed, request.registerNumber,
                                                 request.maxRecordLength, request.recordSuffix);
    }
    if (outcome.argument != ConvertArgumentProblem::None) {
        outcome.status = ConvertStatus::BadArgument;
        return outcome;
    }
    setLineFilter(filterPosition, filterLength, filterText);
    return convertRegisterFile(request);
}

namespace {

ConvertRequest makeRequest(const char* inputFile, const char* outputFile, std::int32_t fromRegister,
                           std::int32_t framed, std::int32_t registerNumber, std::int32_t maxRecordLength,
                           const char* recordSuffix) {
    ConvertRequest request;
    request.inputFile = inputFile;
    request.outputFile = outputFile;
    request.fromRegister = fromRegister;
    request.framed = framed;
    request.registerNumber = registerNumber;
    request.maxRecordLength = maxRecordLength;
    request.recordSuffix = recordSuffix;
    return request;
}

}  // namespace

std::int32_t convertADS(const char* inputFile, const char* outputFile, std::int32_t fromRegister, std::int32_t framed,
                        std::int32_t registerNumber, std::int32_t maxRecordLength, const char* recordSuffix) {
    return convertRegisterFile(
               makeRequest(inputFile, outputFile, fromRegister, framed, registerNumber, maxRecordLength, recordSuffix))
        .result();
}

std::int32_t convertADSNew(const char* inputFile, const char* outputFile, std::int32_t fromRegister,
                           std::int32_t framed, std::int32_t registerNumber, std::int32_t maxRecordLength,
                           const char* recordSuffix, std::int32_t filterPosition, std::int32_t filterLength,
                           const char* filterText) {
    return convertRegisterFileFiltered(
               makeRequest(inputFile, outputFile, fromRegister, framed, registerNumber, maxRecordLength, recordSuffix),
               filterPosition, filterLength, filterText)
        .result();
}

}  // namespace tabload

#include "native/text/charset_input.hpp"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tabload::native::text {

namespace {

constexpr std::size_t RAW_ROOM = 4096;  // bytes read from the file at once
constexpr char UNDEFINED = '\xFF';      // what a byte the set does not define becomes

// A file read through iconv.
class CharsetFile final : public File {
public:
    CharsetFile(std::unique_ptr<File> file, iconv_t converter) : file_(std::move(file)), converter_(converter) {}
    ~CharsetFile() override { iconv_close(converter_); }
    CharsetFile(const CharsetFile&) = delete;
    CharsetFile& operator=(const CharsetFile&) = delete;

    std::size_t read(char* buffer, std::size_t size, FileError& error) override {
        std::size_t given = 0;
        while (given < size) {
            if (outStart_ < outEnd_) {
                const std::size_t n = std::min(size - given, outEnd_ - outStart_);
                std::memcpy(buffer + given, out_ + outStart_, n);
                outStart_ += n;
                given += n;
                continue;
            }
            if (!convertMore(error)) break;
        }
        return given;
    }

    FileError write(const char* data, std::size_t size) override { return file_->write(data, size); }
    FileError close() override { return file_->close(); }

private:
    // Converts the next raw bytes into out_; false when nothing is left.
    bool convertMore(FileError& error) {
        outStart_ = 0;
        outEnd_ = 0;
        if (rawStart_ == rawEnd_ || (!ended_ && rawEnd_ - rawStart_ < 8)) {
            std::memmove(raw_, raw_ + rawStart_, rawEnd_ - rawStart_);
            rawEnd_ -= rawStart_;
            rawStart_ = 0;
            if (!ended_) {
                const std::size_t n = file_->read(raw_ + rawEnd_, RAW_ROOM - rawEnd_, error);
                if (n == 0) ended_ = true;
                rawEnd_ += n;
            }
        }
        if (rawStart_ == rawEnd_) return false;
        char* in = raw_ + rawStart_;
        std::size_t inLeft = rawEnd_ - rawStart_;
        char* out = out_;
        std::size_t outLeft = sizeof out_;
        const std::size_t done = iconv(converter_, &in, &inLeft, &out, &outLeft);
        const int why = done == static_cast<std::size_t>(-1) ? errno : 0;
        rawStart_ = rawEnd_ - inLeft;
        outEnd_ = static_cast<std::size_t>(out - out_);
        // A byte the set does not define, or a sequence the file's end cuts off: one 0xFF.
        if ((why == EILSEQ || (why == EINVAL && ended_)) && outLeft > 0) {
            out_[outEnd_++] = UNDEFINED;
            ++rawStart_;
        }
        return outEnd_ > 0 || rawStart_ < rawEnd_ || !ended_;
    }

    std::unique_ptr<File> file_;  // the file as it lies on disk
    iconv_t converter_;           // from its set to UTF-8
    char raw_[RAW_ROOM];          // bytes read and not yet converted
    std::size_t rawStart_ = 0;    // the first of them
    std::size_t rawEnd_ = 0;      // behind the last
    bool ended_ = false;          // the file has no more bytes
    char out_[4 * RAW_ROOM];      // converted bytes not yet handed out
    std::size_t outStart_ = 0;    // the first of them
    std::size_t outEnd_ = 0;      // behind the last
};

// Whether iconv_open gave a converter (it gives (iconv_t)-1 when it cannot).
bool opened(iconv_t converter) { return reinterpret_cast<std::intptr_t>(converter) != -1; }

}  // namespace

bool charsetKnown(const std::string& name) {
    const iconv_t converter = iconv_open("UTF-8", name.c_str());
    if (!opened(converter)) return false;
    iconv_close(converter);
    return true;
}

std::unique_ptr<File> CharsetFileSystem::open(const char* path, FileMode mode, FileError& error) {
    std::unique_ptr<File> file = base_.open(path, mode, error);
    if (file == nullptr || (mode != FileMode::Read && mode != FileMode::ReadUpdate)) return file;
    const iconv_t converter = iconv_open("UTF-8", charset_.c_str());
    if (!opened(converter)) {
        error = FileError::Other;
        return nullptr;
    }
    return std::make_unique<CharsetFile>(std::move(file), converter);
}

CharsetInput::CharsetInput(const std::string& charset) {
    if (charset.empty()) return;
    files_ = std::make_unique<CharsetFileSystem>(charset, fileSystem());
    previous_ = installFileSystem(files_.get());
}

CharsetInput::~CharsetInput() {
    if (files_) installFileSystem(previous_);
}

}  // namespace tabload::native::text

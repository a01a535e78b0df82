#include "text/text_file.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace tabload {

namespace {

constexpr char CTRL_Z = 0x1A;

// Bytes read at once when counting lines: large blocks keep the count at memory speed.
constexpr std::size_t COUNT_BLOCK = std::size_t{1} << 18;
constexpr std::size_t COUNT_ALIGN = 4096;  // the block starts on a page

// The number of LF bytes in data[0, size).
std::int64_t countLineFeedBytes(const char* data, std::size_t size) {
    std::int64_t count = 0;
    std::size_t i = 0;
#if defined(__GNUC__)
    // 16 byte lanes at a time: a compare gives -1 in each lane that holds an LF. A lane
    // gains at most 4 per round and the lanes are summed after at most 63 rounds, so no
    // lane passes 255.
    using Lanes = unsigned char __attribute__((vector_size(16)));
    constexpr std::size_t WIDTH = sizeof(Lanes);
    const Lanes lf = {'\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n'};
    while (size - i >= 4 * WIDTH) {
        Lanes sum = {};
        std::size_t rounds = std::min<std::size_t>((size - i) / (4 * WIDTH), 63);
        for (std::size_t r = 0; r < rounds; ++r, i += 4 * WIDTH) {
            Lanes a, b, c, d;
            std::memcpy(&a, data + i, WIDTH);
            std::memcpy(&b, data + i + WIDTH, WIDTH);
            std::memcpy(&c, data + i + 2 * WIDTH, WIDTH);
            std::memcpy(&d, data + i + 3 * WIDTH, WIDTH);
            sum -= static_cast<Lanes>(a == lf) + static_cast<Lanes>(b == lf) + static_cast<Lanes>(c == lf) +
                   static_cast<Lanes>(d == lf);
        }
        for (std::size_t k = 0; k < WIDTH; ++k) count += sum[k];
    }
#endif
    for (; i < size; ++i) count += data[i] == '\n' ? 1 : 0;
    return count;
}

}  // namespace

TextFile::~TextFile() { close(); }

bool TextFile::open(const char* path, Mode mode, bool privateFile) {
    close();
    error_ = FileError::None;
    if (path == nullptr) {
        error_ = FileError::NotFound;
        return false;
    }

    const bool reading = mode != Mode::WriteUpdate;
    if (reading) {
        raw_ = new (std::nothrow) char[RAW_SIZE];
        text_ = new (std::nothrow) char[TEXT_SIZE];
    } else {
        out_ = new (std::nothrow) char[OUT_SIZE];
    }
    if ((reading && (raw_ == nullptr || text_ == nullptr)) || (!reading && out_ == nullptr)) {
        close();
        error_ = FileError::Other;
        return false;
    }

    FileMode opening = FileMode::Read;
    switch (mode) {
        case Mode::Read: opening = FileMode::Read; break;
        case Mode::ReadUpdate: opening = FileMode::ReadUpdate; break;
        case Mode::WriteUpdate: opening = privateFile ? FileMode::WritePrivate : FileMode::Write; break;
    }
    FileError why = FileError::Other;
    file_ = fileSystem().open(path, opening, why);
    if (file_ == nullptr) {
        close();
        error_ = why;
        return false;
    }
    atEnd_ = false;
    rawEof_ = false;
    rawPos_ = rawEnd_ = rawDataEnd_ = 0;
    textPos_ = textEnd_ = 0;
    outSize_ = 0;
    writeFailed_ = false;
    return true;
}

bool TextFile::close() {
    bool ok = true;
    if (file_ != nullptr) {
        if (out_ != nullptr) ok = flushOut();
        const FileError closed = file_->close();
        if (closed != FileError::None) {
            fail(closed);
            ok = false;
        }
        file_.reset();
    }
    delete[] raw_;
    delete[] text_;
    delete[] out_;
    raw_ = text_ = out_ = nullptr;
    return ok && !writeFailed_;
}

void TextFile::fail(FileError error) {
    if (error_ == FileError::None) error_ = error;
}

bool TextFile::fillRaw() {
    // A CR at the end of the buffer waits for the next byte to decide what it is.
    int keep = rawEnd_ - rawPos_;
    if (keep > 0) std::memmove(raw_, raw_ + rawPos_, static_cast<std::size_t>(keep));
    rawPos_ = 0;
    rawEnd_ = keep;
    while (!rawEof_ && rawEnd_ < RAW_SIZE) {
        FileError why = FileError::None;
        std::size_t got = file_->read(raw_ + rawEnd_, static_cast<std::size_t>(RAW_SIZE - rawEnd_), why);
        if (why != FileError::None) fail(why);
        rawEnd_ += static_cast<int>(got);
        if (got == 0) {
            rawEof_ = true;  // end of file or a read error: either ends the data
            break;
        }
        if (rawEnd_ > keep) break;  // enough to go on with
    }
    const void* z = std::memchr(raw_ + keep, CTRL_Z, static_cast<std::size_t>(rawEnd_ - keep));
    if (z != nullptr) {
        rawDataEnd_ = static_cast<int>(static_cast<const char*>(z) - raw_);
        rawEof_ = true;  // nothing after a Ctrl-Z is data
        rawEnd_ = rawDataEnd_;
    } else {
        rawDataEnd_ = rawEnd_;
    }
    return rawEnd_ > keep;
}

bool TextFile::fillText() {
    textPos_ = textEnd_ = 0;
    while (textEnd_ == 0) {
        if (rawPos_ >= rawDataEnd_ || (rawDataEnd_ - rawPos_ == 1 && raw_[rawPos_] == '\r' && !rawEof_)) {
            if (rawEof_ && rawPos_ >= rawDataEnd_) return false;
            if (!fillRaw() && rawPos_ >= rawDataEnd_) return false;
        }
        // Translate raw bytes up to the data end, CR LF becoming LF.
        while (rawPos_ < rawDataEnd_ && textEnd_ < TEXT_SIZE) {
            const char* from = raw_ + rawPos_;
            int span = std::min(rawDataEnd_ - rawPos_, TEXT_SIZE - textEnd_);
            const void* cr = std::memchr(from, '\r', static_cast<std::size_t>(span));
            int plain = cr != nullptr ? static_cast<int>(static_cast<const char*>(cr) - from) : span;
            std::memcpy(text_ + textEnd_, from, static_cast<std::size_t>(plain));
            textEnd_ += plain;
            rawPos_ += plain;
            if (cr == nullptr) continue;
            if (rawPos_ + 1 >= rawDataEnd_) {
                if (!rawEof_) break;       // the next byte decides; it comes with the next fill
                text_[textEnd_++] = '\r';  // a CR at the very end stays a character
                ++rawPos_;
            } else if (raw_[rawPos_ + 1] == '\n') {
                text_[textEnd_++] = '\n';
                rawPos_ += 2;
                crLfSeen_ = true;
            } else {
                text_[textEnd_++] = '\r';
                ++rawPos_;
            }
        }
    }
    return true;
}

int TextFile::read(char* buffer, int count) {
    if (file_ == nullptr || text_ == nullptr || count <= 0) return 0;
    int got = 0;
    while (got < count) {
        if (textPos_ >= textEnd_ && !fillText()) break;
        int take = std::min(count - got, textEnd_ - textPos_);
        std::memcpy(buffer + got, text_ + textPos_, static_cast<std::size_t>(take));
        textPos_ += take;
        got += take;
    }
    return got;
}

int TextFile::readLine(char* buffer, int size) {
    if (file_ == nullptr || text_ == nullptr || size <= 0) return 0;
    int got = 0;
    while (got < size - 1) {
        if (textPos_ >= textEnd_ && !fillText()) break;
        int span = std::min(size - 1 - got, textEnd_ - textPos_);
        const char* from = text_ + textPos_;
        const void* lf = std::memchr(from, '\n', static_cast<std::size_t>(span));
        int take = lf != nullptr ? static_cast<int>(static_cast<const char*>(lf) - from) + 1 : span;
        std::memcpy(buffer + got, from, static_cast<std::size_t>(take));
        textPos_ += take;
        got += take;
        if (lf != nullptr) break;
    }
    buffer[got] = '\0';
    return got;
}

std::int64_t TextFile::countLineFeeds() {
    if (file_ == nullptr || raw_ == nullptr) return 0;
    // Text already translated but not handed out.
    std::int64_t count = countLineFeedBytes(text_ + textPos_, static_cast<std::size_t>(textEnd_ - textPos_));
    textPos_ = textEnd_;
    // CR LF becomes LF and a lone CR stays: the raw LFs before the data end are the text's
    // LFs. The raw bytes not yet translated count first, then the rest of the file is read
    // in large blocks straight from the file, up to its first Ctrl-Z.
    count += countLineFeedBytes(raw_ + rawPos_, static_cast<std::size_t>(rawDataEnd_ - rawPos_));
    rawPos_ = rawEnd_ = rawDataEnd_ = 0;
    if (rawEof_) return count;
    rawEof_ = true;
    // A page-aligned block: copying from the page cache into a misaligned one runs at a
    // fraction of the speed.
    struct AlignedFree {
        void operator()(char* p) const { ::operator delete[](p, std::align_val_t{COUNT_ALIGN}); }
    };
    std::unique_ptr<char[], AlignedFree> large(
        static_cast<char*>(::operator new[](COUNT_BLOCK, std::align_val_t{COUNT_ALIGN}, std::nothrow)));
    char* block = large ? large.get() : raw_;
    const std::size_t room = large ? COUNT_BLOCK : static_cast<std::size_t>(RAW_SIZE);
    for (;;) {
        FileError why = FileError::None;
        std::size_t got = file_->read(block, room, why);
        if (why != FileError::None) fail(why);
        if (got == 0) break;  // end of file or a read error: either ends the data
        const void* z = std::memchr(block, CTRL_Z, got);
        std::size_t data = z != nullptr ? static_cast<std::size_t>(static_cast<const char*>(z) - block) : got;
        count += countLineFeedBytes(block, data);
        if (z != nullptr || got < room) break;
    }
    return count;
}

bool TextFile::flushOut() {
    // After a failed write nothing more goes out: the bytes behind a gap would only make
    // the incomplete file look whole.
    if (outSize_ > 0 && !writeFailed_) {
        const FileError written = file_->write(out_, static_cast<std::size_t>(outSize_));
        if (written != FileError::None) {
            fail(written);
            writeFailed_ = true;
        }
    }
    outSize_ = 0;
    return !writeFailed_;
}

bool TextFile::write(const char* data, int count) {
    if (file_ == nullptr || out_ == nullptr) return false;
    int pos = 0;
    while (pos < count) {
        if (outSize_ >= OUT_SIZE - 1) flushOut();  // room for a CR LF pair at every step
        int span = std::min(count - pos, OUT_SIZE - 1 - outSize_);
        const void* lf = std::memchr(data + pos, '\n', static_cast<std::size_t>(span));
        int plain = lf != nullptr ? static_cast<int>(static_cast<const char*>(lf) - (data + pos)) : span;
        std::memcpy(out_ + outSize_, data + pos, static_cast<std::size_t>(plain));
        outSize_ += plain;
        pos += plain;
        if (lf != nullptr) {
            out_[outSize_++] = '\r';
            out_[outSize_++] = '\n';
            ++pos;
        }
    }
    return !writeFailed_;
}

bool TextFile::writeText(const char* text) { return write(text, static_cast<int>(std::strlen(text))); }

}  // namespace tabload

// Files in the Windows text mode, the same bytes on every platform. The file is opened in
// binary mode through the file-system seam and the rules are applied here:
//   - reading: a CR LF pair is read as one LF, a CR not followed by LF stays a character,
//     and a Ctrl-Z byte (0x1A) ends the file's data;
//   - writing: every LF goes out as CR LF.
// Opening modes keep their meaning: "rt" reads, "r+t" reads an existing file that must be
// writable (it is not changed), "w+t" creates or empties a file.
#pragma once

#include <cstdint>
#include <memory>

#include "host/file_system.hpp"

namespace tabload {

class TextFile {
public:
    enum class Mode {
        Read,         // "rt": an existing file, for reading
        ReadUpdate,   // "r+t": an existing, writable file, only read
        WriteUpdate,  // "w+t": created or emptied
    };

    TextFile() = default;
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Opens `path` in `mode`; false when it cannot be opened (missing, a directory, or not
    // writable where the mode needs it). `privateFile` creates a new file readable and
    // writable by its owner only, where the platform has such rights.
    bool open(const char* path, Mode mode, bool privateFile = false);
    bool isOpen() const { return file_ != nullptr; }
    // Flushes what was written and closes the file; false when the flush or close failed.
    bool close();
    // Why the last open failed, or the first read, write or close that failed since;
    // None when nothing failed.
    FileError error() const { return error_; }

    // Reads up to `count` bytes of text. Returns fewer only at the end of the data (end of
    // file or Ctrl-Z) or after a read error; 0 when nothing is left.
    int read(char* buffer, int count);

    // Reads a line as fgets does: at most size - 1 characters, up to and including the
    // next LF, and a NUL behind them. Returns the number of characters read; 0 at the end.
    int readLine(char* buffer, int size);

    // Counts the LFs from the current position to the end of the data, reading in large
    // blocks. Leaves the file at its end.
    std::int64_t countLineFeeds();

    // Whether a CR LF pair has been read as an LF so far: the file's line ends are CR LF.
    bool crLfSeen() const { return crLfSeen_; }

    // Writes `count` bytes, every LF as CR LF. False when the write failed.
    bool write(const char* data, int count);
    // Writes a NUL-terminated text, every LF as CR LF.
    bool writeText(const char* text);

private:
    bool fillRaw();   // refills the raw buffer, keeping a trailing CR; false when nothing came
    bool fillText();  // translates the next piece of raw bytes into the text buffer
    bool flushOut();  // hands the output buffer to the file

    static constexpr int RAW_SIZE = 1 << 16;
    static constexpr int TEXT_SIZE = 1 << 16;
    static constexpr int OUT_SIZE = 1 << 16;

    void fail(FileError error);  // keeps the first failure as the file's error

    std::unique_ptr<File> file_;         // the open file, binary mode
    bool atEnd_ = false;                 // the data has ended: end of file, Ctrl-Z or a read error
    bool rawEof_ = false;                // the file has delivered its last byte
    bool crLfSeen_ = false;              // a CR LF pair was read as an LF
    char* raw_ = nullptr;                // bytes as read from the file
    int rawPos_ = 0;                     // next raw byte to translate
    int rawEnd_ = 0;                     // raw bytes held
    int rawDataEnd_ = 0;                 // end of the data in the raw buffer: rawEnd_ or a Ctrl-Z
    char* text_ = nullptr;               // translated text not yet handed out
    int textPos_ = 0;                    // next text byte to hand out
    int textEnd_ = 0;                    // text bytes held
    char* out_ = nullptr;                // output waiting to be written
    int outSize_ = 0;                    // bytes waiting in out_
    bool writeFailed_ = false;           // a write to the file has failed
    FileError error_ = FileError::None;  // the first failure, see error()
};

}  // namespace tabload

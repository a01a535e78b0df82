// Input files in any character set that iconv knows, read as UTF-8: the core then reads
// them as it reads a UTF-8 file, and a byte that the set does not define reaches it as a
// byte that is no UTF-8, so that its line is refused with its number.
#pragma once

#include <memory>
#include <string>

#include "host/file_system.hpp"

namespace tabload::native::text {

// Whether iconv converts from the character set `name` to UTF-8.
bool charsetKnown(const std::string& name);

// A file system whose files opened for reading (Read, ReadUpdate) are converted from `charset` to UTF-8 as
// they are read; everything else is done by `base`. A byte that the set does not define,
// or a sequence cut off by the end of the file, is read as the byte 0xFF.
class CharsetFileSystem final : public FileSystem {
public:
    CharsetFileSystem(std::string charset, FileSystem& base) : charset_(std::move(charset)), base_(base) {}

    std::unique_ptr<File> open(const char* path, FileMode mode, FileError& error) override;
    FileError remove(const char* path) override { return base_.remove(path); }
    bool sameFile(const char* first, const char* second) override { return base_.sameFile(first, second); }
    bool isDirectory(const char* path) override { return base_.isDirectory(path); }

private:
    std::string charset_;  // the character set of the files read
    FileSystem& base_;     // the file system that opens them
};

// Installs a CharsetFileSystem for `charset` over the file system in use, for the life of
// the object; nothing when `charset` is empty.
class CharsetInput {
public:
    explicit CharsetInput(const std::string& charset);
    ~CharsetInput();
    CharsetInput(const CharsetInput&) = delete;
    CharsetInput& operator=(const CharsetInput&) = delete;

private:
    std::unique_ptr<CharsetFileSystem> files_;  // the installed one, or null
    FileSystem* previous_ = nullptr;            // what was installed before it
};

}  // namespace tabload::native::text

// The file system and the clock of a POSIX system.
#pragma once

#include "host/file_system.hpp"

namespace tabload::native::platform {

// What the update opening (FileMode::ReadUpdate) asks of a file here.
enum class UpdateOpening {
    Writable,  // the file must be openable for writing too, as on Windows
    ReadOnly,  // the file is only opened for reading: nothing here tells from a writable
               // opening that another program holds the file, so only reading is asked
};

// Files through the POSIX calls. A file opened to Replace is written as ".NAME.XXXXXX" in
// the folder of NAME (of a link's target) with NAME's rights, handed to the medium stretch
// by stretch as it grows (WriteBack), synced and renamed over it at commit(). A private
// file is created with owner-only rights; only
// a new file or an existing plain file of this user with a single name is taken: a link,
// a FIFO, a device, a file with more than one name or of another owner is refused, not
// opened through, and left as it is.
class PosixFileSystem final : public FileSystem {
public:
    explicit PosixFileSystem(UpdateOpening update) : update_(update) {}

    std::unique_ptr<File> open(const char* path, FileMode mode, FileError& error) override;
    FileError remove(const char* path) override;
    bool sameFile(const char* first, const char* second) override;
    bool isDirectory(const char* path) override;

private:
    UpdateOpening update_;  // what ReadUpdate opens
};

// The local time of the process's time zone.
class PosixClock final : public Clock {
public:
    bool localTime(std::tm& now) override;
};

// The reason for the POSIX error number `number`.
FileError fileErrorOf(int number);

// Removes every file still written under a temporary name for a Replace opening (neither
// committed nor dropped yet), so that a signal that ends the process leaves each name
// with what it held. Returns the number of files removed. Safe in a signal handler.
int removePendingReplacements() noexcept;

// Standard output as an open file, written as it stands; its close() leaves standard
// output open. Null, with `error` set, when it is not open.
std::unique_ptr<File> openStandardOutput(FileError& error);

// Standard input as an open file, read from where it stands; its close() leaves standard
// input open. Null, with `error` set, when it is not open (NotFound) or cannot be had.
std::unique_ptr<File> openStandardInput(FileError& error);

// A second reading of standard input from where it stands now, with a place of its own:
// reading either one moves the other not. Null, with `error` set, when standard input
// cannot be read twice (NotPlainFile: a pipe, a device) or is not open (NotFound).
std::unique_ptr<File> openStandardInputAgain(FileError& error);

// For its life, the file system in use with one name more: "-" opened for reading is
// `input` (standard input as taken by openStandardInput or openStandardInputAgain), handed
// out once and never reopened by a name; a later opening of "-" finds nothing. Every other
// name and opening goes to the file system that was in use before.
class StandardInputFiles final : public FileSystem {
public:
    explicit StandardInputFiles(std::unique_ptr<File> input);
    ~StandardInputFiles() override;
    StandardInputFiles(const StandardInputFiles&) = delete;
    StandardInputFiles& operator=(const StandardInputFiles&) = delete;

    std::unique_ptr<File> open(const char* path, FileMode mode, FileError& error) override;
    FileError remove(const char* path) override { return base_.remove(path); }
    bool sameFile(const char* first, const char* second) override { return base_.sameFile(first, second); }
    bool isDirectory(const char* path) override { return base_.isDirectory(path); }

private:
    std::unique_ptr<File> input_;  // standard input, until it is opened
    FileSystem& base_;             // the file system in use before
    FileSystem* previous_;         // what was installed before (null: the platform's), put back at the end
};

}  // namespace tabload::native::platform

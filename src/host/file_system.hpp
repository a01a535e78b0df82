// The file-system seam and the clock seam: every file the core opens, reads, writes,
// closes or removes, and every reading of the local time, goes through them. Each face
// supplies the platform's implementation (`platformFileSystem`, `platformClock`); a face
// or a test may install others for the whole process, as a method table that can be
// swapped.
#pragma once

#include <cstddef>
#include <ctime>
#include <memory>

namespace tabload {

// Why a file operation failed, in words every face can name.
enum class FileError {
    None,              // it worked
    NotFound,          // the file, or a folder on its path, is not there
    PermissionDenied,  // the rights (or a read-only medium) do not allow it
    IsDirectory,       // the name is a folder, not a file
    InUse,             // another program holds the file and keeps it from being opened so
    NoSpace,           // the disk or the quota is full
    NotPlainFile,      // the name is a link, a device or a pipe where a plain file is needed
    IoError,           // the medium failed to read or write
    BrokenPipe,        // the reader at the other end of a pipe has gone
    Other,             // any other failure of the platform
};

// The reason in a few lower-case English words ("permission denied"), for messages.
const char* fileErrorText(FileError error);

// How a file is opened. Every file is binary: the core applies its own line-end rules.
enum class FileMode {
    Read,          // an existing file, for reading
    ReadUpdate,    // an existing file, only read; where the platform tells by it that no
                   // other program holds the file, it must also be openable for writing
    Write,         // created or emptied, for writing
    WritePrivate,  // created or emptied, for writing, readable and writable by its owner
                   // only where the platform has such rights; only a new file or a plain
                   // file of this user with a single name is taken: a link, a FIFO, a
                   // device, a file with more names or of another owner is refused and
                   // left as it is
    Replace,       // for writing only, to take the place of what the name holds: a plain
                   // file or a new name is written into a new file in the same folder,
                   // which takes the name at commit(); until then the name keeps what it
                   // held, and a file closed or destroyed without commit() is removed. A
                   // name that is no plain file (a pipe, a device) is written as it stands
};

// One open file.
class File {
public:
    virtual ~File() = default;  // closes the file if close() was not called, ignoring its result
    // Reads up to `size` bytes into `buffer`; fewer only at the end of the file or on a
    // failure, which sets `error` (left alone otherwise). 0: nothing more.
    virtual std::size_t read(char* buffer, std::size_t size, FileError& error) = 0;
    // Writes all `size` bytes; None, or why not all of them were written.
    virtual FileError write(const char* data, std::size_t size) = 0;
    // Hands everything written to the system and closes the file; None, or why that
    // failed (a failed flush included). A file opened to Replace is dropped instead: the
    // name keeps what it held. Called at most once, and not after commit().
    virtual FileError close() = 0;
    // For a file opened to Replace: hands everything written to the medium, closes the
    // file and puts it in the place of its name; None, or why not, and then the name
    // keeps what it held and the new file is gone. For the other modes: close().
    virtual FileError commit() { return close(); }
};

// Files by name.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Opens `path` in `mode`; null, with `error` set, when it cannot be opened. A folder
    // is never opened as a file (IsDirectory).
    virtual std::unique_ptr<File> open(const char* path, FileMode mode, FileError& error) = 0;
    // Removes the file `path`; None, or why it is still there.
    virtual FileError remove(const char* path) = 0;
    // Whether both paths name one existing file.
    virtual bool sameFile(const char* first, const char* second) = 0;
    // Whether `path` names an existing folder.
    virtual bool isDirectory(const char* path) = 0;
};

// The local time.
class Clock {
public:
    virtual ~Clock() = default;
    // Stores the local time now in `now`; false when the clock cannot be read.
    virtual bool localTime(std::tm& now) = 0;
};

// The platform's file system and clock, defined by each face in its platform folder.
FileSystem& platformFileSystem();
Clock& platformClock();

// The file system the core uses: the one installed last, else the platform's.
FileSystem& fileSystem();
// The clock the core uses: the one installed last, else the platform's.
Clock& localClock();

// Makes `files` the file system of the whole process (null: the platform's again) and
// returns the one installed before (null: the platform's). Install before the work starts.
FileSystem* installFileSystem(FileSystem* files);
// Makes `clock` the clock of the whole process (null: the platform's again) and returns
// the one installed before (null: the platform's).
Clock* installClock(Clock* clock);

}  // namespace tabload

/*
 * Keeps two process-wide slots, one for files and one for the clock, and turns file errors into
 * words for messages. An empty slot means the platform's implementation, chosen anew at each
 * access, so an install takes effect from the next call on. The slots hold plain pointers and
 * nothing here deletes them: an installed object must outlive its use.
 */
#include "host/file_system.hpp"

#include <atomic>

namespace tabload {

namespace {

std::atomic<FileSystem*> installedFiles{nullptr};  // null: the platform's file system
std::atomic<Clock*> installedClock{nullptr};       // null: the platform's clock

}  // namespace

const char* fileErrorText(FileError error) {
    switch (error) {
        case FileError::None: return "no error";
        case FileError::NotFound: return "not found";
        case FileError::PermissionDenied: return "permission denied";
        case FileError::IsDirectory: return "is a directory";
        case FileError::InUse: return "in use by another program";
        case FileError::NoSpace: return "no space left on the device";
        case FileError::NotPlainFile: return "not a plain file";
        case FileError::IoError: return "input/output error";
        case FileError::BrokenPipe: return "the reader of the pipe has gone";
        case FileError::Other: break;
    }
    // Reached by Other and by a value outside the enumeration.
    return "the system refused it";
}

FileSystem& fileSystem() {
    // Loaded once, so that the null test and the dereference see the same pointer even if another
    // install comes between.
    FileSystem* files = installedFiles.load(std::memory_order_acquire);
    return files != nullptr ? *files : platformFileSystem();
}

Clock& localClock() {
    Clock* clock = installedClock.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : platformClock();
}

// Handing the returned pointer back to a second call restores the earlier state, null included.
FileSystem* installFileSystem(FileSystem* files) { return installedFiles.exchange(files, std::memory_order_acq_rel); }

Clock* installClock(Clock* clock) { return installedClock.exchange(clock, std::memory_order_acq_rel); }

}  // namespace tabload

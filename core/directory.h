// orv::Directory: the listing of one folder, read entry by entry.
//
//   Directory listing(folder);
//   for (std::string name = listing.getNextFileName(); !name.empty();
//        name = listing.getNextFileName()) { ... }
//
// Entries come in the order the file system yields them, "." and ".."
// included. A folder that cannot be opened throws orv::DirectoryNotFoundError.
//
// Thread safety: one thread reads a given listing.
#ifndef ORV_CORE_DIRECTORY_H
#define ORV_CORE_DIRECTORY_H

#include <dirent.h>

#include <string>

namespace orv {

class Directory {
public:
    explicit Directory(const std::string& path);
    ~Directory();

    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // The next entry's name; empty after the last one.
    std::string getNextFileName();

private:
    DIR* m_directory;
};

}  // namespace orv

#endif

/*
 * Wraps a POSIX directory stream that is opened on construction, read forward one entry per call
 * and closed on destruction.
 */
#include "core/directory.h"

#include <cerrno>
#include <cstring>

#include "orv/exceptions.h"

namespace orv {

Directory::Directory(const std::string& path) : m_directory(opendir(path.c_str())) {
    if (m_directory == nullptr) {
        throw DirectoryNotFoundError(
            std::string(std::strerror(errno)) + " while opening the directory " + path + "\n", statusError);
    }
}

// Not run when the constructor throws, so closedir never receives a null stream.
Directory::~Directory() {
    closedir(m_directory);
}

std::string Directory::getNextFileName() {
    dirent* entry = readdir(m_directory);
    if (entry == nullptr) return std::string();
    return entry->d_name;
}

}  // namespace orv

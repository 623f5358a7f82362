#include "ui/FileArguments.h"

#include <cerrno>
#include <unistd.h>

namespace {

std::string currentFolder() {
    std::string folder(256, '\0');
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) {
            return std::string();
        }
        folder.resize(folder.size() * 2);
    }
    folder.resize(folder.find('\0'));
    return folder;
}

} // namespace

std::vector<std::string> fileArguments(int argc, const char* const* argv) {
    std::vector<std::string> paths;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        std::string path = argv[i];
        if (path.empty()) {
            continue;
        }
        if (path.front() != '/') {
            if (folder.empty()) {
                folder = currentFolder();
            }
            // Without a current folder the path stays relative; the plain-text test then decides.
            if (!folder.empty()) {
                path = (folder == "/" ? folder : folder + "/") + path;
            }
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

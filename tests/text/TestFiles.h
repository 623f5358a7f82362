#pragma once

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace morvella::testfiles {

// "61 0D 0A" -> the three bytes; "" -> the empty text.
inline std::string Hex(std::string_view hex) {
    std::string bytes;
    std::istringstream in{std::string(hex)};
    std::string pair;
    while (in >> pair) {
        bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
    }
    return bytes;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        ADD_FAILURE() << "cannot write " << path;
    }
}

// A fresh folder under the system's temporary folder, removed with everything in it afterwards.
// Other users may enter it, so tests can act as an unprivileged user inside it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = ::testing::TempDir() + "morvella-text-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot create a temporary folder";
        }
        m_path = pattern;
        ::chmod(m_path.c_str(), 0755);
    }
    ~TempFolder() {
        const std::string command = "chmod -R u+rwx '" + m_path + "' && rm -rf '" + m_path + "'";
        [[maybe_unused]] const int ignored = std::system(command.c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(std::string_view name) const { return m_path + "/" + std::string(name); }

private:
    std::string m_path;
};

// The text form byte by byte: a line ends at CR LF, a lone CR or a lone LF, and each is followed by
// CR LF.
inline std::string PlainTextForm(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size();) {
        while (i < text.size() && text[i] != '\r' && text[i] != '\n') {
            result += text[i++];
        }
        result += "\r\n";
        if (i < text.size() && text[i] == '\r') {
            ++i;
        }
        if (i < text.size() && text[i] == '\n') {
            ++i;
        }
    }
    return result;
}

// Up to maxLength bytes drawn from alphabet.
inline std::string RandomText(std::mt19937& random, std::string_view alphabet, std::size_t maxLength) {
    std::string text(std::uniform_int_distribution<std::size_t>(0, maxLength)(random), ' ');
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (char& c : text) {
        c = alphabet[pick(random)];
    }
    return text;
}

// Names in folder that a save leaves behind while it writes: ".<name>.morvella-XXXXXX".
inline std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.find(".morvella-") != std::string::npos) {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

constexpr uid_t nobodyId = 65534;

// Runs body in a child process (as the user nobody, with the given extra group, when asked and when
// this process may switch users) and returns its exit status; 77 means the switch was impossible.
inline int RunInChild(const std::function<int()>& body, bool asNobody, gid_t extraGroup = 0) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (asNobody && (::setgroups(extraGroup != 0 ? 1 : 0, &extraGroup) != 0 ||
                         ::setresgid(nobodyId, nobodyId, nobodyId) != 0 ||
                         ::setresuid(nobodyId, nobodyId, nobodyId) != 0)) {
            ::_exit(77);
        }
        int status = 1;
        try {
            status = body();
        } catch (...) {
            status = 2;
        }
        ::_exit(status);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

inline bool IsRoot() {
    return ::geteuid() == 0;
}

} // namespace morvella::testfiles

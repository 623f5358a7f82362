#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include <gtest/gtest.h>

// Small helpers for tests that work on real files: the word list, run and command tests.
namespace morvella::tempfiles {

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
// Others may enter it, so a test can act as an unprivileged user inside it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = ::testing::TempDir() + "morvella-engine-XXXXXX";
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

} // namespace morvella::tempfiles

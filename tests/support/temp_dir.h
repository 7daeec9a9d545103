#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

// A fresh directory under the system's temp directory, removed with everything in it.
struct TempDir {
    std::filesystem::path path;

    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "drivetown-test-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }

    std::string File(const std::string& name) const { return (path / name).string(); }
};

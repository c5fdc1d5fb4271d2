// A fresh folder for a test's files, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace halv::test {

// The destructor removes the whole folder, so copying is deleted: two owners would remove it
// twice.
class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    // No mkdtemp on Windows: a random name, taken when nobody has it yet.
    std::random_device random;
    // Up to 100 random names are tried. create_directory returns false for a name that already
    // exists, so another test's folder is never taken over.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::filesystem::path candidate =
          std::filesystem::temp_directory_path() / ("halv-test-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) {
        path_ = candidate;
        break;
      }
    }
#else
    // mkdtemp overwrites the XXXXXX in place, so the pattern needs a writable buffer, which
    // std::string::data gives.
    std::string pattern = (std::filesystem::temp_directory_path() / "halv-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
#endif
  }
  ~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(const std::string& name) const {
    return (path_ / name).string();
  }
  const std::filesystem::path& Path() const {
    return path_;
  }

 private:
  std::filesystem::path path_;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::string text;
  // A file that can't be opened reads as an empty string, the same as an empty file; binary mode
  // keeps \r\n as written.
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
    fclose(f);
  }
  return text;
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
  // The file is truncated or created, and nothing is written when it can't be opened.
  if (FILE* f = fopen(path.c_str(), "wb")) {
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
}

}  // namespace halv::test

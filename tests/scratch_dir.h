// A fresh directory for one test under the system's temporary directory,
// removed with everything in it when the test ends. The files a test works
// on go into path() (the same folder as run(), where an end-to-end test
// runs the program); the program's captured output lands beside it in
// root().
#ifndef ZELSTAT_TESTS_SCRATCH_DIR_H_
#define ZELSTAT_TESTS_SCRATCH_DIR_H_

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelstat_test {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Every entry of `dir` (hidden ones included) by its name, with the bytes of
// the regular files; a directory or anything else shows as "<directory>".
inline std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    files[name] = entry.is_regular_file() ? ReadBytes(entry.path()) : "<directory>";
  }
  return files;
}

class ScratchDir {
 public:
  ScratchDir() {
    static int serial = 0;
    std::random_device random;
    root_ = fs::temp_directory_path() /
            ("zelstat-test-" + std::to_string(random()) + "-" + std::to_string(++serial));
    fs::create_directory(root_);
    fs::create_directory(run());
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& root() const { return root_; }
  fs::path run() const { return root_ / "run"; }
  fs::path path() const { return run(); }

  // Writes the file `name`.
  void Put(const std::string& name, std::string_view bytes) const {
    WriteBytes(run() / name, bytes);
  }
  // The bytes of the file `name`, or nothing when there is no such file.
  std::optional<std::string> Get(const std::string& name) const {
    std::ifstream in(run() / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Every entry's name, hidden ones included, in byte order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(run()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Every entry with its bytes (see Snapshot above).
  std::map<std::string, std::string> Snapshot() const { return zelstat_test::Snapshot(run()); }

  // Copies the tree `from` in, made writable as a checked-out copy would be.
  void CopyIn(const fs::path& from) const {
    fs::copy(from, run(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::recursive_directory_iterator(run()))
      fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::add);
  }

 private:
  fs::path root_;
};

}  // namespace zelstat_test

#endif  // ZELSTAT_TESTS_SCRATCH_DIR_H_

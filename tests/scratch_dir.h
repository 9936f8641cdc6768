// A fresh directory for one unit test under the system's temporary
// directory, removed with everything in it when the test ends, with helpers
// to put files in and read them back.
#ifndef ZELSTAT_TESTS_SCRATCH_DIR_H_
#define ZELSTAT_TESTS_SCRATCH_DIR_H_

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace zelstat {

class ScratchDir {
 public:
  ScratchDir() {
    static int serial = 0;
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("zelstat-unit-" + std::to_string(random()) + "-" + std::to_string(++serial));
    std::filesystem::create_directory(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  // The bytes of the file `name`, or nothing when there is no such file.
  std::optional<std::string> Get(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Every entry's name, hidden ones included, in byte order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Every entry, hidden ones included, with its bytes.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : Names()) files[name] = Get(name).value_or("");
    return files;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace zelstat

#endif  // ZELSTAT_TESTS_SCRATCH_DIR_H_

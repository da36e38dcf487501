// A scratch directory for one test, removed with everything in it when the test ends.
#ifndef TESTS_SUPPORT_TEMPORARY_DIRECTORY_H
#define TESTS_SUPPORT_TEMPORARY_DIRECTORY_H

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stdlib.h>
#include <sys/stat.h>

/// What a path names, without following a final symlink: "missing", "symlink", "regular",
/// "fifo", "char device" or "other".
inline std::string FileKindOf(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return "missing";
  if (S_ISLNK(status.st_mode)) return "symlink";
  if (S_ISREG(status.st_mode)) return "regular";
  if (S_ISFIFO(status.st_mode)) return "fifo";
  if (S_ISCHR(status.st_mode)) return "char device";
  return "other";
}

class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "factorizer-test-XXXXXX").string();
    char* created = mkdtemp(pattern.data());
    path = created ? created : "";
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
  }
  std::string File(const std::string& name) const { return path + "/" + name; }
  std::string Write(const std::string& name, const std::string& contents) const {
    std::ofstream(File(name), std::ios::binary) << contents;
    return File(name);
  }
  static std::string Read(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
  }
  /// Names of the entries in the directory, sorted.
  std::string List() const {
    std::string names;
    std::vector<std::string> sorted;
    for (const auto& entry : std::filesystem::directory_iterator(path)) sorted.push_back(entry.path().filename());
    std::sort(sorted.begin(), sorted.end());
    for (const auto& name : sorted) names += name + " ";
    return names;
  }
  std::string path;
};

#endif

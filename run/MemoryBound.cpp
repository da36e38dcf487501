/**
 * @file MemoryBound.cpp
 * @brief Option value parsing, physical memory and cgroup limits, and the refusal message.
 */
#include "run/MemoryBound.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "run/MemoryEstimate.h"

namespace {

/// Parts named in a refusal: enough to show where the memory goes, short enough for one line.
constexpr int32_t kPartsInMessage = 4;

/// Limit file values at or above this mean "no limit" (cgroup v1 writes PAGE_COUNTER_MAX pages,
/// about 2^63, rounded down to a page).
constexpr int64_t kNoLimitThreshold = int64_t{1} << 62;

// An unopened file and an empty one both give an empty string, so only *found tells them apart.
std::string ReadWholeFile(const std::string& path, bool* found) {
  std::ifstream file(path);
  *found = static_cast<bool>(file);
  std::ostringstream contents;
  if (*found) contents << file.rdbuf();
  return contents.str();
}

/// The limit in `directory`/`fileName`, or in `root`/`fileName` when the process's own path does
/// not exist under the mount (a container that mounts its own cgroup at the root). -1 without one.
int64_t ReadLimitFile(const std::string& root, const std::string& cgroupPath, const std::string& fileName,
                      std::string* usedFile) {
  // The first candidate that opens decides, even when it holds no finite limit and gives -1; the
  // root file is then not read.
  for (const std::string& path : {root + cgroupPath + "/" + fileName, root + "/" + fileName}) {
    bool found = false;
    const std::string text = ReadWholeFile(path, &found);
    if (!found) continue;
    *usedFile = path;
    return MemoryBound::ParseLimitFileValue(text);
  }
  return -1;
}

}  // namespace

bool MemoryBound::ParseByteCount(const char* text, int64_t* bytes) {
  // The first character must be a digit, which rules out an empty string, a sign and leading
  // blanks.
  if (text == nullptr || *text < '0' || *text > '9') return false;
  int64_t value = 0;
  const char* c = text;
  for (; *c >= '0' && *c <= '9'; ++c) {
    const int digit = *c - '0';
    // Tests before multiplying, since signed overflow is undefined. At value 922337203685477580 a
    // next digit 7 still fits and gives 2^63-1, while for 8 the quotient drops to
    // 922337203685477579 and the text is refused.
    if (value > (INT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  int shift = 0;
  switch (*c) {
    case '\0': break;
    case 'K': case 'k': shift = 10; break;
    case 'M': case 'm': shift = 20; break;
    case 'G': case 'g': shift = 30; break;
    case 'T': case 't': shift = 40; break;
    default: return false;
  }
  // Nothing may follow the unit letter, so "10K" passes and "10KB" does not. c[1] is read only
  // when *c is not the terminator, which keeps the read inside the string.
  if (*c != '\0' && c[1] != '\0') return false;
  // Comparing with the shifted-down maximum keeps the left shift below from overflowing: 8388607T
  // passes, 8388608T would be 2^63 and is refused.
  if (value == 0 || value > (INT64_MAX >> shift)) return false;
  *bytes = value << shift;
  return true;
}

int64_t MemoryBound::ParseLimitFileValue(const std::string& text) {
  size_t position = 0;
  int64_t value = 0;
  bool anyDigit = false;
  for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
    anyDigit = true;
    // Too many digits saturate instead of failing. Once at INT64_MAX the value stays there, and
    // the threshold test below then reads it as no limit.
    value = value > (INT64_MAX - 9) / 10 ? INT64_MAX : value * 10 + (text[position] - '0');
  }
  while (position < text.size() && (text[position] == '\n' || text[position] == ' ')) ++position;
  // "max" stops the scan at its first letter with no digit seen, and "12x" leaves text unread;
  // both give -1.
  if (!anyDigit || position != text.size() || value >= kNoLimitThreshold) return -1;
  return value;
}

// Starts from the physical size and lets each matching cgroup line lower it, so the result is the
// smallest of the limits found.
MemoryBound::MachineMemory MemoryBound::MachineMemoryFrom(int64_t physicalBytes, const std::string& procSelfCgroup,
                                                          const std::string& cgroupRoot) {
  MachineMemory machine;
  machine.bytes = physicalBytes;
  // Lines "ID:CONTROLLERS:PATH": v2 has ID 0 and no controllers, v1 names "memory" among them.
  std::istringstream lines(procSelfCgroup);
  for (std::string line; std::getline(lines, line);) {
    // Only the first two colons split the line, so a path may itself contain colons. "0::/job"
    // gives empty controllers and the path "/job"; a line with fewer than two colons is skipped.
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    std::string file;
    int64_t limit = -1;
    if (controllers.empty()) {
      limit = ReadLimitFile(cgroupRoot, path, "memory.max", &file);
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      // The added commas make the search match a whole controller name at any place in the list.
      // The v1 files are looked up in the "memory" directory below the mount point.
      limit = ReadLimitFile(cgroupRoot + "/memory", path, "memory.limit_in_bytes", &file);
    }
    // A negative machine.bytes means unknown, so any positive limit replaces it. A limit equal to
    // the current bound changes nothing, and the file name is stored only together with the bytes
    // it explains.
    if (limit > 0 && (machine.bytes < 0 || limit < machine.bytes)) {
      machine.bytes = limit;
      machine.cgroupLimitFile = file;
    }
  }
  return machine;
}

MemoryBound::MachineMemory MemoryBound::ReadMachineMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 for a value it cannot determine, which becomes the unknown marker here
  // instead of entering the product.
  const int64_t physical = pages > 0 && pageSize > 0 ? MemoryEstimate::SaturatingMultiply(pages, pageSize) : -1;
  bool found = false;
  // found is not consulted: an unreadable file gives empty text, no line to parse, and the
  // physical bound stands.
  const std::string cgroups = ReadWholeFile("/proc/self/cgroup", &found);
  return MachineMemoryFrom(physical, cgroups, "/sys/fs/cgroup");
}

MemoryBound::AppliedBound MemoryBound::SmallerBound(std::optional<int64_t> userLimitBytes, const MachineMemory& machine) {
  AppliedBound applied;
  // A tie goes to the user's limit, so the refusal then names --memory-limit. The user's limit
  // also applies alone when the machine's memory is unknown.
  const bool userBounds = userLimitBytes.has_value() && (machine.bytes < 0 || *userLimitBytes <= machine.bytes);
  applied.bytes = userBounds ? *userLimitBytes : machine.bytes;
  // Neither bound is known: bytes stays -1 and the description empty, and Check lets the run pass.
  if (applied.bytes < 0) return applied;
  if (userBounds) {
    applied.description = "the memory limit of " + MemoryEstimate::FormatBytes(applied.bytes) + " (--memory-limit)";
  } else if (!machine.cgroupLimitFile.empty()) {
    applied.description =
        "the cgroup memory limit of " + MemoryEstimate::FormatBytes(applied.bytes) + " (" + machine.cgroupLimitFile + ")";
  } else {
    applied.description = "the " + MemoryEstimate::FormatBytes(applied.bytes) + " of physical memory";
  }
  return applied;
}

bool MemoryBound::Check(const MemoryEstimate& estimate, std::optional<int64_t> userLimitBytes,
                        const MachineMemory& machine, const std::string& dataFileName, std::string* message) {
  const int64_t needed = estimate.TotalBytes();
  const AppliedBound bound = SmallerBound(userLimitBytes, machine);
  // An estimate exactly as large as the bound passes.
  if (bound.bytes < 0 || needed <= bound.bytes) return true;
  const std::string parts = estimate.Breakdown(kPartsInMessage);
  *message = "data file '" + dataFileName + "': the run needs about " + MemoryEstimate::FormatBytes(needed) +
             (parts.empty() ? "" : " (" + parts + ")") + ", more than " + bound.description;
  return false;
}

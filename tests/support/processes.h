#pragma once

// Waiting in a test, and finding the processes a test started by what
// their command lines hold.

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace sectorsmith {

// Waits up to `wait` for `done`.
inline bool Within(std::chrono::milliseconds wait, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Every process, zombies aside, whose command line (its words joined by
// spaces) has `marker`.
inline std::vector<pid_t> ProcessesWith(const std::string& marker) {
  std::vector<pid_t> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(it->path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos || line.substr(close + 2, 1) == "Z") continue;
    // A process that ends while it is read fails the read (ESRCH), which
    // the stream throws: it is gone, and no match.
    std::string words;
    try {
      std::ifstream in(it->path() / "cmdline");
      words.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
      continue;
    }
    std::replace(words.begin(), words.end(), '\0', ' ');
    if (words.find(marker) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

}  // namespace sectorsmith

#pragma once

// Runs sectorsmith-cli as a process, the way a Makefile does, and collects
// what it printed and how it ended.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <cstdlib>
#include <string>
#include <vector>

namespace sectorsmith {

struct Ran {
  int Code = -1;    // the exit status; -1 when it did not exit (a signal)
  std::string Out;  // standard output
  std::string Err;  // standard error

  // Standard error cut into lines.
  std::vector<std::string> ErrLines() const {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < Err.size()) {
      const size_t end = Err.find('\n', start);
      lines.push_back(Err.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }
};

struct RunOptions {
  std::string Folder;           // where it runs; empty: here
  std::string Stdout;           // a file to print into instead of a pipe (e.g. /dev/full)
  rlim_t FileSizeLimit = 0;     // the most bytes it may write into a file; 0: no limit
  bool StderrTerminal = false;  // standard error is a terminal, not a pipe
  // "NAME=value" entries set in its environment over the test's own.
  std::vector<std::string> Environment;
};

// The test's environment with `changes` ("NAME=value") set over it, as
// execve takes it; the strings live in `storage`.
inline std::vector<char*> EnvironmentWith(const std::vector<std::string>& changes,
                                          std::vector<std::string>& storage) {
  storage.clear();
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string current = *entry;
    const std::string name = current.substr(0, current.find('='));
    bool replaced = false;
    for (const std::string& change : changes) replaced |= change.starts_with(name + "=");
    if (!replaced) storage.push_back(current);
  }
  storage.insert(storage.end(), changes.begin(), changes.end());
  std::vector<char*> pointers;
  for (std::string& entry : storage) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  return pointers;
}

// strace's arguments that keep the leak checker out of a traced run: it
// cannot work under a tracer, and would fail the run.
inline std::vector<std::string> NoLeakCheckUnderTrace() {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  return {"-E", std::string("ASAN_OPTIONS=") + (sanitizer ? std::string(sanitizer) + ":" : "") +
                    "detect_leaks=0"};
}

inline Ran RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {}) {
  int out[2], err[2] = {-1, -1}, terminal = -1;
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (options.StderrTerminal) {
    int follower = -1;
    if (::openpty(&terminal, &follower, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    err[0] = terminal;
    err[1] = follower;
  } else if (::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  std::vector<std::string> environmentStorage;
  std::vector<char*> environment = EnvironmentWith(options.Environment, environmentStorage);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    if (!options.Folder.empty() && ::chdir(options.Folder.c_str()) != 0) ::_exit(126);
    int stdoutFd = out[1];
    if (!options.Stdout.empty()) stdoutFd = ::open(options.Stdout.c_str(), O_WRONLY);
    if (stdoutFd < 0 || ::dup2(stdoutFd, STDOUT_FILENO) < 0 || ::dup2(err[1], STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    if (options.FileSizeLimit > 0) {
      // Ignored, a write past the limit fails with EFBIG instead of killing.
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = options.FileSizeLimit;
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    ::execve(program.c_str(), pointers.data(), environment.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);

  Ran ran;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&ran.Out, &ran.Err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        into[i]->append(buffer, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      // End of a pipe, or EIO once the terminal's last writer is gone.
      ::close(fds[i].fd);
      fds[i].fd = -1;
      --open;
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ran.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // A terminal turns "\n" into "\r\n"; the lines are the program's.
  if (options.StderrTerminal) {
    std::string plain;
    for (size_t i = 0; i < ran.Err.size(); ++i) {
      if (ran.Err[i] == '\r' && i + 1 < ran.Err.size() && ran.Err[i + 1] == '\n') continue;
      plain += ran.Err[i];
    }
    ran.Err = plain;
  }
  return ran;
}

}  // namespace sectorsmith

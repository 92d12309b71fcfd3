// Running the programs as a user's shell or desktop would, for the install,
// folder and ports tests: an argv[0] of the test's choice (a path, a link, a
// bare name), an environment with some variables replaced, a working
// directory, and every wait bounded so that a stuck child fails the test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tavo::install_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct Command {
  Command(std::vector<std::string> argv_, std::string exe_ = {},
          std::map<std::string, std::string> env_ = {}, std::string cwd_ = {})
      : argv(std::move(argv_)), exe(std::move(exe_)), env(std::move(env_)), cwd(std::move(cwd_)) {}

  std::vector<std::string> argv;           // argv[0] as the program sees it
  std::string exe;                         // what is executed; argv[0] when empty
  std::map<std::string, std::string> env;  // replaces or adds these variables
  std::string cwd;                         // the working directory; the test's when empty
};

struct Outcome {
  int status = -1;  // the exit status; -1 when killed or not started
  bool timedOut = false;
  std::string out;
  std::string err;
};

// A started child with standard output and error on pipes, standard input
// from /dev/null. Killed at destruction unless it has ended.
class Child {
 public:
  explicit Child(const Command& c) {
    int o[2];
    int e[2];
    if (::pipe2(o, O_CLOEXEC) != 0) return;
    if (::pipe2(e, O_CLOEXEC) != 0) {
      ::close(o[0]);
      ::close(o[1]);
      return;
    }
    // Everything the child needs is made before fork().
    std::map<std::string, std::string> env;
    for (char** p = environ; *p != nullptr; ++p) {
      const std::string entry = *p;
      const size_t eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : c.env) env[k] = v;
    std::vector<std::string> envText;
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvText = c.argv;
    std::vector<char*> argv;
    for (std::string& s : argvText) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string exe = c.exe.empty() ? c.argv.at(0) : c.exe;

    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, STDIN_FILENO);
      ::dup2(o[1], STDOUT_FILENO);
      ::dup2(e[1], STDERR_FILENO);
      if (!c.cwd.empty() && ::chdir(c.cwd.c_str()) != 0) ::_exit(126);
      ::execve(exe.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(o[1]);
    ::close(e[1]);
    out_ = o[0];
    err_ = e[0];
  }
  ~Child() {
    Kill();
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }

  // One line of standard output without its end; nullopt after `limit`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (true) {
      if (const size_t nl = outText_.find('\n'); nl != std::string::npos) {
        std::string line = outText_.substr(0, nl);
        outText_.erase(0, nl + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms || out_ < 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      if (!ReadSome(out_, outText_)) return std::nullopt;
    }
  }

  // Reads both pipes until the child closes them, then reaps it; kills it
  // after `limit`.
  Outcome Finish(std::chrono::milliseconds limit) {
    Outcome r;
    const auto deadline = Clock::now() + limit;
    while (out_ >= 0 || err_ >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) {
        r.timedOut = true;
        break;
      }
      pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      if (::poll(p, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
      if (out_ >= 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
          !ReadSome(out_, outText_)) {
        ::close(out_);
        out_ = -1;
      }
      if (err_ >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
          !ReadSome(err_, errText_)) {
        ::close(err_);
        err_ = -1;
      }
    }
    if (r.timedOut) Kill();
    if (pid_ > 0 && !reaped_) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      reaped_ = true;
      if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    }
    r.out = outText_;
    r.err = errText_;
    return r;
  }

  void Signal(int signal) const {
    if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
  }

  void Kill() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      reaped_ = true;
    }
  }

  // What arrived on standard error so far (without waiting).
  std::string ErrorsSoFar() {
    pollfd p{err_, POLLIN, 0};
    while (err_ >= 0 && ::poll(&p, 1, 0) > 0 && ReadSome(err_, errText_)) {
    }
    return errText_;
  }

 private:
  static bool ReadSome(int fd, std::string& into) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      return true;
    }
    return n < 0 && errno == EINTR;
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int out_ = -1;
  int err_ = -1;
  std::string outText_;
  std::string errText_;
};

inline Outcome RunCommand(const Command& c, std::chrono::milliseconds limit = 60s) {
  Child child(c);
  if (!child.Started()) return {};
  return child.Finish(limit);
}

// Waits until `path` exists; false after `limit`.
inline bool WaitForFile(const fs::path& path, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    std::error_code ec;
    if (fs::exists(path, ec)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A fresh folder under the system's temporary folder, removed at destruction.
class TempFolder {
 public:
  explicit TempFolder(const std::string& stem) {
    std::string pattern = (fs::temp_directory_path() / (stem + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// tavo-sim for one board, its URL read from its first line.
class Simulator {
 public:
  Simulator(const std::string& exe, const std::string& board, const fs::path& flashOut)
      : child_(Command{{exe, "--board", board, "--listen", "127.0.0.1:0", "--erase-time", "200ms",
                        "--flash-out", flashOut.string()}}) {
    if (std::optional<std::string> line = child_.ReadLine(10s)) url_ = *line;
  }
  const std::string& Url() const { return url_; }
  bool Ok() const { return url_.starts_with("rfc2217://"); }
  // Ends it (on SIGTERM it writes the flash file first) and waits.
  Outcome Stop() {
    child_.Signal(SIGTERM);
    return child_.Finish(10s);
  }
  std::string Errors() { return child_.ErrorsSoFar(); }

 private:
  Child child_;
  std::string url_;
};

}  // namespace tavo::install_testing

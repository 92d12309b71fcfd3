// Running the programs from a test as a user's shell would: an argv[0] of
// the test's choice, an environment with some variables replaced, a working
// directory, standard input from /dev/null, and every wait bounded so that a
// stuck child fails the test instead of hanging it. Standard output and
// error come back on pipes, read whenever the test waits for anything, so a
// talkative child never blocks on a full pipe.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tavo::testing {

struct Command {
  Command(std::vector<std::string> argv_, std::string exe_ = {},
          std::map<std::string, std::string> env_ = {}, std::string cwd_ = {})
      : argv(std::move(argv_)), exe(std::move(exe_)), env(std::move(env_)), cwd(std::move(cwd_)) {}

  std::vector<std::string> argv;           // argv[0] as the program sees it
  std::string exe;                         // what is executed; argv[0] when empty
  std::map<std::string, std::string> env;  // replaces or adds these variables
  std::string cwd;                         // the working directory; the test's when empty
  std::string errFile;                     // standard error into this file rather than a pipe
  std::string logFile;                     // standard output and error both into this file
  // In a process group of its own, which Signal and Kill then reach whole
  // (a server that starts helpers of its own).
  bool ownGroup = false;
};

struct Outcome {
  int status = -1;  // the exit status; -1 when killed or not started
  bool timedOut = false;
  std::string out;
  std::string err;
};

// A started child; killed and reaped at destruction unless it has ended.
class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;
  using Milliseconds = std::chrono::milliseconds;

  explicit ChildProcess(const Command& c) { Start(c); }
  // `args` with standard error in `errPath`.
  ChildProcess(const std::vector<std::string>& args, const std::string& errPath) {
    Command c(args);
    c.errFile = errPath;
    Start(c);
  }
  ~ChildProcess() {
    Kill();
    CloseFd(out_);
    CloseFd(err_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Started and not ended yet.
  bool Running() { return Started() && !Reap(WNOHANG); }

  // One line of standard output without its end; nullopt after `limit` or
  // at the end of the output.
  std::optional<std::string> ReadLine(Milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (true) {
      if (const size_t nl = outText_.find('\n', lineAt_); nl != std::string::npos) {
        std::string line = outText_.substr(lineAt_, nl - lineAt_);
        lineAt_ = nl + 1;
        return line;
      }
      if (out_ < 0 || !Pump(deadline)) return std::nullopt;
    }
  }
  // The rest of standard output until the child closes it or `limit`.
  std::string ReadAll(Milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (out_ >= 0 && Pump(deadline)) {
    }
    std::string rest = outText_.substr(lineAt_);
    lineAt_ = outText_.size();
    return rest;
  }
  // Reads until `until` holds for all of standard output so far; false when
  // the output ends or `limit` passes first.
  bool ReadUntil(const std::function<bool(const std::string&)>& until, Milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!until(outText_)) {
      if (out_ < 0 || !Pump(deadline)) return until(outText_);
    }
    return true;
  }
  // All of standard output so far, lines read included.
  const std::string& Output() const { return outText_; }
  // What arrived on standard error so far, without waiting.
  std::string ErrorsSoFar() {
    Pump(Clock::now());
    return errText_;
  }

  // The exit status (128 + the signal for a killed child), or nullopt when
  // it has not ended within `limit`. Its output is read meanwhile.
  std::optional<int> Wait(Milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!Reap(WNOHANG)) {
      if (Clock::now() >= deadline) return std::nullopt;
      const auto next = std::min(deadline, Clock::now() + kReapPoll);
      if (out_ < 0 && err_ < 0) {
        std::this_thread::sleep_until(next);
      } else {
        Pump(next);
      }
    }
    // What it wrote before it ended is in the pipes still.
    while (Pump(Clock::now())) {
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : kSignalled + WTERMSIG(status_);
  }

  // Reads both pipes until the child closes them, then reaps it; kills it
  // after `limit`.
  Outcome Finish(Milliseconds limit) {
    Outcome r;
    const auto deadline = Clock::now() + limit;
    while ((out_ >= 0 || err_ >= 0) && Pump(deadline)) {
    }
    // Output closed: the child is ending; a little grace past the limit for it.
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    const std::optional<int> status =
        out_ >= 0 || err_ >= 0 ? std::nullopt : Wait(std::max(left, kEndingGrace));
    r.timedOut = !status;
    if (r.timedOut) Kill();
    if (status && WIFEXITED(status_)) r.status = *status;
    r.out = outText_.substr(lineAt_);
    r.err = errText_;
    return r;
  }

  void Signal(int signal) const {
    if (pid_ > 0 && !reaped_) ::kill(group_ ? -pid_ : pid_, signal);
  }
  void Kill() {
    if (pid_ <= 0 || reaped_) return;
    Signal(SIGKILL);
    Reap(0);
  }

 private:
  static constexpr int kSignalled = 128;
  static constexpr Milliseconds kReapPoll{10};
  static constexpr Milliseconds kEndingGrace{5000};

  void Start(const Command& c) {
    int o[2] = {-1, -1};
    int e[2] = {-1, -1};
    const bool errPipe = c.errFile.empty() && c.logFile.empty();
    const bool outPipe = c.logFile.empty();
    if ((outPipe && ::pipe2(o, O_CLOEXEC) != 0) || (errPipe && ::pipe2(e, O_CLOEXEC) != 0)) {
      for (int fd : {o[0], o[1]}) CloseFd(fd);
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
    const std::string& file = c.logFile.empty() ? c.errFile : c.logFile;
    constexpr mode_t kFileMode = 0644;

    pid_ = ::fork();
    if (pid_ == 0) {
      if (c.ownGroup) ::setpgid(0, 0);
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, STDIN_FILENO);
      const int logged =
          file.empty() ? -1 : ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kFileMode);
      ::dup2(outPipe ? o[1] : logged, STDOUT_FILENO);
      ::dup2(errPipe ? e[1] : logged, STDERR_FILENO);
      if (!c.cwd.empty() && ::chdir(c.cwd.c_str()) != 0) ::_exit(126);
      ::execve(exe.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    // Set from both sides, so that a signal to the group finds it at once.
    if (pid_ > 0 && c.ownGroup) ::setpgid(pid_, pid_);
    group_ = c.ownGroup;
    CloseFd(o[1]);
    CloseFd(e[1]);
    out_ = o[0];
    err_ = e[0];
  }

  static void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // Waits for output until `deadline` and takes what came; false when the
  // deadline passed without any or both pipes are closed.
  bool Pump(Clock::time_point deadline) {
    if (out_ < 0 && err_ < 0) return false;
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    const int ready = ::poll(p, 2, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) TakeSome(out_, outText_);
    if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) TakeSome(err_, errText_);
    return true;
  }
  static void TakeSome(int& fd, std::string& into) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      CloseFd(fd);
    }
  }
  // True once the child has been reaped (at once with WNOHANG if it has not
  // ended yet: false).
  bool Reap(int flags) {
    if (pid_ <= 0) return false;
    if (reaped_) return true;
    if (::waitpid(pid_, &status_, flags) != pid_) return false;
    reaped_ = true;
    return true;
  }

  pid_t pid_ = -1;
  bool group_ = false;
  bool reaped_ = false;
  int status_ = 0;
  int out_ = -1;
  int err_ = -1;
  std::string outText_;
  size_t lineAt_ = 0;  // where ReadLine goes on
  std::string errText_;
};

inline Outcome RunCommand(const Command& c,
                          std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  ChildProcess child(c);
  if (!child.Started()) return {};
  return child.Finish(limit);
}

}  // namespace tavo::testing

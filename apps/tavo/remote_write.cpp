/*
 * Writes boards that hang on other machines, by running tavo there through ssh and following its
 * JSON events. ConnectFarMachines groups the ports by connection, starts one client for each
 * machine, sends the program and kernel ahead, and checks each far tavo's first line; one refusal
 * ends the whole attempt. After that a reader thread for each machine files the events into its
 * boards under the machine's mutex, while each Write call waits there for its own board and passes
 * the news to its feed. The input pipe is the control line: "go" starts the far writes, and
 * closing it stops them.
 */
#include "apps/tavo/remote_write.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "apps/tavo/events.h"
#include "platform/comm/system_opener.h"
#include "platform/file_bytes.h"
#include "platform/port_map.h"
#include "platform/ssh_url.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace tavo {

namespace {

// The far shell's status for a command it did not find or could not run.
constexpr int kShellNotFound = 127;
constexpr int kShellNotExecutable = 126;
// The ssh client's own failure (no connection, a refused host key).
constexpr int kSshFailed = 255;
// A status from here on, as a shell tells it: the client ended by a signal.
constexpr int kKilledBySignal = 128;
constexpr std::chrono::milliseconds kHelloLimit{60000};
constexpr auto kFeedPeriod = std::chrono::milliseconds(100);

// The far URL that `port` stands for, if it stands for one.
std::optional<SshUrl> FarUrlOf(const std::string& port, const SystemPortOpener& opener) {
  std::string target = port;
  // A COM name may be mapped to an ssh URL, so it is resolved before the test. A name that does
  // not resolve counts as not far.
  if (ComNumber(port)) {
    const PortResolution r = opener.Resolve(port);
    if (!r.ok) return std::nullopt;
    target = r.target;
  }
  if (!IsSshUrl(target)) return std::nullopt;
  std::string error;
  return ParseSshUrl(target, error);
}

// The machine's name in messages: its host, and its port when one is given.
std::string MachineName(const SshUrl& url) {
  // Works on a copy, since the URL itself still needs its user for ssh's -l option.
  SshUrl named = url;
  named.user.clear();
  return named.Machine();
}

}  // namespace

bool HasFarPorts(const std::vector<std::string>& ports, const std::string& folder) {
  const SystemPortOpener opener(folder);
  for (const std::string& port : ports) {
    if (FarUrlOf(port, opener)) return true;
  }
  return false;
}

std::string FarPortsUsageError(const std::vector<std::string>& ports, const std::string& folder) {
  const SystemPortOpener opener(folder);
  std::map<std::pair<std::string, std::string>, std::string> seen;
  for (const std::string& port : ports) {
    const std::optional<SshUrl> url = FarUrlOf(port, opener);
    if (!url) continue;
    // The key is the connection with the far port, not the text given, so a COM name and the URL
    // it is mapped to are caught as one port. try_emplace leaves the first entry in place, which
    // lets the message name both spellings.
    const auto [at, added] = seen.try_emplace({url->ConnectionKey(), url->farPort}, port);
    if (!added)
      return port + " and " + at->second + " are one far port: two writes would garble each other";
  }
  return "";
}

// Splits the text into words much as a POSIX shell would, but expands nothing. The text ssh -i "my
// key" '' gives four words: ssh, -i, my key and an empty one. Adjacent pieces join, so a"b c"d is
// the single word ab cd.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view text,
                                                         std::string& error) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote == '\'') {
      if (c == '\'') {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '\\' && quote == 0 && i + 1 < text.size()) {
      // Outside quotes a backslash takes the next character as it is, even a space or a quote. As
      // the last character of the text it stands for itself.
      word += text[++i];
      inWord = true;
    } else if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else if (c == '\\' && i + 1 < text.size() &&
                 std::strchr("\"\\$`", text[i + 1]) != nullptr) {
        // Inside double quotes only these four characters can be escaped; before any other the
        // backslash stays in the word.
        word += text[++i];
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      // Set at the opening quote already, so that an empty pair of quotes still makes a word.
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quote != 0) {
    error = std::string("TAVO_SSH has an unclosed ") + quote;
    return std::nullopt;
  }
  if (inWord) words.push_back(word);
  if (words.empty()) {
    error = "TAVO_SSH names no command";
    return std::nullopt;
  }
  return words;
}

#ifdef _WIN32

std::unique_ptr<FarBoards> ConnectFarMachines(const FarWriteOptions&) {
  std::fprintf(stderr, "tavo: ssh:// ports are written by the Linux build of tavo\n");
  return nullptr;
}

#else

namespace {

// A pipe may take only part of the bytes, so the rest is offered again until none is left. With
// SIGPIPE ignored, a reader that has gone shows as a failed write and gives false.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Lines of a pipe, as they come.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // Bytes after a line's end wait in the buffer for the next call: a chunk "a\nb" gives "a" now
  // and keeps "b" until its own line end arrives. At the end of the pipe an unfinished rest is
  // returned as a last line, and the call after that gives nullopt. A read error counts as the
  // end. There is no lock, so only one thread at a time may read.
  std::optional<std::string> Next() {
    for (;;) {
      if (const size_t nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (buffer_.empty()) return std::nullopt;
        std::string rest = std::move(buffer_);
        buffer_.clear();
        return rest;
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// What the reader thread has learned of one board and Write has yet to pass on. Status lines queue
// up so that each is told in turn; progress is overwritten, and `moved` says that a newer value
// waits.
struct FarBoard {
  std::string port;     // as named here
  std::string farPort;  // as the far tavo names it
  std::deque<std::string> lines;
  int32_t position = 0;
  int32_t maximum = 0;
  uint64_t sent = 0;
  bool moved = false;
  bool done = false;
  FarResult result;
};

// Any name other than those of the two checks, an unknown one included, counts as not verified.
VerifyMode VerifyModeOf(const std::string& name) {
  for (const VerifyMode m : {VerifyMode::kSum, VerifyMode::kRead}) {
    if (VerifyModeName(m) == name) return m;
  }
  return VerifyMode::kNone;
}

// One far machine: its ssh client, the far tavo behind it and its boards.
class Machine {
 public:
  explicit Machine(SshUrl url) : url_(std::move(url)), name_(MachineName(url_)) {}
  // The order matters. Closing the input makes the far tavo end, its end closes the output pipes,
  // and only then do the reader threads leave their loops and can be joined. The descriptors they
  // read from are closed last.
  ~Machine() {
    CloseInput();
    if (outReader_.joinable()) outReader_.join();
    if (errReader_.joinable()) errReader_.join();
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }

  const std::string& Name() const { return name_; }
  const SshUrl& Url() const { return url_; }
  // To be filled before Start and Listen: the far command is built from it, and Write works
  // through pointers into it, which growth of the vector would break.
  std::vector<FarBoard>& Boards() { return boards_; }

  // Starts the ssh client; "" or why not.
  std::string Start(const std::vector<std::string>& argv, bool ownGroup) {
    int in[2];
    int out[2];
    int err[2];
    // Clients are started from several threads at once. Without O_CLOEXEC one client could inherit
    // another's pipe ends, and closing in_ would then no longer end that other client's input.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
      return "cannot make a pipe: " + std::string(std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry the close-on-exec flag, so the client keeps these three
    // and loses the originals.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With no prompt to answer, the client is kept out of the terminal's
    // Ctrl-C: the run stops its far writes by their failure path instead.
    if (ownGroup) {
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
      posix_spawnattr_setpgroup(&attributes, 0);
    }
    std::vector<char*> args;
    // The pointers lead into argv's own strings, which therefore have to live until the spawn has
    // returned.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // posix_spawnp returns the error number itself, so the message below uses `failed` and not
    // errno.
    const int failed = posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The client's ends are closed on this side by now. If this process kept out[1] or err[1]
    // open, reading would never come to an end after the client has gone.
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    outLines_ = LineReader(out_);
    if (failed != 0) {
      // Marks that there is no child, so WaitForExit returns at once.
      pid_ = -1;
      return "cannot start " + argv[0] + ": " + std::strerror(failed);
    }
    // Runs from the start, before the hello, so that ssh's own messages appear while the login is
    // still going on and a full error pipe cannot hold the client up.
    errReader_ = std::thread([this] { RelayErrors(); });
    return "";
  }

  // The held input up to "go"; a far tavo that is gone shows at the hello.
  void SendInput(const std::string& frames) { WriteAll(in_, frames); }

  // "" when the far tavo's first line names the event format this one
  // reads; else why not, naming the machine.
  std::string CheckHello(const std::string& farTavo, const std::string& version, bool batch) {
    // In batch mode nobody is typing a password: a machine that takes
    // longer than this to log in and start tavo is taken for one that hangs.
    pollfd ready{out_, POLLIN, 0};
    // Only a result of 0 is the time limit. Output or a closed pipe ends the wait early, and Next
    // then finds out which it was.
    if (batch && ::poll(&ready, 1, static_cast<int>(kHelloLimit.count())) == 0) {
      ::kill(pid_, SIGTERM);
      // The client has been told to end but is not waited for here; Finish does that when the run
      // is refused.
      return name_ + ": no answer from ssh or the far tavo within " +
             std::to_string(kHelloLimit.count() / 1000) + " s";
    }
    const std::optional<std::string> line = outLines_.Next();
    // The output ended before any line, so the exit status has to tell why: 126 or 127 is the far
    // shell missing tavo, 255 is ssh itself, and anything else is put down to the far tavo.
    if (!line) {
      const int status = WaitForExit();
      if (status == kShellNotFound || status == kShellNotExecutable) {
        return name_ + ": " + farTavo +
               " not found: install the tavo-cli package there, or --remote-tavo PATH";
      }
      if (status == kSshFailed)
        return name_ + ": ssh could not connect or log in (its message is above)";
      return name_ + ": the far tavo ended (exit " + std::to_string(status) +
             ") before it named its event format; is it older than --events json?";
    }
    const std::optional<JsonValue> hello = ParseJson(*line);
    // A login greeting or a shell's error is not JSON, or lacks these fields, and is quoted back
    // up to 80 characters.
    if (!hello || (*hello)["event"].Text() != "hello" ||
        (*hello)["format"].type != JsonValue::Type::kNumber) {
      return name_ + ": the far tavo answered '" + line->substr(0, 80) +
             "' rather than its event format";
    }
    const int64_t format = (*hello)["format"].Integer();
    // The formats must be equal; a newer one is refused just like an older one.
    if (format != kEventFormat) {
      return name_ + ": the far tavo " + (*hello)["tavo"].Text() + " writes event format " +
             std::to_string(format) + ", this tavo " + version + " reads event format " +
             std::to_string(kEventFormat) + ": install the same tavo-cli version on both";
    }
    return "";
  }

  // To be called once the hello has been accepted. From here on outLines_ belongs to the reader
  // thread, and being the same reader it still holds whatever arrived together with the hello.
  void Listen() {
    outReader_ = std::thread([this] { ReadEvents(); });
  }

  // The far tavo's input ends: before "go" nothing is touched there; after
  // it, every write there stops by its failure path.
  void CloseInput() {
    // Write may close the input too, from another thread. The lock and the -1 make sure that the
    // descriptor is closed once only.
    std::lock_guard lock(mutex_);
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // Its own messages are no longer wanted (the run is refused).
  void Quiet() {
    std::lock_guard lock(mutex_);
    quiet_ = true;
  }

  // Drains the far tavo's output after CloseInput and waits for its end.
  void Finish() {
    // For a machine that was never listened to, since outLines_ is read here on the caller's
    // thread. Reading on to the end keeps the far tavo from blocking on a full pipe while it is
    // waited for.
    while (outLines_.Next()) {
    }
    WaitForExit();
  }

  // Follows one board until its outcome comes or the far tavo ends. It may run for several boards
  // of a machine at the same time. The lock is let go around each call of the feed, so a slow feed
  // holds up neither the reader thread nor the other boards.
  FarResult Write(FarBoard& b, FarBoardFeed& feed) {
    std::unique_lock lock(mutex_);
    // One far tavo writes all the boards of its machine, so a single "go" starts them together.
    // The first caller sends it, and the others find goSent_ set.
    if (!goSent_ && in_ >= 0) {
      goSent_ = true;
      WriteAll(in_, "go\n");
    }
    for (;;) {
      while (!b.lines.empty()) {
        const std::string text = std::move(b.lines.front());
        b.lines.pop_front();
        lock.unlock();
        feed.Status(text);
        lock.lock();
      }
      if (b.moved) {
        b.moved = false;
        // Copied while the lock is held, since the reader thread may store newer values as soon as
        // it is released.
        const int32_t position = b.position;
        const int32_t maximum = b.maximum;
        const uint64_t sent = b.sent;
        lock.unlock();
        feed.Progress(position, maximum, sent);
        lock.lock();
      }
      // Asked before ended_, so a board whose outcome has arrived keeps it even when the
      // connection goes right afterwards.
      if (b.done) return b.result;
      if (ended_) break;
      // The input is shared, so a stop seen by one board's feed ends the writes of every board on
      // this machine.
      if (feed.Stopping() && in_ >= 0) {
        ::close(in_);
        in_ = -1;
      }
      // Nothing signals changed_ when the feed begins to stop, so the wait is cut to 100 ms and
      // Stopping() is asked again.
      changed_.wait_for(lock, kFeedPeriod);
    }
    // The far tavo's end without this board's outcome: the connection went
    // (ssh's own failure, or the client killed), or the far tavo gave up.
    const bool connectionLost = exitStatus_ == kSshFailed || exitStatus_ >= kKilledBySignal;
    lock.unlock();
    const std::string lost = connectionLost ? "connection to " + name_ + " lost"
                                            : "the far tavo on " + name_ + " ended (exit " +
                                                  std::to_string(exitStatus_) + ")";
    feed.Status(lost);
    FarResult result;
    result.outcome = {OutcomeKind::kPortLost, WriteStep::kNone, 0, {}};
    result.status = lost;
    // No outcome has come to give the final count, so the last progress event's count stands in
    // for it.
    result.bytesSent = b.sent;
    return result;
  }

 private:
  // Collects the client's exit status once. Later calls return -1, but exitStatus_ keeps what the
  // first one found. The call is made again when a signal interrupts it.
  int WaitForExit() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // Told as a shell tells it: exit 3 stays 3, and an end by SIGTERM, signal 15, becomes 143.
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : kKilledBySignal + WTERMSIG(status);
    return exitStatus_;
  }

  void RelayErrors() {
    LineReader reader(err_);
    while (const std::optional<std::string> line = reader.Next()) {
      // Held while printing as well, so no further line appears once Quiet has returned.
      std::lock_guard lock(mutex_);
      if (!quiet_) std::fprintf(stderr, "%s: %s\n", name_.c_str(), line->c_str());
    }
  }

  FarBoard* BoardOf(const std::string& farPort) {
    for (FarBoard& b : boards_) {
      if (b.farPort == farPort) return &b;
    }
    return nullptr;
  }

  // Files one event with its board; the caller holds the mutex. Events for a port that is not
  // among the boards, such as those of the run as a whole, and kinds not named here are passed
  // over.
  void Take(const JsonValue& e) {
    FarBoard* b = BoardOf(e["port"].Text());
    if (b == nullptr) return;
    const std::string kind = e["event"].Text();
    if (kind == "status") {
      b->lines.push_back(e["text"].Text());
      // Kept in the result as well as queued, so the result has the latest text even before the
      // outcome event brings the final one.
      b->result.status = e["text"].Text();
    } else if (kind == "progress") {
      b->position = static_cast<int32_t>(e["position"].Integer());
      b->maximum = static_cast<int32_t>(e["maximum"].Integer());
      b->sent = static_cast<uint64_t>(e["sent"].Integer());
      b->moved = true;
    } else if (kind == "outcome") {
      FarResult& r = b->result;
      r.outcome = OutcomeFromJson(e["result"]);
      r.status = e["status"].Text();
      r.bytesSent = static_cast<uint64_t>(e["bytes_sent"].Integer());
      r.checked.verified = VerifyModeOf(e["verified"].Text());
      r.checked.unitsSkipped = static_cast<uint32_t>(e["units_skipped"].Integer());
      for (const JsonValue& t : e["tries"].items) r.tries.push_back(OutcomeFromJson(t));
      b->done = true;
    }
  }

  void ReadEvents() {
    while (const std::optional<std::string> line = outLines_.Next()) {
      const std::optional<JsonValue> event = ParseJson(*line);
      std::lock_guard lock(mutex_);
      if (event) {
        Take(*event);
      } else if (!quiet_) {
        // A line that is not JSON is no event; it is shown under the machine's name like an error
        // message.
        std::fprintf(stderr, "%s: %s\n", name_.c_str(), line->c_str());
      }
      changed_.notify_all();
    }
    // Waited for without the lock, so that Write calls can go on meanwhile. ended_ follows, and
    // whoever sees it set can rely on the exit status.
    WaitForExit();
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  SshUrl url_;
  std::string name_;
  std::vector<FarBoard> boards_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  LineReader outLines_{-1};
  std::thread outReader_;
  std::thread errReader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool quiet_ = false;
  bool goSent_ = false;
  bool ended_ = false;
  int exitStatus_ = -1;
};

class SshBoards : public FarBoards {
 public:
  std::vector<std::unique_ptr<Machine>> machines;

  bool Owns(const std::string& port) const override { return Find(port).first != nullptr; }

  // Only for a port that Owns has accepted, as the pointers found are used unchecked. The search
  // takes no lock, which holds as long as no machine or board is added once the writes begin.
  FarResult Write(const std::string& port, FarBoardFeed& feed) override {
    const auto [machine, board] = Find(port);
    return machine->Write(*board, feed);
  }

 private:
  std::pair<Machine*, FarBoard*> Find(const std::string& port) const {
    for (const auto& m : machines) {
      for (FarBoard& b : m->Boards()) {
        if (b.port == port) return {m.get(), &b};
      }
    }
    return {nullptr, nullptr};
  }
};

// The far tavo's command line, every word quoted for the far shell.
std::string FarCommand(const FarWriteOptions& o, const std::vector<FarBoard>& boards) {
  std::vector<std::string> words = {o.remoteTavo.empty() ? "tavo" : o.remoteTavo,
                                    "write",
                                    "--chip",
                                    o.chip,
                                    "--events",
                                    "json",
                                    "--held-input"};
  if (!o.rate.empty()) words.insert(words.end(), {"--rate", o.rate});
  if (!o.verify.empty()) words.push_back("--verify=" + o.verify);
  if (o.skipBlank) words.push_back("--skip-blank");
  if (o.retries > 0) words.insert(words.end(), {"--retries", std::to_string(o.retries)});
  // All boards of the machine go into one far command, named as the far side knows them. The
  // program comes last, as standard input, because its bytes travel in the held input.
  for (const FarBoard& b : boards) words.insert(words.end(), {"--port", b.farPort});
  words.push_back(std::string(kStandardInputName));
  // With exec the far shell is replaced by tavo, so the exit status ssh brings back is tavo's own.
  std::string command = "exec";
  for (const std::string& w : words) command += " " + ShellQuoted(w);
  return command;
}

// The ssh client's command line for `machine`: the user's client and its
// configuration; the URL's parts as options of their own, before "--".
std::vector<std::string> SshCommand(const std::vector<std::string>& client, const SshUrl& url,
                                    bool batch, const std::string& farCommand) {
  std::vector<std::string> argv = client;
  argv.push_back("-T");  // no terminal: the held input is bytes
  // BatchMode makes ssh fail instead of asking for a password, which nobody could answer for
  // several machines at once.
  if (batch) argv.insert(argv.end(), {"-o", "BatchMode=yes"});
  if (!url.user.empty()) argv.insert(argv.end(), {"-l", url.user});
  if (url.port != 0) argv.insert(argv.end(), {"-p", std::to_string(url.port)});
  // After "--" ssh reads no more options, so a host that begins with a dash is still taken as a
  // host.
  argv.insert(argv.end(), {"--", url.host, farCommand});
  return argv;
}

// "tavo-input 1", the program and the kernel; "" with why not in `error`.
std::string HeldInput(const FarWriteOptions& o, std::string& error) {
  std::optional<std::string> program;
  if (o.programFile == kStandardInputName) {
    const std::string* input = StandardInputProgram(error);
    if (input != nullptr) program = *input;
  } else {
    program = ReadFileBytes(o.programFile);
    if (!program) error = "cannot read " + o.programFile + ": " + std::strerror(errno);
  }
  if (!program) return "";
  // Each part is led by its length, so its bytes may hold anything, line ends included. A program
  // of 3 bytes gives "tavo-input 1", "program 3" and the 3 bytes, with "kernel N" following
  // directly if there is a kernel. The first line is there on success in every case, which is why
  // an empty result can stand for failure.
  std::string frames = "tavo-input 1\nprogram " + std::to_string(program->size()) + "\n" + *program;
  if (!o.kernelPath.empty()) {
    const std::optional<std::string> kernel = ReadFileBytes(o.kernelPath);
    if (!kernel) {
      error = "cannot read the write kernel " + o.kernelPath + ": " + std::strerror(errno);
      return "";
    }
    frames += "kernel " + std::to_string(kernel->size()) + "\n" + *kernel;
  }
  return frames;
}

}  // namespace

std::unique_ptr<FarBoards> ConnectFarMachines(const FarWriteOptions& o) {
  std::string error;
  std::vector<std::string> client = {"ssh"};
  // A variable that is set but empty does not fall back to ssh: it splits into no words and is
  // refused.
  if (const char* command = std::getenv("TAVO_SSH"); command != nullptr) {
    const std::optional<std::vector<std::string>> words = SplitCommandLine(command, error);
    if (!words) {
      std::fprintf(stderr, "tavo: %s\n", error.c_str());
      return nullptr;
    }
    client = *words;
  }
  // Read before any client starts, so an unreadable file costs no login, and every machine is sent
  // the same bytes.
  const std::string frames = HeldInput(o, error);
  if (frames.empty()) {
    std::fprintf(stderr, "tavo: %s\n", error.c_str());
    return nullptr;
  }
  auto far = std::make_unique<SshBoards>();
  const SystemPortOpener opener(o.folder);
  for (const std::string& port : o.ports) {
    const std::optional<SshUrl> url = FarUrlOf(port, opener);
    if (!url) continue;
    Machine* machine = nullptr;
    for (const auto& m : far->machines) {
      // Ports with the same connection key share one client, and with it one login.
      if (m->Url().ConnectionKey() == url->ConnectionKey()) machine = m.get();
    }
    if (machine == nullptr) {
      far->machines.push_back(std::make_unique<Machine>(*url));
      machine = far->machines.back().get();
    }
    FarBoard board;
    board.port = port;
    board.farPort = url->farPort;
    // Stands until the far tavo reports an outcome for the board.
    board.result.outcome = {OutcomeKind::kPortLost, WriteStep::kNone, 0, {}};
    machine->Boards().push_back(std::move(board));
  }
  // A far end gone shows as its pipe's end, not as a signal.
  ::signal(SIGPIPE, SIG_IGN);
  // Counts all the ports of the run, not just the far ones: one far board beside a local one
  // already means batch mode.
  const bool batch = o.ports.size() > 1;
  const std::string farTavo = o.remoteTavo.empty() ? "tavo" : o.remoteTavo;
  // Sized beforehand, so each thread writes an element of its own and needs no lock.
  std::vector<std::string> refusals(far->machines.size());
  std::vector<std::thread> connecting;
  for (size_t i = 0; i < far->machines.size(); ++i) {
    // `i` is copied because the loop moves on; everything else is taken by reference and outlives
    // the threads, which are joined below.
    connecting.emplace_back([&, i] {
      Machine& m = *far->machines[i];
      refusals[i] = m.Start(SshCommand(client, m.Url(), batch, FarCommand(o, m.Boards())), batch);
      if (!refusals[i].empty()) {
        refusals[i] = m.Name() + ": " + refusals[i];
        return;
      }
      m.SendInput(frames);
      refusals[i] = m.CheckHello(farTavo, o.version, batch);
    });
  }
  for (std::thread& t : connecting) t.join();
  bool refused = false;
  for (const std::string& r : refusals) refused = refused || !r.empty();
  if (!refused) {
    // Starts only when every machine has answered well, so no Write can send "go" to one while
    // another is refused.
    for (const auto& m : far->machines) m->Listen();
    return far;
  }
  // Nothing was touched anywhere: every far tavo still waits for "go".
  for (const auto& m : far->machines) {
    // Silenced first, so that complaints about the input ending early are not shown.
    m->Quiet();
    m->CloseInput();
  }
  // A second loop, after every input is closed, so the machines wind down side by side and not one
  // after another.
  for (const auto& m : far->machines) m->Finish();
  for (const std::string& r : refusals) {
    if (!r.empty()) std::fprintf(stderr, "tavo: %s\n", r.c_str());
  }
  std::fprintf(stderr, "tavo: no board was touched\n");
  return nullptr;
}

#endif

}  // namespace tavo

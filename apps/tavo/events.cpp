/*
 * Writes a run's events as lines of JSON, reads such lines back into values and outcomes, and
 * takes the program from standard input. StartEventLines comes before anything else prints: it
 * keeps the real standard output for the event lines and sends the rest to standard error.
 * ReadHeldInput has to run before StandardInputProgram, which then finds the program in
 * programText and leaves the input alone. Once the run starts, Started watches that same input for
 * its end. The writer's calls share one mutex, which keeps lines whole and guards the last
 * progress shown for each port.
 */
#include "apps/tavo/events.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/file_bytes.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
// The Windows C library has these calls under a leading underscore; the macros let the code below
// use one set of names.
#define dup _dup
#define dup2 _dup2
#define fdopen _fdopen
#else
#include <unistd.h>
#endif

namespace tavo {

namespace {

constexpr int kPermille = 1000;
constexpr std::string_view kInputHeader = "tavo-input 1";
// The longest line that belongs here is a frame line, "program " and up to 12 digits, 20
// characters, so a longer one is not held input at all.
constexpr size_t kLongestInputLine = 64;
// No program or kernel that fits a chip's flash comes near this.
constexpr uint64_t kLargestFrame = uint64_t{64} << 20;
// The outermost value has depth 0, so 17 levels are read; the limit keeps the recursion in Value
// from exhausting the stack.
constexpr int kDeepestJson = 16;

// In text mode Windows turns CR LF into LF and takes Ctrl-Z as the end, which would upset the byte
// counts of the frames.
void SetBinary(std::FILE* file) {
#ifdef _WIN32
  _setmode(_fileno(file), _O_BINARY);
#else
  (void)file;
#endif
}

// `json` goes in as it stands, so a text must have passed through JsonString first. The leading
// comma means a member can never open an object; the "event" name does that.
std::string Member(std::string_view name, const std::string& json) {
  return ", " + JsonString(name) + ": " + json;
}

std::string Number(uint64_t n) { return std::to_string(n); }

// StandardInputProgram hands out a pointer to this text, so it must not be set again while a
// caller still holds one.
std::optional<std::string> programText;

// A line of the held input without its LF; nullopt at the input's end.
std::optional<std::string> InputLine(std::FILE* in) {
  std::string line;
  for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
    if (c == '\n') return line;
    // The 65th byte without an LF gives up. A last line without its LF is refused as well, so a
    // "go" cut short does not start a write.
    if (line.size() == kLongestInputLine) return std::nullopt;
    line += static_cast<char>(c);
  }
  return std::nullopt;
}

// "NAME N" and N bytes after it; "" or why not.
std::string ReadFrame(std::FILE* in, const std::string& line, std::string_view name,
                      std::string& bytes) {
  // The caller has matched the name and the space after it: for "program 1234" this skips 7 + 1
  // characters and leaves "1234".
  const std::string digits = line.substr(name.size() + 1);
  // Digits alone, because strtoull would also take a sign or leading spaces; 12 of them cannot
  // overflow 64 bits.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
      digits.size() > 12) {
    return "the held input's " + std::string(name) + " frame has no size";
  }
  const uint64_t size = std::strtoull(digits.c_str(), nullptr, 10);
  // Checked before the resize, so a wrong size cannot ask for gigabytes of memory.
  if (size > kLargestFrame) return "the held input's " + std::string(name) + " frame is too large";
  bytes.resize(size);
  if (std::fread(bytes.data(), 1, size, in) != size) return "the held input ended in a frame";
  return "";
}

// The kernel in a file of its own that nobody else sees and that goes with
// the process: made and unlinked at once, read through the descriptor.
std::string WriteKernelFile(const std::string& bytes, std::string& path) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return "no folder for the write kernel: " + error.message();
#ifdef _WIN32
  path = (folder / ("tavo-kernel-" + std::to_string(_getpid()) + ".s")).string();
  return WriteFileBytes(path, bytes);
#else
  std::string name = (folder / "tavo-kernel-XXXXXX").string();
  // mkstemp writes the name it chose over the X's, hence the modifiable string, and creates the
  // file for this user alone.
  const int fd = mkstemp(name.data());
  if (fd < 0) return "cannot make the write kernel's file: " + std::string(std::strerror(errno));
  // The name goes at once, but the file lives as long as the descriptor is open, so fd stays open
  // on purpose.
  unlink(name.c_str());
  const bool written =
      ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (!written) return "cannot write the write kernel's file: " + std::string(std::strerror(errno));
  // Opening this path gives a new file position at 0, although the write has left fd's own at the
  // end.
  path = "/proc/self/fd/" + std::to_string(fd);
  return "";
#endif
}

// A recursive-descent reader over a text that must outlive it. at_ is its whole state: each method
// moves it past what it took, and after a nullopt the reader is of no more use.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // White space may follow the value, anything else refuses the text: "{} x" gives nullopt.
  std::optional<JsonValue> Whole() {
    std::optional<JsonValue> v = Value(0);
    Space();
    if (!v || at_ != text_.size()) return std::nullopt;
    return v;
  }

 private:
  void Space() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // White space is skipped even when `c` is not there, which does no harm between tokens. Inside a
  // string the characters are read directly, so their spaces stay.
  bool Take(char c) {
    Space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // A mismatch leaves at_ where it was, so that Value can try the next word.
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      const char e = text_[at_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          if (at_ + 4 > text_.size()) return std::nullopt;
          const unsigned long code =
              std::strtoul(std::string(text_.substr(at_, 4)).c_str(), nullptr, 16);
          at_ += 4;
          AppendUtf8(out, static_cast<uint32_t>(code));
          break;
        }
        // Covers the quote, the backslash and the slash, which stand for themselves.
        default:
          out += e;
      }
    }
    return std::nullopt;
  }

  // Four hex digits reach 0xFFFF at most, so three bytes are enough. 0xE9 takes the middle branch:
  // 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
  static void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::optional<JsonValue> Value(int depth) {
    if (depth > kDeepestJson) return std::nullopt;
    Space();
    // Starts as null with boolean false, so the "null" branch has nothing to set and "false" sets
    // only the type.
    JsonValue v;
    if (at_ >= text_.size()) return std::nullopt;
    const char c = text_[at_];
    if (c == '"') {
      std::optional<std::string> s = String();
      if (!s) return std::nullopt;
      v.type = JsonValue::Type::kString;
      v.text = std::move(*s);
    } else if (c == '{') {
      ++at_;
      v.type = JsonValue::Type::kObject;
      // The empty object is settled here because the loop insists on a name; for the same reason a
      // comma before the closing brace is refused.
      if (Take('}')) return v;
      do {
        std::optional<std::string> name = String();
        if (!name || !Take(':')) return std::nullopt;
        std::optional<JsonValue> member = Value(depth + 1);
        if (!member) return std::nullopt;
        v.members.push_back({std::move(*name), std::move(*member)});
      } while (Take(','));
      if (!Take('}')) return std::nullopt;
    } else if (c == '[') {
      ++at_;
      v.type = JsonValue::Type::kArray;
      if (Take(']')) return v;
      do {
        std::optional<JsonValue> item = Value(depth + 1);
        if (!item) return std::nullopt;
        v.items.push_back(std::move(*item));
      } while (Take(','));
      if (!Take(']')) return std::nullopt;
    } else if (Word("true")) {
      v.type = JsonValue::Type::kBool;
      v.boolean = true;
    } else if (Word("false")) {
      v.type = JsonValue::Type::kBool;
    } else if (Word("null")) {
    } else {
      // strtod needs a terminated string, which a view is not, so a short piece is copied; the
      // numbers in the event lines fit well within 32 characters.
      const std::string rest(text_.substr(at_, 32));
      char* end = nullptr;
      v.number = std::strtod(rest.c_str(), &end);
      // Nothing converted: this is also where any character that starts no value ends up.
      if (end == rest.c_str()) return std::nullopt;
      v.type = JsonValue::Type::kNumber;
      at_ += static_cast<size_t>(end - rest.c_str());
    }
    return v;
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

// The caller holds mutex_. The flush sends each line on its way at once, where a pipe would
// otherwise collect them in a buffer.
void JsonEventWriter::Emit(const std::string& line) {
  // A closed output (the far end gone) must not end the process mid-write:
  // the write goes on to its own end, stopped by the input's end.
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void JsonEventWriter::Hello(std::string_view version) {
  std::lock_guard lock(mutex_);
  Emit("{\"event\": \"hello\"" + Member("format", std::to_string(kEventFormat)) +
       Member("tavo", JsonString(version)) + "}");
}

// Call it after ReadHeldInput has read "go", since both read standard input. The thread is
// detached because nothing can wake it from a blocking read; `stop` is called on that thread, not
// the caller's.
void JsonEventWriter::Started(void (*stop)()) {
  if (!heldInput_) return;
  // Whatever comes after "go" is not looked at; the input's end is the stop.
  std::thread([stop] {
    while (std::fgetc(stdin) != EOF) {
    }
    stop();
  }).detach();
}

void JsonEventWriter::Line(const std::string& port, const std::string& text) {
  std::lock_guard lock(mutex_);
  Emit("{\"event\": \"status\"" + Member("port", JsonString(port)) +
       Member("text", JsonString(text)) + "}");
}

void JsonEventWriter::Progress(const std::string& port, int32_t position, int32_t maximum,
                               uint64_t bytesSent) {
  if (maximum <= 0) return;
  // Multiplied in 64 bits, as a position above 2147483 times 1000 would overflow 32. 1500 of 4000
  // gives 375.
  const int permille = static_cast<int>(int64_t{position} * kPermille / maximum);
  std::lock_guard lock(mutex_);
  // A step a thousandth: a large image's thousands of blocks would only
  // fill the link.
  auto [shown, added] = shownPermille_.try_emplace(port, -1);
  // Of 5000 blocks, 10 and 11 both give 2, so the second is dropped. Comparing for a change, not a
  // rise, lets a retry that starts again from 0 show.
  if (!added && shown->second == permille) return;
  shown->second = permille;
  Emit("{\"event\": \"progress\"" + Member("port", JsonString(port)) +
       Member("position", std::to_string(position)) + Member("maximum", std::to_string(maximum)) +
       Member("sent", Number(bytesSent)) + "}");
}

// Holds the lock throughout, so no status or progress line falls between the outcomes, and "end"
// closes the run.
void JsonEventWriter::Finished(const RunReport& report) {
  std::lock_guard lock(mutex_);
  for (const BoardReport& b : report.boards) {
    const bool failedCheck = b.outcome.kind == OutcomeKind::kVerifyFailed;
    // A passed check is named in `verified`, a failed one by the outcome's step; a board with
    // neither gets no verify line.
    if (!b.verified.empty() || failedCheck) {
      const std::string check =
          failedCheck ? std::string(WriteStepName(b.outcome.step)) : b.verified;
      Emit("{\"event\": \"verify\"" + Member("port", JsonString(b.port)) +
           Member("check", JsonString(check)) + Member("passed", failedCheck ? "false" : "true") +
           "}");
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", b.seconds);
    std::string tries;
    for (const WriteOutcome& t : b.tries) tries += (tries.empty() ? "" : ", ") + OutcomeJson(t);
    Emit("{\"event\": \"outcome\"" + Member("port", JsonString(b.port)) +
         Member("result", OutcomeJson(b.outcome)) + Member("status", JsonString(b.status)) +
         Member("bytes_written", Number(b.bytesWritten)) +
         Member("bytes_sent", Number(b.bytesSent)) + Member("seconds", seconds) +
         Member("verified", b.verified.empty() ? "false" : JsonString(b.verified)) +
         Member("units_skipped", Number(b.unitsSkipped)) + Member("tries", "[" + tries + "]") +
         "}");
  }
  Emit("{\"event\": \"end\"" + Member("exit_status", std::to_string(report.exitStatus)) +
       Member("stopped", report.cancelled ? "true" : "false") + "}");
}

std::string EventsUsageError(const std::string& events, bool heldInput,
                             const std::vector<std::string>& files) {
  // Settled first, so that the checks below need only ask whether `events` is empty.
  if (!events.empty() && events != "json") return "--events takes json";
  if (heldInput && events.empty()) return "--held-input needs --events json";
  if (heldInput && (files.size() != 1 || files[0] != kStandardInputName)) {
    return "--held-input reads the program from standard input: name - as the file";
  }
  return "";
}

std::unique_ptr<JsonEventWriter> StartEventLines(bool heldInput, std::string_view version) {
  // The event lines keep standard output to themselves: anything else
  // printed there goes to standard error instead.
  std::FILE* lines = fdopen(dup(fileno(stdout)), "w");
  // Without a copy the event lines use standard output itself, and the redirection below is left
  // out, as it would carry them off too.
  if (lines == nullptr) lines = stdout;
  // Text still in the buffer belongs to the old output; flushed after the dup2 it would land on
  // standard error.
  std::fflush(stdout);
  if (lines != stdout) dup2(fileno(stderr), fileno(stdout));
#ifndef _WIN32
  // A far end gone shows as the input's end, not as a signal mid-write.
  ::signal(SIGPIPE, SIG_IGN);
#endif
  auto writer = std::make_unique<JsonEventWriter>(lines, heldInput);
  writer->Hello(version);
  return writer;
}

const std::string* StandardInputProgram(std::string& error) {
  if (programText) return &*programText;
  SetBinary(stdin);
  std::string text;
  char buffer[1 << 16];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
    text.append(buffer, got);
  // fread gives 0 at the end and on an error alike. An error leaves programText unset; an empty
  // input is a program of no bytes, not an error.
  if (std::ferror(stdin)) {
    error = "cannot read the program from standard input: " + std::string(std::strerror(errno));
    return nullptr;
  }
  programText = std::move(text);
  return &*programText;
}

std::string ReadHeldInput(std::FILE* in, std::string& kernelPath) {
  SetBinary(in);
  const std::optional<std::string> header = InputLine(in);
  if (!header || *header != kInputHeader) return "the held input does not start with tavo-input 1";
  std::string program;
  bool haveProgram = false;
  for (;;) {
    const std::optional<std::string> line = InputLine(in);
    if (!line) return "the held input ended before go";
    if (*line == "go") break;
    std::string bytes;
    // The space in the prefix is what ReadFrame counts on when it cuts off the name. A second
    // program frame replaces the first.
    if (line->starts_with("program ")) {
      if (std::string e = ReadFrame(in, *line, "program", program); !e.empty()) return e;
      haveProgram = true;
    } else if (line->starts_with("kernel ")) {
      if (std::string e = ReadFrame(in, *line, "kernel", bytes); !e.empty()) return e;
      if (std::string e = WriteKernelFile(bytes, kernelPath); !e.empty()) return e;
    } else {
      return "the held input has an unknown line";
    }
  }
  if (!haveProgram) return "the held input holds no program";
  // Set only after "go", so a refused input leaves no half-read program behind.
  programText = std::move(program);
  return "";
}

const JsonValue& JsonValue::operator[](std::string_view name) const {
  // One lasting null value, so lookups can be chained through missing members, and a reference to
  // it stays valid.
  static const JsonValue kNone;
  for (const JsonMember& m : members) {
    if (m.name == name) return m.value;
  }
  return kNone;
}

std::optional<JsonValue> ParseJson(std::string_view text) { return JsonReader(text).Whole(); }

WriteOutcome OutcomeFromJson(const JsonValue& value) {
  WriteOutcome o;
  const std::string kind = value["kind"].Text();
  // A kind that no name below matches, perhaps from another tavo, stays a lost port.
  o.kind = OutcomeKind::kPortLost;
  // kVerifyFailed has to be the last kind, and kReadBack below the last step: one added after them
  // would not be recognised. ReportKindName is compared, as in OutcomeJson, so "stopped" finds
  // kCancelled again.
  for (int k = 0; k <= static_cast<int>(OutcomeKind::kVerifyFailed); ++k) {
    if (ReportKindName(static_cast<OutcomeKind>(k)) == kind) o.kind = static_cast<OutcomeKind>(k);
  }
  const std::string step = value["step"].Text();
  for (int s = 0; s <= static_cast<int>(WriteStep::kReadBack); ++s) {
    if (WriteStepName(static_cast<WriteStep>(s)) == step) o.step = static_cast<WriteStep>(s);
  }
  o.block = static_cast<uint32_t>(value["block"].Integer());
  o.reason = value["reason"].Text();
  return o;
}

}  // namespace tavo

// tavo write --events json: one JSON object a line on standard output for
// every status change, progress step, check and outcome of a run, after a
// first line that names the format's version. And what the far side of an
// ssh:// write reads: the program from standard input, whole ("-") or in
// sized frames that leave the input open, whose end then stops the run.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/tavo/run_events.h"

namespace tavo {

// The version of the event lines. A change that an older reader would
// misread takes a new number; a reader refuses a number it does not know.
inline constexpr int kEventFormat = 1;

// The program file's name that stands for standard input.
inline constexpr std::string_view kStandardInputName = "-";

class JsonEventWriter : public RunEvents {
 public:
  // Writes to `out`; with `heldInput`, the end of standard input stops the run.
  JsonEventWriter(std::FILE* out, bool heldInput) : out_(out), heldInput_(heldInput) {}
  // The first line: the format's version and tavo's.
  void Hello(std::string_view version);
  void Started(void (*stop)()) override;
  void Line(const std::string& port, const std::string& text) override;
  void Progress(const std::string& port, int32_t position, int32_t maximum,
                uint64_t bytesSent) override;
  void Finished(const RunReport& report) override;

 private:
  void Emit(const std::string& line);

  std::FILE* out_;
  bool heldInput_;
  std::mutex mutex_;
  std::map<std::string, int> shownPermille_;
};

// "" or why --events, --held-input and the files do not go together.
std::string EventsUsageError(const std::string& events, bool heldInput,
                             const std::vector<std::string>& files);

// Moves standard output aside for the event lines and writes their first.
std::unique_ptr<JsonEventWriter> StartEventLines(bool heldInput, std::string_view version);

// Standard input read to its end, once, as the program's text; nullopt with
// why not in `error`.
const std::string* StandardInputProgram(std::string& error);

// The held input: "tavo-input 1", then "program N" and N bytes, optionally
// "kernel N" and N bytes, then "go" (each line ending in LF). Sets the
// program that StandardInputProgram gives and writes the kernel, if one came,
// into a private file, gone with the process, named in `kernelPath`. "" or why the input
// was refused; the input's end before "go" is refused too.
std::string ReadHeldInput(std::FILE* in, std::string& kernelPath);

struct JsonMember;

// A JSON value as the event lines hold them.
struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject } type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;

  // The member `name` of an object, or a null value.
  const JsonValue& operator[](std::string_view name) const;
  std::string Text() const { return type == Type::kString ? text : ""; }
  int64_t Integer() const { return type == Type::kNumber ? static_cast<int64_t>(number) : 0; }
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

// One line of JSON; nullopt when it is none.
std::optional<JsonValue> ParseJson(std::string_view text);

// An outcome as the event lines and the report write it.
WriteOutcome OutcomeFromJson(const JsonValue& value);

}  // namespace tavo

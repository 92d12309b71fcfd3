/*
 * Builds the JSON report of a run by joining strings, with no state between calls. RunReportJson
 * lays out the run and has BoardJson add each board; the event lines share OutcomeJson and
 * JsonString, so an outcome looks the same in both. Free text goes through JsonString, which keeps
 * the output valid UTF-8 whatever bytes a message or file name holds.
 */
#include "apps/tavo/json_report.h"

#include <cstdio>
#include <ctime>

#include "platform/staged_file.h"

namespace tavo {

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the valid UTF-8 character at the start of `text`, or 0
// (overlong forms, surrogates and code points past U+10FFFF are not valid).
size_t Utf8Length(std::string_view text) {
  // Reads the first byte unchecked, so `text` must not be empty; the loop in JsonString sees to
  // that.
  const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // The bounds check makes a character cut off by the end of the text count as invalid.
  const auto tail = [&](size_t i) { return i < text.size() && (at(i) & 0xC0) == 0x80; };
  const unsigned char c = at(0);
  if (c < 0x80) return 1;
  // C0 and C1 could only start overlong forms of ASCII, so the two-byte range begins at C2. A
  // stray tail byte (80 to BF) matches no range and gives 0.
  if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!tail(1) || !tail(2)) return 0;
    if (c == 0xE0 && at(1) < 0xA0) return 0;  // overlong
    if (c == 0xED && at(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!tail(1) || !tail(2) || !tail(3)) return 0;
    if (c == 0xF0 && at(1) < 0x90) return 0;  // overlong
    if (c == 0xF4 && at(1) > 0x8F) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

void AppendEscaped(std::string& out, char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (static_cast<unsigned char>(c) < kFirstPrintable) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
    out += escaped;
  } else {
    out += c;
  }
}

std::string BoardJson(const BoardReport& b, const std::string& chip) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", b.seconds);
  std::string tries;
  for (const WriteOutcome& t : b.tries) tries += (tries.empty() ? "" : ", ") + OutcomeJson(t);
  // The first try is no retry: three tries are two retries. A board without any try is handled
  // apart, as 0 - 1 would wrap round to a huge number.
  const unsigned retries = b.tries.empty() ? 0 : static_cast<unsigned>(b.tries.size() - 1);
  std::string lines;
  for (const ReportLine& l : b.lines) {
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", l.seconds);
    lines += std::string(lines.empty() ? "" : ",") + "\n       {\"seconds\": " + at +
             ", \"text\": " + JsonString(l.text) + "}";
  }
  return "    {\"port\": " + JsonString(b.port) + ", \"resolved\": " + JsonString(b.resolved) +
         ", \"chip\": " + JsonString(chip) + ", \"rate\": " + std::to_string(b.rate) +
         ",\n     \"result\": " + OutcomeJson(b.outcome) +
         ",\n     \"summary\": " + JsonString(b.summary) +
         ",\n     \"status\": " + JsonString(b.status) +
         ", \"bytes_written\": " + std::to_string(b.bytesWritten) +
         ", \"bytes_sent\": " + std::to_string(b.bytesSent) + ", \"seconds\": " + seconds +
         ", \"retries\": " + std::to_string(retries) +
         ",\n     \"verified\": " + (b.verified.empty() ? "false" : JsonString(b.verified)) +
         ", \"units_skipped\": " + std::to_string(b.unitsSkipped) + ",\n     \"tries\": [" + tries +
         "],\n     \"lines\": [" + lines + (lines.empty() ? "]}" : "\n     ]}");
}

}  // namespace

// OutcomeFromJson looks up kind, step, block and reason by these names, so renaming one here would
// lose it there.
std::string OutcomeJson(const WriteOutcome& o) {
  return "{\"ok\": " + std::string(o.Ok() ? "true" : "false") +
         ", \"kind\": " + JsonString(ReportKindName(o.kind)) +
         ", \"step\": " + JsonString(WriteStepName(o.step)) +
         ", \"block\": " + std::to_string(o.block) + ", \"reason\": " + JsonString(o.reason) + "}";
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const size_t length = Utf8Length(text);
    if (length == 0) {
      // One replacement for one byte, then a fresh start: E2 82 followed by A gives two
      // replacements and keeps the A.
      out += kReplacement;
      text.remove_prefix(1);
    } else if (length == 1) {
      AppendEscaped(out, text[0]);
      text.remove_prefix(1);
    } else {
      out += text.substr(0, length);
      text.remove_prefix(length);
    }
  }
  return out + "\"";
}

// Whole seconds; the Z is written literally, so the calendar time must be UTC. The 20 characters
// fit the buffer.
std::string IsoUtc(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  const std::tm utc = UtcCalendar(t);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string_view ReportKindName(OutcomeKind kind) {
  return kind == OutcomeKind::kCancelled ? "stopped" : OutcomeKindName(kind);
}

std::string RunReportJson(const RunReport& r) {
  char crc[16];
  // Padded to eight digits, so 0x1234 reads 00001234, and written as a string because JSON has no
  // hexadecimal numbers.
  std::snprintf(crc, sizeof crc, "%08x", r.imageCrc32);
  std::string out = "{\n";
  out += "  \"version\": " + JsonString(r.version) + ",\n";
  out += "  \"started\": " + JsonString(IsoUtc(r.started)) + ",\n";
  out += "  \"finished\": " + JsonString(IsoUtc(r.finished)) + ",\n";
  out += "  \"chip\": " + JsonString(r.chip) + ",\n";
  out += "  \"file\": " + JsonString(r.file) + ",\n";
  out += "  \"image\": {\"size\": " + std::to_string(r.imageSize) +
         ", \"sha256\": " + JsonString(r.imageSha256) + ", \"crc32\": " + JsonString(crc) + "},\n";
  out += std::string("  \"cancelled\": ") + (r.cancelled ? "true" : "false") + ",\n";
  out += "  \"exit_status\": " + std::to_string(r.exitStatus) + ",\n";
  out += "  \"boards\": [";
  for (size_t i = 0; i < r.boards.size(); ++i) {
    // The separator goes before each board, which leaves no comma after the last; with no boards
    // the list closes on the same line as [].
    out += (i == 0 ? "\n" : ",\n") + BoardJson(r.boards[i], r.chip);
  }
  out += r.boards.empty() ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

}  // namespace tavo

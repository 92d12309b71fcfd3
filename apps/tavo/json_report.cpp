#include "apps/tavo/json_report.h"

#include <cstdio>

namespace tavo {

namespace {
constexpr unsigned char kFirstPrintable = 0x20;
}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < kFirstPrintable) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string RunReportJson(const RunReport& r) {
  char number[64];
  std::string out = "{\n";
  out += "  \"chip\": " + JsonString(r.chip) + ",\n";
  out += "  \"file\": " + JsonString(r.file) + ",\n";
  std::snprintf(number, sizeof number, "%08x", r.imageCrc32);
  out += "  \"image\": {\"size\": " + std::to_string(r.imageSize) +
         ", \"sha256\": " + JsonString(r.imageSha256) + ", \"crc32\": " + JsonString(number) +
         "},\n";
  out += std::string("  \"cancelled\": ") + (r.cancelled ? "true" : "false") + ",\n";
  out += "  \"exit_status\": " + std::to_string(r.exitStatus) + ",\n";
  out += "  \"boards\": [";
  for (size_t i = 0; i < r.boards.size(); ++i) {
    const BoardReport& b = r.boards[i];
    std::snprintf(number, sizeof number, "%.3f", b.seconds);
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"port\": " + JsonString(b.port) + ", \"chip\": " + JsonString(r.chip) +
           ",\n     \"result\": {\"ok\": " + (b.outcome.Ok() ? "true" : "false") +
           ", \"kind\": " + JsonString(OutcomeKindName(b.outcome.kind)) +
           ", \"step\": " + JsonString(WriteStepName(b.outcome.step)) +
           ", \"block\": " + std::to_string(b.outcome.block) +
           ", \"reason\": " + JsonString(b.outcome.reason) +
           "},\n     \"status\": " + JsonString(b.status) +
           ", \"bytes_written\": " + std::to_string(b.bytesWritten) +
           ", \"bytes_sent\": " + std::to_string(b.bytesSent) + ", \"seconds\": " + number +
           ", \"retries\": " + std::to_string(b.retries) +
           ",\n     \"verified\": " + (b.verified.empty() ? "false" : JsonString(b.verified)) +
           ", \"units_skipped\": " + std::to_string(b.unitsSkipped) + "}";
  }
  out += r.boards.empty() ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

}  // namespace tavo

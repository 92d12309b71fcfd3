#include "sim/user_program.h"

#include <cstdio>

namespace tavo::sim {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

std::string BannerLine(const Board& board) {
  char text[96];
  // A long chip name can only cut this text to 95 characters; the line end is added outside the
  // buffer and so survives.
  std::snprintf(text, sizeof text, "TAVO-SIM %s: %zu BYTES PROGRAMMED, CRC32 %08X",
                std::string(board.Model().chip).c_str(), board.ProgrammedBytes(),
                board.FlashCrc32());
  return std::string(text) + std::string(kLineEnd);
}

std::string LoadReportLine(const LoadRecord& load) {
  std::string line = "LOADED " + std::to_string(load.records) + " RECORDS, " +
                     std::to_string(load.dataBytes) + " BYTES";
  if (load.badLines > 0) line += ", " + std::to_string(load.badLines) + " BAD LINES";
  return line + std::string(kLineEnd);
}

UserProgram::UserProgram(Board& board) : BoardProgram(board) {
  // On other models loader_ stays empty, which Receive takes as echo only.
  if (board.Model().userProgramLoads) loader_.emplace(board.LoadStore());
}

void UserProgram::Start() {
  board_.SetRate(board_.Model().userRate);
  // The banner is built when the delay runs out, so its count and CRC describe the flash at that
  // moment.
  board_.After(board_.Settings().bannerDelay,
               [this] { board_.Reply(Step::kBanner, Bytes(BannerLine(board_))); });
}

void UserProgram::Receive(uint8_t byte) {
  if (!loader_) {
    board_.Reply(Step::kEcho, byte);
    return;
  }
  switch (loader_->Feed(byte)) {
    case SRecordLoader::Taken::kNo:
      board_.Reply(Step::kEcho, byte);
      return;
    case SRecordLoader::Taken::kYes:
      return;
    case SRecordLoader::Taken::kEnded: {
      const LoadRecord& load = board_.LastLoad();
      board_.Note("pass-through load ended by " + load.endedBy + ": " +
                  std::to_string(load.records) + " records, " + std::to_string(load.dataBytes) +
                  " data bytes, " + std::to_string(load.badLines) + " bad lines");
      for (const std::string& p : load.problems) board_.Note("  " + p);
      // A CR LF first, since the end record's own line end may not come.
      board_.Reply(Step::kLoadReport, Bytes(std::string(kLineEnd) + LoadReportLine(load)));
      return;
    }
  }
}

}  // namespace tavo::sim

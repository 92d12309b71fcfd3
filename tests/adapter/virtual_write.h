// One whole write of a deliverable into its simulated board on the virtual
// clock, as the write button runs it: for the adapter tests and the adapter
// benchmark, which time writes through a USB bridge model.
#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "platform/comm/memory_port.h"
#include "shell/writer_profile.h"
#include "shell/writer_session.h"
#include "sim/board.h"
#include "sim/memory_attachment.h"
#include "srec/image_tail.h"
#include "srec/program_image.h"
#include "tests/support/test_desk.h"

namespace tavo::testing {

// An S3 program of `size` bytes from address 0, 32 data bytes a record.
inline std::string S3Program(size_t size) {
  constexpr size_t kPerRecord = 32;
  constexpr size_t kAddressBytes = 4;
  std::string text;
  auto record = [&text](char type, uint32_t address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> body{static_cast<uint8_t>(data.size() + kAddressBytes + 1)};
    for (int i = kAddressBytes - 1; i >= 0; --i)
      body.push_back(static_cast<uint8_t>(address >> (8 * i)));
    body.insert(body.end(), data.begin(), data.end());
    body.push_back(static_cast<uint8_t>(~std::accumulate(body.begin(), body.end(), 0u)));
    text += 'S';
    text += type;
    char hex[3];
    for (uint8_t b : body) {
      std::snprintf(hex, sizeof hex, "%02X", b);
      text += hex;
    }
    text += "\r\n";
  };
  for (size_t at = 0; at < size; at += kPerRecord) {
    std::vector<uint8_t> data(std::min(kPerRecord, size - at));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((at + i) * 7 + 3);
    record('3', static_cast<uint32_t>(at), data);
  }
  record('7', 0, {});
  return text;
}

struct VirtualWriteResult {
  bool done = false;             // "書き込み正常終了" was shown
  bool flashHoldsImage = false;  // the image and its tail are in the board's flash
  std::string status;
  Micros elapsed{};  // from the click to the end of the handler
  std::string detail;
};

struct VirtualWriteOptions {
  std::vector<std::pair<std::string, std::string>> board;  // settings by name
  TestDesk::Options desk;
};

inline VirtualWriteResult WriteOnVirtualClock(const WriterProfile& profile,
                                              const std::string& programPath,
                                              const VirtualWriteOptions& options) {
  VirtualWriteResult out;
  VirtualClock clock;
  TestDesk desk(clock, options.desk);
  MemoryLine com1(clock);
  MemoryPortOpener opener;
  opener.Add("COM1", com1);
  WriterSession session(profile, desk, opener);
  session.kernelPath = std::string(TAVO_SIM_KERNELS_DIR) + "/" + profile.kernel.kernelFileName;
  std::string error;
  std::unique_ptr<sim::Board> board = sim::MakeBoard(profile.deliverable.substr(4), error);
  if (!board) {
    out.detail = error;
    return out;
  }
  for (const auto& [name, value] : options.board) {
    if (std::string refused = board->SetOption(name, value); !refused.empty()) {
      out.detail = name + "=" + value + ": " + refused;
      return out;
    }
  }
  sim::MemoryAttachment wire(*board, com1, clock);
  desk.SetChooser([programPath](const FileFilter&, bool) { return programPath; });
  desk.SetTickHandler([&session] { TimerStep(session.state, {}); });
  try {
    // The desktop program's start-up opening, where it makes one.
    if (profile.link.startupBitRate != 0)
      OpenSelectedPort(session.link, profile.link.startupBitRate);
    EndIfOpeningWasFatal(session);
    const Micros start = clock.Now();
    WriteButtonClick(session);
    EndIfOpeningWasFatal(session);
    out.elapsed = clock.Now() - start;
  } catch (const ProcessEnded& e) {
    out.detail = "process ended with " + std::to_string(e.status);
  }
  desk.SetTickHandler({});
  out.status = desk.Status();
  const auto& history = desk.StatusHistory();
  out.done = std::find(history.begin(), history.end(), "書き込み正常終了") != history.end();

  // The flash must start with the image and, up to the end of its last block, the tail.
  std::ifstream in(programPath, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const uint32_t tailLength = ImageTailLength(profile);
  ProgramImageResult read = ReadProgramImage(text, profile.srec, tailLength, [] {});
  const std::string& tag = profile.family == ProtocolFamily::kInquiry ? profile.boot.imageTailTag
                                                                      : profile.kernel.imageTailTag;
  if (read.ok && ImageTail(read.image, tag, tailLength)) {
    const uint32_t sent = (read.image.count + tailLength - 1) / tailLength * tailLength;
    const std::vector<uint8_t>& flash = board->Flash();
    out.flashHoldsImage =
        sent <= flash.size() &&
        std::equal(read.image.storage.begin(), read.image.storage.begin() + sent, flash.begin());
  }
  if (!out.done) out.detail += board->LogText();
  return out;
}

}  // namespace tavo::testing

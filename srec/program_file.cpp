#include "srec/program_file.h"

#include <optional>
#include <utility>

#include "platform/file_bytes.h"
#include "srec/flash_fit.h"
#include "srec/image_tail.h"

namespace tavo {

namespace {

void Refuse(ProgramFile& file, std::string reason) {
  file.end = ProgramFileEnd::kRefused;
  file.reason = std::move(reason);
}

// What would go past the flash's end is lost: refused before the first block.
bool Fits(Desk& desk, const ProgramImageResult& image, uint32_t flashSize, std::string& reason) {
  reason = FlashFitMessage(image.image.count, flashSize);
  if (reason.empty()) return true;
  desk.SetStatus(reason);
  return false;
}

// Fills `file` in; each return leaves it as the write is to end.
void Take(Desk& desk, const ProgramFileStep& step, ProgramFile& file) {
  std::string reason;
  if (step.prepared != nullptr) {
    desk.SetProgressPosition(0);
    desk.SetStatus(step.loadingMessage);
    desk.SetStatus(step.prepared->message);
    if (!Fits(desk, *step.prepared, step.flashSize, reason)) return Refuse(file, reason);
    file.end = ProgramFileEnd::kReady;
    file.prepared = step.prepared;
    return;
  }
  const std::optional<std::string> path = desk.ChooseFile(step.filter, step.readOnlyChecked);
  if (!path) return;  // cancelled
  desk.SetProgressPosition(0);
  desk.SetStatus(step.loadingMessage);
  std::string error;
  const std::optional<std::string> text = ReadFileBytes(*path, error);
  if (!text) {
    // Ends as a refused file does, saying which file and why.
    desk.SetStatus(UnreadableFileMessage(*path, error));
    Refuse(file, error);
    file.end = ProgramFileEnd::kUnreadable;
    return;
  }
  file.own = ReadProgramImage(*text, step.srec, step.tailLength, [&desk] { desk.PumpMessages(); });
  desk.SetStatus(file.own.message);
  // A refused file ends the write as a cancelled choice does: nothing is sent.
  if (!file.own.ok) return Refuse(file, file.own.message);
  if (!Fits(desk, file.own, step.flashSize, reason)) return Refuse(file, reason);
  if (!ImageTail(file.own.image, step.tailTag, step.tailLength)) {
    return Refuse(file, file.own.message);
  }
  file.end = ProgramFileEnd::kReady;
}

}  // namespace

ProgramFile TakeProgramFile(Desk& desk, const ProgramFileStep& step) {
  ProgramFile file;
  Take(desk, step, file);
  return file;
}

}  // namespace tavo

// The load button (Button3Click calls LoadProgram): resets the board into its resident loader,
// lets the user choose an S-record file and streams it as text to the open
// port, whatever its state. Nothing is decoded, verified or read back.
#pragma once

#include "shell/writer_session.h"

namespace tavo {

// The status line of a load stopped by a reset button or by closing the window.
inline constexpr const char* kLoadStoppedMessage =
    "Load stopped: the rest of the file was not sent";

class PassThroughLoader {
 public:
  explicit PassThroughLoader(WriterSession& session) : session_(session) {}

  // One press. Refused while a load streams or a write runs: run inside the
  // other's pump, a second stream would interleave the two files on the
  // wire, and the load's reset would reset the board under a write.
  // Success once the file is streamed; a lost port shows only here. A reset
  // button pressed meanwhile stops the stream at its next line end and then
  // resets; a closed window stops it at once.
  WriteOutcome LoadProgram();

  bool Running() const { return session_.state.LoadActive; }

 private:
  WriteOutcome Load();

  WriterSession& session_;
};

}  // namespace tavo

// The load button (Button3Click): resets the board into its resident loader,
// lets the user choose an S-record file and streams it as text to the open
// port, whatever its state. Nothing is decoded, verified or read back.
#pragma once

#include "shell/writer_session.h"

namespace tavo {

class PassThroughLoader {
 public:
  explicit PassThroughLoader(WriterSession& session) : session_(session) {}

  // One press. Refused while a load streams or a write runs: run inside the
  // other's pump, a second stream would interleave the two files on the
  // wire, and the load's reset would reset the board under a write.
  // Success once the file is streamed; a lost port shows only here.
  WriteOutcome Button3Click();

  bool Running() const { return session_.state.LoadActive; }

 private:
  WriterSession& session_;
};

}  // namespace tavo

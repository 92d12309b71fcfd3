// The load button (Button3Click): resets the board into its resident loader,
// lets the user choose an S-record file and streams it as text to the open
// port, whatever its state. Nothing is decoded, verified or read back.
#pragma once

#include "shell/writer_session.h"

namespace tavo {

class PassThroughLoader {
 public:
  explicit PassThroughLoader(WriterSession& session) : session_(session) {}

  // One press. A press while a load is streaming is refused: a second stream
  // inside the first one's pump would interleave the two files on the wire.
  // Success once the file is streamed; a lost port shows only here.
  WriteOutcome Button3Click();

  bool Running() const { return running_; }

 private:
  WriterSession& session_;
  bool running_ = false;
};

}  // namespace tavo

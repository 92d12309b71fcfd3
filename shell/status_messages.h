// Every message the programs show on a status line, with the programs that
// show it and its meaning in English, collected from the profiles so that the
// user documentation cannot drift from what the programs say.
#pragma once

#include <string>
#include <vector>

namespace tavo {

struct StatusMessage {
  std::string text;
  std::string meaning;  // and, for a failure, what to do; empty when none is written down
  std::vector<std::string> programs;
};

// In the order a write meets them, each text once.
std::vector<StatusMessage> StatusMessages();

// The table for the user documentation, as Markdown.
std::string StatusMessageTable();

}  // namespace tavo

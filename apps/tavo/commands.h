// tavo's commands, one file each (command_NAME.cpp). Each takes the command
// line as read and returns the exit status; main.cpp picks the command.
#pragma once

#include <string>

#include "apps/tavo/command_line.h"

namespace tavo {

// tavo write: one board on a terminal desk, or many boards at once.
// `version` is tavo's, for the event lines, the far machines and the report.
int WriteCommand(const Arguments& a, const std::string& version);

// tavo decode: the image the writer would send, into a file.
int DecodeCommand(const Arguments& a);

// tavo ports: the serial devices, their COM names and whether they open.
int PortsCommand(const Arguments& a);

// tavo rates: what a boot-program chip's divisor makes of each rate.
int RatesCommand(const Arguments& a);

// tavo messages: every status message with its meaning (Markdown).
int MessagesCommand();

}  // namespace tavo

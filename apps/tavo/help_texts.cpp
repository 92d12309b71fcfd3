/*
 * Holds the help texts as raw strings and prints them with the chip lists filled in. The texts
 * carry marks in place of the chips; Help builds both lists from the writer profiles and replaces
 * every mark, and PrintHelp sends the result to standard output. A new profile therefore shows up
 * in the help by itself, while all other facts in the texts are typed by hand and have to be
 * changed together with the code they describe.
 */
#include "apps/tavo/help_texts.h"

#include <cstdio>
#include <string_view>

#include "platform/exit_status.h"
#include "shell/writer_profile.h"

namespace tavo {

// Raw strings keep line breaks and backslashes as typed and end at the first closing parenthesis
// followed by a double quote, so that pair must not occur in a text. The text starts right behind
// the opening parenthesis, or the help would begin with an empty line. The exit statuses here are
// the short form of those in kWriteHelp; change both together.
const char* const kMainHelp = R"(Usage: tavo COMMAND [OPTIONS]

Write a Motorola S-record program into a board's flash over a serial port.

Commands:
  write    write a program into the flash of a board in boot mode
  decode   write the image that would be sent to a file
  ports    list the serial devices, the COM names they stand for and
           whether you may open them
  rates    list the programming rates a boot-program chip takes
  messages print every status message with its meaning (Markdown)

Options:
  -h, --help     show this help (also: tavo COMMAND --help)
  --version      print the version

Chips: @CHIPS@

Exit status: 0 written, 1 the write failed (the message says why),
2 usage error, 3 the port could not be opened.
)";

// The one text with both marks. CHIP without the @ signs, as in wkCHIP.s, is a placeholder for the
// reader and stays as it is. The limits and defaults (38400 bit/s, 256 boards, the pauses between
// retries) are plain text that follows no constant. The events listed under --events json are the
// six that JsonEventWriter emits, and the rules for --held-input are those of EventsUsageError, so
// a change there needs one here.
const char* const kWriteHelp =
    R"(Usage: tavo write --chip CHIP --port PORT [--kernel KFILE] [--rate R] [--verify[=sum|read]]
                  [--skip-blank] [--beep] [--trace] FILE
       tavo write --chip CHIP [--port PORT]... [--ports PFILE]... [--rate R]
                  [--verify[=sum|read]] [--skip-blank]
                  [--retries K] [--report REPORT.json [--report-overwrite]]
                  [--kernel KFILE] FILE

Resets the board through DTR and RTS, brings its chip into boot mode and
writes FILE (Motorola S-record) into its flash. Every status message is
printed on a line of its own; on a terminal a progress bar is drawn.

  --chip CHIP    @CHIPS@
  --kernel KFILE the write-kernel file of a kernel-download chip
                 (@KERNEL_CHIPS@); by default wkCHIP.s in tavo's
                 folder (below)
  --port PORT    COM1 to COM6 (through comports.conf), a device path such as
                 /dev/ttyUSB0, rfc2217://HOST:PORT for network serial, or
                 ssh://[USER@]HOST[:P]/FARPORT for a board on a machine you
                 log in to: the tavo there writes it (below)
  --rate R       program at R bit/s instead of 38400 (boot-program chips):
                 checked against the chip's divisor first, and the port is
                 set to the rate the chip really runs at (see tavo rates)
  --verify[=sum|read]
                 boot-program chips: after the write, compare the chip's own
                 sum of its user area with the image's (sum, the default);
                 read also reads back every programmed byte and names the
                 first difference. A difference fails the write (exit 1)
  --skip-blank   boot-program chips: do not send units that are all 0xFF
                 (the erase has left them so); the summary says how many
  --beep         ring the terminal bell where the desktop program beeps
  --trace        print every byte sent and received, and every line and
                 rate change, with its time to standard error (one port only)
  -h, --help     show this help

Many boards: with several --port, or --ports PFILE (one port a line, '#'
comments; several files add up), FILE is decoded once and every board is
written at the same time, each on its own port; one board's failure stops no
other; at most 256 boards a run. Every port, every line of every ports file,
the retries, the rate and the report's place are checked before any board is
touched, and every port is resolved to what it opens (COM names through
comports.conf, links followed, host names to addresses): two names of one
port are refused. A port another writer holds (a locked device, a busy
network server) fails its board at once, "in use by another writer". On a
terminal one line a board shows its progress (where the boards outnumber the
rows, a line of counts and the boards still writing, with each finished
board's line printed above them); otherwise each status change is a line
beginning with the port. The image's CRC-32 and a summary table end the run:
each board's check (sum ok, read ok, not verified) and result. Ctrl-C (or
SIGTERM, SIGHUP) stops every write by its failure path (the ports are closed)
and summarises; a second Ctrl-C waits for no board still closing, calls it
stopped and summarises at once.
  --retries K    write a board whose write failed again, up to K times,
                 after a pause of 1 s, 2 s, 4 s, then 8 s (not a port in use)
  --report FILE  a JSON report: tavo's version, the start and end (UTC), the
                 image's size, SHA-256 and CRC-32; each board's port and what
                 it resolved to, rate, outcome, how its tries went, last
                 message, bytes, seconds, every try's outcome, the check that
                 passed (--verify), the units skipped and every status line.
                 A file that appeared there meanwhile is kept (the report goes
                 beside it); one that cannot be written is printed whole
  --report-overwrite
                 replace an existing report (otherwise it is refused)
  --events json  one JSON object a line on standard output in place of the
                 lines and the summary: hello (with the format's version),
                 status, progress, verify, outcome and end. FILE - reads the
                 program from standard input
  --held-input   with --events json and FILE -: the program comes in sized
                 frames and standard input stays open, its end stopping every
                 write (how tavo runs itself on a far machine)

Boards on another machine: an ssh:// port (also in a ports file or in
comports.conf) runs tavo on that machine through your own ssh client (its
configuration, keys, agent and known hosts; TAVO_SSH names another command
line), one connection and one far tavo a machine for all of its boards. FILE
is checked here and sent there; the far boards' events come back into the
same lines, summary and report. FARPORT is the far machine's own name: /COMn,
/rfc2217://HOST:PORT, or a device path. With more than one board, ssh runs in
batch mode (no prompt).
  --remote-tavo PATH
                 the tavo to run on the far machines (default: tavo from
                 their PATH)
  Exit status: 0 every board written, 1 any failed or was stopped, 3 only
  boards that no try reached (not opened, in use), 2 usage error (before any
  board is touched).

Folder: tavo reads comports.conf (then ~/.config/tavo/comports.conf) and the
default write kernel from the folder it was started from when it is started
by a path (./tavo, or a symbolic link to tavo in a board folder); started by
name from PATH, from the chip's folder ~/.local/share/tavo/tavoCHIP/, which
the desktop program started from the menu uses as well.

Exit status: 0 after the write ended with its success message, 1 after any
failure message or a file refused before the board is touched (the program
file, its size against the chip's flash, the write kernel), 2 for a usage
error, 3 when the port cannot be opened (the reason and what to do about it
are printed).
)";

// Takes only the list of all chips. The lines are wrapped by hand and Help does not wrap them
// again, so a mark belongs at the end of its line, where a long list pushes nothing else along.
const char* const kDecodeHelp = R"(Usage: tavo decode --chip CHIP FILE -o IMAGE

Decodes FILE as the writer for CHIP would and writes the image it would send
(without the tail block) to IMAGE, then prints its size in bytes.

  --chip CHIP    @CHIPS@
  -o IMAGE       the output file
  -h, --help     show this help
)";

// Has no mark, so Help returns it unchanged. The folders named here are also described at the end
// of kWriteHelp, and the two have to agree.
const char* const kPortsHelp = R"(Usage: tavo ports [--chip CHIP]

Lists the serial devices present (stable /dev/serial/by-id names first, then
USB and ACM adapters, then on-board ports with hardware behind them), the COM
name each stands for and where that comes from (a comports.conf line, or the
default order), and whether you may open it. COM names that stand for a
network port or an absent device are listed after them. A USB adapter shows
its driver and latency timer; where the timer is above 1 ms, the udev rule
that lowers it is given.

comports.conf is the one `tavo write` would read: in the folder tavo was
started from, or with --chip and tavo started by name, in the chip's folder
~/.local/share/tavo/tavoCHIP/; then ~/.config/tavo/comports.conf.
)";

// Has no mark either and sends the reader to tavo --help for the chips. An example of the bridge's
// divisor: 38400 bit/s needs 3000000 / 38400 = 78.125, which is 78 + 1/8 and so exact; 115200
// needs about 26.04, and the nearest step, 26, gives about 115385, some 0.16 % too fast.
const char* const kRatesHelp = R"(Usage: tavo rates --chip CHIP

Lists, for the board's clock, what the chip's serial divisor makes of the
standard rates and the rates it gives (near) exactly from 38400 up to
250000 bit/s: the rate the chip really runs at and its error, and what an
FTDI USB bridge (3 MHz divided by n + k/8) sets for it. tavo write --rate R
takes a rate the chip misses by at most 2 % and sets the port to the chip's
real rate. Chips: the boot-program chips (tavo --help lists every chip).
)";

// Builds the lists anew on each call, in the order AllProfiles gives, and works on a copy, so the
// constant texts keep their marks.
std::string Help(const char* text) {
  std::string chips;
  std::string kernelChips;
  // Only the length of this prefix is used: a deliverable is taken to start with it, as in
  // tavoCHIP, which leaves CHIP. The start is not compared, and substr throws for a name shorter
  // than four characters.
  const std::string_view prefix = "tavo";
  for (const WriterProfile& p : AllProfiles()) {
    const std::string number = p.deliverable.substr(prefix.size());
    chips += (chips.empty() ? "" : " ") + number;
    // These chips are in both lists. This list is joined with commas because it stands in
    // parentheses within a sentence; the other stands alone and needs only spaces.
    if (p.family == ProtocolFamily::kKernelDownload) {
      kernelChips += (kernelChips.empty() ? "" : ", ") + number;
    }
  }
  std::string help = text;
  const auto fill = [&help](std::string_view mark, const std::string& value) {
    // The search goes on from the start of the value just put in, so a value must not contain its
    // own mark, or the loop would find it for ever. A text without the mark passes through
    // untouched.
    for (size_t at = help.find(mark); at != std::string::npos; at = help.find(mark, at)) {
      help.replace(at, mark.size(), value);
    }
  };
  // The order of the two calls does not matter: @KERNEL_CHIPS@ has an underscore before CHIPS, not
  // an @, so the shorter mark is not found inside it.
  fill("@CHIPS@", chips);
  fill("@KERNEL_CHIPS@", kernelChips);
  return help;
}

int PrintHelp(const char* text) {
  // fputs and not printf, because the texts contain percent signs ("at most 2 %") that printf
  // would take for conversions. It adds no line end; each text brings its own.
  std::fputs(Help(text).c_str(), stdout);
  return kExitOk;
}

}  // namespace tavo

// The user guide's per-board tables, made from the profiles and held to the
// guide: every block between "<!-- profiles: NAME -->" and "<!-- end of
// profiles -->" is the table below of that name, so a board's row cannot
// drift from what its program does, and a new board cannot be missing.
// tools/add-board writes the new board's rows; run the test with
// TAVO_WRITE_BOARD_DOCS=1 to write the blocks anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "shell/writer_profile.h"
#include "tests/support/text_files.h"

namespace tavo::testing {
namespace {

// A line sequence as the guide words it: the beeps and the write flag are
// not line changes, and a hold lasts until the next tick.
std::string Words(const LineSequence& steps) {
  std::string out;
  for (const LineStep& s : steps) {
    // Stays null only on the paths that continue the loop. A new operation needs either a word
    // here or its own continue, because building a std::string from null is undefined.
    const char* word = nullptr;
    switch (s.op) {
      case LineOp::kSetDtr:
        word = "set DTR";
        break;
      case LineOp::kClearDtr:
        word = "clear DTR";
        break;
      case LineOp::kSetRts:
        word = "set RTS";
        break;
      case LineOp::kClearRts:
        word = "clear RTS";
        break;
      case LineOp::kWaitTicks:
        // Waits carry a number and so build their text here: set DTR followed by a wait of 2 gives
        // "set DTR, wait 2".
        out += (out.empty() ? "" : ", ") + std::string("wait ") + std::to_string(s.ticks);
        continue;
      case LineOp::kHoldUntilNextTick:
        // Joined without a comma because it qualifies the step before it: set RTS and then a hold
        // reads "set RTS until the next tick".
        out += " until the next tick";
        continue;
      case LineOp::kBeepIfSound:
      case LineOp::kBeepAlways:
      case LineOp::kClearWriteInProgress:
        // Continues the for loop, not the switch, so a skipped step leaves no stray comma.
        continue;
    }
    out += (out.empty() ? "" : ", ") + std::string(word);
  }
  return out;
}

std::string Code(const std::string& text) { return "`" + text + "`"; }

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// Makes one Markdown line: the cells "a" and "b" give "| a | b |" and a newline. Cells are not
// escaped, so a vertical bar in one would start another column.
std::string Row(const std::vector<std::string>& cells) {
  std::string out = "|";
  for (const std::string& c : cells) out += " " + c + " |";
  return out + "\n";
}

// One row a program.
std::string DesktopPrograms() {
  std::string t =
      "| program | needs in its folder | parameter file | main window | monitor window | "
      "program files |\n|---|---|---|---|---|---|\n";
  for (const WriterProfile& p : AllProfiles()) {
    const WindowProfile& w = p.window;
    std::vector<std::string> main = {w.writeButton.caption};
    // The load button is optional; a program without one gets no entry for it.
    if (w.loadButton) main.push_back(w.loadButton->caption);
    main.insert(main.end(), {w.viewButton.caption, w.soundBox.caption,
                             "COM1–" + std::to_string(kComPortCount)});
    std::vector<std::string> resets;
    for (const ResetButtonSpec& r : p.monitor.resetButtons) {
      resets.push_back(r.button.caption + (r.refusedDuringWrite ? "" : " (also during a write)"));
    }
    std::string monitor = Joined(resets);
    if (const auto& f = p.monitor.functionKeys) {
      // Keeps what follows the first bar of the file filter, so "Keys|*.key" gives "*.key".
      // Without a bar, find returns npos, adding 1 wraps to 0, and the whole text is kept.
      const std::string pattern = f->fileFilter.substr(f->fileFilter.find('|') + 1);
      // The keys are shown as a range from the first caption to the last, so the list must not be
      // empty.
      monitor += "; " + f->keys.front().button.caption + "–" + f->keys.back().button.caption +
                 " and " + f->setButton.caption + " (a function-key file " + Code(pattern) + ")";
    }
    const bool kernel = p.family == ProtocolFamily::kKernelDownload;
    t += Row({Code(p.deliverable), kernel ? Code(p.kernel.kernelFileName) : "nothing",
              Code(p.parameterFileName), Joined(main), monitor,
              p.srec.decodesS2 ? "S1, S2, S3" : "S1, S3"});
  }
  return t;
}

bool StartsLoaderWithRtsSet(const WriterProfile& p) {
  return p.family == ProtocolFamily::kKernelDownload &&
         p.kernel.entry == KernelEntry::kConnectionCheck;
}

// What RTS picks at reset, one row a board.
std::string WiringModes() {
  std::string t =
      "| board (program) | RTS clear when DTR is set | RTS set when DTR is set |\n"
      "|---|---|---|\n";
  for (const WriterProfile& p : AllProfiles()) {
    // The two RTS columns trade places on this flag: the writing state is RTS set for a
    // connection-check kernel board and RTS clear for the others.
    const bool loader = StartsLoaderWithRtsSet(p);
    t += Row({p.chip + " (" + Code(p.deliverable) + ")",
              loader ? "the user program" : "the chip's boot program (writing)",
              loader ? "the board's resident loader (writing)" : "the user program"});
  }
  return t;
}

// Picks the sequence that leads into writing. Inquiry programs show their reset pulse twice;
// kernel programs show the steps after opening, unless a pulse comes before opening and the entry
// is not a connection check. Only that last case can add the note about repeating while the bit
// rate is matched.
std::string BootEntryWords(const WriterProfile& p) {
  if (p.family == ProtocolFamily::kInquiry) return Words(p.link.resetPulseRtsClear) + ", twice";
  const KernelWriteProfile& k = p.kernel;
  if (k.entry == KernelEntry::kConnectionCheck || !k.entryPulseBeforeOpening) {
    return Words(k.afterOpening);
  }
  return Words(p.link.resetPulseRtsClear) +
         (k.entryPulseDuringMatching ? "; repeated while matching the bit rate" : "");
}

// The line sequences, the programs that share them in one row.
std::string WiringLines() {
  // Each entry pairs the programs with the three cells they share. A vector rather than a map
  // keeps the rows in the order of the profiles.
  std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> rows;
  for (const WriterProfile& p : AllProfiles()) {
    std::vector<std::string> buttons;
    for (const ResetButtonSpec& r : p.monitor.resetButtons) {
      buttons.push_back(r.button.caption + ": " + Words(r.press));
    }
    std::string joined;
    for (const std::string& b : buttons) joined += (joined.empty() ? "" : "; ") + b;
    const std::vector<std::string> cells = {BootEntryWords(p), Words(p.link.endOfWriteReset),
                                            joined};
    // Programs share a row only if all three cells match as text; one different monitor button
    // caption is enough for a row of its own.
    auto same =
        std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.second == cells; });
    if (same == rows.end()) {
      rows.push_back({{Code(p.deliverable)}, cells});
    } else {
      same->first.push_back(Code(p.deliverable));
    }
  }
  std::string t =
      "| program | to write (boot entry) | after a write | monitor buttons |\n"
      "|---|---|---|---|\n";
  for (const auto& [programs, cells] : rows) {
    // The program names collapse into one cell, which with the three shared cells fills the four
    // columns of the header.
    std::vector<std::string> all = {Joined(programs)};
    all.insert(all.end(), cells.begin(), cells.end());
    t += Row(all);
  }
  return t;
}

struct Block {
  std::string file;
  std::string name;
  std::string table;
};

// Ties each marker name to its file and freshly built table. A new table needs an entry here and a
// marker pair already in the guide, since the test fails on a missing marker even when writing.
std::vector<Block> Blocks() {
  return {{"docs/user-guide/desktop-programs.md", "desktop-programs", DesktopPrograms()},
          {"docs/user-guide/wiring.md", "wiring-modes", WiringModes()},
          {"docs/user-guide/wiring.md", "wiring-lines", WiringLines()}};
}

constexpr const char* kEnd = "<!-- end of profiles -->";

TEST(BoardDocs, ThePerBoardTablesOfTheGuideAreTheProfiles) {
  const char* write = std::getenv("TAVO_WRITE_BOARD_DOCS");
  // Only the exact value "1" turns writing on; any other value still compares.
  const bool writing = write != nullptr && std::string(write) == "1";
  for (const Block& b : Blocks()) {
    SCOPED_TRACE(b.file + ": " + b.name);
    const std::filesystem::path path = std::filesystem::path(TAVO_SOURCE_DIR) / b.file;
    // Read anew for each block because two of them live in wiring.md: when writing, the second
    // must start from the text that already holds the first one's table, or it would put the old
    // one back.
    const std::string doc = ReadAll(path);
    const std::string begin = "<!-- profiles: " + b.name + " -->\n";
    const size_t from = doc.find(begin);
    ASSERT_NE(from, std::string::npos) << "no block " << begin;
    // The begin marker includes its newline, so the table starts right on the next line, and the
    // table's own last newline puts the end marker on a line of its own.
    const size_t start = from + begin.size();
    // Searching from the start of the table finds this block's end marker, not that of an earlier
    // block in the same file.
    const size_t to = doc.find(kEnd, start);
    ASSERT_NE(to, std::string::npos);
    if (writing) {
      // Replaces only the text between the markers. Binary mode keeps newlines as they are, and
      // the temporary stream closes the file at the end of the statement, before the next block
      // reads it.
      std::ofstream(path, std::ios::binary) << doc.substr(0, start) + b.table + doc.substr(to);
      continue;
    }
    EXPECT_EQ(doc.substr(start, to - start), b.table)
        << "run this test with TAVO_WRITE_BOARD_DOCS=1 to write the table";
  }
}

}  // namespace
}  // namespace tavo::testing

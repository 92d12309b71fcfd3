/*
 * Builds the user documentation's table of status messages from the profiles themselves.
 * StatusMessages() walks the profiles and hands each text a program can show to a Collector, which
 * keeps one entry per text with its meaning, its advice and the programs that show it.
 * StatusMessageTable() turns these entries into Markdown rows and adds hand-written rows for texts
 * with changing parts. The order of the Add calls is the order of the rows, since an entry stays
 * where its text first appeared.
 */
#include "shell/status_messages.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "serial/link.h"
#include "shell/pass_through_load.h"
#include "shell/status_advice.h"
#include "shell/writer_profile.h"
#include "srec/flash_fit.h"
#include "srec/kernel_image.h"
#include "srec/program_image.h"

namespace tavo {

namespace {

// What each message tells the user. A message the profiles gain without a
// line here shows up as a failing test. The messages that name a chip or a
// file get their meaning from the profile instead (DeviceMeaning,
// KernelMissingMeaning), so that a new board needs no line here.
const std::map<std::string_view, std::string_view>& Meanings() {
  // Keys are compared byte by byte, so wide and narrow digits make different messages: "応答ありました1"
  // has a line of its own beside "応答ありました２". Several meanings quote figures held elsewhere, such
  // as 38400 bit/s or the erase limits, and have to follow when those change.
  static const std::map<std::string_view, std::string_view> meanings = {
      {kOpenFailureMessage, "The COM port cannot be opened; the program ends."},
      {"データファイルがありません", "The parameter file beside the program cannot be written."},
      {"ビットレート合わせ", "Matching the bit rate with the chip's boot program."},
      {"応答ありました1", "The chip answered the bit-rate matching."},
      {"ビットレート調整終了", "Bit rate matched; sending the handshake byte 0x55."},
      {"応答ありました２", "The chip answered the handshake."},
      {"ＣＰＵボードから応答がありません",
       "No answer to the bit-rate matching: check the cable, the power and the boot-mode "
       "jumpers."},
      {"ＣＰＵボード応答ありません",
       "No answer to the bit-rate matching: check the cable, the power and the boot-mode "
       "jumpers."},
      {"ＣＰＵ応答ありません", "The chip did not answer the handshake byte 0x55."},
      {"ERR 0x55 応答ありません", "The chip did not answer the handshake byte 0x55."},
      {"CPU接続確認", "Checking that the board's loader is running."},
      {"応答ありました", "The board's loader answered."},
      {"CPUの応答ありません", "The board's loader did not answer after the reset."},
      {"応答ありました３", "The chip listed its supported devices."},
      {"ERR1 応答ありません", "No answer to the supported-device inquiry."},
      {"応答ありました4", "The chip accepted the device selection."},
      {"ERR 応答ありません4", "No acknowledgement of the device selection."},
      {"応答ありました5", "The chip answered the clock-mode inquiry."},
      {"ERR 応答ありません5", "No answer to the clock-mode inquiry."},
      {"応答ありました6", "The chip accepted the clock mode (or answered inquiry 0x22)."},
      {"クロックモードＥＲＲ６", "No acknowledgement of the clock-mode selection."},
      {"ERR 応答ありません6", "No answer to inquiry 0x22."},
      {"応答ありました7", "The chip answered inquiry 0x22."},
      {"ERR 応答ありません7", "No answer to inquiry 0x22."},
      {"応答ありました8", "The chip answered inquiry 0x23."},
      {"ERR 応答ありません8", "No answer to inquiry 0x23."},
      {"応答ありました9", "The chip accepted the new bit rate of 38400 bit/s."},
      {"新ビットレートERR9", "No answer to the new-bit-rate selection."},
      {"応答ありました10", "The chip confirmed the new bit rate."},
      {"新ビットレートERR10", "No confirmation at the new bit rate."},
      {"内部ＲＯＭ消去中", "The chip is erasing its flash (up to 30 s)."},
      {"内部ＲＯＭ消去しました", "The flash is erased."},
      {"消去ERR11", "The erase did not finish within 30 s."},
      {"ブートマット選択", "Programming is selected; the program file comes next."},
      {"書き込み選択ERR12", "The chip did not accept the programming selection."},
      {"書き込みファイル選択", "Choose the program file to write."},
      {"ファイル転送中です", "Reading the chosen file."},
      {"ファイル転送－＞ＣＰＵボード", "Sending to the board."},
      {"レスポンスＯＫ", "A block was programmed."},
      {"レスポンスERR", "The chip refused a block; the write stopped."},
      {"TIME OUT Err1", "No answer to a block within its time limit; the write stopped."},
      {"TIME OUT Err3", "No answer to the end of programming."},
      {"書き込みERR", "The chip refused the end of programming."},
      {"書き込み正常終了", "The program is written."},
      {"転送ファイルがありません", "The write-kernel file is missing beside the program."},
      {"wknnnnファイルがありません", "The write-kernel file is missing beside the program."},
      {kKernelDecodedMessage, "The write-kernel file is read; sending it."},
      {kKernelNotS3Message, "The write-kernel file is not made of S3 records ending with S7."},
      {kKernelTooLargeMessage, "The write-kernel file holds more than its buffer."},
      {"Kernel file too large (limit 65535 bytes)",
       "The write kernel is larger than the chip's download can announce."},
      {"FROM消去中", "The write kernel runs and erases the flash."},
      {"Err 2:Trans File Trans",
       "The kernel download or the erase got no answer in time; the write stopped."},
      {"ファイルトランスエラー", "The erase did not finish within 20 s."},
      {"FROM Write File Select", "The kernel runs; choose the program file to write."},
      {"File Size SUM CK OK", "The write kernel confirmed the program's size."},
      {"File Size SUM CK NG", "The write kernel did not confirm the program's size."},
      {"TRANS and WRITE OK", "A block was written."},
      {"TRANS or WRITE ERR", "The write kernel refused a block; the write stopped."},
      {"S1ファイル解析完了", "The file (S1 records, S9 end) is read."},
      {"S2ファイル解析完了", "The file (S2 records, S8 end) is read."},
      {"S2ファイル解析完了2006.10.7", "The file (S2 records, S8 end) is read."},
      {"S3ファイル解析完了", "The file (S3 records, S7 end) is read."},
      {"ファイル転送終了しました", "The file has been sent to the loader on the board."},
      {"Ｆキーファイル読み込みました", "The function-key file is loaded."},
      {"Ｆキーファイル読み込み失敗", "The function-key file is too long (999 characters or more)."},
      {"Ｆ1データ出力", "Sending the bytes of F1."},
      {"Ｆ２データ出力", "Sending the bytes of F2."},
      {"Ｆ３データ出力", "Sending the bytes of F3."},
      {"Ｆ４データ出力", "Sending the bytes of F4."},
      {"Ｆ５データ出力", "Sending the bytes of F5."},
      {"Ｆ６データ出力", "Sending the bytes of F6."},
      {"Ｆ1データがありません", "F1 has no definition."},
      {"Ｆ２データがありません", "F2 has no definition."},
      {"Ｆ３データがありません", "F3 has no definition."},
      {"Ｆ４データがありません", "F4 has no definition."},
      {"Ｆ５データがありません", "F5 has no definition."},
      {"Ｆ６データがありません", "F6 has no definition."},
  };
  return meanings;
}

// For a profile whose chip is H8SX/1622 this reads "The chip on the board is not an H8SX/1622."
// The article "an" suits names beginning with H8 or SH; a chip name with another first sound would
// need another wording.
std::string DeviceMeaning(const WriterProfile& w) {
  return "The chip on the board is not an " + w.chip + ".";
}

// A message that names the kernel file names it in its meaning too.
std::string KernelMissingMeaning(const KernelWriteProfile& k) {
  // "wk7206.s" becomes "wk7206". For a name without a dot rfind() gives npos, and substr() then
  // keeps the whole name.
  const std::string stem = k.kernelFileName.substr(0, k.kernelFileName.rfind('.'));
  // An empty stem is found in any text, so it has to be ruled out first. "wk7206xファイルがありません"
  // contains wk7206 and gets the sentence below; "wknnnnファイルがありません" does not contain wk3052, and
  // the empty result tells Add() to use Meanings().
  if (stem.empty() || k.kernelMissingMessage.find(stem) == std::string::npos) return "";
  return "The write-kernel file " + k.kernelFileName + " is missing beside the program.";
}

// Gathers messages in the order they first appear and joins the programs that share one. A vector
// with a linear search keeps that order, which a map keyed by text would lose.
class Collector {
 public:
  // `meaning` in place of the one of Meanings(), where it is not empty.
  void Add(const std::string& text, const std::string& program, const std::string& meaning = "") {
    // Profiles leave texts empty for steps they do not have, such as the SH base's
    // echoTimeoutMessage; those get no row.
    if (text.empty()) return;
    auto it = std::find_if(out_.begin(), out_.end(),
                           [&](const StatusMessage& m) { return m.text == text; });
    // The meaning is settled when a text is first added. A later program with the same text adds
    // its name and nothing else, even if it passes another meaning.
    if (it == out_.end()) {
      const auto known = Meanings().find(text);
      // A text without a line in Meanings() still gets its row, with an empty common meaning, so
      // the gap can be seen in the result.
      const std::string common = known == Meanings().end() ? "" : std::string(known->second);
      std::string said = meaning.empty() ? common : meaning;
      // The advice follows the meaning in the same cell, whether the meaning came from Meanings()
      // or from the caller.
      if (const std::string_view advice = FailureAdvice(text); !advice.empty()) {
        said += " " + std::string(advice);
      }
      out_.push_back({text, said, {}});
      // push_back() may move the vector's storage and invalidate the iterator, so it is set anew
      // to the last entry before its programs are used below.
      it = out_.end() - 1;
    }
    // One program can add the same text twice: in the H8 base the echo and the erase time-out are
    // both "Err 2:Trans File Trans". Listing its name once keeps the count of programs right for
    // the "all" test in StatusMessageTable().
    if (std::find(it->programs.begin(), it->programs.end(), program) == it->programs.end()) {
      it->programs.push_back(program);
    }
  }
  // Adds both outcomes of a step, success before failure, so that they stand next to each other
  // when both are new.
  void Add(const StepMessages& m, const std::string& program) {
    Add(m.ok, program);
    Add(m.fail, program);
  }
  // Moves the entries out, so it is the last call on a Collector.
  std::vector<StatusMessage> Take() { return std::move(out_); }

 private:
  std::vector<StatusMessage> out_;
};

// Takes the whole profile, not just its boot settings, because the wrong-device meaning needs the
// chip's name.
void AddInquiry(Collector& c, const WriterProfile& w) {
  const BootProtoProfile& b = w.boot;
  const std::string& p = w.deliverable;
  // The list holds addresses, so the strings are not copied into it; they belong to the profile,
  // which outlives the loop.
  for (const std::string* m : {&b.matchingMessage, &b.matchedMessage, &b.noMatchMessage,
                               &b.handshakeMessage, &b.handshakeOkMessage, &b.noHandshakeMessage}) {
    c.Add(*m, p);
  }
  c.Add(b.deviceInquiry, p);
  // The text differs by chip and has no line in Meanings(), so its meaning is passed along.
  c.Add(b.wrongDeviceMessage, p, DeviceMeaning(w));
  for (const StepMessages* m :
       {&b.deviceSelection, &b.clockInquiry, &b.clockSelection, &b.inquiry22, &b.inquiry23,
        &b.newBitRateSelection, &b.bitRateConfirmation}) {
    c.Add(*m, p);
  }
  c.Add(b.eraseStartMessage, p);
  c.Add(b.erase, p);
  c.Add(b.programSelection, p);
  // tavo1657, for one, switches this message off, and it is then not listed for that program.
  if (b.showFileSelectBeforeDialog) c.Add(b.fileSelectMessage, p);
  for (const std::string* m :
       {&b.loadingMessage, &b.transferMessage, &b.frameOkMessage, &b.frameErrorMessage,
        &b.frameTimeoutMessage, &b.endTimeoutMessage, &b.endErrorMessage, &b.doneMessage}) {
    c.Add(*m, p);
  }
}

// Only what the board's way in and its kernel transfer can show: the
// bit-rate matching or the loader's connection check, the boot program's
// echoed bytes (read as a kernel image) or the loader's text.
void AddKernel(Collector& c, const KernelWriteProfile& k, const std::string& p) {
  if (k.entry == KernelEntry::kBitRateMatching) {
    for (const std::string* m :
         {&k.matchingMessage, &k.matchedMessage, &k.noMatchMessage, &k.handshakeMessage,
          &k.handshakeOkMessage, &k.missingHandshakeMessage}) {
      c.Add(*m, p);
    }
  } else {
    for (const std::string* m :
         {&k.connectionCheckMessage, &k.connectionOkMessage, &k.noConnectionMessage}) {
      c.Add(*m, p);
    }
  }
  // For an H8 base profile the third argument is empty and the general meaning applies; for
  // tavo7206 it names wk7206.s.
  c.Add(k.kernelMissingMessage, p, KernelMissingMeaning(k));
  // Decides two places below: the messages about reading the kernel as an image, and the echo
  // time-out. A kernel sent as text has neither.
  const bool bytes = k.transfer == KernelTransfer::kBootProgramBytes;
  if (bytes) {
    c.Add(std::string(kKernelNotS3Message), p);
    c.Add(std::string(kKernelDecodedMessage), p);
    c.Add(std::string(kKernelTooLargeMessage), p);
    // A limit apart from the line above: that one is the buffer for the decoded kernel, this one
    // the largest size the chip's download can announce, 65535 bytes.
    c.Add(k.kernelTooLargeMessage, p);
  }
  c.Add(k.transferMessage, p);
  if (bytes) c.Add(k.echoTimeoutMessage, p);
  for (const std::string* m :
       {&k.erasingMessage, &k.eraseTimeoutMessage, &k.kernelAcceptedMessage, &k.loadingMessage,
        &k.sizeOkMessage, &k.sizeNgMessage, &k.blockTimeoutMessage, &k.blockOkMessage,
        &k.blockErrorMessage, &k.doneMessage}) {
    c.Add(*m, p);
  }
}

// The programs that have `what`, in the order of deliverables.txt.
template <class Has>
std::string ProgramsWith(Has what) {
  // Gives the names joined by ", " with no separator before the first, or an empty string if no
  // profile qualifies; callers that could get an empty result have to deal with it.
  std::string programs;
  for (const WriterProfile& w : AllProfiles()) {
    if (what(w)) programs += (programs.empty() ? "" : ", ") + w.deliverable;
  }
  return programs;
}

// A bare "|" would end a Markdown cell, so "a|b" becomes "a\|b". Going byte by byte is fine for
// UTF-8 text, as no byte of a multi-byte character equals "|".
std::string Escape(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '|') out += '\\';
    out += ch;
  }
  return out;
}

}  // namespace

// Each profile adds its protocol's messages first, then those for reading the program file, the
// load, the parameter file, the port and the function keys. A condition here should match the one
// under which the program can show the text, or the table promises messages that never come.
std::vector<StatusMessage> StatusMessages() {
  Collector c;
  for (const WriterProfile& w : AllProfiles()) {
    const std::string& p = w.deliverable;
    // One family has its texts in w.boot, the other in w.kernel; just the half that belongs to the
    // profile's family is read.
    if (w.family == ProtocolFamily::kInquiry) {
      AddInquiry(c, w);
    } else {
      AddKernel(c, w.kernel, p);
    }
    c.Add(w.srec.endMessageS7, p);
    // tavo3672 sets decodesS2 to false, so the end message for S2 files is not listed for it.
    if (w.srec.decodesS2) c.Add(w.srec.endMessageS8, p);
    c.Add(w.srec.endMessageS9, p);
    // The pass-through texts are shown by a load to RAM, so a program without the button does not
    // get them.
    if (w.window.loadButton) {
      c.Add(w.passThrough.loadingMessage, p);
      c.Add(w.passThrough.doneMessage, p);
    }
    c.Add(w.parameterFileMessage, p);
    // Added for each profile without a condition, so its row reads "all".
    c.Add(kOpenFailureMessage, p);
    // functionKeys is optional and may be read only after this test.
    if (w.monitor.functionKeys) {
      const FunctionKeyProfile& f = *w.monitor.functionKeys;
      c.Add(f.loadedMessage, p);
      c.Add(f.loadFailedMessage, p);
      for (const FunctionKeySpec& key : f.keys) {
        c.Add(key.sendingMessage, p);
        c.Add(key.undefinedMessage, p);
      }
    }
  }
  return c.Take();
}

// The rows come in two groups: those collected from the profiles, then fixed ones for messages
// that contain a number, a name or a reason and so cannot be looked up by their whole text. Each
// fixed row has to supply its own bars, its three cells and its line end, since Escape() is not
// applied to it.
std::string StatusMessageTable() {
  std::string table = "| message | programs | meaning |\n|---|---|---|\n";
  // The "all" test compares counts and not names, which works because the Collector lists a
  // program once per message.
  const size_t all = AllProfiles().size();
  for (const StatusMessage& m : StatusMessages()) {
    std::string programs;
    if (m.programs.size() == all) {
      programs = "all";
    } else {
      // Names are joined in the order of the profiles; a message of two programs gives "first,
      // second".
      for (const std::string& p : m.programs) programs += (programs.empty() ? "" : ", ") + p;
    }
    table += "| " + Escape(m.text) + " | " + programs + " | " + Escape(m.meaning) + " |\n";
  }
  table +=
      "| Line N: ... | all | The program file is refused before anything is sent: the text "
      "after the line number names the problem (bad checksum, not a hex digit, count too small "
      "for its address, address below the end of the previous record, unsupported or unknown "
      "record type, text after the record, not an S-record, file ends before its end record, "
      "program too large). |\n";
  // The fixed part of the text comes from the constant, so the table follows if its wording
  // changes; N and M stand for the two sizes.
  table += "| " + std::string(kFlashTooLargeText) +
           ": N bytes, flash M | all | The program is larger than the chip's flash and "
           "nothing of it is written (`tavo write` refuses it before the board is touched, the "
           "desktop programs when they read the file). Build the program for this chip. |\n";
  const std::string keyPrograms =
      ProgramsWith([](const WriterProfile& w) { return w.monitor.functionKeys.has_value(); });
  // With no function-key program the middle cell would be empty, so both rows are left out.
  if (!keyPrograms.empty()) {
    // By the rule in this row, a decimal 300 is sent as 300 - 256 = 44.
    table += "| Ｆキーファイル読み込みました Fn: CHARACTERS taken as N | " + keyPrograms +
             " | The function-key file is loaded, but a decimal was above 255 and is sent "
             "modulo 256: a decimal takes three characters unless a \",\" follows sooner "
             "(write 013, not 13, before a line end). |\n";
    table += "| Fn: N values, a key holds 97 | " + keyPrograms +
             " | The function-key file is not loaded: a key sends at most 97 bytes. |\n";
  }
  // COMn and REASON are placeholders; the reasons are spelt out in the meaning cell, so a new
  // reason has to be added there by hand.
  table +=
      "| Cannot open COMn: REASON | all | The write, the load or VIEW could not open the "
      "selected port, and nothing was sent. REASON: not there (no such device: `tavo ports`), "
      "permission denied (join the group dialout), busy (another program has the port open), "
      "no server answers (an rfc2217:// port), stands for no device (no comports.conf line and "
      "no default device), not a serial device, no hardware behind it. |\n"
      "| COMn was lost (REASON); opened again | all | VIEW found the port's device or network "
      "link gone (an unplugged adapter, a dropped connection) and opened the port again. |\n";
  // The load button's programs: a reset button stops their load.
  table += "| " + std::string(kLoadStoppedMessage) + " | " +
           ProgramsWith([](const WriterProfile& w) { return w.window.loadButton.has_value(); }) +
           " | A reset button was pressed during the load: the loader has whole lines only, and "
           "the board was reset. |\n";
  // Rows that hold for all programs whatever their protocol, as they concern the chosen program
  // file before any of it is sent.
  table +=
      "| no data: the file holds no byte to write | all | The program file has no data record "
      "(only a header and an end record, say): nothing is written (`tavo write` refuses it "
      "before the board is touched, the desktop programs when they read the file). |\n"
      "| Cannot read FILE: REASON | all | The chosen program file cannot be read, with the "
      "system's reason; nothing of it is sent. |\n";
  return table;
}

}  // namespace tavo

// A production user's mistakes with tavo write and tavo-sim, each refused at
// start: the exit status, the one line said, and no board touched (tavo-sim,
// serving the boards the mistakes would have written, saw no connection).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/apps/install_process.h"
#include "tests/support/skip_unless.h"

namespace tavo::install_testing {
namespace {

// Starts the built tavo and tavo-sim programs with wrong command lines and compares exit status
// and output in full. SetUp starts a two-board simulator, reads its URLs and lays out the input
// files around them. The table rows are written with placeholders, because folder and URLs are
// known only at run time, and Expand fills them in as each row runs. In the tavo write test one
// simulator stays up across the whole table, so its log can show whether a refused run connected.
struct Mistake {
  const char* name;
  // In the tavo-sim table these follow the program name alone. Besides {DIR}, Expand also fills in
  // {URL1} and {PORT1}.
  std::vector<std::string> args;  // after "tavo write --chip 1653"; {DIR} the work folder
  // The tavo write rows leave off kSeeHelp, which the loop appends; the tavo-sim rows carry their
  // own line end.
  std::string said;               // the whole of standard error, {DIR} expanded
  // Rows that set folder must write the 2 out, because the fields are initialised by position.
  int status = 2;
  const char* folder = nullptr;  // tavo started by a link in {DIR}/FOLDER, its comports.conf
};

class RunMistakes : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVO_SKIP_UNLESS(::tavo::testing::ArePrograms({TAVO_CLI_EXE, TAVO_SIM_EXE}),
                     "tavo or tavo-sim is not built");
    dir = work.Path().string();
    // Two boards, whose URLs the ports files below name.
    sim.emplace(Command{{TAVO_SIM_EXE, "--boards", "2", "--board", "1653", "--verbose"}});
    for (int i = 0; i < 2; ++i) {
      const std::optional<std::string> url = sim->ReadLine(10s);
      // A fatal failure in SetUp keeps the test body from running, so the tests and Expand may use
      // urls[0] without checking.
      ASSERT_TRUE(url && url->starts_with("rfc2217://"));
      urls.push_back(*url);
    }
    WriteText(work.Path() / "a.ports", urls[0] + "\n");
    WriteText(work.Path() / "b.ports", urls[1] + "\n");
    // Used in three ways: the valid image ending each tavo write command, a ports file with wrong
    // content, and a plain file standing where a report's folder should be.
    WriteText(work.Path() / "hello.mot",
              ReadText(std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot"));
    // The content is known so that the test can tell afterwards that neither this name nor
    // link.json was written through.
    WriteText(work.Path() / "old.json", "{}\n");
    fs::create_symlink(work.Path() / "old.json", work.Path() / "link.json");
    fs::create_directories(work.Path() / "adir");
    // A plain open of a FIFO for reading blocks until a writer comes, so tavo has to refuse it by
    // its type instead of reading it.
    ASSERT_EQ(::mkfifo((work.Path() / "fifo").c_str(), 0600), 0);
    const std::pair<const char*, std::string> files[] = {
        {"bom-bad.ports", "\xEF\xBB\xBF" + urls[0] + "\r\nfoo\r\n"},
        {"com7x.ports", urls[0] + "\nCOM7x\n"},
        {"port0.ports", "rfc2217://127.0.0.1:0\n"},
        {"port65536.ports", "rfc2217://127.0.0.1:65536\n"},
        // Read as one line this would be a single odd port; CR ends each line.
        {"cr.ports", urls[0] + "\r" + urls[1] + "\r" + urls[0] + "\r"},
        {"empty.ports", ""},
        {"comments.ports", "# rack C, not wired yet\n\n"},
    };
    for (const auto& [name, text] : files) WriteText(work.Path() / name, text);
    // Board folders with their own comports.conf: two COM names of one board,
    // and a line that names no port.
    const std::string byName = "rfc2217://localhost:" + urls[0].substr(urls[0].rfind(':') + 1);
    // In "bad" the comment counts as a line, which puts the wrong one at 3. The row using this
    // folder asks only for COM1, which is mapped properly, so it also shows that a bad line for
    // another name stops the run.
    const std::pair<const char*, std::string> folders[] = {
        {"rack", "COM1 = " + urls[0] + "\nCOM2 = " + byName + "\n"},
        {"bad", "COM1 = " + urls[0] + "\n# the next line is wrong\nCOM2 /dev/ttyUSB1\n"},
    };
    for (const auto& [name, text] : folders) {
      fs::create_directories(work.Path() / name);
      // The expected message names the comports.conf beside this link, not one beside the program
      // it points to.
      fs::create_symlink(TAVO_CLI_EXE, work.Path() / name / "tavo");
      WriteText(work.Path() / name / "comports.conf", text);
    }
    fs::create_symlink("/dev/null", work.Path() / "null-link");
  }

  std::string Expand(std::string text) const {
    const std::string port = urls[0].substr(urls[0].rfind(':') + 1);
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{DIR}", dir},
                                     {"{URL1}", urls[0]},
                                     {"{PORT1}", port}}) {
      // Replaces each occurrence of the key; text without placeholders, such as the %d of a dump
      // name, passes through unchanged.
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        text.replace(at, key.size(), value);
        // Resumes behind the inserted text, so a value that contained its own key could not be
        // replaced for ever. With dir /tmp/x, "{DIR}/a" becomes "/tmp/x/a" and the search goes on
        // at 6.
        at += value.size();
      }
    }
    return text;
  }

  // Declared before sim and so destroyed after it: the folder outlives the simulator object.
  ScratchFolder work{"tavo-mistakes"};
  std::string dir;
  // Optional so that the process starts in SetUp, after the check that the programs are built.
  std::optional<ChildProcess> sim;
  std::vector<std::string> urls;
};

const std::string kNotAPort =
    "is not a port: use COM1 to COM6, a device path or rfc2217://host:port";
const std::string kSeeHelp = "; see tavo write --help\n";

TEST_F(RunMistakes, EachIsRefusedWithOneLineBeforeAnyBoardIsTouched) {
  // Still a placeholder here; arguments and expected text go through the same Expand and so agree
  // on the path.
  const std::string p = "{DIR}/";
  const Mistake mistakes[] = {
      {"ChipTwice", {"--chip", "1653", "--ports", p + "a.ports"}, "tavo: --chip is given twice"},
      {"ReportTwice",
       {"--ports", p + "a.ports", "--report", p + "r1.json", "--report", p + "r2.json"},
       "tavo: --report is given twice"},
      {"RetriesTwice",
       {"--ports", p + "a.ports", "--retries", "1", "--retries", "2"},
       "tavo: --retries is given twice"},
      {"ABadLineInTheSecondPortsFile",
       {"--ports", p + "a.ports", "--ports", p + "bom-bad.ports"},
       "tavo: {DIR}/bom-bad.ports: line 2: 'foo' " + kNotAPort},
      {"COM7x",
       {"--ports", p + "com7x.ports"},
       "tavo: {DIR}/com7x.ports: line 2: 'COM7x' " + kNotAPort},
      {"PortZero",
       {"--ports", p + "port0.ports"},
       "tavo: {DIR}/port0.ports: line 1: 'rfc2217://127.0.0.1:0' is no rfc2217://host:port URL "
       "(the port is 1 to 65535)"},
      {"PortPast65535",
       {"--ports", p + "port65536.ports"},
       "tavo: {DIR}/port65536.ports: line 1: 'rfc2217://127.0.0.1:65536' is no "
       "rfc2217://host:port URL (the port is 1 to 65535)"},
      {"CrLineEnds",
       {"--ports", p + "cr.ports"},
       "tavo: {DIR}/cr.ports: line 3: {URL1} is named twice"},
      {"AnSRecordFileAsPortsFile",
       {"--ports", p + "hello.mot"},
       "tavo: {DIR}/hello.mot: line 1: 'S00B000068656C6C6F5F7331DD' " + kNotAPort},
      {"APortTwiceAcrossFiles",
       {"--ports", p + "a.ports", "--port", "{URL1}"},
       "tavo: {URL1} is named twice"},
      {"ABadPortOption",
       {"--port", "{URL1}", "--port", "foo"},
       "tavo: --port foo: 'foo' " + kNotAPort},
      {"EmptyPortsFile", {"--ports", p + "empty.ports"}, "tavo: {DIR}/empty.ports names no port"},
      {"CommentsOnly",
       {"--ports", p + "comments.ports"},
       "tavo: {DIR}/comments.ports names no port"},
      {"PortsFileIsAFolder",
       {"--ports", p + "adir"},
       "tavo: cannot read the ports file {DIR}/adir: is a directory"},
      {"PortsFileIsAFifo",
       {"--ports", p + "fifo"},
       "tavo: cannot read the ports file {DIR}/fifo: not a regular file (a FIFO, socket or "
       "device)"},
      {"PortsFileIsDevNull",
       {"--ports", "/dev/null"},
       "tavo: cannot read the ports file /dev/null: not a regular file (a FIFO, socket or device)"},
      {"ReportIsAFolder",
       {"--ports", p + "a.ports", "--report", p + "adir"},
       "tavo: --report {DIR}/adir: is a folder"},
      {"ReportUnderAFile",
       {"--ports", p + "a.ports", "--report", p + "hello.mot/run.json"},
       "tavo: --report {DIR}/hello.mot/run.json: cannot write there: Not a directory"},
      {"ReportExists",
       {"--ports", p + "a.ports", "--report", p + "old.json"},
       "tavo: --report {DIR}/old.json: the file exists (give --report-overwrite to replace it)"},
      {"ReportIsALink",
       {"--ports", p + "a.ports", "--report", p + "link.json"},
       "tavo: --report {DIR}/link.json: the file exists (give --report-overwrite to replace it)"},
      {"OverwriteWithoutReport",
       {"--ports", p + "a.ports", "--report-overwrite"},
       "tavo: --report-overwrite needs --report"},
      {"RetriesNotACount",
       {"--ports", p + "a.ports", "--retries", "-1"},
       "tavo: --retries takes a count from 0 to 100"},
      {"RateNotARate",
       {"--ports", p + "a.ports", "--ports", p + "b.ports", "--rate", "fast"},
       "tavo: --rate needs a rate in bit/s, such as 57600, not fast"},
      {"TraceWithManyPorts",
       {"--ports", p + "a.ports", "--ports", p + "b.ports", "--trace"},
       "tavo: --trace takes one port, without --retries or --report"},
      {"TraceWithAReport",
       {"--ports", p + "a.ports", "--trace", "--report", p + "r1.json"},
       "tavo: --trace takes one port, without --retries or --report"},
      {"AnOptionWhereThePortGoes",
       {"--port", "--verify", "{URL1}"},
       "tavo: --port needs a value before --verify"},
      // One board under two names is refused, naming both and what they open.
      {"OneBoardByTwoHostNames",
       {"--port", "{URL1}", "--port", "rfc2217://localhost:{PORT1}"},
       "tavo: {URL1} and rfc2217://localhost:{PORT1} are one port ({URL1}): a board is written "
       "once a run"},
      {"TwoComNamesOfOneBoard",
       {"--port", "COM1", "--port", "COM2"},
       "tavo: COM1 and COM2 are one port ({URL1}): a board is written once a run",
       2,
       "rack"},
      {"ADeviceAndALinkToIt",
       {"--port", "/dev/null", "--port", p + "null-link"},
       "tavo: /dev/null and {DIR}/null-link are one port (/dev/null (device 1:3)): a board is "
       "written once a run"},
      {"AMalformedComportsConfLine",
       {"--port", "{URL1}", "--port", "COM1"},
       "tavo: {DIR}/bad/comports.conf:3: expected 'COMn = device', found 'COM2 /dev/ttyUSB1'",
       2,
       "bad"},
  };
  for (const Mistake& m : mistakes) {
    SCOPED_TRACE(m.name);
    const std::string tavo = m.folder ? dir + "/" + m.folder + "/tavo" : TAVO_CLI_EXE;
    Command c{{tavo, "write", "--chip", "1653"}};
    for (const std::string& a : m.args) c.argv.push_back(Expand(a));
    c.argv.push_back(dir + "/hello.mot");
    const Outcome r = RunCommand(c, 60s);
    EXPECT_EQ(r.status, m.status) << r.out << r.err;
    // Compared whole, so an additional warning or a second message fails the row too.
    EXPECT_EQ(r.err, Expand(m.said) + kSeeHelp);
    EXPECT_EQ(r.out, "");
    // Looked at after each row so that a failure carries that row's name from SCOPED_TRACE.
    EXPECT_EQ(sim->ErrorsSoFar().find("client connected"), std::string::npos);
  }
  // Nothing was made by a refused run: no report, no temporary file.
  EXPECT_FALSE(fs::exists(work.Path() / "r1.json"));
  EXPECT_EQ(ReadText(work.Path() / "old.json"), "{}\n");
  // Looks at the top level of the work folder only, which is where the accepted-looking report
  // paths point.
  for (const auto& entry : fs::directory_iterator(work.Path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
  sim->Signal(SIGTERM);
  const Outcome s = sim->Finish(10s);
  // The full log, read after the simulator has ended, also catches a connection logged after the
  // last look in the loop.
  EXPECT_EQ(s.err.find("client connected"), std::string::npos) << s.err;
}

// The fixture's own simulator runs here as well but is not consulted. The --flash-out row expects
// flash-1.bin in the message: the pattern is filled in with the first board's number before its
// folder is checked.
TEST_F(RunMistakes, TavoSimRefusesItsMistakesAtStart) {
  const Mistake mistakes[] = {
      {"ThousandBoards",
       {"--boards", "1000", "--board", "1653"},
       "tavo-sim: --boards takes a count from 1 to 256, not 1000\n"},
      {"FlashOutIntoAMissingFolder",
       {"--boards", "2", "--board", "1653", "--flash-out", "{DIR}/none/flash-%d.bin"},
       "tavo-sim: --flash-out the folder {DIR}/none of {DIR}/none/flash-1.bin is not there\n"},
      {"PortsFileIntoAMissingFolder",
       {"--board", "1653", "--ports-file", "{DIR}/none/rack.ports"},
       "tavo-sim: --ports-file the folder {DIR}/none of {DIR}/none/rack.ports is not there\n"},
  };
  for (const Mistake& m : mistakes) {
    SCOPED_TRACE(m.name);
    Command c{{TAVO_SIM_EXE}};
    for (const std::string& a : m.args) c.argv.push_back(Expand(a));
    // A simulator that accepted the mistake would go on serving instead of exiting, so the time
    // limit matters here.
    const Outcome r = RunCommand(c, 20s);
    EXPECT_EQ(r.status, m.status);
    EXPECT_EQ(r.err, Expand(m.said));
    // The simulator prints its board URLs on standard output, so empty output means that none was
    // offered.
    EXPECT_EQ(r.out, "") << "it does not listen";
  }
}

// One board of --boards numbers its dump as every board of many does, and
// the ports file is there, whole, before the board is served.
TEST_F(RunMistakes, OneBoardOfBoardsNumbersItsFlashDump) {
  ChildProcess one(Command{{TAVO_SIM_EXE, "--boards", "1", "--board", "1653", "--flash-out",
                            dir + "/flash-%d.bin", "--ports-file", dir + "/one.ports"}});
  const std::optional<std::string> url = one.ReadLine(10s);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(ReadText(work.Path() / "one.ports"), *url + "\n");
  // The dump is looked for only after the simulator has been stopped and has exited; SIGTERM
  // counts as an ordinary end, with status 0.
  one.Signal(SIGTERM);
  EXPECT_EQ(one.Finish(10s).status, 0);
  EXPECT_TRUE(fs::exists(work.Path() / "flash-1.bin"));
  // Catches a dump written under the pattern itself, with %d left unfilled.
  EXPECT_FALSE(fs::exists(work.Path() / "flash-%d.bin"));
}

}  // namespace
}  // namespace tavo::install_testing

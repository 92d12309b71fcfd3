// The installed desktop entries, icons and man pages of the desktop programs
// against the list of deliverables, read here on its own: each names its
// board's chip, clock, family and way of writing, none another board's.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/install_process.h"
#include "tests/support/skip_unless.h"

namespace tavo::install_testing {
namespace {

struct Deliverable {
  std::string program, chip, clock, family, way;
};

// program|chip|board clock|chip family|how it writes, one a line.
std::vector<Deliverable> ReadDeliverables() {
  std::ifstream in(fs::path(TAVO_SOURCE_DIR) / "deliverables.txt");
  std::vector<Deliverable> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Deliverable d;
    std::getline(fields, d.program, '|');
    std::getline(fields, d.chip, '|');
    std::getline(fields, d.clock, '|');
    std::getline(fields, d.family, '|');
    std::getline(fields, d.way, '|');
    out.push_back(d);
  }
  return out;
}

// A text holds `what`, said with the board it belongs to.
void ExpectHolds(const std::string& text, const std::string& what, const std::string& where) {
  EXPECT_NE(text.find(what), std::string::npos) << where << " lacks \"" << what << "\":\n" << text;
}

TEST(InstalledBoardFacts, EntriesIconsAndManPagesNameEachBoardsChipClockFamilyAndWay) {
  TAVO_SKIP_UNLESS(TAVO_HAVE_DESKTOP_PROGRAMS, "the desktop programs are not built (no Qt 6)");
  ScratchFolder work("tavo-install-facts");
  ASSERT_FALSE(work.Path().empty());
  const fs::path prefix = work.Path() / "prefix";
  const Outcome installed = RunCommand(
      {{TAVO_CMAKE_COMMAND, "--install", TAVO_BUILD_DIR, "--prefix", prefix.string()}}, 120s);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

  const std::vector<Deliverable> deliverables = ReadDeliverables();
  ASSERT_GE(deliverables.size(), 2u);
  for (const Deliverable& d : deliverables) {
    SCOPED_TRACE(d.program);
    const std::string number = d.program.substr(4);
    const bool kernel = d.way == "write kernel";
    const std::string entry = ReadText(prefix / "share/applications" / (d.program + ".desktop"));
    ExpectHolds(entry, "\nGenericName=" + d.chip + " Flash Writer\n", "the desktop entry");
    ExpectHolds(entry, "of an " + d.chip + " board (" + d.clock + ") over", "the desktop entry");
    ExpectHolds(entry, ";" + d.family + ";" + number + ";\n", "the desktop entry's keywords");

    const std::string icon =
        ReadText(prefix / "share/icons/hicolor/scalable/apps" / (d.program + ".svg"));
    ExpectHolds(icon, "<title>" + d.program + ": " + d.chip + " flash writer</title>", "the icon");
    ExpectHolds(icon, ">" + d.family + "</text>", "the icon");
    ExpectHolds(icon, ">" + number + "</text>", "the icon");
    // The family is the small line, above the number: the two trade no places.
    EXPECT_LT(icon.find(">" + d.family + "</text>"), icon.find(">" + number + "</text>")) << icon;

    const std::string page = ReadText(prefix / "share/man/man1" / (d.program + ".1"));
    ExpectHolds(page, "flash of an " + d.chip + " board (" + d.clock + ")", "the man page");
    ExpectHolds(page,
                kernel ? "downloads a write kernel into the chip's RAM"
                       : "talks to the chip's own boot program",
                "the man page");
    // No other board's clock or chip in its texts (the clocks repeat across
    // boards, so only those of no board with this clock are looked for).
    for (const Deliverable& other : deliverables) {
      if (other.clock == d.clock) continue;
      EXPECT_EQ(entry.find("(" + other.clock + ")"), std::string::npos) << other.program;
      EXPECT_EQ(page.find("(" + other.clock + ")"), std::string::npos) << other.program;
    }
  }
}

}  // namespace
}  // namespace tavo::install_testing

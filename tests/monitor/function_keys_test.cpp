#include "monitor/function_keys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/serial/link_fixture.h"

namespace tavo::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using Keys = std::array<std::optional<Bytes>, kFKeyCount>;  // nullopt: undefined

std::string Repeat(const std::string& item, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += item;
  return out;
}

// The keys as the table holds them: a defined entry's values, without the
// zeros that fill the rest of the entry.
Keys KeysOf(const FunctionKeyTable& table) {
  Keys keys;
  for (size_t k = 0; k < kFKeyCount; ++k) {
    const FKeyEntry& e = table[k];
    if (e[0] == 0) continue;
    EXPECT_EQ(e[0], 'F');
    EXPECT_EQ(e[1], '1' + k);
    EXPECT_EQ(e[2], ':');
    size_t end = e.size();
    while (end > kFKeyHeaderLength && e[end - 1] == 0) --end;
    keys[k] = Bytes(e.begin() + kFKeyHeaderLength, e.begin() + static_cast<ptrdiff_t>(end));
  }
  return keys;
}

struct ParseCase {
  const char* name;
  std::string text;
  Keys keys;
  std::string problem = "";  // what a key cannot hold as written
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseFKeyFileTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseFKeyFileTest, ReadsTheDefinitions) {
  FunctionKeyTable table{};
  table[4].fill(0x5A);  // a parse starts from a cleared table
  EXPECT_EQ(ParseFKeyFile(GetParam().text, table).text, GetParam().problem);
  EXPECT_EQ(KeysOf(table), GetParam().keys);
}

const Bytes k97Letters(kFKeyMaxValues, 'A');

INSTANTIATE_TEST_SUITE_P(
    Items, ParseFKeyFileTest,
    ::testing::Values(
        ParseCase{"CharactersAndHex", "F1:'A','T',$0D\n", {Bytes{0x41, 0x54, 0x0D}}},
        ParseCase{"Decimals", "F2:13,10,255\n", {std::nullopt, Bytes{13, 10, 255}}},
        ParseCase{"HexWithSuffix", "F3:0AH,$07\n", {std::nullopt, std::nullopt, Bytes{0x0A, 0x07}}},
        ParseCase{"TwoKeysOnTwoLines", "F1:'A',$0D\nF2:'B'\n", {Bytes{0x41, 0x0D}, Bytes{0x42}}},
        // One, two or three characters by where the next "," is; modulo 256.
        ParseCase{"DecimalLengths",
                  "F1:7,42,300,1000\n",
                  {Bytes{7, 42, 44, 100}},
                  "F1: \"3\", \"0\" and \"0\" taken as 44"},
        // "3", the line end (10) and the "F" of the next line (6): 406.
        ParseCase{"ThreeCharacterDecimalAcrossALineEnd",
                  "F1:1,2,3\nF2:'B'\n",
                  {Bytes{1, 2, 150}},
                  "F1: \"3\", a line end and \"F\" taken as 150"},
        ParseCase{"DecimalOf999",
                  "F2:999\n",
                  {std::nullopt, Bytes{0xE7}},
                  "F2: \"9\", \"9\" and \"9\" taken as 231"},
        // The space, the apostrophe and "A": 0, 7 and 1.
        ParseCase{"SpaceStartsADecimal", "F1: 'A'\n", {Bytes{71}}},
        ParseCase{"HexSuffixIsOptionalAfterDollar", "F1:$41H,$42\n", {Bytes{0x41, 0x42}}},
        // The hex-digit rule rejects nothing: "d" is 0x2D, "G" is 16.
        ParseCase{"HexDigitsAsTheRuleGivesThem", "F1:$0d,0aH,$G1\n", {Bytes{0x2D, 0x2A, 0x01}}},
        ParseCase{"KeySevenIsReadAndDropped", "F7:$41,$42\nF1:'A'\n", {Bytes{0x41}}},
        ParseCase{"OnlyDigitsOneToSixNameAKey", "FA:$41\nF2:'B'\n", {std::nullopt, Bytes{0x42}}},
        // The key's header is written before its ":" is checked.
        ParseCase{"MissingColonEndsTheParse", "F2:'A'\nF1'B'\nF3:'C'\n", {Bytes{}, Bytes{0x41}}},
        // The two characters after the apostrophe are taken; the list ends.
        ParseCase{"MissingClosingApostrophe", "F1:'AB,$41\nF2:'C'\n", {Bytes{}, Bytes{0x43}}},
        ParseCase{"LaterDefinitionOverwritesFromTheFront",
                  "F1:'a','b','c'\nF1:'X'\n",
                  {Bytes{'X', 'b', 'c'}}},
        ParseCase{"MoreThan97ValuesKeepTheFirst97",
                  "F1:" + Repeat("'A',", 120) + "'A'\nF2:'B'\n",
                  {k97Letters, Bytes{0x42}},
                  "F1: 121 values, a key holds 97"},
        ParseCase{
            "MoreThan97ValuesInTheLastKey",
            "F6:" + Repeat("'A',", 120) + "'A'\n",
            {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, k97Letters},
            "F6: 121 values, a key holds 97"},
        ParseCase{"ExactlyNinetySevenValues", "F1:" + Repeat("'A',", 96) + "'A'\n", {k97Letters}},
        ParseCase{"ExcessOfADroppedKeyIsNotReported", "F9:" + Repeat("1,", 150) + "1\n", {}},
        // Looking past the end sees nothing; taking past it ends the parse.
        ParseCase{"OneDigitAtTheEnd", "F1:5,", {Bytes{5}}},
        ParseCase{"ItemCutByTheEnd", "F1:'A',$4", {Bytes{0x41}}},
        ParseCase{"DecimalCutByTheEnd", "F1:'A',5", {Bytes{0x41}}},
        ParseCase{"HeaderCutByTheEnd", "F1", {Bytes{}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseFKeyFile, ExcessValuesOfTheLastKeyStayInsideTheTable) {
  FKeyState keys;
  EXPECT_TRUE(ParseFKeyFile("F6:" + Repeat("$7F,", 300) + "$7F\n", keys.FKeyTable).refuses);
  EXPECT_EQ(keys.SelectedFKey, 0);  // the member right behind the table
  EXPECT_EQ(keys.FKeyTable[5].back(), 0x7F);
}

struct SendCase {
  const char* name;
  Bytes values;
  Bytes sent;
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class FKeyBytesTest : public ::testing::TestWithParam<SendCase> {};

TEST_P(FKeyBytesTest, SendsUpToAZeroFollowedByNineZeros) {
  FKeyEntry entry{'F', '1', ':'};
  std::copy(GetParam().values.begin(), GetParam().values.end(), entry.begin() + kFKeyHeaderLength);
  EXPECT_EQ(FKeyBytes(entry), GetParam().sent);
}

Bytes WithTail(Bytes front, size_t at, Bytes tail) {
  front.resize(at, 'x');
  front.insert(front.end(), tail.begin(), tail.end());
  return front;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, FKeyBytesTest,
    ::testing::Values(
        SendCase{"InnerZeroIsSent", {5, 0, 7}, {5, 0, 7}},
        SendCase{"TrailingZerosAreNot", {5, 0, 0}, {5}}, SendCase{"NoValues", {}, {}},
        SendCase{"NineZerosEndTheString", {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, {5}},
        SendCase{"EightZerosDoNot",
                 {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7},
                 {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}},
        SendCase{"AllNinetySeven", Bytes(kFKeyMaxValues, 'A'), Bytes(kFKeyMaxValues, 'A')},
        // Near the entry's end the test looks no further than the entry.
        SendCase{"ZeroInTheLastNine", WithTail({}, 90, {0, 0, 0, 0, 0, 0, 0}), Bytes(90, 'x')},
        SendCase{"ZeroWithAValueAfterItInTheLastNine", WithTail({}, 90, {0, 0, 0, 0, 0, 0, 9}),
                 WithTail({}, 90, {0, 0, 0, 0, 0, 0, 9})}),
    [](const auto& info) { return std::string(info.param.name); });

// The function keys of a monitor window on an in-memory line.
class FunctionKeysTest : public LinkFixture {
 protected:
  FunctionKeysTest() {
    for (size_t i = 0; i < kFKeyCount; ++i) {
      profile_.keys[i].sendingMessage = "sending F" + std::to_string(i + 1);
      profile_.keys[i].undefinedMessage = "no F" + std::to_string(i + 1);
    }
    profile_.fileFilter = "keys(*.FKY)|*.FKY";
    profile_.loadedMessage = "loaded";
    profile_.loadFailedMessage = "too long";
    OpenPort(link, "COM1", 38400);
    com1.ClearEvents();
  }

  ~FunctionKeysTest() override {
    for (const std::string& path : made_) std::remove(path.c_str());
  }

  // A file of these bytes, chosen in the dialog by the next load.
  void ChooseFileOf(const std::string& bytes) {
    const std::string path = ::testing::TempDir() + "fkeys_" + std::to_string(getpid()) + "_" +
                             std::to_string(made_.size()) + ".FKY";
    std::ofstream(path, std::ios::binary) << bytes;
    made_.push_back(path);
    chosen_ = path;
  }

  std::vector<Bytes> Writes() const {
    std::vector<Bytes> out;
    for (const LineEvent& e : com1.Events()) {
      if (e.kind == LineEvent::Kind::kWrite) out.push_back(e.bytes);
    }
    return out;
  }

  FunctionKeyProfile profile_;
  FKeyState keys_;
  std::vector<std::string> label3_;
  std::optional<std::string> chosen_;
  std::vector<FileFilter> dialogs_;
  std::vector<std::string> made_;
  FunctionKeyPanel panel_{link, profile_, keys_,
                          [this](const std::string& text) { label3_.push_back(text); },
                          [this](const FileFilter& filter) {
                            dialogs_.push_back(filter);
                            return chosen_;
                          }};
};

TEST_F(FunctionKeysTest, BeforeAnyLoadEveryKeyReportsItselfUndefined) {
  for (uint8_t key = 1; key <= kFKeyCount; ++key) FKeyButtonClick(panel_, key);
  EXPECT_EQ(label3_, (std::vector<std::string>{"sending F1", "no F1", "sending F2", "no F2",
                                               "sending F3", "no F3", "sending F4", "no F4",
                                               "sending F5", "no F5", "sending F6", "no F6"}));
  EXPECT_EQ(desk.Beeps(), 6);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(FunctionKeysTest, LoadedKeySendsItsStringInOneWrite) {
  ChooseFileOf("F1:'A','T',$0D\r\nF2:5,0,$07\r\n");
  FKeySetButtonClick(panel_);
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0].patterns, "*.FKY");
  EXPECT_EQ(label3_, (std::vector<std::string>{"loaded"}));
  desk.SetSound(false);
  FKeyButtonClick(panel_, 1);
  FKeyButtonClick(panel_, 2);
  EXPECT_EQ(Writes(), (std::vector<Bytes>{{'A', 'T', 0x0D}, {5, 0, 7}}));
  EXPECT_EQ(label3_.back(), "sending F2");
  EXPECT_EQ(desk.Beeps(), 1);  // the load's, with SOUND still ticked
}

TEST_F(FunctionKeysTest, NothingActsDuringAWrite) {
  ChooseFileOf("F1:'A'\n");
  state.WriteInProgress = true;
  FKeySetButtonClick(panel_);
  FKeyButtonClick(panel_, 1);
  EXPECT_TRUE(dialogs_.empty());
  EXPECT_TRUE(label3_.empty());
  EXPECT_EQ(desk.Beeps(), 0);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(FunctionKeysTest, CancelledOrUnreadableFileIsSilent) {
  chosen_.reset();
  LoadFKeyFile(panel_);
  EXPECT_EQ(desk.Beeps(), 0);
  chosen_ = ::testing::TempDir() + "no_such_dir/none.FKY";
  LoadFKeyFile(panel_);
  EXPECT_EQ(desk.Beeps(), 1);
  EXPECT_TRUE(label3_.empty());
}

TEST_F(FunctionKeysTest, FileOf998CharactersLoadsAndOf999Fails) {
  // CR LF is one character in text mode; the counts are of characters.
  const std::string head = "F1:'A'\r\n";
  const size_t headCharacters = head.size() - 1;
  ChooseFileOf(head + std::string(kFKeyFileMaxCharacters - headCharacters, ' '));
  LoadFKeyFile(panel_);
  EXPECT_EQ(label3_.back(), "loaded");
  EXPECT_EQ(keys_.FKeyFileStore[kFKeyFileMaxCharacters], kFKeyEndMarker);
  const Keys before = KeysOf(keys_.FKeyTable);
  EXPECT_EQ(before[0], Bytes{'A'});

  ChooseFileOf("F2:'B'\r\n" + std::string(kFKeyFileMaxCharacters + 1 - headCharacters, ' '));
  LoadFKeyFile(panel_);
  EXPECT_EQ(label3_.back(), "too long");
  EXPECT_EQ(KeysOf(keys_.FKeyTable), before);
  EXPECT_EQ(keys_.FKeyFileStore.back(), 0);  // nothing is stored past its end
}

TEST_F(FunctionKeysTest, ByteFFInTheFileEndsIt) {
  ChooseFileOf(
      "F1:'A'\n\xFF"
      "F2:'B'\n" +
      std::string(3000, ' '));
  LoadFKeyFile(panel_);
  EXPECT_EQ(label3_.back(), "loaded");
  EXPECT_EQ(KeysOf(keys_.FKeyTable), (Keys{Bytes{'A'}}));
}

TEST_F(FunctionKeysTest, EarlierLongerFileLeavesNothingToParse) {
  // The last item would need two characters past the file's end: it gives no
  // value, whatever came before (not one made of the end marker and a zero).
  const Keys expected{Bytes{1, 2}};
  ChooseFileOf("F1:1,2,3");
  LoadFKeyFile(panel_);
  EXPECT_EQ(KeysOf(keys_.FKeyTable), expected);

  ChooseFileOf("F3:'C'\nF4:'D'\nF5:'E'\nF6:'F'\n");
  LoadFKeyFile(panel_);
  ChooseFileOf("F1:1,2,3");
  LoadFKeyFile(panel_);
  EXPECT_EQ(KeysOf(keys_.FKeyTable), expected);
  EXPECT_TRUE(std::all_of(keys_.FKeyFileStore.begin() + 9, keys_.FKeyFileStore.end(),
                          [](uint8_t b) { return b == 0; }));
}

TEST_F(FunctionKeysTest, LoadPumpsAfterEveryCharacter) {
  // The window stays live while a file is read: a click lands inside the load.
  ChooseFileOf(std::string(500, ' ') + "F1:'A'\n");
  bool clicked = false;
  desk.At(clock.Now() + 1us, [&] { clicked = true; });
  const uint64_t pumps = desk.Pumps();
  LoadFKeyFile(panel_);
  EXPECT_TRUE(clicked);
  EXPECT_EQ(desk.Pumps() - pumps, 508u);  // 507 characters and the end marker
}

// Files as people have them, and files a key cannot hold: what the load shows
// on Label3, what F1 sends afterwards (the table of the file before stays
// when the load is refused).
TEST_F(FunctionKeysTest, LoadTakesFilesAsPeopleHaveThemAndReportsWhatAKeyCannotHold) {
  struct LoadCase {
    const char* name;
    std::string file;
    std::string label;
    Bytes f1;
  };
  const LoadCase cases[] = {
      {"ByteOrderMark",
       "\xEF\xBB\xBF"
       "F1:'A',$0D\n",
       "loaded",
       {'A', 0x0D}},
      {"CrOnlyLineEnds", "F2:'B'\rF1:'C',$0D\r", "loaded", {'C', 0x0D}},
      // Taken modulo 256 and installed; the label says so in words.
      {"DecimalAbove255",
       "F1:'X'\nF2:999,\n",
       "loaded F2: \"9\", \"9\" and \"9\" taken as 231",
       {'X'}},
      {"TooManyValues",
       "F1:" + Repeat("'A',", 199) + "'A'\n",
       "F1: 200 values, a key holds 97",
       {'X'}},
      // A last decimal of one digit takes the line end and the next line's
      // first character with it: 3, 10 and "F" (6) make 406.
      {"ThreeDigitsAcrossALineEnd",
       "F1:1,2,3\nF2:'B'\n",
       "loaded F1: \"3\", a line end and \"F\" taken as 150",
       {1, 2, 150}},
      // The end marker behind the file is no second hex digit.
      {"HexCutByTheEndOfTheFile", "F1:$4", "loaded", {}},
      // Each item is whole but has no terminator: the end marker behind the
      // file is none, so the last item gives no value.
      {"QuotedItemWithoutALineEnd", "F1:'A','B'", "loaded", {'A'}},
      {"DecimalWithoutALineEnd", "F1:'A',123", "loaded", {'A'}},
      {"HexWithoutALineEnd", "F1:'A',$42H", "loaded", {'A'}},
  };
  for (const LoadCase& c : cases) {
    ChooseFileOf(c.file);
    LoadFKeyFile(panel_);
    EXPECT_EQ(label3_.back(), c.label) << c.name;
    com1.ClearEvents();
    FKeyButtonClick(panel_, 1);
    const std::vector<Bytes> sent = Writes();
    EXPECT_EQ(sent.empty() ? Bytes{} : sent[0], c.f1) << c.name;
  }
}

}  // namespace
}  // namespace tavo::testing

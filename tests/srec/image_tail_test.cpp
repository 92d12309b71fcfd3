/*
 * Checks that ImageTail writes one block directly behind an image's counted bytes, or returns
 * false and changes nothing. Most cases build the image by hand with a known filler and compare
 * bytes afterwards. The last one takes its image from ReadProgramImage, so that the reader's limit
 * and the tail's size are tested together.
 */
#include "srec/image_tail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "srec/program_image.h"
#include "tests/support/srec_lines.h"

namespace tavo {
namespace {

constexpr std::string_view kTag = "ABC061007";

SRecordImage ImageOf(uint32_t capacity, uint32_t count) {
  SRecordImage image;
  image.storage = ImageStorage(capacity);
  // The filler covers the whole storage, also past count, and differs from 0xFF and from each tag
  // character, so a stray write shows.
  std::fill(image.storage.begin(), image.storage.end(), 0x11);
  image.count = count;
  return image;
}

std::vector<uint8_t> Whole(const SRecordImage& image) {
  return {image.storage.begin(), image.storage.end()};
}

std::vector<uint8_t> ExpectedTail(uint32_t blockLength) {
  // Five 0xFF, the tag, 0xFF to the block's end. Written in place: an insert
  // after the five bytes draws a false out-of-bounds warning from gcc 12.
  std::vector<uint8_t> tail(std::max<size_t>(blockLength, 5 + kTag.size()), 0xFF);
  std::copy(kTag.begin(), kTag.end(), tail.begin() + 5);
  tail.resize(blockLength);
  return tail;
}

class ImageTailTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ImageTailTest, PlacesOneBlockRightBehindTheImage) {
  const uint32_t block = GetParam();
  SRecordImage image = ImageOf(1000, 100);
  ASSERT_TRUE(ImageTail(image, kTag, block));
  EXPECT_EQ(image.count, 100u);
  const std::vector<uint8_t> before(image.storage.begin(), image.storage.begin() + 100);
  const std::vector<uint8_t> tail(image.storage.begin() + 100, image.storage.begin() + 100 + block);
  EXPECT_EQ(before, std::vector<uint8_t>(100, 0x11));
  EXPECT_EQ(tail, ExpectedTail(block));
  // The first byte behind the block, index 228 or 356, must keep the filler.
  EXPECT_EQ(image.storage[100 + block], 0x11);
}

INSTANTIATE_TEST_SUITE_P(Blocks, ImageTailTest, ::testing::Values(128u, 256u));

TEST(ImageTail, RefusesWhatWouldPassTheStorage) {
  // 101 + 128 = 229, one byte more than the storage holds; with count 100 the block ends exactly
  // at 228.
  SRecordImage image = ImageOf(228, 101);
  EXPECT_FALSE(ImageTail(image, kTag, 128));
  EXPECT_EQ(Whole(image), std::vector<uint8_t>(228, 0x11));
  image.count = 100;
  EXPECT_TRUE(ImageTail(image, kTag, 128));
}

TEST(ImageTail, RefusesATagOfAnotherLength) {
  // An empty image with ample room, so only the tag's length, 7 or 11 characters instead of 9, can
  // cause the refusal.
  SRecordImage image = ImageOf(1000, 0);
  EXPECT_FALSE(ImageTail(image, "ABC0610", 128));
  EXPECT_FALSE(ImageTail(image, "ABC06100701", 128));
  EXPECT_EQ(Whole(image), std::vector<uint8_t>(1000, 0x11));
}

// The reader leaves exactly the room the tail needs.
TEST(ImageTail, FitsBehindAnImageThatFillsTheCapacity) {
  SRecordProfile profile;
  profile.imageCapacity = 256 + 128;
  const std::string text = srec_lines::Lines(
      {srec_lines::Record('1', 0, srec_lines::Sequence(128, 0)),
       srec_lines::Record('1', 128, srec_lines::Sequence(128, 128)), srec_lines::Record('9', 0)});
  ProgramImageResult result = ReadProgramImage(text, profile, 128, [] {});
  ASSERT_TRUE(result.ok) << result.message;
  ASSERT_EQ(result.image.count, 256u);
  ASSERT_TRUE(ImageTail(result.image, kTag, 128));
  // Runs to the storage's end, so the comparison also fails unless the storage is exactly 256 +
  // 128 bytes.
  const std::vector<uint8_t> tail(result.image.storage.begin() + 256, result.image.storage.end());
  EXPECT_EQ(tail, ExpectedTail(128));
}

}  // namespace
}  // namespace tavo

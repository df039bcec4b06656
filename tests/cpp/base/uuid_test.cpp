#include "base/uuid.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace veltrane::base {
namespace {

constexpr const char* kCanonical = "6f9619ff-8b86-d011-b42d-00c04fc964ff";

TEST(UuidParse, AcceptsTheFourShapesInEitherCase) {
  const char* accepted[] = {
      "6f9619ff-8b86-d011-b42d-00c04fc964ff",
      "6F9619FF-8B86-D011-B42D-00C04FC964FF",
      "6F9619ff-8b86-D011-b42d-00C04fc964FF",
      "6f9619ff8b86d011b42d00c04fc964ff",
      "6F9619FF8B86D011B42D00C04FC964FF",
      "{6F9619FF-8B86-D011-B42D-00C04FC964FF}",
      "{6f9619ff-8b86-d011-b42d-00c04fc964ff}",
      "urn:uuid:6f9619ff-8b86-d011-b42d-00c04fc964ff",
      "urn:uuid:6F9619FF-8B86-D011-B42D-00C04FC964FF",
  };
  for (const char* text : accepted) {
    std::string error;
    auto id = Uuid::parse(text, &error);
    ASSERT_TRUE(id.has_value()) << text << ": " << error;
    EXPECT_EQ(id->to_string(), kCanonical) << text;
    EXPECT_EQ(id->simple(), "6f9619ff8b86d011b42d00c04fc964ff") << text;
  }
}

TEST(UuidParse, ReadsBytesInTextOrder) {
  auto id = Uuid::parse("00112233-4455-6677-8899-aabbccddeeff");
  ASSERT_TRUE(id);
  const Uuid::Bytes expected = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  EXPECT_EQ(id->bytes(), expected);
  EXPECT_EQ(Uuid(expected), *id);
}

TEST(UuidParse, RefusesWithADescriptionOfTheFault) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case refused[] = {
      {"", "invalid length: expected 32 hex digits or 36 characters with hyphens, found 0"},
      {" 6f9619ff-8b86-d011-b42d-00c04fc964ff", "invalid character ' ' at position 1"},
      {"6f9619ff-8b86-d011-b42d-00c04fc964ff ", "invalid character ' ' at position 37"},
      {"6f9619ff-8b86-d011-b42d-00c04fc964fg", "invalid character 'g' at position 36"},
      {"6f9619ff-8b86-d011-b42d\n00c04fc964ff", "invalid character byte 0x0a at position 24"},
      {"6f9619ff-8b86-d011-b42d-00c04fc964f\xc3\xa9", "invalid character byte 0xc3 at position 36"},
      {"6f9619ff_8b86_d011_b42d_00c04fc964ff", "invalid character '_' at position 9"},
      {"URN:UUID:6f9619ff-8b86-d011-b42d-00c04fc964ff", "invalid character 'U' at position 1"},
      {"urn:uuid:6f9619ff-8b86-d011-b42d-00c04fc964fz", "invalid character 'z' at position 45"},
      {"6f9619ff-8b86-d011-b42d-00c04fc964ff}", "invalid character '}' at position 37"},
      {"{6f9619ff-8b86-d011-b42d-00c04fc964ff", "missing closing '}'"},
      {"6f9619ff8b86d011b42d00c04fc964f", "invalid length: expected 32 hex digits or 36 "
                                          "characters with hyphens, found 31"},
      {"6f9619ff8b86d011b42d00c04fc964ff0", "invalid length: expected 32 hex digits or 36 "
                                            "characters with hyphens, found 33"},
      {"6f9619ff-8b86-d011-b42d00c04fc964ff", "invalid group count: expected 5 groups, found 4"},
      {"6f9619ff-8b86-d011-b42d-00c0-4fc964ff",
       "invalid group count: expected 5 groups, found 6"},
      {"{6f9619ff8b86d011b42d00c04fc964ff}", "invalid group count: expected 5 groups, found 1"},
      {"urn:uuid:6f9619ff8b86d011b42d00c04fc964ff",
       "invalid group count: expected 5 groups, found 1"},
      // Hyphens moved: the length is right but the groups are not.
      {"6f9619f-f8b86-d011-b42d-00c04fc964ff",
       "invalid length for group 1: expected 8 hex digits, found 7"},
      {"6f9619ff-8b86-d011-b42d0-0c04fc964ff",
       "invalid length for group 4: expected 4 hex digits, found 5"},
      {"6f9619ff-8b86-d011-b42d-00c04fc964f",
       "invalid length for group 5: expected 12 hex digits, found 11"},
      {"{6f9619ff-8b86-d011-b42d-00c04fc964ff0}",
       "invalid length for group 5: expected 12 hex digits, found 13"},
      {"----", "invalid length for group 1: expected 8 hex digits, found 0"},
  };
  for (const Case& c : refused) {
    std::string error;
    EXPECT_FALSE(Uuid::parse(c.text, &error).has_value()) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  EXPECT_FALSE(Uuid::parse("not a uuid").has_value());  // no error sink needed
}

TEST(Uuid, NilAndDefaultAreAllZero) {
  EXPECT_EQ(Uuid::nil(), Uuid());
  EXPECT_TRUE(Uuid::nil().is_nil());
  EXPECT_EQ(Uuid::nil().to_string(), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(Uuid::parse("00000000000000000000000000000000"), Uuid::nil());
  EXPECT_FALSE(Uuid::parse(kCanonical)->is_nil());
}

TEST(Uuid, OrdersByBytesAndHashesEqualValuesAlike) {
  auto low = *Uuid::parse("00000000-0000-0000-0000-0000000000ff");
  auto high = *Uuid::parse("01000000-0000-0000-0000-000000000000");
  EXPECT_LT(low, high);
  EXPECT_NE(low, high);
  auto upper = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
  auto lower = *Uuid::parse(kCanonical);
  EXPECT_EQ(upper, lower);
  EXPECT_EQ(std::hash<Uuid>{}(upper), std::hash<Uuid>{}(lower));
}

TEST(UuidNewV4, SetsVersionAndVariantAndRoundTrips) {
  for (int i = 0; i < 64; ++i) {
    Uuid id = Uuid::new_v4();
    EXPECT_EQ(id.version(), 4u);
    EXPECT_EQ(id.bytes()[6] & 0xf0, 0x40);
    EXPECT_EQ(id.bytes()[8] & 0xc0, 0x80);
    const std::string text = id.to_string();
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    EXPECT_EQ(Uuid::parse(text), id);
    EXPECT_EQ(Uuid::parse(id.simple()), id);
  }
}

TEST(UuidNewV4, GivesDistinctValues) {
  std::unordered_set<Uuid> seen;
  for (int i = 0; i < 10000; ++i) seen.insert(Uuid::new_v4());
  EXPECT_EQ(seen.size(), 10000u);
}

}  // namespace
}  // namespace veltrane::base

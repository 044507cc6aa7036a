#include "common/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace poolsim::common {
namespace {

// The commas are the writer's to get right: after a nested object or array ends, the next value
// of the one around it still needs its ", ", and the first value inside a new one none.
TEST(JsonWriter, NestsObjectsAndArraysWithTheirSeparators) {
  JsonWriter json;
  json.BeginObject();
  json.Name("cycles").Integer(20000);
  json.Name("frozen").Null();
  json.Name("failed").BeginArray();
  json.BeginObject().Name("file").String("t.txt").Name("cycle").Integer(6).EndObject();
  json.BeginObject().Name("file").String("/dev/full").EndObject();
  json.EndArray();
  json.Name("none").BeginArray().EndArray();
  json.Name("empty").BeginObject().EndObject();
  json.Name("settings").BeginObject().Name("a").Integer(-1).Name("b").String("BANK").EndObject();
  json.EndObject();
  EXPECT_EQ(json.Text(),
            "{\"cycles\": 20000, \"frozen\": null, \"failed\": [{\"file\": \"t.txt\", \"cycle\": 6}, {\"file\": "
            "\"/dev/full\"}], \"none\": [], \"empty\": {}, \"settings\": {\"a\": -1, \"b\": \"BANK\"}}");
}

TEST(JsonWriter, EscapesNamesAndStrings) {
  JsonWriter json;
  json.BeginObject().Name("a\"b").String(std::string("q\"\\\n\x01\xe9", 6)).EndObject();
  EXPECT_EQ(json.Text(), "{\"a\\\"b\": \"q\\\"\\\\\\u000a\\u0001\\u00e9\"}");
}

std::string FixedText(double value, int decimals) {
  JsonWriter json;
  json.BeginArray().Fixed(value, decimals).EndArray();
  return json.Text().substr(1, json.Text().size() - 2);
}

// The summary's seconds (%.3f) and rates (%.0f) must read as they did when printf wrote them.
TEST(JsonWriter, WritesNumbersAsPrintfDoes) {
  struct Case {
    double value;
    int decimals;
    const char* expected;
  };
  const Case cases[] = {
      {1.0005, 3, "1.000"},  // stored a little below the tie: the binary value is what is rounded
      {0.0005, 3, "0.001"},  // and this one a little above
      {0.0, 3, "0.000"},
      {2.5, 0, "2"},  // an exact tie goes to the even neighbour
      {10043567.49, 0, "10043567"},
      {-3.25, 1, "-3.2"},
      {std::numeric_limits<double>::infinity(), 0, "null"},
      {std::nan(""), 3, "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(FixedText(c.value, c.decimals), c.expected) << c.value;
  // More digits than any fixed buffer for a number would have room for.
  EXPECT_EQ(FixedText(1e300, 0).size(), 301u);
  EXPECT_EQ(FixedText(-1e300, 3).size(), 306u);

  JsonWriter integers;
  integers.BeginArray().Integer(INT64_MIN).Integer(INT64_MAX).Integer(0).EndArray();
  EXPECT_EQ(integers.Text(), "[-9223372036854775808, 9223372036854775807, 0]");
}

}  // namespace
}  // namespace poolsim::common

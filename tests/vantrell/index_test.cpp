// The delta index reader: strict JSON into the index types.
#include <gtest/gtest.h>

#include "update/delta.h"

namespace {

using vantrell::DeltaIndex;
using vantrell::parseDeltaIndex;

// mode and size carry the largest values their types hold, which would expose a narrower type or a
// detour through floating point. "Path" differs from "path" only in case and has to count as
// unknown, or it would overwrite "a/b".
TEST(VantrellIndex, ReadsEveryFieldAndSkipsUnknownKeys) {
  DeltaIndex idx;
  ASSERT_TRUE(parseDeltaIndex(
      R"({"x":{"a":[1,{"b":null}],"c":1.5},"from":"1.0","version":"2.0","entries":[
          {"path":"a/b","dir":false,"link":"l","mode":4294967295,"size":9223372036854775807,
           "sha256":"ab","from":"c","data":-3,"Path":"ignored","extra":[[]]},
          {"path":"d","dir":null,"mode":null,"size":null}]})",
      idx));
  EXPECT_EQ(idx.from, "1.0");
  EXPECT_EQ(idx.version, "2.0");
  // Stops the test here if the count is wrong, as the lines below index into the list.
  ASSERT_EQ(idx.entries.size(), 2u);
  const auto& e = idx.entries[0];
  EXPECT_EQ(e.path, "a/b");
  EXPECT_EQ(e.link, "l");
  EXPECT_EQ(e.mode, 4294967295u);
  EXPECT_EQ(e.size, INT64_MAX);
  EXPECT_EQ(e.sha256, "ab");
  EXPECT_EQ(e.from, "c");
  // Parsing keeps the sign: a negative length is not refused at this stage.
  EXPECT_EQ(e.data, -3);
  EXPECT_EQ(idx.entries[1].path, "d");
  // A null value leaves the field at its default.
  EXPECT_FALSE(idx.entries[1].dir);
}

// The range cases sit one past the limit, such as 4294967296 for a 32-bit mode. 1.0 and 1e3 are
// whole numbers but are not written as integers, so they fail too. The invalid UTF-8 case is an
// ordinary literal because it needs a real FF byte, which a raw string would spell out as text.
TEST(VantrellIndex, RefusesWhatStrictDecodingRefuses) {
  const char* cases[] = {
      R"({"from":"a","from":"b"})",                          // repeated key
      R"({"entries":[{"path":"a","path":"b"}]})",            // repeated key in an entry
      R"({"x":{"k":1,"k":2}})",                              // repeated key in an ignored value
      R"({"x":[{"k":1,"k":2}]})",                            // ... inside an ignored list
      R"({"from":1})",                                       // wrong type
      R"({"entries":{}})",
      R"({"entries":[1]})",
      R"({"entries":[{"path":1}]})",
      R"({"entries":[{"dir":"true"}]})",
      R"({"entries":[{"mode":-1}]})",                        // out of range
      R"({"entries":[{"mode":4294967296}]})",
      R"({"entries":[{"size":9223372036854775808}]})",
      R"({"entries":[{"size":1.0}]})",
      R"({"entries":[{"data":1e3}]})",
      "{\"from\":\"\xff\"}",                                 // invalid UTF-8
      R"({"from":"\ud800"})",                                // lone surrogate
      R"({"from":"a"} x)",                                   // trailing text
      R"({"from":"a"}{})",
      R"([])",                                               // not an object
      R"("text")",
      R"(null)",
      "",
      R"({"from":"a",})",
  };
  for (const char* json : cases) {
    // A fresh index for each case, so nothing left by a refused one carries over.
    DeltaIndex idx;
    EXPECT_FALSE(parseDeltaIndex(json, idx)) << json;
  }
}

// A null list is accepted and counts as an empty one.
TEST(VantrellIndex, WhiteSpaceAndNullEntriesAreFine) {
  DeltaIndex idx;
  EXPECT_TRUE(parseDeltaIndex(" \n{\"entries\":null}\t ", idx));
  EXPECT_TRUE(idx.entries.empty());
}

}  // namespace

#include <gtest/gtest.h>

#include "sim/frontend/json.h"

namespace sim::frontend {
namespace {

TEST(Json, NestedContainersAndEscapes) {
  Json j;
  j.beginObject()
      .key("schema").value(1)
      .key("name").value("a\"b\\c\n")
      .key("list").beginArray().value(uint64_t{1}).value(2.5).value(true).null().endArray()
      .key("empty").beginObject().endObject()
      .endObject();
  EXPECT_EQ(j.text(),
            "{\n"
            "  \"schema\": 1,\n"
            "  \"name\": \"a\\\"b\\\\c\\u000a\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    true,\n"
            "    null\n"
            "  ],\n"
            "  \"empty\": {}\n"
            "}\n");
}

}  // namespace
}  // namespace sim::frontend

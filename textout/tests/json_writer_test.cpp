/*
 * Runs the JSON writer against a memory stream and compares the complete output, byte for byte.
 * One test drives nested objects and arrays through to json_finish; a parameterized one writes a
 * lone string per case and checks its escaping. Both go through written(), which prepares the
 * writer before the test body uses it.
 */
#include "json_writer.h"

#include "written_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

namespace {

// Gives body a started writer and returns what it wrote. json_start must come first, because the
// struct is declared without initial values. The text is complete only after written_text has
// closed the stream.
std::string written(const std::function<void(json_writer&)>& body)
{
    return written_text([&](FILE* file) {
        json_writer json;
        json_start(json, file);
        body(json);
    });
}

TEST(JsonWriter, NestsWithCommasAndIndentation)
{
    const std::string text = written([](json_writer& json) {
        json_begin_object(json);
        json_key(json, "name");
        json_string(json, "image.bin");
        json_key(json, "list");
        json_begin_array(json);
        json_number(json, 0);
        json_number(json, 4294967295u);
        // This is 2 to the power of 40, which a 32-bit path would cut to 0; the element before it
        // is the largest 32-bit value.
        json_number(json, 1099511627776u);
        json_signed_number(json, -2147483648);
        // An object closed without members must print as {} on one line, still with the comma and
        // indentation of an array element.
        json_begin_object(json);
        json_end_object(json);
        json_end_array(json);
        json_key(json, "empty");
        json_begin_array(json);
        json_end_array(json);
        json_key(json, "flags");
        json_begin_object(json);
        json_key(json, "yes");
        json_bool(json, true);
        json_key(json, "no");
        json_bool(json, false);
        json_key(json, "none");
        json_null(json);
        json_end_object(json);
        json_end_object(json);
        json_finish(json);
    });
    EXPECT_EQ(text, "{\n"
                    "  \"name\": \"image.bin\",\n"
                    "  \"list\": [\n"
                    "    0,\n"
                    "    4294967295,\n"
                    "    1099511627776,\n"
                    "    -2147483648,\n"
                    "    {}\n"
                    "  ],\n"
                    "  \"empty\": [],\n"
                    "  \"flags\": {\n"
                    "    \"yes\": true,\n"
                    "    \"no\": false,\n"
                    "    \"none\": null\n"
                    "  }\n"
                    "}\n");
}

// Strings hold whatever bytes a file name or a USB device's string holds:
// the output must still be valid JSON in valid UTF-8, and a control
// character must reach no terminal that shows the document.
struct string_case {
    const char* what;
    std::string bytes;
    // The expected text without the surrounding quotes, which the test adds.
    std::string json;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const string_case& c, std::ostream* os)
{
    *os << c.what;
}

class JsonString : public testing::TestWithParam<string_case> {};

TEST_P(JsonString, IsEscapedAndValidUtf8)
{
    // The text is passed as a C string, so a case cannot hold a NUL byte. json_finish is not
    // called, hence no line feed is expected.
    const std::string text =
        written([this](json_writer& json) { json_string(json, GetParam().bytes.c_str()); });
    EXPECT_EQ(text, "\"" + GetParam().json + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonString,
    testing::Values(
        string_case{"Plain", "out.bin", "out.bin"},
        string_case{"QuoteAndBackslash", "a\"b\\c", "a\\\"b\\\\c"},
        string_case{"Controls", "\n\t\r\x01\x1b[31m\x1f\x7f",
                    "\\u000a\\u0009\\u000d\\u0001\\u001b[31m\\u001f\\u007f"},
        string_case{"C1Controls", "\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0",
                    "\\u0080\\u009b\\u009f\xc2\xa0"},
        string_case{"WellFormedUtf8", "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80",
                    "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80"},
        string_case{"LoneBytes", "a\xff" "b\x80" "c", "a\\ufffdb\\ufffdc"},
        string_case{"Overlong", "\xc0\xaf\xe0\x80\xaf", "\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd"},
        string_case{"Surrogate", "\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},
        string_case{"BeyondU10FFFF", "\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
        string_case{"CutAtTheEnd", "x\xe2\x82", "x\\ufffd\\ufffd"}),
    [](const testing::TestParamInfo<string_case>& info) { return std::string(info.param.what); });

} // namespace

// The script a page-bound text becomes: control bytes and line separators inside
// strings escaped, everything else as written, invalid UTF-8 refused.

#include "shell/controller/editor/web_view_sink.h"

#include <gtest/gtest.h>

namespace {

TEST(WebViewSink, EscapesInsideStringsOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"type":"halvo.hello"})", R"({"type":"halvo.hello"})"},
        // a line feed and a tab in a pad name, a host name with a NUL-free control byte
        {"{\"name\":\"Kick\nHard\"}", R"({"name":"Kick\u000aHard"})"},
        {"{\"name\":\"a\tb\x01\x1f\"}", R"({"name":"a\u0009b\u0001\u001f"})"},
        {"{\"n\":\"x\xe2\x80\xa8y\xe2\x80\xa9z\"}", R"({"n":"x\u2028y\u2029z"})"},
        // the writers' own escapes stay whole: an escaped quote does not end the string
        {"{\"q\":\"say \\\"hi\nthere\\\"\",\"k\":1}", "{\"q\":\"say \\\"hi\\u000athere\\\"\",\"k\":1}"},
        {"{\"b\":\"\\\\\n\"}", "{\"b\":\"\\\\\\u000a\"}"},
        // white space between tokens (an inserted report) is left alone
        {"{\n  \"a\": [1,\t2]\r\n}", "{\n  \"a\": [1,\t2]\r\n}"},
        // other multi-byte text is untouched
        {"{\"n\":\"\xc3\xa9\xe2\x80\xa7\xf0\x9f\x8e\xb5\"}", "{\"n\":\"\xc3\xa9\xe2\x80\xa7\xf0\x9f\x8e\xb5\"}"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(halvo::escapeForScript(in), out) << in;
}

TEST(WebViewSink, BuildsTheDeliveryCallAndRefusesInvalidUtf8) {
    std::string script = "unchanged";
    ASSERT_TRUE(halvo::buildDeliveryScript(R"({"type":"halvo.state"})", &script));
    EXPECT_EQ(script, R"(window.halvoHost && window.halvoHost._deliver({"type":"halvo.state"});)");

    for (const char* bad : {"\"\x80\"", "\"\xc0\xaf\"", "\"\xe0\x80\xaf\"", "\"\xed\xa0\x80\"",
                            "\"\xf4\x90\x80\x80\"", "\"\xf5\x80\x80\x80\"", "\"\xe2\x80\"", "\"\xc3\""}) {
        script = "unchanged";
        EXPECT_FALSE(halvo::buildDeliveryScript(bad, &script)) << bad;
        EXPECT_EQ(script, "unchanged");
    }
    EXPECT_TRUE(halvo::isValidUtf8("\xf4\x8f\xbf\xbf"));
    EXPECT_TRUE(halvo::isValidUtf8(""));
}

}  // namespace

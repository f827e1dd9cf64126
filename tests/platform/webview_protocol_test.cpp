// The module-helper line protocol and the helper process's start, talk and end.

#include "platform/webview_protocol.h"
#include "platform/webview_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace halvo::platform;

namespace {

TEST(WebViewProtocol, ArgumentsRoundTripAnyBytes) {
    // The explicit length 9 keeps the zero byte and the letter after it in the sample.
    const std::string samples[] = {
        "",
        "plain",
        std::string("a\nb\rc\\d\0e", 9),
        "\\n is not a line feed",
        "{\"type\":\"halvo.ready\"}",
        "\xe2\x80\xa8 and \xff bytes",
    };
    for (const std::string& s : samples) {
        std::string line = webViewLine("msg", s);
        ASSERT_EQ(line.back(), '\n');
        // The one raw line feed is the terminator, which is what lets the reader split on it.
        EXPECT_EQ(line.find('\n'), line.size() - 1);
        EXPECT_EQ(line.find('\0'), std::string::npos);
        WebViewMessage m;
        // The parser takes a line without its line feed.
        ASSERT_TRUE(parseWebViewLine(std::string_view(line).substr(0, line.size() - 1), &m));
        EXPECT_EQ(m.word, "msg");
        EXPECT_EQ(m.argument, s);
    }
    // The wire form itself: each of the four escaped, everything else as it is.
    EXPECT_EQ(webViewLine("msg", std::string("a\\b\nc\rd\0e f", 11)), "msg a\\\\b\\nc\\rd\\0e f\n");
    WebViewMessage m;
    ASSERT_TRUE(parseWebViewLine("msg x\\ry", &m));
    EXPECT_EQ(m.argument, "x\ry");
    // An unknown escape and a lone backslash at the end both make the whole line invalid.
    EXPECT_FALSE(parseWebViewLine("msg bad\\x", &m));
    EXPECT_FALSE(parseWebViewLine("msg trailing\\", &m));
    // Without a space the whole line is the word and the argument is empty.
    ASSERT_TRUE(parseWebViewLine("quit", &m));
    EXPECT_EQ(m.word, "quit");
    EXPECT_EQ(m.argument, "");
}

TEST(WebViewProtocol, Sizes) {
    int w = 0;
    int h = 0;
    EXPECT_EQ(webViewResizeLine(720, 560), "resize 720 560\n");
    EXPECT_TRUE(parseWebViewSize("720 560", &w, &h));
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 560);
    // Missing numbers, zero, negative or too large values, stray characters and a third number are
    // all refused.
    for (const char* bad : {"", "720", "720 ", " 560", "0 1", "1 70000", "-1 5", "7x 5", "1 2 3"}) {
        EXPECT_FALSE(parseWebViewSize(bad, &w, &h)) << bad;
    }
}

TEST(WebViewProtocol, ReaderSplitsLinesAcrossChunksAndStopsOnOverlong) {
    WebViewLineReader r;
    std::string line;
    r.append("rea", 3);
    EXPECT_FALSE(r.next(&line));
    // These 11 bytes finish "ready", hold all of "msg a" and leave "ms" waiting for the next
    // chunk.
    r.append("dy\nmsg a\nms", 11);
    ASSERT_TRUE(r.next(&line));
    EXPECT_EQ(line, "ready");
    ASSERT_TRUE(r.next(&line));
    EXPECT_EQ(line, "msg a");
    EXPECT_FALSE(r.next(&line));
    r.append("g b\n", 4);
    ASSERT_TRUE(r.next(&line));
    EXPECT_EQ(line, "msg b");

    WebViewLineReader big;
    std::string chunk(1024 * 1024, 'x');
    // The <= adds one chunk more than the limit divides into, so the total passes the limit even
    // when it is an exact multiple.
    for (std::size_t i = 0; i <= kWebViewMaxLine / chunk.size(); ++i) {
        big.append(chunk.data(), chunk.size());
        big.next(&line);
    }
    EXPECT_TRUE(big.overflowed());
    // A line feed after the overflow does not bring the reader back.
    big.append("\n", 1);
    EXPECT_FALSE(big.next(&line));
}

// A stand-in helper written in shell: it proves what the child receives (descriptor
// 3, arguments as given, the cleaned environment) and how it ends.
std::string shellHelper() { return "/bin/sh"; }

bool waitReadable(int fd, int ms) {
    // poll also returns 1 when the other end hangs up, so end of file counts as readable.
    struct pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

std::vector<std::string> receiveLines(WebViewProcess& p, std::size_t count, bool* open) {
    std::vector<std::string> lines;
    *open = true;
    // The five seconds apply to each wait, not to the whole call. A timeout leaves open true; only
    // receive can clear it. One receive may add several lines, so the result can exceed count.
    while (lines.size() < count && *open && waitReadable(p.fd(), 5000)) {
        *open = p.receive(&lines);
    }
    return lines;
}

TEST(WebViewProcess, ChildGetsThePairArgumentsAndACleanEnvironment) {
    ::setenv("LD_LIBRARY_PATH", "/nowhere", 1);
    ::setenv("VELMORA_WEBVIEW_PROBE", "kept", 1);
    WebViewProcess p;
    std::string error;
    // The "-unset" form prints that word only if the variable is absent, not if it is empty.
    const char* script =
        "printf 'ready\\n' >&3; printf 'msg %s\\n' \"$1\" >&3;"
        "printf 'msg ld=%s probe=%s\\n' \"${LD_LIBRARY_PATH-unset}\" \"$VELMORA_WEBVIEW_PROBE\" >&3;"
        "read line <&3; printf 'msg got %s\\n' \"$line\" >&3; read line <&3; exit 0";
    // "sh" becomes $0 and the next argument $1. Its spaces and $(x) must arrive as they are, with
    // nothing expanded on the way.
    ASSERT_TRUE(p.start(shellHelper(), {"-c", script, "sh", "a b; $(x)"}, &error)) << error;
    ::unsetenv("LD_LIBRARY_PATH");
    ::unsetenv("VELMORA_WEBVIEW_PROBE");
    EXPECT_TRUE(p.running());
    bool open = true;
    auto lines = receiveLines(p, 3, &open);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "ready");
    EXPECT_EQ(lines[1], "msg a b; $(x)");
    EXPECT_EQ(lines[2], "msg ld=unset probe=kept");
    ASSERT_TRUE(p.send(webViewLine("eval", "x();")));
    lines = receiveLines(p, 1, &open);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "msg got eval x();");
    // Taken before stop, so that the process can still be checked afterwards.
    pid_t pid = p.pid();
    p.stop();  // "quit" is the line it waits for
    EXPECT_FALSE(p.running());
    EXPECT_EQ(p.fd(), -1);
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // already reaped
}

TEST(WebViewProcess, AHelperThatIgnoresQuitAndTermIsKilledAndReaped) {
    WebViewProcess p;
    std::string error;
    // The loop never reads descriptor 3, so "quit" goes unseen, and the trap ignores TERM.
    ASSERT_TRUE(p.start(shellHelper(),
                        {"-c", "trap '' TERM; printf 'ready\\n' >&3; while :; do sleep 1; done"},
                        &error))
        << error;
    bool open = true;
    // Waiting for "ready" makes sure the trap is in place before stop; otherwise TERM could end
    // the shell early.
    ASSERT_EQ(receiveLines(p, 1, &open).size(), 1u);
    pid_t pid = p.pid();
    p.stop();
    // Signal 0 only probes. An unreaped child would still accept it, so -1 shows that it was
    // reaped too.
    EXPECT_EQ(::kill(pid, 0), -1);  // gone and reaped
}

TEST(WebViewProcess, EndOfFileWhenTheHelperExits) {
    WebViewProcess p;
    std::string error;
    ASSERT_TRUE(p.start(shellHelper(), {"-c", "printf 'error no X11 display\\n' >&3"}, &error));
    bool open = true;
    // Asking for two lines when one is sent keeps the loop going until end of file clears open.
    auto lines = receiveLines(p, 2, &open);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "error no X11 display");
    EXPECT_FALSE(open);
    // stop must also cope with a helper that has already exited.
    p.stop();
    EXPECT_FALSE(p.running());
}

TEST(WebViewProcess, MissingProgramIsAnError) {
    WebViewProcess p;
    std::string error;
    // The failure comes back from start itself, and the message names the path.
    EXPECT_FALSE(p.start("/nonexistent/halvo-webview", {}, &error));
    EXPECT_FALSE(p.running());
    EXPECT_NE(error.find("/nonexistent/halvo-webview"), std::string::npos);
}

}  // namespace

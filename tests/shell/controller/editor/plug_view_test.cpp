// The plug view with a stand-in helper (a shell script speaking the line protocol):
// what it starts, what travels each way, sizes, and what closing leaves behind.

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell/controller/editor/web_view_plug_view.h"
#include "shell/controller/page_bridge.h"
#include "shell/documents/halvo_lifecycle_log.h"
#include "tests/shell/controller/editor_fixture.h"

namespace edtest {
namespace {

namespace fs = std::filesystem;
using halvo::WebViewPlugView;

// Records its arguments, posts what $FAKE_POST holds (one line each), then logs every
// line it receives until "quit" or end of file.
constexpr const char* kFakeHelper = R"(#!/bin/sh
out="$FAKE_OUT"
printf '%s\n' "$@" > "$out.args"
printf 'ready\n' >&3
[ -n "$FAKE_POST" ] && printf '%s\n' "$FAKE_POST" >&3
[ -n "$FAKE_EXIT" ] && exit 0
[ -n "$FAKE_DEAF" ] && exec sleep 60
while IFS= read -r line <&3; do
  printf '%s\n' "$line" >> "$out.lines"
  [ "$line" = quit ] && exit 0
done
)";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Puts the script, its output files and the page directory in one temporary directory per test.
// Each FAKE_* variable goes through the process environment, which the helper inherits, so a test
// has to set it before attached(); SetUp() clears the three optional ones so that none carries
// over from an earlier test.
class PlugView : public Editor {
protected:
    void SetUp() override {
        Editor::SetUp();
        // An array, not a pointer to a literal, because mkdtemp writes the generated name over the
        // X's in place.
        char tmpl[] = "/tmp/velmora-plugview-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::create_directories(dir / "ui");
        helper = dir / "fake-helper";
        // The unnamed stream closes at the end of this statement. The script is then complete and
        // no longer open for writing, which would make Linux refuse to execute it.
        std::ofstream(helper) << kFakeHelper;
        fs::permissions(helper, fs::perms::owner_all);
        ::setenv("FAKE_OUT", (dir / "out").c_str(), 1);
        ::unsetenv("FAKE_POST");
        ::unsetenv("FAKE_EXIT");
        ::unsetenv("FAKE_DEAF");
    }
    void TearDown() override {
        // Views go first because each holds a reference to the controller, which the base fixture
        // is about to take down.
        views.clear();
        Editor::TearDown();
        fs::remove_all(dir);
    }

    // The returned pointer is borrowed: `views` owns the view until it is cleared. Adding a second
    // view may move the Refs but not the views, so earlier pointers stay good.
    WebViewPlugView* makeView(const fs::path& program) {
        views.push_back(Ref<WebViewPlugView>::adopt(new WebViewPlugView(ctl.get(), (dir / "ui").string(), program)));
        views.back()->setFrame(frame.get());
        return views.back().get();
    }
    // Runs the run loop's handlers for the view's helper until `done` or 5 s pass.
    bool pump(WebViewPlugView* v, const std::function<bool()>& done) {
        // At most 500 turns of up to 10 ms each. A turn that finds data ends at once, so a busy
        // helper can use up the turns in less than 5 s.
        for (int i = 0; i < 500 && !done(); ++i) {
            // Asked again on every turn, since the handler run by signal() can end the helper and
            // its descriptor with it.
            if (v->helper().running()) {
                struct pollfd p = {v->helper().fd(), POLLIN, 0};
                // poll also returns 1 for a hang-up, so a helper that has exited still gets its
                // handler run and the view can notice the end of file.
                if (::poll(&p, 1, 10) == 1) loop->signal(v->helper().fd());
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return done();
    }
    std::string lines() { return slurp(dir / "out.lines"); }

    fs::path dir;
    fs::path helper;
    // Initialised before SetUp() runs, so the base fixture's run loop has to exist from
    // construction.
    Ref<vhost::PlugFrame> frame = makeHost<vhost::PlugFrame>(loop.get());
    std::vector<Ref<WebViewPlugView>> views;
};

// Any number will do as a window id here, because the script only records its arguments and opens
// no window.
void* windowId(std::uintptr_t id) { return reinterpret_cast<void*>(id); }

TEST_F(PlugView, AttachStartsTheHelperAndCarriesThePageBothWays) {
    ::setenv("FAKE_POST", R"(msg {"type":"halvo.ready"})", 1);
    WebViewPlugView* v = makeView(helper);
    // Timers are compared with this baseline, so any already on the loop don't disturb the counts.
    const std::size_t timersBefore = loop->timerCount();
    ASSERT_EQ(v->attached(windowId(0x2a0001), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_TRUE(v->helper().running());
    EXPECT_TRUE(v->cadenceTimerRunning());
    EXPECT_EQ(loop->timerCount(), timersBefore + 1);
    EXPECT_EQ(lastEvent().kind, halvo::kLifecycleEditorOpened);

    // The page's ready comes back as the hello, delivered as a script.
    ASSERT_TRUE(pump(v, [&] { return lines().find("eval window.halvoHost") != std::string::npos; }));
    // rfind with position 0 is a starts-with check: the hello must be the very first line the
    // helper received.
    EXPECT_EQ(lines().rfind("eval window.halvoHost && window.halvoHost._deliver({\"type\":\"halvo.hello\",", 0), 0u);
    EXPECT_TRUE(ctl->helloSent());
    std::ostringstream args;
    // The id is expected in decimal, 0x2a0001 as 2752513. The script writes out.args before it
    // reads any line, so the file is complete by now.
    args << "--parent-window\n" << 0x2a0001 << "\n--size\n720\n560\n--root\n"
         << (dir / "ui").string() << "\n--watch-pid\n" << ::getpid() << "\n";
    EXPECT_EQ(slurp(dir / "out.args"), args.str());

    // A controller-side change reaches the page; a size is limited and passed on.
    ctl->setParamNormalized(12, 0.25);
    // 100 x 100 is below the minimum, so onSize() raises it to 480 x 360 in the caller's rectangle
    // and sends the helper that corrected size.
    ViewRect small{0, 0, 100, 100};
    EXPECT_EQ(v->onSize(&small), kResultTrue);
    EXPECT_EQ(small.right, 480);
    EXPECT_EQ(small.bottom, 360);
    ASSERT_TRUE(pump(v, [&] { return lines().find("resize 480 360\n") != std::string::npos; }));
    // The script logs in order of arrival and the parameter was changed before the resize, so no
    // second pump is needed.
    EXPECT_NE(lines().find("halvo.paramChanged"), std::string::npos);

    // Taken before removed(), after which there is no running helper to ask.
    pid_t pid = v->helper().pid();
    EXPECT_EQ(v->removed(), kResultOk);
    EXPECT_FALSE(v->helper().running());
    EXPECT_FALSE(v->cadenceTimerRunning());
    EXPECT_EQ(loop->timerCount(), timersBefore);
    EXPECT_EQ(loop->handlerCount(), 0u);
    // Nothing is pumped after removed(), so the script must have read its "quit" before that call
    // returned.
    EXPECT_NE(lines().find("quit\n"), std::string::npos);
    // Signal 0 only tests whether the process exists. An exited child that nobody has waited for
    // still counts as existing, so -1 shows that it was waited for too.
    EXPECT_EQ(::kill(pid, 0), -1);  // reaped
    EXPECT_EQ(lastEvent().kind, halvo::kLifecycleEditorClosed);
    EXPECT_FALSE(halvo::PageBridge::hasSink(*ctl));
    EXPECT_FALSE(ctl->helloSent());
}

// A controller has one sink and the latest view to attach takes it over, so removed() may clear it
// only when the closing view is still the owner.
TEST_F(PlugView, ClosingTheFirstOfTwoViewsLeavesTheSecondItsSink) {
    WebViewPlugView* a = makeView(helper);
    WebViewPlugView* b = makeView(helper);
    ASSERT_EQ(a->attached(windowId(1), kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_EQ(b->attached(windowId(2), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_TRUE(halvo::PageBridge::sinkOwnedBy(*ctl, b));
    a->removed();
    EXPECT_TRUE(halvo::PageBridge::sinkOwnedBy(*ctl, b));
    b->removed();
    EXPECT_FALSE(halvo::PageBridge::hasSink(*ctl));
}

TEST_F(PlugView, TheViewKeepsItsControllerAlive) {
    WebViewPlugView* v = makeView(helper);
    const int32 before = ctl->getRefCount();
    EXPECT_GT(before, 1);
    // `v` dangles from here on and must not be dereferenced.
    views.clear();  // the view goes, its reference with it
    EXPECT_EQ(ctl->getRefCount(), before - 1);
    (void)v;
}

TEST_F(PlugView, HelperErrorsAndAnEarlyExitAreEditorErrors) {
    ::setenv("FAKE_POST", "error no X11 display", 1);
    ::setenv("FAKE_EXIT", "1", 1);
    WebViewPlugView* v = makeView(helper);
    ASSERT_EQ(v->attached(windowId(7), kPlatformTypeX11EmbedWindowID), kResultOk);
    std::vector<std::string> reasons;
    // The helper stops running only once its end of file is handled, so both reasons are in the
    // log by then.
    ASSERT_TRUE(pump(v, [&] { return !v->helper().running(); }));
    const auto& log = ctl->lifecycleLog();
    for (uint32 i = 0; i < log.count(); ++i) {
        if (log.at(i).kind == halvo::kLifecycleEditorError) reasons.push_back(detail(log.at(i), "reason")->text);
    }
    // The order matters: the posted error line is handled before the exit that follows it.
    EXPECT_EQ(reasons, (std::vector<std::string>{"no X11 display", "web view helper exited"}));
    EXPECT_EQ(loop->handlerCount(), 0u);
    v->removed();
    EXPECT_EQ(lastEvent().kind, halvo::kLifecycleEditorClosed);
}

TEST_F(PlugView, RefusesOtherWindowTypesAndAMissingHelper) {
    WebViewPlugView* v = makeView(helper);
    EXPECT_EQ(v->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    // The cast gives the list a single element type; a bare nullptr would stop it from being
    // deduced.
    for (FIDString t : {kPlatformTypeNSView, kPlatformTypeHWND, static_cast<FIDString>(nullptr)}) {
        EXPECT_EQ(v->isPlatformTypeSupported(t), kResultFalse);
        EXPECT_EQ(v->attached(windowId(1), t), kResultFalse);
    }
    EXPECT_EQ(v->attached(nullptr, kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_FALSE(v->helper().running());

    WebViewPlugView* missing = makeView(dir / "no-such-helper");
    // Keeps whatever the failed start prints out of the test output. The matching
    // GetCapturedStderr() call is needed to restore stderr, even though its text is dropped.
    testing::internal::CaptureStderr();
    EXPECT_EQ(missing->attached(windowId(1), kPlatformTypeX11EmbedWindowID), kResultFalse);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(lastEvent().kind, halvo::kLifecycleEditorError);
    EXPECT_STREQ(detail(lastEvent(), "reason")->text, "webview allocation failed");
    EXPECT_EQ(loop->handlerCount(), 0u);
}

TEST_F(PlugView, WithoutARunLoopThereIsNoEditor) {
    auto bare = makeHost<vhost::HostApplication>();  // offers no run loop
    // A separate controller, initialised with the bare host. Its events are read from its own log
    // below, and the inner block releases the view before terminate().
    auto lone = Ref<halvo::HalvoController>::adopt(new halvo::HalvoController());
    ASSERT_EQ(lone->initialize(bare.get()), kResultOk);
    {
        auto v = Ref<WebViewPlugView>::adopt(new WebViewPlugView(lone.get(), (dir / "ui").string(), helper));
        auto frameWithout = makeHost<vhost::PlugFrame>();
        v->setFrame(frameWithout.get());
        EXPECT_EQ(v->attached(windowId(1), kPlatformTypeX11EmbedWindowID), kResultFalse);
        EXPECT_FALSE(v->helper().running());
        const auto& log = lone->lifecycleLog();
        const auto& e = log.at(log.count() - 1);
        EXPECT_EQ(e.kind, halvo::kLifecycleEditorError);
        EXPECT_STREQ(detail(e, "reason")->text, "no run loop");
    }
    lone->terminate();
}

TEST_F(PlugView, AHelperThatStopsReadingIsEnded) {
    ::setenv("FAKE_DEAF", "1", 1);
    WebViewPlugView* v = makeView(helper);
    ASSERT_EQ(v->attached(windowId(3), kPlatformTypeX11EmbedWindowID), kResultOk);
    // Each message is a little over 1 MiB, so 16 of them far exceed what the channel can buffer
    // for a script that has turned into `sleep`. The loop never pumps: sendToUi() itself has to
    // notice the stall and end the helper.
    const std::string big = "{\"type\":\"halvo.big\",\"pad\":\"" + std::string(1 << 20, 'x') + "\"}";
    for (int i = 0; i < 16 && v->helper().running(); ++i) ctl->sendToUi(big);
    EXPECT_FALSE(v->helper().running());
    EXPECT_EQ(lastEvent().kind, halvo::kLifecycleEditorError);
    EXPECT_STREQ(detail(lastEvent(), "reason")->text, "web view helper stopped reading");
    EXPECT_EQ(loop->handlerCount(), 0u);
    ctl->sendToUi(big);  // nowhere to go, and no harm
    v->removed();
    EXPECT_EQ(lastEvent().kind, halvo::kLifecycleEditorClosed);
}

TEST_F(PlugView, SizeLimits) {
    WebViewPlugView* v = makeView(helper);
    ViewRect r{};
    ASSERT_EQ(v->getSize(&r), kResultTrue);
    EXPECT_EQ(r.right - r.left, 720);
    EXPECT_EQ(r.bottom - r.top, 560);
    EXPECT_EQ(v->canResize(), kResultTrue);
    EXPECT_EQ(v->checkSizeConstraint(nullptr), kInvalidArgument);
    EXPECT_EQ(v->onSize(nullptr), kResultFalse);
    struct Case {
        ViewRect in;
        ViewRect out;
    };
    // Width is held to 480..1400 and height to 360..1000, with the left and top edges kept. In the
    // first case 2000 x 200 becomes 1400 x 360, so right is 10 + 1400 = 1410 and bottom 20 + 360 =
    // 380. Empty and inverted rectangles get the minimum size. In the last case, left + 480 would
    // overflow, so right stays at INT32_MAX and left moves back instead.
    const Case cases[] = {
        {{10, 20, 2010, 220}, {10, 20, 1410, 380}},
        {{0, 0, 720, 560}, {0, 0, 720, 560}},
        {{5, 5, 5, 5}, {5, 5, 485, 365}},
        {{100, 100, 0, 0}, {100, 100, 580, 460}},
        {{-50, -60, 2000, 2000}, {-50, -60, 1350, 940}},
        {{INT32_MAX - 10, 0, INT32_MAX, 500}, {INT32_MAX - 480, 0, INT32_MAX, 500}},
    };
    for (const Case& c : cases) {
        // Works on a copy, because checkSizeConstraint() corrects the rectangle in place and
        // reports kResultTrue whether or not it changed anything.
        ViewRect r2 = c.in;
        EXPECT_EQ(v->checkSizeConstraint(&r2), kResultTrue);
        EXPECT_EQ(r2.left, c.out.left);
        EXPECT_EQ(r2.top, c.out.top);
        EXPECT_EQ(r2.right, c.out.right);
        EXPECT_EQ(r2.bottom, c.out.bottom);
    }
}

}  // namespace
}  // namespace edtest

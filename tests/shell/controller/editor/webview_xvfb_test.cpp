// The editor for real, under Xvfb: the harness plays the host with a plain X11 parent
// window and a run loop it turns by hand, attaches the plug view to the test page in
// tests/fixtures/webview-page with the real halvo-webview helper, and watches what
// the page does through the controller.

#include <arpa/inet.h>
#include <link.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/webview_resource.h"
#include "shell/controller/editor/web_view_plug_view.h"
#include "tests/host/bundle.h"
#include "tests/host/plugin.h"
#include "tests/shell/controller/editor_fixture.h"
#include "tests/shell/controller/editor/x11_parent.h"

namespace edtest {
namespace {

using halvo::WebViewPlugView;
using vhost::EditCall;

// Every page text, on its way into the page bridge.
class RecordingController : public halvo::HalvoController {
public:
    void handleBridgeMessage(const void* data, std::size_t size) override {
        texts.emplace_back(static_cast<const char*>(data), size);
        HalvoController::handleBridgeMessage(data, size);
    }
    const std::string* find(const std::string& type) const {
        const std::string key = "{\"type\":\"" + type + "\"";
        for (const std::string& t : texts)
            if (t.rfind(key, 0) == 0) return &t;
        return nullptr;
    }
    std::vector<std::string> texts;
};

// The value of a string member in a flat object the page wrote with JSON.stringify.
std::string member(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    std::size_t at = json.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    if (json[at] != '"') return json.substr(at, json.find_first_of(",}", at) - at);
    return json.substr(at + 1, json.find('"', at + 1) - at - 1);
}

constexpr int kWidth = 720;
constexpr int kHeight = 560;
constexpr std::uint32_t kPageColour = 0x204080;  // the test page's background

class WebViewXvfb : public testing::Test {
protected:
    void SetUp() override {
        // Only the helper should skip leak checks (WebKit keeps what it keeps until
        // exit); this process read its own options at start.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
        parent = openX11Parent(kWidth, kHeight);
        ASSERT_NE(parent, nullptr) << "cannot open the X display";

        host = makeHost<vhost::HostApplication>();
        host->setRunLoop(loop.get());
        ctl = Ref<RecordingController>::adopt(new RecordingController());
        ASSERT_EQ(ctl->initialize(host.get()), kResultOk);
        ASSERT_EQ(ctl->setComponentHandler(handler.get()), kResultTrue);
    }
    void TearDown() override {
        view.reset();
        if (ctl) {
            ctl->setComponentHandler(nullptr);
            ctl->terminate();
            ctl.reset();
        }
        closeX11Parent(parent);
    }

    void attach() {
        view = Ref<WebViewPlugView>::adopt(
            new WebViewPlugView(ctl.get(), VELMORA_TEST_PAGE, VELMORA_WEBVIEW_HELPER));
        view->setFrame(frame.get());
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(x11WindowId(parent)),
                                 kPlatformTypeX11EmbedWindowID),
                  kResultOk);
    }

    // Turns the run loop (helper lines and timers) until `done` or `seconds` pass.
    bool pump(const std::function<bool()>& done, int seconds = 60) {
        auto start = std::chrono::steady_clock::now();
        auto last = start;
        while (!done()) {
            auto now = std::chrono::steady_clock::now();
            if (now - start > std::chrono::seconds(seconds)) return false;
            if (!view || !view->helper().running()) return done();
            struct pollfd p = {view->helper().fd(), POLLIN, 0};
            if (::poll(&p, 1, 10) == 1) loop->signal(view->helper().fd());
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
            if (ms > 0) {
                loop->advance(static_cast<std::uint64_t>(ms));
                last = now;
            }
        }
        return true;
    }

    std::uint32_t pixelAt(int x, int y) { return x11PixelAt(parent, x, y); }

    X11Parent* parent = nullptr;
    Ref<vhost::RunLoop> loop = makeHost<vhost::RunLoop>();
    Ref<vhost::PlugFrame> frame = makeHost<vhost::PlugFrame>(loop.get());
    Ref<vhost::HostApplication> host;
    Ref<vhost::ComponentHandler> handler = makeHost<vhost::ComponentHandler>();
    Ref<RecordingController> ctl;
    Ref<WebViewPlugView> view;
};

TEST_F(WebViewXvfb, ThePageGetsItsHelloEditsAParameterPaintsAndCannotLeave) {
    attach();
    ASSERT_TRUE(pump([&] { return ctl->find("halvo.ready") != nullptr; })) << "the page never posted halvo.ready";
    ASSERT_TRUE(pump([&] { return ctl->find("test.facts") != nullptr; })) << "the hello never reached the page";
    const std::string facts = *ctl->find("test.facts");
    const std::string start = halvo::platform::webViewStartUrl(VELMORA_TEST_PAGE);
    EXPECT_EQ(member(facts, "secure"), "true") << facts;
    EXPECT_EQ(member(facts, "href"), start) << facts;
    EXPECT_EQ(member(facts, "origin"), start.substr(0, start.size() - std::string("/index.html").size())) << facts;
    const std::string origin = member(facts, "origin");
    ASSERT_EQ(origin.size(), std::string("halvo-ui://bundle-").size() + 16) << origin;
    EXPECT_EQ(origin.find_first_not_of("0123456789abcdef", 18), std::string::npos) << origin;
    EXPECT_EQ(member(facts, "params"), "20");
    // The style sheet, named with a capital extension, was served as CSS.
    EXPECT_EQ(member(facts, "styled"), "rgb(32, 64, 128)") << facts;

    // The page's edit reached the host.
    ASSERT_TRUE(pump([&] {
        for (const EditCall& c : handler->edits())
            if (c.kind == EditCall::Perform && c.id == 12 && c.value == 0.25) return true;
        return false;
    }));
    EXPECT_EQ(ctl->getParamNormalized(12), 0.25);

    // Painted into the host's window.
    ASSERT_TRUE(pump([&] { return ctl->find("test.painted") != nullptr; }));
    ASSERT_TRUE(pump([&] { return pixelAt(kWidth / 2, kHeight / 2) == kPageColour; }, 10))
        << std::hex << "pixel " << pixelAt(kWidth / 2, kHeight / 2);

    // Told where to go, the page tries to navigate and open a window: neither happens,
    // and a listener on the loopback address hears nothing.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    ctl->sendToUi("{\"type\":\"test.go\",\"port\":" + std::to_string(ntohs(addr.sin_port)) + "}");
    ASSERT_TRUE(pump([&] { return ctl->find("test.stillHere") != nullptr; }));
    EXPECT_EQ(member(*ctl->find("test.stillHere"), "href"), start);
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
    ::close(listener);

    const pid_t pid = view->helper().pid();
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(::kill(pid, 0), -1) << "the helper is gone and reaped";
}

TEST_F(WebViewXvfb, TheHelperExitsWhenTheHostGoesAway) {
    // Orphans of the harness become this process's children, so they can be waited for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    const pid_t harness = ::fork();
    ASSERT_GE(harness, 0);
    if (harness == 0) {
        ::close(pipefd[0]);
        attach();
        bool ready = pump([&] { return ctl->find("halvo.ready") != nullptr; });
        pid_t helper = ready ? view->helper().pid() : -1;
        (void)!::write(pipefd[1], &helper, sizeof helper);
        ::_exit(0);  // no removed(), no clean-up: the host vanished
    }
    ::close(pipefd[1]);
    pid_t helper = -1;
    ASSERT_EQ(::read(pipefd[0], &helper, sizeof helper), static_cast<ssize_t>(sizeof helper));
    ::close(pipefd[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(harness, &status, 0), harness);
    ASSERT_GT(helper, 0) << "the page never became ready";

    bool exited = false;
    for (int i = 0; i < 1000 && !exited; ++i) {
        pid_t r = ::waitpid(helper, &status, WNOHANG);
        exited = r == helper || (r < 0 && errno == ECHILD);
        if (!exited) ::usleep(10000);
    }
    EXPECT_TRUE(exited) << "the helper outlived its host";
    if (!exited) ::kill(helper, SIGKILL);
    // WebKit's own processes follow their helper; reap whatever came to us.
    for (int i = 0; i < 300; ++i) {
        pid_t r = ::waitpid(-1, &status, WNOHANG);
        if (r < 0) break;
        if (r == 0) ::usleep(10000);
    }
}


// A run loop that also says which descriptors it watches, so the harness can poll them.
class WatchingRunLoop : public vhost::RunLoop {
public:
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override {
        fds.push_back(fd);
        return vhost::RunLoop::registerEventHandler(handler, fd);
    }
    std::vector<int> fds;
};

// The shipped layout: the module and its helper from the build, the test page as the
// bundle's editor page, in a bundle of the test's own.
TEST(WebViewBundle, TheModuleFindsItsHelperAndPageAndThePageEditsThroughTheHost) {
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    X11Parent* parent = openX11Parent(kWidth, kHeight);
    ASSERT_NE(parent, nullptr) << "cannot open the X display";
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/velmora-bundle-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path bundleDir = fs::path(tmpl) / "Velmora.vst3";
    const fs::path bin = bundleDir / "Contents" / "x86_64-linux";
    fs::create_directories(bin);
    const fs::path built = fs::path(VELMORA_BUNDLE_DIR) / "Contents" / "x86_64-linux";
    fs::copy_file(built / "Velmora.so", bin / "Velmora.so");
    fs::copy_file(built / "halvo-webview", bin / "halvo-webview");
    fs::create_directories(bundleDir / "Contents" / "Resources");
    fs::copy(VELMORA_TEST_PAGE, bundleDir / "Contents" / "Resources" / "ui", fs::copy_options::recursive);

    {
        std::string error;
        auto bundle = vhost::Bundle::open(bundleDir.string(), &error);
        ASSERT_TRUE(bundle) << error;
        // GTK, GLib and WebKit stay out of the host: the module brings none of them.
        std::vector<std::string> loaded;
        dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* out) {
                if (info->dlpi_name) static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
                return 0;
            },
            &loaded);
        bool sawModule = false;
        for (const std::string& name : loaded) {
            sawModule = sawModule || name.find("Velmora.so") != std::string::npos;
            for (const char* banned : {"libgtk", "libgdk", "libglib", "libgobject", "libwebkit", "libjavascriptcore"})
                EXPECT_EQ(name.find(banned), std::string::npos) << name;
        }
        EXPECT_TRUE(sawModule);
        const vhost::ClassRecord* cls = bundle->findClass("Audio Module Class");
        ASSERT_NE(cls, nullptr);
        auto loop = makeHost<WatchingRunLoop>();
        auto host = makeHost<vhost::HostApplication>();
        host->setRunLoop(loop.get());
        auto handler = makeHost<vhost::ComponentHandler>();
        auto frame = makeHost<vhost::PlugFrame>(loop.get());
        auto plugin = vhost::Plugin::create(*bundle, cls->cid, host.get(), &error);
        ASSERT_TRUE(plugin) << error;
        ASSERT_EQ(plugin->initialize(), kResultOk);
        ASSERT_EQ(plugin->connect(), kResultOk);
        ASSERT_EQ(plugin->setComponentHandler(handler.get()), kResultOk);

        auto view = Ref<IPlugView>::adopt(plugin->controller()->createView("editor"));
        ASSERT_TRUE(view);
        EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeNSView), kResultFalse);
        ASSERT_EQ(view->setFrame(frame.get()), kResultTrue);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(x11WindowId(parent)), kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        ASSERT_EQ(loop->fds.size(), 1u);
        const int fd = loop->fds[0];
        auto edited = [&] {
            for (const EditCall& c : handler->edits())
                if (c.kind == EditCall::Perform && c.id == 12 && c.value == 0.25) return true;
            return false;
        };
        auto start = std::chrono::steady_clock::now();
        while (!edited() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
            struct pollfd p = {fd, POLLIN, 0};
            if (::poll(&p, 1, 10) == 1) loop->signal(fd);
            loop->advance(10);
        }
        EXPECT_TRUE(edited()) << "the page's edit never reached the host";
        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_EQ(loop->handlerCount(), 0u);
        view.reset();
        plugin.reset();
    }
    closeX11Parent(parent);
    fs::remove_all(tmpl);
}

}  // namespace
}  // namespace edtest

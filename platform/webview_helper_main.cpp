// halvo-webview: the editor's web view, run as a program of its own beside the module
// so that GTK and WebKit never enter the host's process.
//
//   halvo-webview --parent-window <X11 id> --size <w> <h> --root <editor root>
//                 --watch-pid <module's process id>
//
// It talks to the module over descriptor 3 in the line protocol of
// platform/webview_protocol.h, embeds its window in the host's X11 window, serves the
// page from the editor root under the "halvo-ui" scheme and exits on end of file, on
// "quit", or when the module's process goes away.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <signal.h>
#include <glib-unix.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/webview_process.h"
#include "platform/webview_protocol.h"
#include "platform/webview_resource.h"

namespace {

using namespace halvo::platform;

// Biggest page file served; the editor's own files are far smaller.
constexpr std::size_t kMaxResourceBytes = 64u * 1024u * 1024u;

// Zero or empty means not given. parseOptions insists on the window, size and root; a watchPid of
// 0 turns off watching the parent.
struct Options {
    unsigned long parentWindow = 0;
    int width = 0;
    int height = 0;
    std::string root;
    long watchPid = 0;
};

// The state the GTK and WebKit callbacks share. They are connected without user data and reach it
// through g_helper.
struct Helper {
    Options options;
    std::string startUrl;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebViewLineReader reader;
    bool quitting = false;
};

Helper* g_helper = nullptr;

// format must contain exactly one %s, which detail fills.
void say(const char* format, const char* detail) {
    std::fprintf(stderr, "halvo-webview: ");
    std::fprintf(stderr, format, detail);
    std::fputc('\n', stderr);
}

// Writes one whole line to the module; the module reads promptly, so this blocks.
void sendLine(const std::string& line) {
    // send may take just part of the line, so the loop resumes at done. MSG_NOSIGNAL turns a
    // closed peer into an error instead of a fatal SIGPIPE. The rest of the line is then dropped,
    // and onModuleInput notices the hang-up.
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::send(kWebViewHelperFd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Several callbacks can ask to quit; the flag lets the first one through and also stops
// onModuleInput from handling lines still buffered.
void quit() {
    if (g_helper->quitting) return;
    g_helper->quitting = true;
    gtk_main_quit();
}

// The whole text must be a decimal number in range: "12x", "+5", " 5" and an empty text are
// refused.
bool parseLong(std::string_view text, long* out) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), *out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// An option whose value is missing fails its i + 1 or i + 2 test and falls through to the final
// else, so it is refused like an unknown one.
bool parseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        long v = 0;
        if (a == "--parent-window" && i + 1 < argc) {
            if (!parseLong(argv[++i], &v) || v <= 0) return false;
            o->parentWindow = static_cast<unsigned long>(v);
        } else if (a == "--size" && i + 2 < argc) {
            // Joined with a space so that the parser used for "resize" messages reads the command
            // line too.
            std::string size = std::string(argv[i + 1]) + " " + argv[i + 2];
            i += 2;
            if (!parseWebViewSize(size, &o->width, &o->height)) return false;
        } else if (a == "--root" && i + 1 < argc) {
            o->root = argv[++i];
        } else if (a == "--watch-pid" && i + 1 < argc) {
            if (!parseLong(argv[++i], &o->watchPid) || o->watchPid <= 0) return false;
        } else {
            return false;
        }
    }
    return o->parentWindow != 0 && o->width > 0 && !o->root.empty();
}

// ---- the "halvo-ui" scheme

void serveScheme(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    WebViewResource resource;
    std::string bytes;
    if (!resolveWebViewResource(g_helper->options.root, path ? path : "", &resource) ||
        !readWebViewResource(resource, kMaxResourceBytes, &bytes)) {
        GError* error = g_error_new_literal(g_quark_from_static_string("halvo-ui-error-quark"),
                                            kWebViewResourceMissing, "file does not exist");
        webkit_uri_scheme_request_finish_error(request, error);
        // finish_error leaves the error with its caller, so it is freed here.
        g_error_free(error);
        return;
    }
    gsize size = bytes.size();
    // g_bytes_new copies the content, as WebKit may read the stream after this function has
    // returned and bytes is gone. The unrefs at the end drop just our references; the request
    // keeps what it needs.
    GBytes* data = g_bytes_new(bytes.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, resource.contentType.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data);
}

// ---- page to module

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    // Only a page of ours may speak to the controller.
    const char* uri = webkit_web_view_get_uri(g_helper->view);
    if (uri == nullptr || !isWebViewPageUri(uri)) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Values other than strings are dropped without an answer to the page.
    if (value == nullptr || !jsc_value_is_string(value)) return;
    // Taken as bytes with a length, so a NUL inside the text does not cut it short.
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (bytes == nullptr) return;
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // An empty text would read as a line without an argument; the module's parser
    // refuses both alike, so it goes as "msg" all the same.
    sendLine(webViewLine("msg", std::string_view(data ? data : "", size)));
    g_bytes_unref(bytes);
}

// TRUE tells WebKit that the decision has been made here. New windows are refused, and so is
// navigation to an address that is not one of our pages; what passes returns FALSE and takes the
// default course.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* req = webkit_navigation_action_get_request(action);
        const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
        if (uri == nullptr || !isWebViewPageUri(uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;  // WebKit's default for the rest
}

// Returning null refuses a new view, in case a request for one gets past onDecidePolicy.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Only reports the loss: the helper keeps running until the module sends "quit", closes the
// descriptor or goes away.
void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {
    sendLine(webViewLine("error", "web process terminated"));
}

// ---- module to page

void handleLine(const std::string& line) {
    // Lines that do not parse, and words not listed below, are ignored without a reply.
    WebViewMessage m;
    if (!parseWebViewLine(line, &m)) return;
    // The length is passed, so the script need not be NUL-terminated. With no callback given, its
    // result and any exception are discarded.
    if (m.word == "eval") {
        webkit_web_view_evaluate_javascript(g_helper->view, m.argument.data(),
                                            static_cast<gssize>(m.argument.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    } else if (m.word == "resize") {
        int w = 0;
        int h = 0;
        if (parseWebViewSize(m.argument, &w, &h)) {
            // The view's size request is also a minimum for the window. Left at 800 by 600, it
            // would keep the window from shrinking to 400 by 300.
            gtk_widget_set_size_request(GTK_WIDGET(g_helper->view), w, h);
            gtk_window_resize(GTK_WINDOW(g_helper->window), w, h);
        }
    } else if (m.word == "quit") {
        quit();
    }
}

gboolean onModuleInput(gint fd, GIOCondition condition, gpointer) {
    // Input is tested before the hang-up, as both can be reported at once. Returning
    // G_SOURCE_CONTINUE after a read lets lines queued before the close be handled; the recv that
    // returns 0 then ends the helper.
    if (condition & G_IO_IN) {
        char chunk[65536];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
        if (n > 0) {
            g_helper->reader.append(chunk, static_cast<std::size_t>(n));
            std::string line;
            while (!g_helper->quitting && g_helper->reader.next(&line)) handleLine(line);
            // Chunks need not end at line ends, so the reader is kept between calls. Once it
            // reports an overflow, the connection is given up.
            if (!g_helper->reader.overflowed()) return G_SOURCE_CONTINUE;
        }
    }
    quit();  // end of file, an error, a hang-up or a broken peer
    return G_SOURCE_REMOVE;
}

// When the parent dies, the kernel gives this process a new one, so getppid stops matching
// watchPid.
gboolean onWatchdog(gpointer) {
    if (static_cast<long>(getppid()) != g_helper->options.watchPid) {
        quit();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// ---- embedding

bool embed(Helper* h) {
    GdkDisplay* display = gdk_display_get_default();
    // Everything below uses X11 window ids, which mean nothing on another GDK backend.
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
    // Looking up a window that no longer exists can raise an X error, which GDK treats as fatal by
    // default. The trap swallows it, and a null parent then selects the plug below.
    gdk_x11_display_error_trap_push(display);
    GdkWindow* parent = gdk_x11_window_foreign_new_for_display(display, h->options.parentWindow);
    gdk_x11_display_error_trap_pop_ignored(display);

    if (parent != nullptr) {
        // A realized window moved into the host's window before it is mapped.
        h->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(h->window), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(h->window), h->options.width, h->options.height);
        gtk_container_add(GTK_CONTAINER(h->window), GTK_WIDGET(h->view));
        // Realizing creates the X window without showing it, so it can be reparented first and
        // does not appear briefly as a top-level window.
        gtk_widget_realize(h->window);
        gdk_window_reparent(gtk_widget_get_window(h->window), parent, 0, 0);
        gtk_widget_show_all(h->window);
        g_object_unref(parent);
        return true;
    }
    // The window cannot be looked up from here: ask to be embedded instead, and map
    // ourselves, as a plain host window never sends the embedding handshake's map.
    h->window = gtk_plug_new(static_cast<Window>(h->options.parentWindow));
    if (h->window == nullptr) return false;
    gtk_window_set_default_size(GTK_WINDOW(h->window), h->options.width, h->options.height);
    gtk_container_add(GTK_CONTAINER(h->window), GTK_WIDGET(h->view));
    gtk_widget_show_all(h->window);
    gdk_window_show(gtk_widget_get_window(h->window));
    return true;
}

}  // namespace

// Set-up order matters: the backend is chosen before GTK starts, the scheme and script are in
// place before the page loads, and the window exists before module input is handled. Returns 2 for
// bad arguments and 1 when there is no display or embedding fails.
int main(int argc, char** argv) {
    // Whatever the host left open is not ours to hold.
    ::close_range(kWebViewHelperFd + 1, ~0U, 0);

    Helper helper;
    g_helper = &helper;
    if (!parseOptions(argc, argv, &helper.options)) {
        say("%s", "usage: halvo-webview --parent-window ID --size W H --root DIR [--watch-pid PID]");
        sendLine(webViewLine("error", "bad arguments"));
        return 2;
    }
    if (helper.options.watchPid != 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after the prctl call. If the module was
        // gone before that, getppid already names another process, so the helper leaves at once.
        if (static_cast<long>(getppid()) != helper.options.watchPid) return 0;
    }

    // Must come before gtk_init_check; in a Wayland session GDK could otherwise open a display
    // that embed refuses.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        sendLine(webViewLine("error", "no X11 display"));
        return 1;
    }

    // An ephemeral context keeps cookies, cache and other site data off the disk.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, "halvo-ui", serveScheme, nullptr, nullptr);
    // Makes WebKit treat the scheme like https, so pages from it are not restricted as insecure
    // content.
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), "halvo-ui");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string script(kWebViewUserScript);
    WebKitUserScript* userScript = webkit_user_script_new(
        script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, userScript);
    webkit_user_script_unref(userScript);
    // Connected before the handler is registered, so no early message is missed. The detail after
    // "::" must equal the registered name, "halvo".
    g_signal_connect(content, "script-message-received::halvo", G_CALLBACK(onScriptMessage),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "halvo");

    // Both properties can be set only at construction, hence g_object_new.
    helper.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                               "user-content-manager", content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(helper.view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(helper.view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
    g_signal_connect(helper.view, "create", G_CALLBACK(onCreate), nullptr);
    g_signal_connect(helper.view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated),
                     nullptr);
    gtk_widget_set_size_request(GTK_WIDGET(helper.view), helper.options.width,
                                helper.options.height);

    if (!embed(&helper)) {
        sendLine(webViewLine("error", "cannot embed in the host window"));
        return 1;
    }
    // Added after embed, because "resize" uses helper.window. Lines the module sent earlier wait
    // in the socket until the main loop runs.
    g_unix_fd_add(kWebViewHelperFd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                  onModuleInput, nullptr);
    if (helper.options.watchPid != 0) g_timeout_add(500, onWatchdog, nullptr);

    helper.startUrl = webViewStartUrl(helper.options.root);
    webkit_web_view_load_uri(helper.view, helper.startUrl.c_str());
    // Loading is asynchronous: "ready" means that the window is embedded and the load has been
    // started, not that the page has finished.
    sendLine(webViewLine("ready"));

    gtk_main();

    // Destroying the window takes the view inside it along; the content manager and context
    // references held by main are released afterwards.
    if (helper.window != nullptr) gtk_widget_destroy(helper.window);
    g_object_unref(content);
    g_object_unref(context);
    return 0;
}

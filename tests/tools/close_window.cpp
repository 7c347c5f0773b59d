// close-window [--icon] PID [SECONDS]: asks the shown top-level window of process PID to close, as
// a window manager does when its close button is pressed (WM_DELETE_WINDOW), so the program runs
// its own close. Waits up to SECONDS (default 20) for the window to be shown; exit code 1 if it
// never is. With --icon, first checks that the window carries an icon (_NET_WM_ICON), as task
// bars show it; exit code 3, and the window left open, if it does not.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

bool IsShownWindowOf(xcb_connection_t* c, xcb_window_t w, xcb_atom_t pidAtom, uint32_t pid)
{
    Reply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr), &std::free);
    if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE) return false;
    Reply<xcb_get_property_reply_t> prop(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr), &std::free);
    return prop && xcb_get_property_value_length(prop.get()) == 4 &&
           *static_cast<uint32_t*>(xcb_get_property_value(prop.get())) == pid;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool icon = argc > 1 && std::strcmp(argv[1], "--icon") == 0;
    if (icon) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: close-window [--icon] PID [SECONDS]\n");
        return 2;
    }
    const auto pid = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "close-window: no X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
    const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = Atom(c, "WM_DELETE_WINDOW");
    const xcb_atom_t iconAtom = Atom(c, "_NET_WM_ICON");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
        const xcb_window_t* children = tree ? xcb_query_tree_children(tree.get()) : nullptr;
        const int count = tree ? xcb_query_tree_children_length(tree.get()) : 0;
        for (int i = 0; i < count; ++i) {
            if (!IsShownWindowOf(c, children[i], pidAtom, pid)) continue;
            if (icon) {
                Reply<xcb_get_property_reply_t> pixels(
                    xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], iconAtom, XCB_ATOM_CARDINAL, 0, 2),
                                           nullptr),
                    &std::free);
                if (!pixels || xcb_get_property_value_length(pixels.get()) < 8) {
                    std::fprintf(stderr, "close-window: the window of process %u carries no icon\n", pid);
                    xcb_disconnect(c);
                    return 3;
                }
            }
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = children[i];
            event.type = protocols;
            event.data.data32[0] = deleteWindow;
            event.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(c, 0, children[i], XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
            // A round trip before hanging up: without it the close was at times lost with the
            // connection, and never reached the program.
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            xcb_disconnect(c);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fprintf(stderr, "close-window: no shown window of process %u\n", pid);
    xcb_disconnect(c);
    return 1;
}

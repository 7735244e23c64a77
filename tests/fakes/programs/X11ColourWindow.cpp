// Stands in for the game's window: "X11ColourWindow WIDTH HEIGHT RRGGBB [X Y]" opens one X11
// window (on $DISPLAY) of that size and position filled with that colour, with _NET_WM_PID set
// as Wine sets it on a Windows program's windows, and a hidden 1x1 window with the same process
// id beside it (Wine and toolkits keep such helper windows). Runs until it is ended.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

xcb_atom_t Atom(xcb_connection_t* C, const char* Name)
{
    xcb_intern_atom_reply_t* Reply = xcb_intern_atom_reply(
        C, xcb_intern_atom(C, 0, static_cast<uint16_t>(std::strlen(Name)), Name), nullptr);
    const xcb_atom_t Result = Reply ? Reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(Reply);
    return Result;
}

xcb_window_t Open(xcb_connection_t* C, xcb_screen_t* Screen, int16_t X, int16_t Y, uint16_t Width,
                  uint16_t Height, uint32_t Pixel)
{
    const xcb_window_t W = xcb_generate_id(C);
    const uint32_t Values[] = {Pixel};
    xcb_create_window(C, XCB_COPY_FROM_PARENT, W, Screen->root, X, Y, Width, Height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, Screen->root_visual, XCB_CW_BACK_PIXEL, Values);
    const uint32_t Pid = static_cast<uint32_t>(::getpid());
    xcb_change_property(C, XCB_PROP_MODE_REPLACE, W, Atom(C, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &Pid);
    return W;
}

} // namespace

int main(int Argc, char** Argv)
{
    if (Argc != 4 && Argc != 6) {
        std::fprintf(stderr, "usage: X11ColourWindow WIDTH HEIGHT RRGGBB [X Y]\n");
        return 2;
    }
    const auto Width = static_cast<uint16_t>(std::atoi(Argv[1]));
    const auto Height = static_cast<uint16_t>(std::atoi(Argv[2]));
    const auto Colour = static_cast<uint32_t>(std::strtoul(Argv[3], nullptr, 16));
    const auto X = static_cast<int16_t>(Argc == 6 ? std::atoi(Argv[4]) : 0);
    const auto Y = static_cast<int16_t>(Argc == 6 ? std::atoi(Argv[5]) : 0);
    xcb_connection_t* C = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(C)) {
        const char* Display = std::getenv("DISPLAY");
        std::fprintf(stderr, "X11ColourWindow: cannot connect to the X display '%s' (%d)\n",
                     Display ? Display : "", xcb_connection_has_error(C));
        return 1;
    }
    xcb_screen_t* Screen = xcb_setup_roots_iterator(xcb_get_setup(C)).data;
    // The screen is 24-bit true colour (0xRRGGBB pixels), as the tests' virtual X server makes it.
    const xcb_window_t Main = Open(C, Screen, X, Y, Width, Height, Colour);
    Open(C, Screen, 0, 0, 1, 1, 0); // never mapped
    xcb_map_window(C, Main);
    xcb_flush(C);
    while (xcb_generic_event_t* Event = xcb_wait_for_event(C))
        std::free(Event);
    xcb_disconnect(C);
    return 0;
}

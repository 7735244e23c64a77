#pragma once
// Captures another program's window (the game, running under Wine) as a JPEG image.
//
// On Linux the window is an X11 window: it is found by the _NET_WM_PID property its program sets
// (Wine sets it on every window of a Windows process) and read from the X server. Every call
// opens its own connection to the server, so any thread may call these routines; none of them
// touches the UI thread or Qt's own connection. Without an X server (no DISPLAY, a Wayland
// session without Xwayland) each answers empty.
#include <cstdint>
#include <string>

namespace Halix {

// The process's top-level window: the largest viewable window whose _NET_WM_PID is ProcessId or
// one of its descendants (Wine's launcher runs the program in a child process). 0 when there is
// none. Display is an X display name (":1"); empty means $DISPLAY.
uint64_t FindProcessWindow(int32_t ProcessId, const std::string& Display = {});
// The window's contents as JPEG at Quality (1 ... 100), cut to the part inside the screen; empty
// when it cannot be read (gone, not viewable, a pixel format other than 24-bit true colour).
std::string CaptureWindowJpeg(uint64_t Window, int32_t Quality, const std::string& Display = {});
// The two above in one: the process's window as JPEG, or empty.
std::string CaptureProcessWindowJpeg(int32_t ProcessId, int32_t Quality, const std::string& Display = {});

// ---- Portable helper ----

// 32-bit pixels (0xffRRGGBB in native byte order, BytesPerLine apart) as JPEG at Quality; empty
// when the size is not positive or the encoder fails.
std::string EncodeJpegRgb32(const uint8_t* Pixels, int32_t Width, int32_t Height, int32_t BytesPerLine,
                            int32_t Quality);

} // namespace Halix

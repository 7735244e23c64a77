#include "Halix/Utils/KeyNames.h"

#include <string_view>

namespace Halix {

namespace {

struct TKeyName {
    int32_t VirtualKey;
    std::string_view Name;
};

// Windows virtual-key code -> X11 keysym name of the same key. The OEM codes name the key at
// that position on a US layout, except 0xE2, the extra key left of Z on ISO boards.
constexpr TKeyName KeyNames[] = {
    {0x03, "Cancel"},
    {0x08, "BackSpace"},
    {0x09, "Tab"},
    {0x0C, "Clear"},
    {0x0D, "Return"},
    {0x10, "Shift_L"},
    {0x11, "Control_L"},
    {0x12, "Alt_L"},
    {0x13, "Pause"},
    {0x14, "Caps_Lock"},
    {0x1B, "Escape"},
    {0x20, "space"},
    {0x21, "Prior"},
    {0x22, "Next"},
    {0x23, "End"},
    {0x24, "Home"},
    {0x25, "Left"},
    {0x26, "Up"},
    {0x27, "Right"},
    {0x28, "Down"},
    {0x29, "Select"},
    {0x2A, "Print"},
    {0x2B, "Execute"},
    {0x2C, "Print"},
    {0x2D, "Insert"},
    {0x2E, "Delete"},
    {0x2F, "Help"},
    {0x5B, "Super_L"},
    {0x5C, "Super_R"},
    {0x5D, "Menu"},
    {0x5F, "XF86Sleep"},
    {0x60, "KP_0"},
    {0x61, "KP_1"},
    {0x62, "KP_2"},
    {0x63, "KP_3"},
    {0x64, "KP_4"},
    {0x65, "KP_5"},
    {0x66, "KP_6"},
    {0x67, "KP_7"},
    {0x68, "KP_8"},
    {0x69, "KP_9"},
    {0x6A, "KP_Multiply"},
    {0x6B, "KP_Add"},
    {0x6C, "KP_Separator"},
    {0x6D, "KP_Subtract"},
    {0x6E, "KP_Decimal"},
    {0x6F, "KP_Divide"},
    {0x90, "Num_Lock"},
    {0x91, "Scroll_Lock"},
    {0xA0, "Shift_L"},
    {0xA1, "Shift_R"},
    {0xA2, "Control_L"},
    {0xA3, "Control_R"},
    {0xA4, "Alt_L"},
    {0xA5, "Alt_R"},
    {0xA6, "XF86Back"},
    {0xA7, "XF86Forward"},
    {0xA8, "XF86Refresh"},
    {0xA9, "XF86Stop"},
    {0xAA, "XF86Search"},
    {0xAB, "XF86Favorites"},
    {0xAC, "XF86HomePage"},
    {0xAD, "XF86AudioMute"},
    {0xAE, "XF86AudioLowerVolume"},
    {0xAF, "XF86AudioRaiseVolume"},
    {0xB0, "XF86AudioNext"},
    {0xB1, "XF86AudioPrev"},
    {0xB2, "XF86AudioStop"},
    {0xB3, "XF86AudioPlay"},
    {0xB4, "XF86Mail"},
    {0xBA, "semicolon"},
    {0xBB, "equal"},
    {0xBC, "comma"},
    {0xBD, "minus"},
    {0xBE, "period"},
    {0xBF, "slash"},
    {0xC0, "grave"},
    {0xDB, "bracketleft"},
    {0xDC, "backslash"},
    {0xDD, "bracketright"},
    {0xDE, "apostrophe"},
    {0xE2, "less"},
};

} // namespace

std::string VirtualKeyName(int32_t VirtualKey)
{
    if ((VirtualKey >= '0' && VirtualKey <= '9') || (VirtualKey >= 'A' && VirtualKey <= 'Z'))
        return std::string(1, static_cast<char>(VirtualKey));
    if (VirtualKey >= 0x70 && VirtualKey <= 0x87) // F1 .. F24
        return "F" + std::to_string(VirtualKey - 0x70 + 1);
    for (const auto& K : KeyNames)
        if (K.VirtualKey == VirtualKey)
            return std::string(K.Name);
    return {};
}

} // namespace Halix

// X11 (libxcb): windows are found by the _NET_WM_PID their program put on them and read with
// GetImage. A connection of our own per call keeps this off Qt's connection and its GUI thread.
#include "Halix/Components/WindowCapture.h"
#include "Halix/Utils/Processes.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>
#include <xcb/xcb.h>

namespace Halix {

namespace {

// Reparenting window managers put the program's window one or two levels below the root.
constexpr int MaxTreeDepth = 4;
// A hostile or broken server must not keep us walking for ever.
constexpr size_t MaxWindowsVisited = 20000;
// An 8K window at most (130 MB of pixels): a game window is smaller by far.
constexpr int64_t MaxPixels = int64_t(7680) * 4320;

template <class T> using TReply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> TReply<T> Own(T* Reply)
{
    return TReply<T>(Reply, &std::free);
}

class TConnection {
  public:
    explicit TConnection(const std::string& Display)
    {
        // Without a display name and without $DISPLAY there is no X server to ask.
        if (Display.empty() && !std::getenv("DISPLAY"))
            return;
        FC = xcb_connect(Display.empty() ? nullptr : Display.c_str(), nullptr);
        if (xcb_connection_has_error(FC)) {
            xcb_disconnect(FC);
            FC = nullptr;
        }
    }
    ~TConnection()
    {
        if (FC)
            xcb_disconnect(FC);
    }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    xcb_connection_t* Get() const { return FC; }

    std::vector<xcb_screen_t*> Screens() const
    {
        std::vector<xcb_screen_t*> Result;
        for (auto It = xcb_setup_roots_iterator(xcb_get_setup(FC)); It.rem; xcb_screen_next(&It))
            Result.push_back(It.data);
        return Result;
    }

  private:
    xcb_connection_t* FC = nullptr;
};

xcb_atom_t ExistingAtom(xcb_connection_t* C, const char* Name)
{
    const auto Reply = Own(xcb_intern_atom_reply(
        C, xcb_intern_atom(C, 1, static_cast<uint16_t>(std::strlen(Name)), Name), nullptr));
    return Reply ? Reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::set<int32_t> ProcessAndDescendants(int32_t ProcessId)
{
    std::set<int32_t> Ids{ProcessId};
    for (const int32_t Id : DescendantProcesses(ProcessId))
        Ids.insert(Id);
    return Ids;
}

// 24-bit true colour with the usual masks in 32-bit pixels of this machine's byte order: the
// only layout read here (every current X server on a PC offers it).
bool IsPlainTrueColour(xcb_connection_t* C, uint8_t Depth, xcb_visualid_t Visual)
{
    const xcb_setup_t* Setup = xcb_get_setup(C);
    const uint8_t HostOrder =
        std::endian::native == std::endian::little ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST;
    if (Setup->image_byte_order != HostOrder)
        return false;
    bool Format = false;
    for (auto It = xcb_setup_pixmap_formats_iterator(Setup); It.rem; xcb_format_next(&It))
        if (It.data->depth == Depth)
            Format = It.data->bits_per_pixel == 32;
    if (!Format)
        return false;
    for (auto S = xcb_setup_roots_iterator(Setup); S.rem; xcb_screen_next(&S))
        for (auto D = xcb_screen_allowed_depths_iterator(S.data); D.rem; xcb_depth_next(&D))
            for (auto V = xcb_depth_visuals_iterator(D.data); V.rem; xcb_visualtype_next(&V))
                if (V.data->visual_id == Visual)
                    return V.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && V.data->red_mask == 0xff0000 &&
                           V.data->green_mask == 0xff00 && V.data->blue_mask == 0xff;
    return false;
}

} // namespace

uint64_t FindProcessWindow(int32_t ProcessId, const std::string& Display)
{
    if (ProcessId <= 0)
        return 0;
    TConnection Connection(Display);
    xcb_connection_t* C = Connection.Get();
    if (!C)
        return 0;
    const xcb_atom_t PidAtom = ExistingAtom(C, "_NET_WM_PID");
    if (PidAtom == XCB_ATOM_NONE)
        return 0; // no program has set it yet
    const std::set<int32_t> Ids = ProcessAndDescendants(ProcessId);

    std::vector<xcb_window_t> Level;
    for (const xcb_screen_t* Screen : Connection.Screens())
        Level.push_back(Screen->root);
    xcb_window_t Best = XCB_WINDOW_NONE;
    uint64_t BestArea = 0;
    size_t Visited = 0;
    for (int Depth = 0; Depth < MaxTreeDepth && !Level.empty() && Visited < MaxWindowsVisited; ++Depth) {
        // Each level is asked in one go: the requests are sent before the first answer is read.
        std::vector<xcb_query_tree_cookie_t> Trees;
        for (const xcb_window_t W : Level)
            Trees.push_back(xcb_query_tree(C, W));
        std::vector<xcb_window_t> Children;
        for (const auto& Cookie : Trees) {
            const auto Tree = Own(xcb_query_tree_reply(C, Cookie, nullptr));
            if (!Tree)
                continue;
            const xcb_window_t* First = xcb_query_tree_children(Tree.get());
            const int Count = xcb_query_tree_children_length(Tree.get());
            const size_t Room = MaxWindowsVisited - std::min(Visited, MaxWindowsVisited);
            const size_t Take = std::min(static_cast<size_t>(std::max(Count, 0)), Room);
            Children.insert(Children.end(), First, First + Take);
            Visited += Take;
        }
        std::vector<xcb_get_property_cookie_t> Pids;
        for (const xcb_window_t W : Children)
            Pids.push_back(xcb_get_property(C, 0, W, PidAtom, XCB_ATOM_CARDINAL, 0, 1));
        std::vector<xcb_window_t> Matches;
        Level.clear();
        for (size_t I = 0; I < Children.size(); ++I) {
            const auto Pid = Own(xcb_get_property_reply(C, Pids[I], nullptr));
            const bool HasPid = Pid && Pid->format == 32 && xcb_get_property_value_length(Pid.get()) == 4;
            int32_t Value = 0;
            if (HasPid)
                std::memcpy(&Value, xcb_get_property_value(Pid.get()), sizeof Value);
            // A window of the program is its top level: what lies inside belongs to it.
            if (HasPid && Ids.count(Value))
                Matches.push_back(Children[I]);
            else
                Level.push_back(Children[I]);
        }
        std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> Asked;
        for (const xcb_window_t W : Matches)
            Asked.emplace_back(xcb_get_window_attributes(C, W), xcb_get_geometry(C, W));
        for (size_t I = 0; I < Matches.size(); ++I) {
            const auto Attributes = Own(xcb_get_window_attributes_reply(C, Asked[I].first, nullptr));
            const auto Geometry = Own(xcb_get_geometry_reply(C, Asked[I].second, nullptr));
            // Wine and Qt keep hidden helper windows with the same process id.
            if (!Attributes || !Geometry || Attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
                Attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
                continue;
            const uint64_t Area = uint64_t(Geometry->width) * Geometry->height;
            if (Area > BestArea) {
                BestArea = Area;
                Best = Matches[I];
            }
        }
    }
    return Best;
}

std::string CaptureWindowJpeg(uint64_t Window, int32_t Quality, const std::string& Display)
{
    if (Window == 0 || Window > UINT32_MAX)
        return {};
    TConnection Connection(Display);
    xcb_connection_t* C = Connection.Get();
    if (!C)
        return {};
    const auto W = static_cast<xcb_window_t>(Window);
    const auto Attributes = Own(xcb_get_window_attributes_reply(C, xcb_get_window_attributes(C, W), nullptr));
    const auto Geometry = Own(xcb_get_geometry_reply(C, xcb_get_geometry(C, W), nullptr));
    if (!Attributes || !Geometry || Attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        !IsPlainTrueColour(C, Geometry->depth, Attributes->visual))
        return {};
    const auto At = Own(
        xcb_translate_coordinates_reply(C, xcb_translate_coordinates(C, W, Geometry->root, 0, 0), nullptr));
    const xcb_screen_t* Screen = nullptr;
    for (const xcb_screen_t* S : Connection.Screens())
        if (S->root == Geometry->root)
            Screen = S;
    if (!At || !Screen)
        return {};
    // GetImage fails on a window that reaches past the screen: only the part on it is read.
    const int32_t Left = std::max(0, -int32_t(At->dst_x));
    const int32_t Top = std::max(0, -int32_t(At->dst_y));
    const int32_t Right = std::min(int32_t(Geometry->width), int32_t(Screen->width_in_pixels) - At->dst_x);
    const int32_t Bottom = std::min(int32_t(Geometry->height), int32_t(Screen->height_in_pixels) - At->dst_y);
    if (Right <= Left || Bottom <= Top)
        return {};
    const int32_t Width = Right - Left;
    const int32_t Height = Bottom - Top;
    if (int64_t(Width) * Height > MaxPixels)
        return {};
    const auto Image = Own(xcb_get_image_reply(
        C,
        xcb_get_image(C, XCB_IMAGE_FORMAT_Z_PIXMAP, W, static_cast<int16_t>(Left), static_cast<int16_t>(Top),
                      static_cast<uint16_t>(Width), static_cast<uint16_t>(Height), UINT32_MAX),
        nullptr));
    if (!Image)
        return {};
    const int32_t BytesPerLine = Width * 4; // 32-bit pixels are always padded to 32 bits
    const int Length = xcb_get_image_data_length(Image.get());
    if (Length < 0 || static_cast<int64_t>(Length) < int64_t(BytesPerLine) * Height)
        return {};
    uint8_t* Pixels = xcb_get_image_data(Image.get());
    // The top byte of a 24-bit pixel is padding with any value; the encoder reads it as alpha.
    constexpr int64_t AlphaByte = std::endian::native == std::endian::little ? 3 : 0;
    for (int64_t I = AlphaByte; I < int64_t(BytesPerLine) * Height; I += 4)
        Pixels[I] = 0xff;
    return EncodeJpegRgb32(Pixels, Width, Height, BytesPerLine, Quality);
}

} // namespace Halix

/*
 * Encodes 32-bit pixels as JPEG through QImage, and combines the platform routines that look up a
 * process's window and capture it.
 */
#include "Halix/Components/WindowCapture.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>

namespace Halix {

std::string EncodeJpegRgb32(const uint8_t* Pixels, int32_t Width, int32_t Height, int32_t BytesPerLine,
                            int32_t Quality)
{
    // Each pixel takes 4 bytes, so a row needs at least Width * 4: with Width 100, a BytesPerLine
    // of 399 is refused.
    if (!Pixels || Width <= 0 || Height <= 0 || BytesPerLine < Width * 4)
        return {};
    // QImage is reentrant: encoding on the recorder's thread is fine, unlike QPixmap.
    const QImage Image(Pixels, Width, Height, BytesPerLine, QImage::Format_RGB32);
    QByteArray Jpeg;
    QBuffer Buffer(&Jpeg);
    if (!Buffer.open(QIODevice::WriteOnly) || !Image.save(&Buffer, "JPEG", std::clamp(Quality, 1, 100)))
        return {};
    return Jpeg.toStdString();
}

std::string CaptureProcessWindowJpeg(int32_t ProcessId, int32_t Quality, const std::string& Display)
{
    // A window id of 0 means no window was found, and the result is empty without a capture.
    const uint64_t Window = FindProcessWindow(ProcessId, Display);
    return Window ? CaptureWindowJpeg(Window, Quality, Display) : std::string();
}

} // namespace Halix

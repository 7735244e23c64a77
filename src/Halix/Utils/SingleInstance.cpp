#include "Halix/Utils/SingleInstance.h"

#include "Halix/Utils/Strings.h"

namespace Halix {

namespace {

void PutUint32(std::string& Out, uint32_t Value)
{
    for (int I = 0; I < 4; ++I)
        Out += char((Value >> (8 * I)) & 0xFF);
}

uint32_t GetUint32(std::string_view In, size_t Offset)
{
    uint32_t Value = 0;
    for (int I = 0; I < 4; ++I)
        Value |= uint32_t(uint8_t(In[Offset + size_t(I)])) << (8 * I);
    return Value;
}

} // namespace

std::string EncodeHandOver(std::string_view Text)
{
    const std::u16string Wide = Utf8ToUtf16(Text);
    std::string Out;
    PutUint32(Out, 0);
    PutUint32(Out, uint32_t(Wide.size() * 2));
    for (char16_t Unit : Wide) {
        Out += char(Unit & 0xFF);
        Out += char(Unit >> 8);
    }
    return Out;
}

std::optional<uint32_t> HandOverSize(std::string_view Header)
{
    if (Header.size() < 8 || GetUint32(Header, 0) != 0)
        return std::nullopt;
    const uint32_t Size = GetUint32(Header, 4);
    if (Size % 2 != 0 || Size > MaxHandOverBytes)
        return std::nullopt;
    return Size;
}

std::string DecodeHandOverPayload(std::string_view Payload)
{
    std::u16string Wide;
    for (size_t I = 0; I + 1 < Payload.size(); I += 2)
        Wide += char16_t(uint8_t(Payload[I]) | (uint16_t(uint8_t(Payload[I + 1])) << 8));
    return Utf16ToUtf8(Wide);
}

} // namespace Halix

// What every image path of the converter shares: the kinds of image files, judged from their first
// 16 bytes, the negative codes of the ported image library, and the failure that a decoder answers
// instead of a picture.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <variant>

#include "base/errors.hpp"

namespace folvane::image {

// An image file's format, numbered as the zAdozA image handlers number theirs.
enum class ImageKind : uint32_t {
    None = 0,
    Bmp = 1,
    Gif = 2,
    Jpeg = 3,
    Png = 4,
    PalmBitmap = 5,
    Isx = 6,          // a file that starts "ISX" and a zero byte
    IsBackslash = 7,  // a file that starts "IS\\" and a zero byte
};

// The negative 32-bit codes of the ported library that the image path answers; a code reaches
// diagnostics and refusals as its number.
enum class ImageCode : int32_t {
    NotAnImage = static_cast<int32_t>(0x84020004u),
    TooLarge = static_cast<int32_t>(0x84010001u),
    NoSuchPlane = static_cast<int32_t>(0x84010002u),
    Outside = static_cast<int32_t>(0x84010003u),
    NotColour = static_cast<int32_t>(0x84010004u),
    Unsupported = static_cast<int32_t>(0x80000000u),
    BadFormat = static_cast<int32_t>(0x8007000Bu),
    // The converter's own: memory for one picture could not be had. Windows' E_OUTOFMEMORY, so that
    // it reads as the other codes of the library do; the image is dropped and the document goes on.
    OutOfMemory = static_cast<int32_t>(0x8007000Eu),
    // The converter's own: a progressive JPEG file asks for more decoding work than any real picture
    // needs; the image is dropped rather than letting a small file hold the run for minutes.
    TooMuchWork = static_cast<int32_t>(0x8007000Du),  // E_INVALIDDATA
    // The library's bare -1 (a run past the row's end): no code of its own, so the document is
    // refused as a builder slot refuses what it cannot name.
    NotEstablished = -1,
};

// Why a decoder gives no picture: a negative code drops only the image; a refusal ends the
// conversion of the whole document.
class ImageFailure {
  public:
    ImageFailure(base::Refusal refusal) : m_form(refusal) {}  // NOLINT: a refusal is a failure
    static ImageFailure code(ImageCode c) { return ImageFailure(c); }

    bool is_refusal() const { return std::holds_alternative<base::Refusal>(m_form); }
    ImageCode code() const { return std::get<ImageCode>(m_form); }
    const base::Refusal& refusal() const { return std::get<base::Refusal>(m_form); }

    bool operator==(const ImageFailure&) const = default;

  private:
    explicit ImageFailure(ImageCode c) : m_form(c) {}
    std::variant<ImageCode, base::Refusal> m_form;
};

inline std::unexpected<ImageFailure> fail_code(ImageCode c) {
    return std::unexpected(ImageFailure::code(c));
}
inline std::unexpected<ImageFailure> fail_refusal(std::string_view function, std::string_view reason) {
    return std::unexpected(ImageFailure(base::Refusal(function, reason)));
}

namespace imgload {

using Header = std::array<uint8_t, 16>;

struct Sniffer {
    ImageKind kind;
    bool (*test)(const Header&);
};

bool is_palm_bitmap(const Header& b);

// The tests in the order they are tried; the first that holds gives the kind.
extern const std::array<Sniffer, 7> SNIFFERS;

// The kind of an image file from its first 16 bytes (bytes past a short input read as 0). Only
// those bytes matter, so a caller that read just the start of a file gets the loader's answer.
ImageKind sniff_kind(std::span<const uint8_t> bytes);

}  // namespace imgload
}  // namespace folvane::image

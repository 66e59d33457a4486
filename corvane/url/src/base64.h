// Base64 in the standard and the URL-safe alphabet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::url {

// Decodes text whose length is a multiple of four, in the standard or the URL-safe alphabet,
// with "=" padding only at its end; nothing when the text is not such Base64.
std::optional<std::string> base64Decode(std::string_view text);

// Appends "=" until the length is a multiple of four, decodes and requires valid UTF-8.
std::optional<std::string> base64DecodeUtf8Padded(std::string_view text);

// The standard alphabet, with padding.
std::string base64Encode(std::string_view bytes);

}  // namespace corvane::url

#pragma once
// Standard base64 (RFC 4648, "+/" alphabet) as Minisign and the update manifest use it.

#include <optional>
#include <string>
#include <string_view>

namespace tamvo::updater {

/// Decodes base64, padded or not, skipping ASCII white space; empty when the text is not base64.
std::optional<std::string> decode_base64(std::string_view text);

/// Encodes bytes as padded base64.
std::string encode_base64(std::string_view bytes);

}  // namespace tamvo::updater

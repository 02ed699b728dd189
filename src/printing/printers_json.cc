/*
 * Writes a printer list as compact JSON by appending to a caller's string. write_printers_json
 * emits each printer's members in a fixed order. Every text value, the status and connection words
 * included, goes through append_json_string. printers_json wraps this in a new buffer reserved up
 * front.
 */
#include "printing/printers_json.h"

namespace tamvo::printing {

// Escapes only the quote, the backslash and bytes below 0x20; every other byte, 0x7f and UTF-8
// sequences included, is copied, so valid UTF-8 in stays valid UTF-8 out.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    // Viewed unsigned so that bytes from 0x80 up compare as large values, not negative ones, and
    // never take the control-byte branch.
    auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default:
        if (byte < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xf]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void write_printers_json(const std::vector<Printer>& printers, std::string& out) {
  out.push_back('[');
  bool first = true;
  for (const Printer& p : printers) {
    // A comma goes before every object but the first, so one printer gets no stray comma and an
    // empty list gives [].
    if (!first) out.push_back(',');
    first = false;
    out.append("{\"id\":");
    append_json_string(out, p.id);
    out.append(",\"name\":");
    append_json_string(out, p.name);
    out.append(",\"default\":");
    out.append(p.is_default ? "true" : "false");
    out.append(",\"status\":");
    // The fixed words need no escaping but go through the same writer to get their quotes.
    append_json_string(out, status_word(p.status));
    out.append(",\"connection\":");
    append_json_string(out, connection_word(p.connection));
    out.push_back('}');
  }
  out.push_back(']');
}

std::string printers_json(const std::vector<Printer>& printers) {
  std::string out;
  // The reserve only sets the starting capacity; longer lists still grow the string.
  out.reserve(kPrintersJsonCapacity);
  write_printers_json(printers, out);
  return out;
}

}  // namespace tamvo::printing

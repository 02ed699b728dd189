/*
 * Builds the line that dns-sd -L prints for a resolved service. Every name is in DNS presentation
 * form, so blanks, dots inside a label, backslashes and control bytes cannot pass for separators
 * or end the line.
 */
#include "tools/dns-sd/reached_line.h"

namespace tamvo::tools {
namespace {

// keep_dots leaves dots as they are for dotted names; a single label escapes them.
void append_escaped(std::string& out, std::string_view text, bool keep_dots) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '.' && keep_dots) {
      out.push_back('.');
    } else if (c == '.' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte <= 0x20 || byte == 0x7F) {
      out.push_back('\\');
      out.push_back(static_cast<char>('0' + byte / 100));
      out.push_back(static_cast<char>('0' + byte / 10 % 10));
      out.push_back(static_cast<char>('0' + byte % 10));
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace

std::string escape_label(std::string_view label) {
  std::string out;
  append_escaped(out, label, false);
  return out;
}

std::string escape_name(std::string_view name) {
  std::string out;
  append_escaped(out, name, true);
  return out;
}

std::string reached_line(std::string_view clock, std::string_view instance, std::string_view type,
                         std::string_view domain, std::string_view host, unsigned port, int interface) {
  std::string line(clock);
  line += "  ";
  line += escape_label(instance);
  line += '.';
  line += escape_name(type);
  line += '.';
  line += escape_name(domain);
  // A domain of local. already ends the name; local gets the dot added here.
  if (!line.ends_with('.')) line += '.';
  line += " can be reached at ";
  line += escape_name(host);
  line += ':';
  line += std::to_string(port);
  line += " (interface ";
  line += std::to_string(interface);
  line += ")\n";
  return line;
}

}  // namespace tamvo::tools

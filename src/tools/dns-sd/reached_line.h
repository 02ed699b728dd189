#pragma once
// The line in which "dns-sd -L" reports where a service instance can be
// reached, with the names in DNS presentation form.

#include <string>
#include <string_view>

namespace tamvo::tools {

/// One DNS label in presentation form: "." and "\" behind a backslash, every byte up to
/// the blank and DEL as "\" and three decimal digits ("Office Jet" -> "Office\032Jet").
std::string escape_label(std::string_view label);

/// A dotted name (a service type or a domain) in presentation form: each label as
/// `escape_label` writes it, the dots between them kept.
std::string escape_name(std::string_view name);

/// "<clock>  <instance>.<type>.<domain>. can be reached at <host>:<port> (interface <n>)"
/// with a line feed; the instance, type and domain escaped, so that none of them can hold
/// the blanks of " can be reached at " or end the line.
std::string reached_line(std::string_view clock, std::string_view instance, std::string_view type,
                         std::string_view domain, std::string_view host, unsigned port, int interface);

}  // namespace tamvo::tools

/*
 * Reads a queue's device URI into a connection kind and the details the presence checks use.
 * read_device_uri splits the scheme off at the first "://", keeps the authority, drops user info
 * and percent-decodes it, then splits host and port. For schemes in the endpoint table, that gives
 * one endpoint on the scheme's default port. The usb and Bonjour schemes parse the rest
 * themselves, and other known schemes carry no details. Schemes match exactly, so "IPP" falls to
 * Other.
 */
#include "printing/device_uri.h"

#include "printing/percent_decode.h"

namespace tamvo::printing {
namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The value of a run of digits, or nothing above 65535.
std::optional<std::uint16_t> port_value(std::string_view digits) {
  std::uint32_t value = 0;
  for (char c : digits) {
    // Stops as soon as the value passes 65535, so no run of digits can overflow: "99999" fails at
    // its fifth digit.
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// A port written as an optional "+" and one or more digits, at most 65535.
std::optional<std::uint16_t> signed_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (!all_digits(text)) return std::nullopt;
  return port_value(text);
}

std::string_view until_any(std::string_view text, std::string_view stops) {
  return text.substr(0, text.find_first_of(stops));
}

ConnectionDetails bonjour_details(std::string_view rest) {
  // Cut at "/" or "?" but not "#", then decoded, so "A#B" stays in the instance and an encoded
  // "%2E_" can form the "._" that splits it.
  std::string decoded = percent_decode(until_any(rest, "/?"));
  std::size_t sep = decoded.find("._");
  if (sep == std::string::npos) return NoDetails{};
  // Example: "Office Jet._ipp._tcp.local." splits into "Office Jet" and "ipp._tcp.local.".
  // Trailing dots and then ".local" are stripped to "ipp._tcp", and the underscore eaten by the
  // split comes back as "_ipp._tcp".
  std::string_view type = std::string_view(decoded).substr(sep + 2);
  while (type.ends_with('.')) type.remove_suffix(1);
  while (type.ends_with(".local")) type.remove_suffix(6);
  std::string service_type = "_";
  service_type.append(type);
  return BonjourDetails{decoded.substr(0, sep), std::move(service_type)};
}

ConnectionDetails usb_details(std::string_view rest) {
  std::size_t question = rest.find('?');
  std::string_view path = rest.substr(0, question);
  std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
  UsbDetails usb;
  if (std::size_t slash = path.find('/'); slash != std::string_view::npos) {
    // Everything after the first slash, so "Maker/A/B" gives model "A/B"; with no slash the model
    // keeps its default.
    usb.model = percent_decode(path.substr(slash + 1));
  }
  // The first "serial=" piece wins and later ones are ignored; with none the serial stays unset.
  while (true) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    if (piece.starts_with("serial=")) {
      usb.serial = percent_decode(piece.substr(7));
      break;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return usb;
}

struct SchemeRow {
  std::string_view scheme;
  PrinterConnection connection;
  std::uint16_t default_port;  // 0: not an endpoint row
};

constexpr SchemeRow kEndpointSchemes[] = {
    {"ipp", PrinterConnection::Network, 631},   {"ipps", PrinterConnection::Network, 631},
    {"http", PrinterConnection::Network, 80},   {"https", PrinterConnection::Network, 443},
    {"lpd", PrinterConnection::Network, 515},   {"socket", PrinterConnection::Network, 9100},
    {"smb", PrinterConnection::Shared, 445},
};

}  // namespace

HostPort split_host_port(std::string_view decoded) {
  if (decoded.starts_with('[')) {
    std::string_view inner = decoded.substr(1);
    std::size_t close = inner.find(']');
    // Without "]" the whole rest is the host. A port counts only when ":" follows "]" directly and
    // signed_port accepts it; otherwise the caller's default applies.
    HostPort hp{std::string(inner.substr(0, close)), std::nullopt};
    if (close != std::string_view::npos) {
      std::string_view after = inner.substr(close + 1);
      if (after.starts_with(':')) hp.port = signed_port(after.substr(1));
    }
    return hp;
  }
  // The last colon splits, so a bare "fe80::1" gives host "fe80:" and port 1. Digits above 65535
  // are still cut from the host but leave the port unset. A suffix with a non-digit stays in the
  // host.
  std::size_t colon = decoded.rfind(':');
  if (colon != std::string_view::npos && all_digits(decoded.substr(colon + 1))) {
    return HostPort{std::string(decoded.substr(0, colon)), port_value(decoded.substr(colon + 1))};
  }
  return HostPort{std::string(decoded), std::nullopt};
}

ConnectionDetails single_endpoint(std::string_view host, std::optional<std::uint16_t> port,
                                  std::uint16_t default_port) {
  if (host.empty()) return NoDetails{};
  // An explicit port, 0 included, is kept; only an absent one takes the default.
  return EndpointDetails{{Endpoint{std::string(host), port.value_or(default_port)}}};
}

DeviceConnection read_device_uri(std::string_view uri) {
  std::string_view scheme = uri;
  std::string_view rest;
  if (std::size_t sep = uri.find("://"); sep != std::string_view::npos) {
    scheme = uri.substr(0, sep);
    rest = uri.substr(sep + 3);
  }
  std::string_view authority = until_any(rest, "/?#");
  // Everything through the last "@" is dropped, so "a@b@h" gives host "h".
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // Decoding comes before the split, so "%3A" acts as the port colon. Every scheme is split here,
  // but only endpoint rows use the result.
  HostPort hp = split_host_port(percent_decode(authority));

  for (const auto& row : kEndpointSchemes) {
    if (scheme == row.scheme) return {row.connection, single_endpoint(hp.host, hp.port, row.default_port)};
  }
  if (scheme == "usb") return {PrinterConnection::Usb, usb_details(rest)};
  if (scheme == "dnssd" || scheme == "mdns") return {PrinterConnection::Network, bonjour_details(rest)};
  if (scheme == "bth" || scheme == "btspp" || scheme == "bluetooth") return {PrinterConnection::Bluetooth, NoDetails{}};
  if (scheme == "pdf" || scheme == "file" || scheme == "cups-pdf") return {PrinterConnection::Virtual, NoDetails{}};
  return {PrinterConnection::Other, NoDetails{}};
}

}  // namespace tamvo::printing

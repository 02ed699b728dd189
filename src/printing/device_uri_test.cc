/*
 * Table tests for read_device_uri and single_endpoint. The helpers build the expected
 * DeviceConnection, so each row reads as one URI and one result, and a failure prints its URI.
 */
#include "printing/device_uri.h"

#include <gtest/gtest.h>

namespace tamvo::printing {
namespace {

// An endpoint scheme's expected value: kind Network with one endpoint.
DeviceConnection net(std::string host, std::uint16_t port) {
  return {PrinterConnection::Network, EndpointDetails{{Endpoint{std::move(host), port}}}};
}
DeviceConnection bonjour(std::string instance, std::string type) {
  return {PrinterConnection::Network, BonjourDetails{std::move(instance), std::move(type)}};
}
DeviceConnection usb(std::optional<std::string> serial, std::string model) {
  return {PrinterConnection::Usb, UsbDetails{std::move(serial), std::move(model)}};
}
// The expectation for kinds without details, and for endpoint schemes whose host is empty.
DeviceConnection none(PrinterConnection c) { return {c, NoDetails{}}; }

// Covers several cases: user info, out-of-range or malformed ports, bracketed IPv6 and cut-off
// paths. Out-of-range or malformed ports fall back to the scheme default, and a non-digit suffix
// stays in the host. Bracketed IPv6 also takes a "+". A path, query or fragment is cut before the
// host split, and decoding comes before that split. An empty host gives no details but keeps the
// kind.
TEST(DeviceUri, Endpoints) {
  struct Case {
    std::string_view uri;
    DeviceConnection want;
  };
  const Case cases[] = {
      {"ipp://h", net("h", 631)},
      {"ipps://h", net("h", 631)},
      {"ipp://user@h:8631/q", net("h", 8631)},
      {"ipp://a@b@h:1/q", net("h", 1)},
      {"ipp://user@", none(PrinterConnection::Network)},
      {"http://h/", net("h", 80)},
      {"https://h", net("h", 443)},
      {"lpd://h:99999/q", net("h", 515)},
      {"socket://h", net("h", 9100)},
      {"socket://h:9100x", net("h:9100x", 9100)},
      {"socket://h:", net("h:", 9100)},
      {"socket://h:0", net("h", 0)},
      {"socket://h:65535", net("h", 65535)},
      {"socket://h:65536", net("h", 9100)},
      {"socket://h:000631", net("h", 631)},
      {"socket://h:+1", net("h:+1", 9100)},
      {"socket://h:99999999999999999999999", net("h", 9100)},
      {"socket://h?x:1", net("h", 9100)},
      {"socket://h#x:1", net("h", 9100)},
      {"socket://[fe80::1]:9101", net("fe80::1", 9101)},
      {"socket://[fe80::1]:+9101", net("fe80::1", 9101)},
      {"socket://[fe80::1]:", net("fe80::1", 9100)},
      {"socket://[fe80::1]:+", net("fe80::1", 9100)},
      {"socket://[fe80::1]:91x", net("fe80::1", 9100)},
      {"socket://[fe80::1]:70000", net("fe80::1", 9100)},
      {"socket://[fe80::1]x:1", net("fe80::1", 9100)},
      {"socket://[fe80::1", net("fe80::1", 9100)},
      {"socket://[]", none(PrinterConnection::Network)},
      {"socket://fe80::1", net("fe80:", 1)},
      {"http://h%3A81/", net("h", 81)},
      {"socket://%5Bfe80::2%5D:7", net("fe80::2", 7)},
      {"socket://Print%20Room", net("Print Room", 9100)},
      {"ipp://", none(PrinterConnection::Network)},
      {"ipp:///q", none(PrinterConnection::Network)},
      {"smb://", none(PrinterConnection::Shared)},
      {"smb://server/share", {PrinterConnection::Shared, EndpointDetails{{Endpoint{"server", 445}}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_device_uri(c.uri), c.want) << c.uri;
}

// Instance and type split at the first "._" after decoding, with trailing dots and ".local"
// stripped. Bonjour takes no authority step, so "@" and "#" stay in the instance.
TEST(DeviceUri, Bonjour) {
  struct Case {
    std::string_view uri;
    DeviceConnection want;
  };
  const Case cases[] = {
      {"dnssd://Office%20Jet._ipp._tcp.local./?uuid=1", bonjour("Office Jet", "_ipp._tcp")},
      {"mdns://Office%20Jet._ipp._tcp.local./?uuid=1", bonjour("Office Jet", "_ipp._tcp")},
      {"dnssd://P._ipps._tcp.local.local.", bonjour("P", "_ipps._tcp")},
      {"dnssd://P._ipp._tcp...", bonjour("P", "_ipp._tcp")},
      {"dnssd://P._pdl-datastream._tcp.local?x", bonjour("P", "_pdl-datastream._tcp")},
      {"dnssd://._ipp._tcp.local.", bonjour("", "_ipp._tcp")},
      {"dnssd://P._", bonjour("P", "_")},
      {"dnssd://A#B._ipp._tcp.local.", bonjour("A#B", "_ipp._tcp")},
      {"dnssd://me@A._ipp._tcp.local.", bonjour("me@A", "_ipp._tcp")},
      {"dnssd://A%2E_x._ipp._tcp", bonjour("A", "_x._ipp._tcp")},  // decoding comes first
      {"dnssd://NoService.local./", none(PrinterConnection::Network)},
      {"dnssd://", none(PrinterConnection::Network)},
  };
  for (const auto& c : cases) EXPECT_EQ(read_device_uri(c.uri), c.want) << c.uri;
}

// The serial is the first "serial=" query piece, decoded. The model is the decoded path after the
// first slash; "#" stays in it because usb parsing ignores fragments.
TEST(DeviceUri, Usb) {
  struct Case {
    std::string_view uri;
    DeviceConnection want;
  };
  const Case cases[] = {
      {"usb://Maker/Model%20X?serial=AB12&interface=1", usb("AB12", "Model X")},
      {"usb://Maker/M?interface=1&serial=C3", usb("C3", "M")},
      {"usb://Maker/M?serial=A&serial=B", usb("A", "M")},
      {"usb://Maker/M?xserial=A", usb(std::nullopt, "M")},
      {"usb://Maker/M?serial=%41%2f", usb("A/", "M")},
      {"usb://Maker", usb(std::nullopt, "")},
      {"usb://Maker/A/B", usb(std::nullopt, "A/B")},
      {"usb://Maker/M?serial=", usb("", "M")},
      {"usb://Maker/M#x?serial=1", usb("1", "M#x")},
      {"usb://", usb(std::nullopt, "")},
  };
  for (const auto& c : cases) EXPECT_EQ(read_device_uri(c.uri), c.want) << c.uri;
}

TEST(DeviceUri, KindsWithoutDetails) {
  struct Case {
    std::string_view uri;
    PrinterConnection want;
  };
  const Case cases[] = {
      {"bth://x", PrinterConnection::Bluetooth},    {"btspp://x", PrinterConnection::Bluetooth},
      {"bluetooth://x", PrinterConnection::Bluetooth}, {"pdf://x", PrinterConnection::Virtual},
      {"file:///dev/null", PrinterConnection::Virtual}, {"cups-pdf:/", PrinterConnection::Other},
      {"cups-pdf://", PrinterConnection::Virtual},  {"USB://x", PrinterConnection::Other},
      {"IPP://h", PrinterConnection::Other},        {"file:/x", PrinterConnection::Other},
      {"", PrinterConnection::Other},               {"lpd", PrinterConnection::Network},
      {"beh://1/0/5/socket://h", PrinterConnection::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(read_device_uri(c.uri), none(c.want)) << c.uri;
}

// Zero is a real port: only an absent port takes the default.
TEST(SingleEndpoint, EmptyHostAndDefaultPort) {
  EXPECT_EQ(single_endpoint("", 7, 9), ConnectionDetails(NoDetails{}));
  EXPECT_EQ(single_endpoint("h", std::nullopt, 9), ConnectionDetails(EndpointDetails{{Endpoint{"h", 9}}}));
  EXPECT_EQ(single_endpoint("h", 0, 9), ConnectionDetails(EndpointDetails{{Endpoint{"h", 0}}}));
}

}  // namespace
}  // namespace tamvo::printing

// dns-sd: the service-lookup part of the macOS DNS-SD tool, on Linux, through
// the Avahi daemon. Resolves one service instance and prints where it can be
// reached, in the shape of the macOS tool:
//
//   dns-sd -L instance type [domain]
//   ... <instance>.<type>.<domain> can be reached at <address>:<port> (interface <n>)
//
// The address is numeric (a link-local IPv6 address carries its interface as
// "%name"), so that it needs no mDNS name lookup to connect. Names are printed
// in DNS presentation form ("Office\032Jet"), so that an instance name can
// neither hold " can be reached at " nor end the line. It prints
// nothing and exits when it cannot resolve: no Avahi daemon, no such service.

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <net/if.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "tools/dns-sd/reached_line.h"

namespace {

struct Lookup {
  AvahiSimplePoll* poll = nullptr;
  int status = 1;
};

bool is_link_local_v6(const AvahiAddress* a) {
  return a->proto == AVAHI_PROTO_INET6 && a->data.ipv6.address[0] == 0xfe && (a->data.ipv6.address[1] & 0xc0) == 0x80;
}

std::string reachable_host(AvahiIfIndex interface, const char* host_name, const AvahiAddress* address) {
  if (!address) return std::string(host_name ? host_name : "") + ".";
  char text[AVAHI_ADDRESS_STR_MAX];
  avahi_address_snprint(text, sizeof text, address);
  std::string host = text;
  char ifname[IF_NAMESIZE];
  if (is_link_local_v6(address) && interface >= 0 && if_indextoname(static_cast<unsigned>(interface), ifname)) {
    host += "%";
    host += ifname;
  }
  return host;
}

void on_resolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                 const char* name, const char* type, const char* domain, const char* host_name,
                 const AvahiAddress* address, uint16_t port, AvahiStringList*, AvahiLookupResultFlags,
                 void* userdata) {
  auto* lookup = static_cast<Lookup*>(userdata);
  if (event == AVAHI_RESOLVER_FOUND) {
    std::time_t now = std::time(nullptr);
    char clock[16] = "";
    std::strftime(clock, sizeof clock, "%H:%M:%S", std::localtime(&now));
    std::string line = tamvo::tools::reached_line(clock, name ? name : "", type ? type : "", domain ? domain : "",
                                                  reachable_host(interface, host_name, address), port,
                                                  static_cast<int>(interface));
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    lookup->status = 0;
  }
  avahi_service_resolver_free(resolver);
  avahi_simple_poll_quit(lookup->poll);
}

void on_client_state(AvahiClient*, AvahiClientState state, void* userdata) {
  auto* lookup = static_cast<Lookup*>(userdata);
  if (state == AVAHI_CLIENT_FAILURE) avahi_simple_poll_quit(lookup->poll);
}

int usage() {
  std::fputs("usage: dns-sd -L instance type [domain]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc != 4 && argc != 5) || std::string_view(argv[1]) != "-L") return usage();
  const char* instance = argv[2];
  const char* type = argv[3];
  const char* domain = argc == 5 ? argv[4] : "local.";

  Lookup lookup;
  lookup.poll = avahi_simple_poll_new();
  if (!lookup.poll) return 1;
  int error = 0;
  AvahiClient* client =
      avahi_client_new(avahi_simple_poll_get(lookup.poll), AvahiClientFlags(0), on_client_state, &lookup, &error);
  if (!client) {
    std::fprintf(stderr, "dns-sd: %s\n", avahi_strerror(error));
    avahi_simple_poll_free(lookup.poll);
    return 1;
  }
  // Avahi's resolver gives up on its own when the service does not answer.
  if (!avahi_service_resolver_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, instance, type, domain,
                                  AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), on_resolved, &lookup)) {
    std::fprintf(stderr, "dns-sd: %s\n", avahi_strerror(avahi_client_errno(client)));
  } else {
    avahi_simple_poll_loop(lookup.poll);
  }
  avahi_client_free(client);
  avahi_simple_poll_free(lookup.poll);
  return lookup.status;
}

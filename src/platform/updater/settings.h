#pragma once
// The updater's entry of the plugin settings.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "platform/updater/minisign.h"

namespace tamvo::updater {

/// How a Windows installer runs; read and kept, unused on Linux.
enum class InstallMode { BasicUi, Quiet, Passive };

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // manifest URLs, tried in order
  MinisignPublicKey pubkey;
  InstallMode install_mode = InstallMode::Passive;
  std::vector<std::string> installer_args;
  bool dangerous_insecure_transport_protocol = false;  // allows plain http
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  bool require_signed_version = false;  // the trusted comment must name the version
  bool allow_downgrades = false;
};

/// Reads the settings; an unknown key, a wrong type or a bad value is an error
/// naming the key. The two switches that turn TLS checks off are refused
/// unless `allow_tls_switches` (test builds only).
Expected<UpdaterSettings> read_updater_settings(const nlohmann::json& settings, bool allow_tls_switches);

}  // namespace tamvo::updater

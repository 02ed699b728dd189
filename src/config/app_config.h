#pragma once
// The configuration as the platform reads it.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/window_settings.h"
#include "core/url.h"

namespace tamvo::config {

/// How pages reach the shell: directly, with no isolation stage between.
enum class PagePattern : std::uint8_t { Plain };

struct SecuritySettings {
  std::optional<std::string> content_security_policy;      // none: the platform adds no policy
  std::optional<std::string> dev_content_security_policy;  // none
  bool freeze_prototype = false;  // the platform's prototype-freezing page script
  PagePattern pattern = PagePattern::Plain;
};

/// Three switches of the app part; nothing in the running program reads them.
struct AppSwitches {
  bool private_window_api = false;
  bool global_page_api = true;
  bool app_id_from_identifier = false;
};

struct BuildUrls {
  ParsedUrl dev_url;       // kept for development; the released program never loads it
  ParsedUrl frontend_url;  // the base of the windows' app paths
};

struct Point {
  int x = 0;
  int y = 0;
};

struct DiskImageLayout {
  int window_width = 0;
  int window_height = 0;
  Point app_position;
  Point application_folder_position;
};

/// Building and packaging settings; nothing in the running program reads them.
struct PackagingSettings {
  bool active = false;
  std::vector<std::string> icons;
  std::string bundle_version;
  std::string sdk_version;
  int min_sdk_version = 0;
  bool create_updater_artifacts = false;
  bool hardened_runtime = false;
  bool use_local_tools_dir = false;
  std::string macos_minimum_system_version;
  DiskImageLayout disk_image;
  std::vector<std::string> resources;                // empty
  std::map<std::string, std::string> files;          // empty
  std::map<std::string, std::string> file_associations;  // empty
};

/// Plugin name to the plugin's settings (a JSON value).
using PluginSettings = std::map<std::string, nlohmann::json, std::less<>>;

struct AppConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  AppSwitches switches;
  BuildUrls build;
  PackagingSettings bundle;
  PluginSettings plugins;
};

}  // namespace tamvo::config

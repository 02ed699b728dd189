#pragma once
// What the program says about its package.

#include <string>
#include <string_view>

#include "config/semver.h"

namespace tamvo::config {

struct PackageInfo {
  std::string name;               // the product name
  Semver version;
  std::string_view authors;       // constant texts the context refers to
  std::string_view description;
  std::string_view package_name;
};

}  // namespace tamvo::config

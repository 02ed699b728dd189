#pragma once
// Test support: a file's whole contents as bytes ("" when it cannot be read).

#include <fstream>
#include <sstream>
#include <string>

namespace tamvo::config::testing {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tamvo::config::testing

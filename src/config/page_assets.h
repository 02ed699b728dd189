#pragma once
// The page files built into the program, with their lookup. The program
// builds in none: every page comes from the frontend URL.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace tamvo::config {

class PageAssets {
 public:
  /// The built-in file at `path` (a leading "/" is ignored); empty when there is none.
  std::optional<std::span<const std::uint8_t>> find(std::string_view path) const;

  /// The content hashes that apply to every page and to the page at `path`.
  std::set<std::string> content_hashes(std::string_view path) const;

  /// Whether no file is built in.
  bool empty() const { return files_.empty() && global_hashes_.empty() && page_hashes_.empty(); }

 private:
  std::map<std::string, std::span<const std::uint8_t>, std::less<>> files_;
  std::set<std::string> global_hashes_;
  std::map<std::string, std::set<std::string>, std::less<>> page_hashes_;
};

}  // namespace tamvo::config

/*
 * Looks up built-in page files and their content hashes by path. Paths are made relative, so a
 * leading "/" does not matter.
 */
#include "config/page_assets.h"

namespace tamvo::config {
namespace {
// Strips every leading '/', so "/index.html" and "index.html" reach the same entry.
std::string_view relative(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return path;
}
}  // namespace

std::optional<std::span<const std::uint8_t>> PageAssets::find(std::string_view path) const {
  auto it = files_.find(relative(path));
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

std::set<std::string> PageAssets::content_hashes(std::string_view path) const {
  // Global hashes are always returned, and the page's own hashes are added when its path has any.
  std::set<std::string> hashes = global_hashes_;
  auto it = page_hashes_.find(relative(path));
  if (it != page_hashes_.end()) hashes.insert(it->second.begin(), it->second.end());
  return hashes;
}

}  // namespace tamvo::config

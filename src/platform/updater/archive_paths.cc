/*
 * Checks paths read from an update archive. normalize_entry_path splits a stored name on slashes,
 * drops empty and "." parts, and refuses empty, absolute, NUL-bearing and ".." names.
 * link_stays_inside resolves a target part by part from the link's folder, replaces any part that
 * names another link with that link's target, and fails on an absolute target, a climb past the
 * root, or more than kMaxLinkHops expansions.
 */
#include "platform/updater/archive_paths.h"

#include <deque>
#include <vector>

namespace tamvo::updater {
namespace {

constexpr int kMaxLinkHops = 40;

// Doubled slashes give empty parts ("a//b" gives "a", "", "b"), and a leading slash gives an empty
// first part; an empty string or a trailing slash adds no part.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    auto slash = path.find('/');
    parts.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out.push_back('/');
    out += p;
  }
  return out;
}

}  // namespace

Expected<std::string> normalize_entry_path(std::string_view stored) {
  const std::string shown(stored);
  if (stored.empty()) return Error{"an entry without a name"};
  if (stored.find('\0') != std::string_view::npos) return Error{"a name with a NUL byte"};
  if (stored.front() == '/') return Error{"the absolute path `" + shown + "`"};
  std::vector<std::string> kept;
  for (auto& part : split_path(stored)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return Error{"the path `" + shown + "` that climbs out with `..`"};
    kept.push_back(std::move(part));
  }
  return join(kept);
}

bool link_stays_inside(std::string_view link_path, std::string_view target,
                       const std::map<std::string, std::string, std::less<>>& links) {
  if (target.empty() || target.front() == '/') return false;
  // Resolve from the link's folder, one part at a time, expanding the
  // tree's links as they are met; the stack is the real path so far.
  std::vector<std::string> stack = split_path(link_path);
  if (!stack.empty()) stack.pop_back();
  std::deque<std::string> todo;
  for (auto& part : split_path(target)) todo.push_back(std::move(part));
  int hops = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.front());
    todo.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Popping past the root means the path has left the tree.
      if (stack.empty()) return false;
      stack.pop_back();
      continue;
    }
    stack.push_back(part);
    auto link = links.find(join(stack));
    if (link == links.end()) continue;
    if (++hops > kMaxLinkHops) return false;
    if (link->second.empty() || link->second.front() == '/') return false;
    // The link's name comes off the stack and its target's parts go first in the queue, so they
    // resolve from the link's folder before the rest of the path.
    stack.pop_back();
    auto inner = split_path(link->second);
    todo.insert(todo.begin(), inner.begin(), inner.end());
  }
  return true;
}

}  // namespace tamvo::updater

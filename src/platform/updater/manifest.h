#pragma once
// The update manifest: which version is offered, and where this platform's
// archive and its signature are.
//
//   {"version": "0.7.0", "notes": "...", "pub_date": "2025-05-01T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64>"}}}
//
// or one top-level "url" and "signature" in place of "platforms".

#include <optional>
#include <string>
#include <string_view>

#include "config/semver.h"
#include "core/expected.h"
#include "platform/updater/minisign.h"

namespace tamvo::updater {

struct UpdateManifest {
  config::Semver version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // as given, RFC 3339
  std::string url;                      // this platform's archive
  MinisignSignature signature;          // of the archive
};

/// The manifest's key of the platform this program runs on ("linux-x86_64").
std::string current_target();

/// Reads a manifest for `target`; errors say what is wrong.
Expected<UpdateManifest> parse_manifest(std::string_view json_text, std::string_view target);

/// Whether the text is an RFC 3339 date-time ("2025-05-01T12:00:00.5+02:00").
bool is_rfc3339_date_time(std::string_view text);

/// Whether `offered` is an update for `running`: newer, or older when downgrades are allowed.
bool is_update(const config::Semver& running, const config::Semver& offered, bool allow_downgrades);

}  // namespace tamvo::updater

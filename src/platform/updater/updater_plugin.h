#pragma once
// The "updater" plugin of the command bridge. Pages call
// "plugin:updater|check", "|download", "|install" and "|download_and_install";
// the page then restarts the program with "plugin:process|restart".
//
//   check                 -> {"available", "currentVersion", "version", "date", "notes"}
//   download {onEvent?}   -> null; the verified archive is kept for "install"
//   install               -> null; installs the kept archive
//   download_and_install {onEvent?} -> null
//
// "onEvent" is a channel of the page; it receives {"event": "started",
// "contentLength": N|null}, {"event": "progress", "downloaded": N,
// "contentLength": N|null} and {"event": "finished"}. Errors reject the call
// with a text. Every command runs on the blocking pool.

#include <memory>

#include "core/plugin.h"
#include "platform/updater/updater.h"

namespace tamvo::updater {

/// The plugin for the running program: its version and folder, this build's user agent and trust.
std::unique_ptr<Plugin> make_updater_plugin();

/// The plugin over a given environment (tests: another folder, a test CA).
std::unique_ptr<Plugin> make_updater_plugin(UpdaterEnvironment environment);

}  // namespace tamvo::updater

// tamvo.updater: signed self-updates; then tamvo.process.restart() starts the new version.
//   check()                      -> {available, currentVersion, version, date, notes}
//   download(onProgress)         -> null; keeps the verified archive for install()
//   install()                    -> null; installs the downloaded archive
//   downloadAndInstall(onProgress) -> null
//   onProgress({event: "started", contentLength}), ({event: "progress", downloaded, contentLength}),
//     ({event: "finished"}); contentLength is null when the server gives none.
(function () {
  "use strict";
  var api = window.tamvo;
  if (!api || api.updater) return;
  var cmd = function (name) { return "plugin:updater|" + name; };
  function withProgress(name, onProgress) {
    if (typeof onProgress !== "function") return api.invoke(cmd(name), {});
    // The channel stays open: its last messages may arrive after the answer.
    return api.invoke(cmd(name), { onEvent: new api.Channel(onProgress) });
  }
  api.updater = Object.freeze({
    check: function () { return api.invoke(cmd("check"), {}); },
    download: function (onProgress) { return withProgress("download", onProgress); },
    install: function () { return api.invoke(cmd("install"), {}); },
    downloadAndInstall: function (onProgress) { return withProgress("download_and_install", onProgress); }
  });
})();

// tamvo.process: restart() starts the application afresh (after an update); exit(code) ends it.
(function () {
  "use strict";
  var api = window.tamvo;
  if (!api || api.process) return;
  api.process = Object.freeze({
    restart: function () { return api.invoke("plugin:process|restart", {}); },
    exit: function (code) { return api.invoke("plugin:process|exit", { code: code === undefined ? 0 : code }); }
  });
})();

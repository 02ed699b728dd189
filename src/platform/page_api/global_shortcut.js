// tamvo.globalShortcut: system-wide key combinations ("CommandOrControl+Shift+Space").
//   register(shortcut, handler)      handler({shortcut, id, state: "Pressed" | "Released"})
//   registerAll(shortcuts, handler)  unregister(shortcut)  unregisterAll()  isRegistered(shortcut)
(function () {
  "use strict";
  var api = window.tamvo;
  if (!api || api.globalShortcut) return;
  var cmd = function (name) { return "plugin:global-shortcut|" + name; };
  api.globalShortcut = Object.freeze({
    register: function (shortcut, handler) {
      return api.invoke(cmd("register"), { shortcut: shortcut, handler: new api.Channel(handler) });
    },
    registerAll: function (shortcuts, handler) {
      return api.invoke(cmd("register_all"), { shortcuts: shortcuts, handler: new api.Channel(handler) });
    },
    unregister: function (shortcut) { return api.invoke(cmd("unregister"), { shortcut: shortcut }); },
    unregisterAll: function () { return api.invoke(cmd("unregister_all"), {}); },
    isRegistered: function (shortcut) { return api.invoke(cmd("is_registered"), { shortcut: shortcut }); }
  });
})();

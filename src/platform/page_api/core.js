// The page API of the Tamvo desktop shell: window.tamvo.
//
//   tamvo.invoke(command, args)  -> Promise of the command's answer; rejected with its error text.
//                                   args: a JSON-serialisable value (default {}), or raw bytes
//                                   (Uint8Array, ArrayBuffer, any typed array or DataView).
//   tamvo.listen(event, handler) -> Promise of an unlisten function; handler({event, id, payload}).
//   new tamvo.Channel(onmessage) -> a stream from a command to the page; pass it as an argument.
//   tamvo.window.close() / minimize() / toggleMaximize() / setFullscreen(on) / isFullscreen() /
//     startDragging()           -> the commands of the window that holds the page.
//
// The bridge runs it in each new window with its key-less channel to the native side as the
// parameter __TAMVO_IPC__ (no global holds it).
(function () {
  "use strict";
  var ipc = typeof __TAMVO_IPC__ === "object" ? __TAMVO_IPC__ : null;
  if (!ipc || window.tamvo) return;

  var FETCH = "plugin:__channel__|fetch";
  var stringify = JSON.stringify;
  var channels = new Map();
  var nextChannelId = 1;

  function invoke(command, args) {
    if (typeof command !== "string") {
      return Promise.reject(new TypeError("tamvo.invoke: the command must be a string"));
    }
    var body;
    if (args instanceof ArrayBuffer) {
      body = new Uint8Array(args);
    } else if (ArrayBuffer.isView(args)) {
      body = new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    } else {
      try {
        body = stringify(args === undefined ? {} : args);
      } catch (e) {
        return Promise.reject(e);
      }
      if (body === undefined) body = "null";
    }
    return ipc.invoke(command, body);
  }

  // Messages carry their index; those that must be fetched keep the later ones waiting.
  class Channel {
    #id = nextChannelId++;
    #next = 0;
    #held = new Map();
    onmessage;

    constructor(onmessage) {
      this.onmessage = typeof onmessage === "function" ? onmessage : function () {};
      channels.set(this.#id, this);
    }

    get id() { return this.#id; }

    close() { channels.delete(this.#id); }

    toJSON() { return "__CHANNEL__:" + this.#id; }

    _arrive(index, mustFetch, value) {
      if (index < this.#next || this.#held.has(index)) return;
      var slot = { ready: !mustFetch, value: value };
      this.#held.set(index, slot);
      if (mustFetch) {
        var self = this;
        invoke(FETCH, { channel: this.#id, index: index }).then(
          function (v) { slot.ready = true; slot.value = v; self.#flush(); },
          function () { slot.ready = true; slot.lost = true; self.#flush(); });
      }
      this.#flush();
    }

    #flush() {
      for (;;) {
        var slot = this.#held.get(this.#next);
        if (!slot || !slot.ready) return;
        this.#held.delete(this.#next);
        this.#next++;
        if (slot.lost || !channels.has(this.#id)) continue;
        try {
          this.onmessage(slot.value);
        } catch (e) {
          setTimeout(function () { throw e; });
        }
      }
    }
  }

  ipc.setReceiver(function (id, index, mustFetch, value) {
    var channel = channels.get(id);
    if (channel) channel._arrive(index, mustFetch, value);
  });

  function listen(event, handler) {
    if (typeof handler !== "function") {
      return Promise.reject(new TypeError("tamvo.listen: the handler must be a function"));
    }
    var channel = new Channel(handler);
    return invoke("plugin:event|listen", { event: event, handler: channel }).then(
      function (id) {
        return function unlisten() {
          channel.close();
          return invoke("plugin:event|unlisten", { event: event, eventId: id });
        };
      },
      function (error) {
        channel.close();
        throw error;
      });
  }

  function windowCommand(name) {
    return function (args) { return invoke("plugin:window|" + name, args); };
  }

  var api = {
    invoke: invoke,
    listen: listen,
    Channel: Channel,
    window: Object.freeze({
      close: windowCommand("close"),
      minimize: windowCommand("minimize"),
      toggleMaximize: windowCommand("toggle_maximize"),
      isFullscreen: windowCommand("is_fullscreen"),
      setFullscreen: function (on) { return invoke("plugin:window|set_fullscreen", { value: on }); },
      startDragging: windowCommand("start_dragging")
    })
  };
  Object.defineProperty(window, "tamvo", { value: api, enumerable: true });
})();

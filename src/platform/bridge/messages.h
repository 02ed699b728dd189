#pragma once
// The messages between the bridge (UI process) and its web-process extension.
// Both sides include this header; it holds names and GVariant type strings only.

#include <cstddef>
#include <cstdint>

namespace tamvo::bridge::wire {

/// Changes whenever a message below changes; the extension refuses to run with another.
inline constexpr const char* kProtocol = "tamvo-bridge-4";

/// The extension's start data: (protocol, this run's invocation key, the bridge script). The
/// extension adds the key to every call itself: it never enters a script world. The script
/// is a function expression that each new window's page world calls with the frame's native
/// hook functions (see bridge_script.h).
inline constexpr const char* kStartDataType = "(sss)";

#ifdef TAMVO_TEST_HOSTS
/// Test builds only: the name of the raw hook on every window's global, through which test pages
/// send calls with a key of their own: call(key, command, body, done).
inline constexpr const char* kTestRawHookName = "__tamvoTestRawHook";
#endif

/// Web process to UI: one page call, answered by a reply of type kReplyType.
/// (context id, invocation key, command, URL of the calling document, body is bytes, JSON text, bytes,
/// the calling document's origin is opaque). Key and command are UTF-8 bytes: a NUL character in them
/// is part of the text.
inline constexpr const char* kCallMessage = "tamvo.call";
inline constexpr const char* kCallType = "(tayaysbsayb)";

/// The positions of the call message's parts, in the order of kCallType.
enum CallPart : std::size_t {
  kCallContextId,     // t
  kCallKey,           // ay
  kCallCommand,       // ay
  kCallUrl,           // s
  kCallBodyIsBytes,   // b
  kCallJson,          // s
  kCallBytes,         // ay
  kCallOpaqueOrigin,  // b
  kCallPartCount,
};

/// UI to web process, the reply to a call: (resolved, UTF-8 bytes of the JSON text when resolved, else
/// of the error text, which may hold a NUL character of the command's name).
inline constexpr const char* kReplyMessage = "tamvo.reply";
inline constexpr const char* kReplyType = "(bay)";

/// Web process to UI: a frame's script context begins, before any call of it. (context id)
inline constexpr const char* kContextBegunMessage = "tamvo.context-begun";
inline constexpr const char* kContextBegunType = "(t)";

/// Web process to UI: a document went to sleep in the back/forward cache (false) or shows
/// again (true); asleep it keeps its channels, whose messages wait for it in the web process.
/// (context id, shows)
inline constexpr const char* kContextShowsMessage = "tamvo.context-shows";
inline constexpr const char* kContextShowsType = "(tb)";

/// Web process to UI: a frame's script context is gone (navigated or destroyed). (context id)
inline constexpr const char* kContextGoneMessage = "tamvo.context-gone";
inline constexpr const char* kContextGoneType = "(t)";

/// UI to web process: one message on a page channel.
/// (context id, channel id, index, must be fetched, JSON text or empty when it must be fetched)
inline constexpr const char* kChannelMessage = "tamvo.channel";
inline constexpr const char* kChannelType = "(tttbs)";

/// The answer to a call of a document that no longer shows in its frame, on both sides.
inline constexpr const char* kDocumentGoneText =
    "the calling document is gone: its frame has navigated away or was removed";

/// The answer to a call of a document that is kept but does not show in its frame (it sleeps in
/// the back/forward cache), on both sides. It may call again once it shows.
inline constexpr const char* kDocumentHiddenText =
    "the calling document does not show: it waits in the back/forward cache and may call once it shows again";

/// UI to web process, at each committed load of a web view: answered by the extension with a
/// message of the same name and no parameters. Unanswered ("not handled"), the page's web process
/// runs without the extension.
inline constexpr const char* kExtensionHereMessage = "tamvo.extension-here";

/// Limits that both sides apply.
inline constexpr std::size_t kMaxKeyBytes = 256;
inline constexpr std::size_t kMaxCommandBytes = 4096;
/// No real page's address comes near this; WebKit's own URLs have no lower limit.
inline constexpr std::size_t kMaxFrameUriBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kMaxJsonBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxRawBytes = 64 * 1024 * 1024;
inline constexpr int kMaxJsonDepth = 128;

/// Page-side channel ids and indexes stay below 2^53, exact as JavaScript numbers.
inline constexpr std::uint64_t kMaxPageNumber = (std::uint64_t{1} << 53) - 1;

}  // namespace tamvo::bridge::wire

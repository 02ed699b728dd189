// libFuzzer target for the decoder of messages from the web process.
// Input: one byte choosing the message name, one choosing the parameters'
// type, then the parameters' serialised bytes, read as untrusted data.

#include <glib.h>

#include <cstdint>
#include <cstdlib>

#include "platform/bridge/messages.h"
#include "platform/bridge/page_message.h"

namespace {

namespace wire = tamvo::bridge::wire;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const char* names[] = {wire::kCallMessage, wire::kContextGoneMessage, wire::kContextBegunMessage,
                         wire::kContextShowsMessage, "tamvo.other"};
  const char* types[] = {wire::kCallType, wire::kContextGoneType, wire::kContextShowsType, "(tsssbs)", "(s)", "v",
                         "(tsssbsayay)"};
  const char* name = names[data[0] % 5];
  const char* type = types[data[1] % 7];

  if (data[0] % 4 == 3) {
    // The JSON reader alone, on text of any bytes.
    auto parsed = tamvo::bridge::parse_call_json(
        std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
    if (parsed) (void)parsed->dump();
    return 0;
  }

  GVariant* params = g_variant_ref_sink(
      g_variant_new_from_data(G_VARIANT_TYPE(type), data + 2, size - 2, FALSE, nullptr, nullptr));
  auto message = tamvo::bridge::decode_web_process_message(name, params);
  if (auto* call = std::get_if<tamvo::bridge::IncomingCall>(&message)) {
    check(call->key.size() <= wire::kMaxKeyBytes);
    check(call->command.size() <= wire::kMaxCommandBytes);
    check(call->frame_uri.size() <= wire::kMaxFrameUriBytes);
    if (auto* json = std::get_if<nlohmann::json>(&call->body); json && call->body_problem.empty()) {
      (void)json->dump();  // what a command might do with its arguments
    }
  }
  g_variant_unref(params);
  return 0;
}

/*
 * Tests decode_web_process_message, parse_call_json through call bodies, and make_utf8_text with
 * gtest. call_params builds a call tuple of kCallType from plain values. Decoded decodes it and
 * drops the test's reference, so each case reads the result without managing GVariant lifetimes.
 * The cases cover well-formed calls, wrong shapes, each length limit at and just over its bound,
 * unusable JSON bodies, context messages, and raw serialised bytes that claim the call type.
 */
#include "platform/bridge/page_message.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/bridge/messages.h"

namespace tamvo::bridge {
namespace {

GVariant* call_params(std::uint64_t context, const std::string& key, const std::string& command,
                      const std::string& uri, bool is_bytes, const std::string& json,
                      const std::vector<std::uint8_t>& bytes = {}, bool opaque_origin = false) {
  // Key and command are sent as ay with their full size, so embedded NUL bytes survive; uri and
  // json are sent as s through c_str and end at the first NUL.
  auto text = [](const std::string& t) { return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, t.data(), t.size(), 1); };
  GVariant* raw = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
  // The @ay parts take the floating arrays as they are; ref_sink makes the tuple owned, and
  // Decoded releases it.
  return g_variant_ref_sink(g_variant_new("(t@ay@aysbs@ayb)", context, text(key), text(command), uri.c_str(), is_bytes,
                                          json.c_str(), raw, opaque_origin));
}

struct Decoded {
  WebProcessMessage message;
  explicit Decoded(std::string_view name, GVariant* params) : message(decode_web_process_message(name, params)) {
    // Some wrong-shape cases pass null parameters, so the unref is skipped for them.
    if (params) g_variant_unref(params);
  }
  const IncomingCall* call() const { return std::get_if<IncomingCall>(&message); }
  const Malformed* malformed() const { return std::get_if<Malformed>(&message); }
};

TEST(DecodeWebProcessMessage, ReadsAJsonCall) {
  Decoded d(wire::kCallMessage,
            call_params(7, "key", "plugin:window|close", "https://web.morlo.test/a?b#c", false, R"({"value":true})"));
  ASSERT_NE(d.call(), nullptr);
  EXPECT_EQ(d.call()->context_id, 7u);
  EXPECT_EQ(d.call()->key, "key");
  EXPECT_EQ(d.call()->command, "plugin:window|close");
  EXPECT_EQ(d.call()->frame_uri, "https://web.morlo.test/a?b#c");
  EXPECT_EQ(std::get<nlohmann::json>(d.call()->body), nlohmann::json({{"value", true}}));
  EXPECT_EQ(d.call()->body_problem, "");
  EXPECT_FALSE(d.call()->opaque_origin);
}

TEST(DecodeWebProcessMessage, ReadsWhetherTheCallersOriginIsOpaque) {
  Decoded d(wire::kCallMessage, call_params(2, "key", "printers", "https://web.morlo.test/", false, "{}", {}, true));
  ASSERT_NE(d.call(), nullptr);
  EXPECT_TRUE(d.call()->opaque_origin);
  EXPECT_EQ(d.call()->frame_uri, "https://web.morlo.test/");
}

TEST(DecodeWebProcessMessage, ReadsABytesCall) {
  // The json text is ignored because the body is bytes; the values 0 and 255 check that the lowest
  // and highest byte values are copied.
  Decoded d(wire::kCallMessage, call_params(1, "k", "print_page", "u", true, "ignored", {0, 1, 255}));
  ASSERT_NE(d.call(), nullptr);
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(d.call()->body), (std::vector<std::uint8_t>{0, 1, 255}));
  EXPECT_EQ(d.call()->body_problem, "");
}

TEST(DecodeWebProcessMessage, KeyAndCommandKeepEveryByteOfTheirText) {
  // The lengths are given explicitly so that the NUL and the tail after it stay in the strings.
  const std::string key("key\0tail", 8);
  const std::string command("printers\0x", 10);
  Decoded d(wire::kCallMessage, call_params(1, key, command, "u", false, "{}"));
  ASSERT_NE(d.call(), nullptr);
  EXPECT_EQ(d.call()->key, key);
  EXPECT_EQ(d.call()->command, command);
}

TEST(DecodeWebProcessMessage, MessagesOfTheWrongShapeAreNamedAndCallsAmongThemAnswered) {
  struct Case {
    std::string name;
    GVariant* params;
    bool is_call;
  };
  // Wrong shapes: null, a one-string tuple, a call tuple with s where ay belongs, a context tuple
  // with u, begun and shows messages of the wrong arity, a valid call under an unknown name, and
  // an empty name. Only the call name sets is_call.
  Case cases[] = {
      {wire::kCallMessage, nullptr, true},
      {wire::kCallMessage, g_variant_ref_sink(g_variant_new("(s)", "x")), true},
      {wire::kCallMessage, g_variant_ref_sink(g_variant_new("(tsssbs)", 1, "k", "c", "u", FALSE, "{}")), true},
      {wire::kContextGoneMessage, g_variant_ref_sink(g_variant_new("(u)", 5u)), false},
      {wire::kContextGoneMessage, nullptr, false},
      {wire::kContextBegunMessage, g_variant_ref_sink(g_variant_new("(tb)", 5, TRUE)), false},
      {wire::kContextShowsMessage, g_variant_ref_sink(g_variant_new("(t)", 5)), false},
      {"tamvo.other", call_params(1, "k", "c", "u", false, "{}"), false},
      {"", nullptr, false},
  };
  for (auto& c : cases) {
    Decoded d(c.name, c.params);
    ASSERT_NE(d.malformed(), nullptr) << c.name;
    EXPECT_FALSE(d.malformed()->reason.empty());
    EXPECT_EQ(d.malformed()->is_call, c.is_call) << c.name;
  }
}

// A call over a limit is still a call: once its key is right it is answered with what is wrong.
TEST(DecodeWebProcessMessage, CallsOverALimitCarryTheirProblem) {
  const std::string big_command(wire::kMaxCommandBytes + 1, 'c');
  const std::string big_uri(wire::kMaxFrameUriBytes + 1, 'u');
  struct Case {
    GVariant* params;
    std::string problem;
  };
  // 4096 and 2097152 are kMaxCommandBytes and kMaxFrameUriBytes as the messages print them;
  // \xed\xa0\x80 encodes a surrogate, and the NUL in "a\0\xff" is accepted while the byte after it
  // is not.
  Case cases[] = {
      {call_params(1, "k", big_command, "u", false, "{}"), "the call's command is longer than 4096 bytes"},
      {call_params(1, "k", "c", big_uri, false, "{}"), "the calling document's address is longer than 2097152 bytes"},
      {call_params(1, "k", "printers\xed\xa0\x80", "u", false, "{}"), "the call's command is not valid UTF-8"},
      {call_params(1, "k", std::string("a\0\xff", 3), "u", false, "{}"), "the call's command is not valid UTF-8"},
  };
  for (auto& c : cases) {
    Decoded d(wire::kCallMessage, c.params);
    ASSERT_NE(d.call(), nullptr) << c.problem;
    EXPECT_EQ(d.call()->problem, c.problem);
    // The key is read and kept even when the command or URL fails, because problems do not stop
    // the earlier parts.
    EXPECT_EQ(d.call()->key, "k");
    // An over-long URL is never copied, so frame_uri stays within the limit.
    EXPECT_LE(d.call()->frame_uri.size(), wire::kMaxFrameUriBytes);
  }
  // A key over the limit is no key of this run: the call goes on without one, to be dropped.
  Decoded big_key(wire::kCallMessage, call_params(1, std::string(wire::kMaxKeyBytes + 1, 'k'), "c", "u", false, "{}"));
  ASSERT_NE(big_key.call(), nullptr);
  EXPECT_EQ(big_key.call()->key, "");
  EXPECT_EQ(big_key.call()->problem, "");
}

TEST(DecodeWebProcessMessage, ReadsTheDocumentsLife) {
  // A value with both upper and lower 32-bit halves set checks that the whole 64-bit id arrives.
  Decoded begun(wire::kContextBegunMessage, g_variant_ref_sink(g_variant_new("(t)", std::uint64_t{9} << 32 | 3)));
  auto* b = std::get_if<ContextBegun>(&begun.message);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->context_id, std::uint64_t{9} << 32 | 3);
  for (bool shows : {false, true}) {
    Decoded d(wire::kContextShowsMessage, g_variant_ref_sink(g_variant_new("(tb)", std::uint64_t{4}, shows)));
    auto* s = std::get_if<ContextShows>(&d.message);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->context_id, 4u);
    EXPECT_EQ(s->shows, shows);
  }
}

TEST(DecodeWebProcessMessage, LimitsThatAreExactlyMetPass) {
  const std::string key(wire::kMaxKeyBytes, 'k');
  const std::string command(wire::kMaxCommandBytes, 'c');
  const std::string uri(wire::kMaxFrameUriBytes, 'u');
  // "null" is valid JSON, so only the limits on key, command and URL are tested here.
  Decoded d(wire::kCallMessage, call_params(1, key, command, uri, false, "null"));
  ASSERT_NE(d.call(), nullptr);
  EXPECT_EQ(d.call()->command.size(), wire::kMaxCommandBytes);
}

TEST(DecodeWebProcessMessage, UnusableBodiesAreNamedNotDropped) {
  // nested(n) gives n opening brackets and then n closing ones, a depth of exactly n.
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  struct Case {
    std::string json;
    std::string problem;  // a part of the problem text; empty: usable
  };
  // "{} {}" fails because the whole text must be one value, while "  42 " shows that whitespace
  // around a scalar is accepted.
  const Case cases[] = {
      {"", "not valid JSON"},
      {"{", "not valid JSON"},
      {"{} {}", "not valid JSON"},
      {"\"\\ud800\"", "not valid JSON"},  // a lone surrogate has no UTF-8 form
      {nested(wire::kMaxJsonDepth), ""},
      {nested(wire::kMaxJsonDepth + 1), "nested deeper than 128"},
      {"[\"" + std::string(500, '[') + "\"]", ""},  // brackets inside strings do not nest
      {"[\"\\\"" + std::string(500, '{') + "\"]", ""},
      {"  42 ", ""},
  };
  for (const auto& c : cases) {
    Decoded d(wire::kCallMessage, call_params(1, "k", "c", "u", false, c.json));
    ASSERT_NE(d.call(), nullptr) << c.json;
    if (c.problem.empty()) {
      EXPECT_EQ(d.call()->body_problem, "") << c.json;
    } else {
      EXPECT_NE(d.call()->body_problem.find(c.problem), std::string::npos) << c.json << " -> " << d.call()->body_problem;
    }
  }
}

TEST(DecodeWebProcessMessage, OversizedJsonIsNamed) {
  std::string json(wire::kMaxJsonBytes, 'a');  // a JSON string of exactly the limit
  json.front() = '"';
  json.back() = '"';
  // With quotes at both ends the text is a single JSON string of exactly kMaxJsonBytes, which is
  // still accepted.
  Decoded ok(wire::kCallMessage, call_params(1, "k", "c", "u", false, json));
  ASSERT_NE(ok.call(), nullptr);
  EXPECT_EQ(ok.call()->body_problem, "");
  json.push_back(' ');  // one byte more, still valid JSON
  Decoded big(wire::kCallMessage, call_params(1, "k", "c", "u", false, json));
  ASSERT_NE(big.call(), nullptr);
  EXPECT_NE(big.call()->body_problem.find("longer than"), std::string::npos);
}

TEST(DecodeWebProcessMessage, ReadsContextGone) {
  // 1 << 40 needs more than 32 bits, so a narrowed id would fail this test.
  Decoded d(wire::kContextGoneMessage, g_variant_ref_sink(g_variant_new("(t)", std::uint64_t{1} << 40)));
  auto* gone = std::get_if<ContextGone>(&d.message);
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->context_id, std::uint64_t{1} << 40);
}

TEST(DecodeWebProcessMessage, SurvivesUntrustedSerialisedData) {
  // What a compromised web process could send: bytes that claim the call's type.
  const std::string samples[] = {"", "\x01", std::string(64, '\xff'), std::string("\x05\0\0\0\0\0\0\0abc\0\x01", 13)};
  for (const auto& s : samples) {
    // FALSE marks the data as untrusted, so GLib checks its form when it is read; the only demand
    // is that decoding returns a call or Malformed without crashing.
    GVariant* v = g_variant_ref_sink(
        g_variant_new_from_data(G_VARIANT_TYPE(wire::kCallType), s.data(), s.size(), FALSE, nullptr, nullptr));
    Decoded d(wire::kCallMessage, v);
    EXPECT_TRUE(d.call() != nullptr || d.malformed() != nullptr);
  }
}

// An answer's text that is not UTF-8 (a command's name as the page sent it) is repaired
// as GLib repairs text, one U+FFFD for each byte; its NUL characters stay.
TEST(MakeUtf8Text, ReplacesEachByteThatIsNotUtf8AndKeepsNulCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  const std::string nul(1, '\0');
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Command printers not found", "Command printers not found"},
      {"a" + nul + "b", "a" + nul + "b"},
      {"\xE2\x82", r + r},  // a sequence that breaks off: a replacement for each of its bytes
      {"a\xE2\x82z", "a" + r + r + "z"},
      {"\xED\xA0\x80", r + r + r},  // a surrogate
      {"\xC0\xAF", r + r},          // overlong
      {"\xC3" + nul + "\xA9", r + nul + r},
      {"\xF0\x9F\x98\x80\xFF", "\xF0\x9F\x98\x80" + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_utf8_text(c.in), c.out) << c.in;
    if (c.in.find('\0') != std::string::npos) continue;  // GLib takes a NUL byte for a fault
    // Where GLib can take the text, g_utf8_make_valid must give the same result; its copy is
    // released with g_free.
    char* glib = g_utf8_make_valid(c.in.data(), static_cast<gssize>(c.in.size()));
    EXPECT_EQ(make_utf8_text(c.in), glib) << c.in;
    g_free(glib);
  }
}

}  // namespace
}  // namespace tamvo::bridge

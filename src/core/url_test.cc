#include "core/url.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace {

TEST(ParseUrl, ReadsWhatTheWebViewWrites) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;  // "" when there is none
    const char* full;  // the normalised text
  };
  const Case cases[] = {
      // A "%" that starts no escape stays as it stands, wherever it is.
      {"https://foreign.example/?q=100%", "https", "foreign.example", "https://foreign.example/?q=100%"},
      {"https://foreign.example/a%zz", "https", "foreign.example", "https://foreign.example/a%zz"},
      {"https://web.morlo.app/#done-50%", "https", "web.morlo.app", "https://web.morlo.app/#done-50%"},
      {"https://web.morlo.app/orders?q=100%", "https", "web.morlo.app", "https://web.morlo.app/orders?q=100%"},
      {"https://us%er:p%w@web.morlo.app:8443/%", "https", "web.morlo.app", "https://us%er:p%w@web.morlo.app:8443/%"},
      {"mailto:a@b.example?subject=50%", "mailto", "", "mailto:a@b.example?subject=50%"},
      {"tel:+1555%", "tel", "", "tel:+1555%"},
      {"data:text/html,<b>100%</b>", "data", "", "data:text/html,<b>100%</b>"},
      {"https://[::1]:8443/a%zz%41", "https", "::1", "https://[::1]:8443/a%zzA"},
      // Scheme and domain names in lower case, as before.
      {"HTTPS://Web.Morlo.APP/?q=100%", "https", "web.morlo.app", "https://Web.Morlo.APP/?q=100%"},
      // Texts the strict parse reads keep their reading.
      {"https://web.morlo.app/a%20b?c=%2f#d", "https", "web.morlo.app", "https://web.morlo.app/a%20b?c=%2F#d"},
      {"https://web.morlo.app/p|q^r[x]?a={b}`", "https", "web.morlo.app", "https://web.morlo.app/p|q^r[x]?a={b}`"},
      {"https://web.morlo.app/#a#b", "https", "web.morlo.app", "https://web.morlo.app/#a#b"},
      {"about:blank", "about", "", "about:blank"},
      {"blob:https://web.morlo.app/1b2c", "blob", "", "blob:https://web.morlo.app/1b2c"},
      // A ";" in the host is the host's, with or without a lone "%" elsewhere.
      {"https://web.morlo.app;.evil.example/", "https", "web.morlo.app;.evil.example",
       "https://web.morlo.app;.evil.example/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = parse_url(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->has_host, *c.host != '\0');
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->text, c.full);
  }
}

TEST(ParseUrl, RefusesWhatItCannotReadTheWayTheStrictParseWould) {
  // With a lone "%", GLib's relaxed reading would cut the host at ";", take the
  // last "@", or drop tabs and line breaks; none of these is read at all.
  const char* texts[] = {
      "https://web.morlo.app;.evil.example/?q=100%",
      "https://a@b@web.morlo.app/?q=100%",
      "https://web.morlo.app/\t?q=100%",
      "https://web.morlo.app/\n?q=100%",
      " https://web.morlo.app/?q=100%",
      "https://web.morlo.app/?q=100% ",
      "https://web.morlo.app%zz/",
      "https://[fe80::1%eth0]/?q=100%",
      "",
      "/relative?q=100%",
      "not a url",
  };
  for (const char* text : texts) {
    EXPECT_FALSE(parse_url(text)) << text;
    EXPECT_FALSE(try_parse_url(text)) << text;
  }
  EXPECT_EQ(try_parse_url("https://web.morlo.app;x/?q=100%").error(), "Invalid %-encoding in URI");
}

}  // namespace
}  // namespace tamvo

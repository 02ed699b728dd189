/*
 * Tests the dns-sd endpoint reader at three levels. A table drives parse_dnssd_line over single
 * lines. first_dnssd_endpoint and LineSplitter are checked over whole texts and over chunk
 * sequences. read_dnssd_endpoint_until reads real pipes, filled either by a writer thread or
 * beforehand. The pipe tests also check that the reader closes its descriptor.
 */
#include "printing/dnssd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace tamvo::printing {
namespace {

TEST(DnssdLine, Table) {
  struct Case {
    std::string_view line;
    std::optional<Endpoint> want;
  };
  const Case cases[] = {
      {"12:00:00.000  Office\\032Jet._ipp._tcp.local. can be reached at printer.local.:631 (interface 4)",
       Endpoint{"printer.local", 631}},
      {"x can be reached at host..:631", Endpoint{"host", 631}},
      {"x can be reached at fe80::1%en0:8631", Endpoint{"fe80::1%en0", 8631}},
      {"x can be reached at h:+631", Endpoint{"h", 631}},
      {"x can be reached at h:000631", Endpoint{"h", 631}},
      {"x can be reached at h:65535", Endpoint{"h", 65535}},
      {"x can be reached at h:0", Endpoint{"h", 0}},
      {"x can be reached at ...:9", Endpoint{"", 9}},  // an empty host is sent as it is
      {"x can be reached at :9", Endpoint{"", 9}},
      {"x can be reached at \u00A0 h:1\u3000tail", Endpoint{"h", 1}},
      // Only the text up to a second marker counts.
      {"x can be reached at  can be reached at h:1", std::nullopt},
      {"x can be reached at a:1 can be reached at b:2", Endpoint{"a", 1}},
      {"x can be reached at h:65536", std::nullopt},
      {"x can be reached at h:-631", std::nullopt},
      {"x can be reached at h:63a1", std::nullopt},
      {"x can be reached at h:+", std::nullopt},
      {"x can be reached at h:", std::nullopt},
      {"x can be reached at h", std::nullopt},
      {"x can be reached at ", std::nullopt},
      {"x can be reached at  \t ", std::nullopt},
      {"x can be reached at99 h:1", std::nullopt},
      {"x Can be reached at h:1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_dnssd_line(c.line), c.want) << c.line;
}

// The second line has a marker but no endpoint, so it is skipped rather than ending the search.
// The third line's "\r\n" is cut before it is parsed.
TEST(DnssdOutput, FirstValidLineWins) {
  EXPECT_EQ(first_dnssd_endpoint("Lookup P._ipp._tcp.local\n"
                                 "a can be reached at \n"
                                 "b can be reached at h1:631\r\n"
                                 "c can be reached at h2:632\n"),
            (Endpoint{"h1", 631}));
  // A last line without a line feed is still read, through finish.
  EXPECT_EQ(first_dnssd_endpoint("last can be reached at h:7"), (Endpoint{"h", 7}));
  // A line that is not UTF-8 ends the reading, even with a valid line after it.
  EXPECT_EQ(first_dnssd_endpoint("bad \xFF\nb can be reached at h:1\n"), std::nullopt);
  EXPECT_EQ(first_dnssd_endpoint(""), std::nullopt);
}

// A limit of 16 bytes keeps the overlong cases short: 20 bytes is over it, whether fed at once or
// as 10 + 10 + 3.
TEST(LineSplitter, ChunksLongLinesAndCarriageReturns) {
  LineSplitter lines(16);
  lines.feed("ab");
  EXPECT_EQ(lines.next_line(), std::nullopt);
  lines.feed("c\r\nd");
  EXPECT_EQ(lines.next_line(), "abc");
  EXPECT_EQ(lines.next_line(), std::nullopt);
  // Only one carriage return before the line feed is removed: "d\r\r\n" becomes "d\r".
  lines.feed("\r\r\n");
  EXPECT_EQ(lines.next_line(), "d\r");
  // Longer than the limit: dropped whole, in one chunk or in several.
  lines.feed(std::string(20, 'x') + "\nok\n");
  EXPECT_EQ(lines.next_line(), "ok");
  // The first 10 bytes fit under the limit and are held. The next 10 bring the line to 20 bytes,
  // so it is marked for dropping before its line feed arrives.
  lines.feed(std::string(10, 'y'));
  EXPECT_EQ(lines.next_line(), std::nullopt);
  lines.feed(std::string(10, 'y'));
  EXPECT_EQ(lines.next_line(), std::nullopt);
  lines.feed("yyy\nnext\nrest\r");
  EXPECT_EQ(lines.next_line(), "next");
  EXPECT_EQ(lines.next_line(), std::nullopt);
  // Without a line feed, the rest keeps its carriage return.
  EXPECT_EQ(lines.finish(), "rest\r");
}

// The 20000-byte line without a marker is longer than the 8192-byte read buffer. The writer sends
// 3000-byte pieces while the reader runs, so lines arrive split across many reads.
TEST(ReadDnssdEndpoint, ReadsLinesLongerThanItsBufferFromAPipe) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  std::optional<Endpoint> got;
  std::thread reader([&got, fd = fds[0]] {
    got = read_dnssd_endpoint_until(fd, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  });
  std::string text = std::string(20000, 'z') + "\n" + "P can be reached at printer.local.:631 (interface 2)\n";
  std::thread writer([&] {
    for (std::size_t pos = 0; pos < text.size(); pos += 3000) {
      std::string_view chunk = std::string_view(text).substr(pos, 3000);
      ASSERT_EQ(write(fds[1], chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    }
  });
  writer.join();
  reader.join();
  EXPECT_EQ(got, (Endpoint{"printer.local", 631}));
  // Only the write end is closed here; the reader has already closed fds[0].
  close(fds[1]);
}

TEST(ReadDnssdEndpoint, EndOfOutputOrInvalidTextEndsWithoutAnEndpoint) {
  // "\xC3(" is a lead byte followed by a byte that cannot continue it. That line is invalid UTF-8,
  // so reading stops before the valid line after it.
  for (std::string_view text : {std::string_view("no marker here\n"), std::string_view("\xC3(\nP can be reached at h:1\n")}) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds[1]);
    EXPECT_EQ(read_dnssd_endpoint_until(fds[0], std::chrono::steady_clock::now() + std::chrono::seconds(10)),
              std::nullopt)
        << text;
    // The reader closed its end of the pipe.
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);
  }
}

}  // namespace
}  // namespace tamvo::printing

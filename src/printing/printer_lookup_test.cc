/*
 * Tests the exact-id filter over a printer listing and SharedLookup, which serves waiting look-ups
 * in rounds of one listing and one check. A rig stands in for the listing, the check and the
 * scheduler. It counts listings, records the ids each check received and scripts failures by
 * countdown. A posted job runs only when the test calls it. Each look-up's result is stored under
 * its call name as a short outcome string.
 */
#include "printing/printer_lookup.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <utility>

namespace tamvo::printing {
namespace {

// Builds a listed printer whose name equals its id; other fields keep RawPrinter's defaults, and
// the connection lets tests tell apart entries that share an id.
RawPrinter raw(std::string id, PrinterConnection connection = PrinterConnection::Other) {
  RawPrinter p;
  p.id = id;
  p.name = id;
  p.connection = connection;
  return p;
}

TEST(KeepPrintersWithIds, ExactBytesInOrder) {
  // Only the exact bytes "Office" match: "office" differs in case, "Office " has a trailing space,
  // and the empty-id entry matches only an asked-for empty id.
  std::vector<RawPrinter> listed = {raw("Office", PrinterConnection::Usb), raw("office"), raw("Office "),
                                    raw("Lab"), raw("Office", PrinterConnection::Network), raw("")};
  auto kept = keep_printers_with_ids(listed, {"Office"});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].connection, PrinterConnection::Usb);
  EXPECT_EQ(kept[1].connection, PrinterConnection::Network);  // the later one, which a look-up picks

  // Matching is case-sensitive, an empty id keeps the one empty-id entry, and an empty listing
  // keeps nothing.
  EXPECT_TRUE(keep_printers_with_ids(listed, {"OFFICE"}).empty());
  EXPECT_EQ(keep_printers_with_ids(listed, {""}).size(), 1u);
  EXPECT_TRUE(keep_printers_with_ids({}, {"Office"}).empty());

  // Several ids: still the listing's order, not the ids'.
  std::vector<std::string> ids;
  // "Nobody" matches nothing and adds no entry, while both entries sharing the id "Office" come
  // through in listing order.
  for (const RawPrinter& p : keep_printers_with_ids(listed, {"Office", "Lab", "Nobody"})) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"Office", "Lab", "Office"}));
}

// What one look-up got: "failed", "none", or the printer's id and connection word.
std::string outcome(const FoundPrinter& got) {
  switch (got.search) {
    case PrinterSearch::Failed:
      return "failed";
    case PrinterSearch::NotFound:
      return "none";
    case PrinterSearch::Found:
      break;
  }
  // Only the Found case reaches here, giving for example "Twin network".
  return got.printer.id + " " + connection_word(got.printer.connection);
}

struct LookupRig {
  // Two "Twin" entries with different connections show which duplicate a look-up gets; "Unasked"
  // is listed but never requested.
  std::vector<RawPrinter> listed = {raw("Twin", PrinterConnection::Usb), raw("Office"),
                                    raw("Twin", PrinterConnection::Network), raw("Late"), raw("Unasked")};
  int lists = 0;
  int list_failures = 0;
  int check_failures = 0;
  std::vector<std::vector<std::string>> checked;  // the ids that each check was given
  std::vector<std::function<void()>> jobs;
  std::map<std::string, std::string> got;         // call -> outcome
  std::function<void()> during_list;               // runs inside the next listing
  // The three functions are the listing, the check of the kept printers, and the scheduler, which
  // only queues the job so the test decides when a round runs.
  SharedLookup lookup{[this] {
                        ++lists;
                        // std::exchange clears the hook before calling it, so it fires in one
                        // listing only, even though the hook itself makes a request.
                        if (during_list) std::exchange(during_list, nullptr)();
                        // Throws while the counter is positive and counts it down, so a value of 1
                        // fails only the first listing.
                        if (list_failures > 0 && list_failures--) throw std::runtime_error("lpstat could not start");
                        return listed;
                      },
                      [this](std::vector<RawPrinter> kept) {
                        // Same countdown for the check; on success it copies each kept RawPrinter
                        // into a Printer field for field and logs the ids it was given.
                        if (check_failures > 0 && check_failures--) throw std::runtime_error("no probe thread");
                        std::vector<std::string> ids;
                        std::vector<Printer> out;
                        for (RawPrinter& p : kept) {
                          ids.push_back(p.id);
                          out.push_back({p.id, p.name, p.is_default, p.status, p.connection});
                        }
                        checked.push_back(ids);
                        return out;
                      },
                      [this](std::function<void()> job) { jobs.push_back(std::move(job)); }};

  void request(const std::string& call, const std::string& id) {
    // A later request under the same call name overwrites the earlier outcome.
    lookup.request(id, [this, call](FoundPrinter found) { got[call] = outcome(found); });
  }
};

TEST(SharedLookup, LookUpsWaitingTogetherShareOneListingAndOneCheck) {
  LookupRig rig;
  rig.request("a", "Twin");
  rig.request("b", "Office");
  rig.request("c", "Nobody");
  rig.request("d", "office");
  rig.request("e", "Twin");
  // A look-up that arrives while the listing runs waits for the next round.
  rig.during_list = [&] { rig.request("late", "Late"); };
  // Five requests made before any job ran posted just one job.
  ASSERT_EQ(rig.jobs.size(), 1u);
  rig.jobs[0]();
  EXPECT_EQ(rig.got, (std::map<std::string, std::string>{{"a", "Twin network"},  // the later queue wins
                                                         {"b", "Office other"},
                                                         {"c", "none"},
                                                         {"d", "none"},
                                                         {"e", "Twin network"},
                                                         {"late", "Late other"}}));
  // Two listings, both run by the single job: one for the five early look-ups and one for "late".
  EXPECT_EQ(rig.lists, 2);
  // Only the queues asked for are checked; "Unasked" never is.
  EXPECT_EQ(rig.checked, (std::vector<std::vector<std::string>>{{"Twin", "Office", "Twin"}, {"Late"}}));
  // The late look-up also started a watch in case round 1 stuck; it finds nobody waiting.
  ASSERT_EQ(rig.jobs.size(), 2u);
  // Running the watch job lists nothing more, since no look-up is waiting.
  rig.jobs[1]();
  EXPECT_EQ(rig.lists, 2);
}

TEST(SharedLookup, AFailedStepRunsOnceMoreThenTheLookUpsFail) {
  LookupRig rig;
  rig.list_failures = 1;
  rig.check_failures = 1;
  rig.request("a", "Office");
  // Trace: the first listing throws and is rerun, making lists 2; the check throws once and is
  // rerun on the same kept printers without a third listing, so "a" still gets its printer.
  rig.jobs.back()();
  EXPECT_EQ(rig.got["a"], "Office other");
  EXPECT_EQ(rig.lists, 2);

  rig.list_failures = 2;
  rig.request("b", "Office");
  rig.request("c", "Nobody");
  // Two failures make both runs of the listing throw, so every look-up waiting in that round,
  // found or not, gets "failed".
  rig.jobs.back()();
  EXPECT_EQ(rig.got["b"], "failed");
  EXPECT_EQ(rig.got["c"], "failed");
}

}  // namespace
}  // namespace tamvo::printing

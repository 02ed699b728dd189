// The printer list and the look-up on a real CUPS scheduler.

#include <gtest/gtest.h>

#include "cups_scheduler.h"
#include "printing/cups_printers.h"
#include "printing/loopback_listener.h"
#include "printing/presence.h"
#include "printing/printer_lookup.h"
#include "printing/printers_json.h"

namespace tamvo::printing {
namespace {

// The look-ups of several calls that wait together: one shared round.
std::vector<std::optional<Printer>> find_together(const std::vector<std::string>& ids) {
  std::vector<std::function<void()>> jobs;
  // The job is stored instead of being started, so every request below joins the same round before
  // it runs.
  SharedLookup lookup(list_cups_printers, finalize_printers, [&](std::function<void()> job) { jobs.push_back(job); });
  std::vector<std::optional<Printer>> found(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // found is captured by reference; the answers arrive while job() runs, before found is
    // returned.
    lookup.request(ids[i], [&found, i](FoundPrinter got) {
      EXPECT_NE(got.search, PrinterSearch::Failed) << "the shared look-up failed";
      if (got.search == PrinterSearch::Found) found[i] = got.printer;
    });
  }
  for (auto& job : jobs) job();
  // A single stored job shows that all the requests shared one round.
  EXPECT_EQ(jobs.size(), 1u);
  return found;
}

// The look-up of one call alone.
std::optional<Printer> find_alone(const std::string& id) { return find_together({id}).front(); }

class LookupOnCups : public ::testing::Test {
 protected:
  tamvo::testing::CupsScheduler cups;
  testing::LoopbackListener reachable;
  testing::RefusingPort refusing;

  std::string socket_uri(std::uint16_t port) { return "socket://127.0.0.1:" + std::to_string(port); }
};

TEST_F(LookupOnCups, EmptySchedulerListsNothing) {
  EXPECT_EQ(printers_json(discover_printers().value()), "[]");
  // With no queues, neither the empty id nor any name is found.
  EXPECT_EQ(find_alone(""), std::nullopt);
  EXPECT_EQ(find_alone("Anything"), std::nullopt);
}

TEST_F(LookupOnCups, ListsEveryQueueWithItsChecks) {
  // A queue with a description is listed under it: the id here is "Front Desk", not "desk".
  cups.add_queue("desk", cups.capture_uri(), "Front Desk");
  cups.add_queue("lab", socket_uri(reachable.port()), "Lab");
  // This queue has no description, so its id is the queue name; its socket URI points at a port
  // that refuses connections, so it is checked offline.
  cups.add_queue("gone", socket_uri(refusing.port()));
  cups.set_default("lab");
  EXPECT_EQ(printers_json(discover_printers().value()),
            "[{\"id\":\"Front Desk\",\"name\":\"Front Desk\",\"default\":false,\"status\":\"ready\",\"connection\":\"other\"},"
            "{\"id\":\"gone\",\"name\":\"gone\",\"default\":false,\"status\":\"offline\",\"connection\":\"network\"},"
            "{\"id\":\"Lab\",\"name\":\"Lab\",\"default\":true,\"status\":\"ready\",\"connection\":\"network\"}]");
}

TEST_F(LookupOnCups, FindsByIdExactlyAndTheLaterQueueWins) {
  // Two queues share the display name "Twin"; lpstat lists a_twin before b_twin.
  cups.add_queue("a_twin", cups.capture_uri(), "Twin");
  // Points at the refusing port, so when b_twin wins, the look-up sees it offline.
  cups.add_queue("b_twin", socket_uri(refusing.port()), "Twin");
  cups.add_queue("other", socket_uri(reachable.port()), "Other");

  auto twin = find_alone("Twin");
  ASSERT_TRUE(twin);
  EXPECT_EQ(twin->status, PrinterStatus::Offline);
  EXPECT_EQ(twin->connection, PrinterConnection::Network);

  // Pointing b_twin at the capture URI turns "Twin" ready, which shows that b_twin's record is the
  // one returned.
  cups.run("lpadmin", {"-p", "b_twin", "-v", cups.capture_uri()});
  twin = find_alone("Twin");
  ASSERT_TRUE(twin);
  EXPECT_EQ(twin->status, PrinterStatus::Ready);

  // Matching is exact: a different case or a trailing space finds nothing.
  EXPECT_EQ(find_alone("twin"), std::nullopt);
  EXPECT_EQ(find_alone("a_twin"), std::nullopt);  // a queue with a description is found by that only
  EXPECT_EQ(find_alone("Twin "), std::nullopt);
  ASSERT_TRUE(find_alone("Other"));
  EXPECT_EQ(find_alone("Other")->status, PrinterStatus::Ready);

  // Sharing one round, each look-up gets what it gets alone.
  const std::vector<std::string> ids = {"Twin", "twin", "a_twin", "Other", "Twin ", "", "Other"};
  std::vector<std::optional<Printer>> alone;
  for (const std::string& id : ids) alone.push_back(find_alone(id));
  // One shared round must give each id, including repeats and the empty one, what it gets alone.
  EXPECT_EQ(find_together(ids), alone);
  // Back on the refusing port, so the comparison is repeated with "Twin" offline.
  cups.run("lpadmin", {"-p", "b_twin", "-v", socket_uri(refusing.port())});
  alone.clear();
  for (const std::string& id : ids) alone.push_back(find_alone(id));
  EXPECT_EQ(alone[0]->status, PrinterStatus::Offline);
  EXPECT_EQ(find_together(ids), alone);
}

}  // namespace
}  // namespace tamvo::printing

/*
 * Table tests for the lpstat readers: they feed literal lpstat text and check the parsed values.
 * They pin down the edge cases of the line formats: which lines count as device or opening lines,
 * and how blanks, repeats and "none" are treated. They also check that a forged opening line
 * inside a description leaves the listed queues unchanged. The last tests build ToolRun values by
 * hand to show how exit status, standard error and the "scheduler is running" line decide between
 * a result, an empty one and nothing.
 */
#include "printing/lpstat.h"

#include <gtest/gtest.h>

namespace tamvo::printing {
// Readable failure output for queue lists.
void PrintTo(const LpstatQueue& q, std::ostream* os) {
  *os << "{" << q.name << "|" << q.description << "|";
  // gtest finds PrintTo by argument-dependent lookup and uses it for LpstatQueue values in failure
  // messages; alerts are comma-terminated and the state is printed as its integer value.
  for (const auto& a : q.alerts) *os << a << ",";
  *os << "|" << static_cast<int>(q.state) << "}";
}

namespace {

TEST(LpstatDefault, Table) {
  struct Case {
    std::string_view out;
    std::optional<std::string> queue;
  };
  // The cases cover a name that trims to nothing, a colon inside the name, text spread over lines
  // and text with no colon at all.
  const Case cases[] = {
      {"system default destination: Office\n", "Office"},
      {"no system default destination\n", std::nullopt},
      {"system default destination:   \n", std::nullopt},
      {"system default destination: \u00A0\n\t\n", std::nullopt},
      {"system default destination: A:B\n", "A:B"},
      // Everything after the first colon counts, later lines too.
      {"x: first\nsecond\n", "first\nsecond"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_default_queue(c.out), c.queue) << c.out;
}

TEST(LpstatDeviceUris, Lines) {
  // "Device for" with a capital, the indented line, the bare "device for" and "NoBlank:" without a
  // blank after the colon are not device lines and add nothing.
  DeviceUriMap uris = parse_device_uris(
      "device for A: B: C\n"
      "device for NoBlank:socket://h\n"
      "device for CR: ipp://h/q\r\n"
      "device for Dup: socket://first\n"
      "device for Dup: socket://second\n"
      "device for  Lead: usb://x\n"
      "device for Empty: \n"
      "device for Trim:   socket://t  \n"
      "Device for Case: socket://c\n"
      " device for Indented: socket://i\n"
      "device for\n"
      "device for : file:/dev/null\n");
  // The keys keep the leading blank of " Lead" and include the empty name. Dup keeps its later
  // URI, and the URIs of CR and Trim lose their surrounding whitespace.
  DeviceUriMap expected = {
      {"A", "B: C"},      {"CR", "ipp://h/q"}, {"Dup", "socket://second"}, {" Lead", "usb://x"},
      {"Empty", ""},      {"Trim", "socket://t"}, {"", "file:/dev/null"},
  };
  EXPECT_EQ(uris, expected);
  EXPECT_TRUE(parse_device_uris("").empty());
}

TEST(LpstatQueues, BlocksStatesDescriptionsAndAlerts) {
  // The two lines before the first opening line belong to no block and are dropped.
  auto queues = parse_queue_blocks(
      "Description: before any block\n"
      "Alerts: offline\n"
      "printer Office is idle.  enabled since Mon 01 Jan 2024\n"
      "\tForm mounted:\n"
      "\tDescription: Office Laser  \n"
      "\tAlerts: media-empty-error none toner-low\n"
      "\tLocation: 2nd floor\n"
      "printer Lab disabled since Mon 01 Jan 2024 -\n"
      "\treason unknown\n"
      "\tAlerts: none\n"
      "\tDescription:\n"
      "printer Busy now printing Busy-12.  enabled since Mon\n"
      "\tAlerts: paused\n"
      "\tAlerts: cover-open\n"
      "\tDescription: first\n"
      "\tDescription: second\n"
      " printer Indented is idle.\n"
      "printer \n"
      "printer Office is idle.\r\n"
      "printer\u00A0Wide is idle.\n");  // no blank after "printer": not an opening line
  // Office loses "none" from its alerts, and Lab's bare "Description:" sets nothing. Busy keeps
  // its last Description and Alerts. The indented line and the no-blank "printer" line fall into
  // the block before them, and "printer " opens an empty-named block.
  std::vector<LpstatQueue> expected = {
      {"Office", "Office Laser", {"media-empty-error", "toner-low"}, PrinterStatus::Ready},
      {"Lab", "", {}, PrinterStatus::Offline},
      {"Busy", "second", {"cover-open"}, PrinterStatus::Busy},
      {"", "", {}, PrinterStatus::Ready},
      {"Office", "", {}, PrinterStatus::Ready},  // same name again: a block of its own
  };
  EXPECT_EQ(queues, expected);
}

TEST(LpstatQueues, OpeningLineStates) {
  struct Case {
    std::string_view line;
    std::string name;
    PrinterStatus state;
  };
  // In the two-blank case the first word after "printer " is "disabled", while the rest still
  // holds " disabled " with a blank on each side.
  const Case cases[] = {
      {"printer P is idle.  enabled since x", "P", PrinterStatus::Ready},
      {"printer P disabled since x -", "P", PrinterStatus::Offline},
      {"printer P now printing P-3.  enabled since x", "P", PrinterStatus::Busy},
      // " disabled " wins over " now printing ".
      {"printer P now printing P-3.  disabled since x", "P", PrinterStatus::Offline},
      // The marker needs its blanks on both sides.
      {"printer P disabled", "P", PrinterStatus::Ready},
      {"printer  disabled since", "disabled", PrinterStatus::Offline},
      {"printer P is idle.\tdisabled since", "P", PrinterStatus::Ready},
      {"printer ", "", PrinterStatus::Ready},
  };
  for (const auto& c : cases) {
    // Each case is a single opening line, so exactly one block must come out.
    auto queues = parse_queue_blocks(c.line);
    ASSERT_EQ(queues.size(), 1u) << c.line;
    EXPECT_EQ(queues[0].name, c.name) << c.line;
    EXPECT_EQ(queues[0].state, c.state) << c.line;
  }
  // Without the trailing blank, "printer" is not an opening line and no block is made.
  EXPECT_TRUE(parse_queue_blocks("printer").empty());
  EXPECT_TRUE(parse_queue_blocks("").empty());
}

// Only the queues that "lpstat -v" names have blocks, in its order: a description that holds
// a line break and what looks like another queue's opening line adds, removes or changes no
// queue.
TEST(LpstatListedQueues, ADescriptionCannotMakeOrChangeAnotherQueue) {
  const std::vector<std::string> names = {"a", "b", "c"};
  auto block = [](const std::string& name, const std::string& description, const char* alerts = "none") {
    return "printer " + name + " is idle.  enabled since x\n\tDescription: " + description + "\n\tAlerts: " +
           alerts + "\n\tLocation: \n";
  };
  const std::vector<LpstatQueue> plain = {{"a", "A", {}, PrinterStatus::Ready},
                                          {"b", "B", {"toner-low"}, PrinterStatus::Ready},
                                          {"c", "C", {}, PrinterStatus::Ready}};
  struct Case {
    const char* what;
    std::string forged;  // the rest of a's description
  };
  const Case cases[] = {
      {"a printer that is not there", "\nprinter Ghost Printer is idle.  enabled since x"},
      {"the next queue, disabled", "\nprinter b disabled since x -\n\tDescription: forged\n\tAlerts: offline"},
      {"a later queue", "\nprinter c disabled since x -\n\tAlerts: offline"},
      {"an earlier queue: itself", "\nprinter a disabled since x -"},
  };
  // In the "next queue" case the forged b opens early with "forged" and offline, and the real b
  // block then resets the state and replaces the description and alerts, so b still equals
  // plain[1].
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only a's description carries forged text; the blocks of b and c are always the plain ones.
    const std::string output = block("a", "A" + c.forged) + block("b", "B", "toner-low") + block("c", "C");
    auto queues = parse_listed_queues(output, names);
    ASSERT_TRUE(queues);
    ASSERT_EQ(queues->size(), 3u);
    EXPECT_EQ((*queues)[1], plain[1]);
    EXPECT_EQ((*queues)[2], plain[2]);
    // Only a's name is checked, because in the last case the forged line naming a itself sets a's
    // state to offline.
    EXPECT_EQ((*queues)[0].name, "a");
  }
  // Without forged text the result equals plain exactly.
  EXPECT_EQ(parse_listed_queues(block("a", "A") + block("b", "B", "toner-low") + block("c", "C"), names), plain);
  // A queue that the device list names and that has no block: the runs disagree.
  EXPECT_EQ(parse_listed_queues(block("a", "A") + block("c", "C"), names), std::nullopt);
  // No names and no output give an empty list rather than nothing.
  EXPECT_EQ(parse_listed_queues("", {}), std::vector<LpstatQueue>{});
  // A queue added between the two runs is not listed yet.
  EXPECT_EQ(parse_listed_queues(block("a", "A") + block("b", "B", "toner-low") + block("c", "C") + block("d", "D"),
                                names),
            plain);
}

TEST(LpstatDeviceNames, InTheirOrderEachOnce) {
  // b's second line adds nothing and "device for c:x" has no ": ", so only b and a remain, in
  // first-seen order.
  EXPECT_EQ(parse_device_queue_names("device for b: ipp://h\ndevice for a: ///dev/null\nnot a line\n"
                                     "device for b: ipp://g\ndevice for c:x\n"),
            (std::vector<std::string>{"b", "a"}));
}

// Builds a run that ended by exiting, with the given status and captured streams.
ToolRun exited(int status, std::string out, std::string err = "") {
  ToolRun run;
  run.end = ToolRun::End::Exited;
  run.exit_status = status;
  run.out = std::move(out);
  run.err = std::move(err);
  return run;
}

// The words are those of the real lpstat of CUPS 2.4 under LC_ALL=C.
TEST(LpstatRuns, ListingOutputTellsNoQueuesFromNoAnswer) {
  EXPECT_EQ(listing_output(exited(0, "device for a: ipp://h\n")), "device for a: ipp://h\n");
  EXPECT_EQ(listing_output(exited(1, "", "lpstat: No destinations added.\n")), "");
  EXPECT_EQ(listing_output(exited(1, "", "lpstat: Scheduler is not running.\n")), std::nullopt);
  EXPECT_EQ(listing_output(exited(1, "", "")), std::nullopt);
  // Status 1 with the no-queues text still fails when standard output is not empty.
  EXPECT_EQ(listing_output(exited(1, "x", "lpstat: No destinations added.\n")), std::nullopt);
  EXPECT_EQ(listing_output(exited(2, "", "lpstat: No destinations added.\n")), std::nullopt);
  // The same good output gives nothing once the run did not end by exiting.
  ToolRun timed_out = exited(0, "device for a: ipp://h\n");
  timed_out.end = ToolRun::End::TimedOut;
  EXPECT_EQ(listing_output(timed_out), std::nullopt);
}

TEST(LpstatRuns, DefaultQueueOnlyFromASchedulerThatAnswered) {
  using Default = std::optional<std::optional<std::string>>;
  // The outer optional tells an answering scheduler from a failed run; the inner one holds the
  // default queue and is empty for "no system default destination".
  EXPECT_EQ(default_queue_of(exited(0, "system default destination: lab\nscheduler is running\n")),
            Default(std::optional<std::string>("lab")));
  EXPECT_EQ(default_queue_of(exited(0, "no system default destination\nscheduler is running\n")),
            Default(std::optional<std::string>()));
  EXPECT_EQ(default_queue_of(exited(0, "no system default destination\nscheduler is not running\n")), std::nullopt);
  EXPECT_EQ(default_queue_of(exited(0, "no system default destination\n")), std::nullopt);
  // A run that printed only the scheduler line has fewer than two lines and gives nothing.
  EXPECT_EQ(default_queue_of(exited(0, "scheduler is running\n")), std::nullopt);
  EXPECT_EQ(default_queue_of(exited(1, "system default destination: lab\nscheduler is running\n")), std::nullopt);
}

}  // namespace
}  // namespace tamvo::printing

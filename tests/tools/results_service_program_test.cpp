// The results-service program as scripts use it: its options, the "port N" first line, serving,
// and a clean stop on SIGTERM.
#include <signal.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request_text.h"
#include "support/child_process.h"

namespace veltra::results_service {
namespace {

using veltra::testing::ChildProcess;
using veltra::testing::ChildProgram;

// The program with `args`, its standard output on a pipe and its standard error discarded.
ChildProgram ServiceWith(std::vector<std::string> args) {
  // The program's own path goes first as argv[0], so callers pass only its options.
  args.insert(args.begin(), RESULTS_SERVICE_PROGRAM);
  return {.argv = std::move(args), .discard_errors = true};
}

TEST(ResultsServiceProgram, PrintsItsPortThenServesUntilSigterm) {
  // With port 0 the test cannot know the port in advance and learns it only from the program's
  // first line.
  ChildProcess program(ServiceWith({"--port", "0", "--years", "1"}));
  std::string first = program.Receive();
  ASSERT_TRUE(first.starts_with("port ")) << first;
  // Offset 5 skips the five characters of "port ".
  int port = std::stoi(first.substr(5));
  ASSERT_GT(port, 0);

  httplib::Client client("127.0.0.1", port);
  // The target is already percent-encoded, so httplib must send it as it stands rather than encode
  // it again.
  client.set_url_encode(false);
  auto result = client.Get(fixtures::DownloadTarget(fixtures::EmptyTablesRequest()));
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 200);
  EXPECT_TRUE(
      result->body.starts_with("INSERT INTO LOTTO (id, [date], l1, l2, l3, l4, l5, l6) "
                               "VALUES (3992, '2025-07-01', "))
      << result->body.substr(0, 120);

  // A clean stop means the program exits with status 0 after SIGTERM.
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
}

TEST(ResultsServiceProgram, AnswersItsOptionsWithoutServing) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string_view output_start;
  } cases[] = {
      {{"--help"}, 0, "usage: results-service [options]\n"},
      {{"--print-schema"}, 0, "CREATE TABLE IF NOT EXISTS LOTTO (id INTEGER NOT NULL PRIMARY KEY"},
      {{"--print-csv", "--years", "1", "--to", "2024-02-29"},
       0,
       "# key,id,date,n1,...,nN\ndl,3626,2023-02-28,"},
      {{"--port", "65536"}, 2, ""},
      {{"--years", "0"}, 2, ""},
      {{"--to", "1999-12-31"}, 2, ""},
      {{"--to"}, 2, ""},
      {{"--frobnicate"}, 2, ""},
      {{"--history", "draws.csv", "--seed", "1"}, 2, ""},
      {{"--history", "/nonexistent/draws.csv"}, 1, ""},
  };
  // Each case runs its own process, and its standard output is read to the end before waiting for
  // its exit status.
  for (const Case& c : cases) {
    ChildProcess program(ServiceWith(c.args));
    std::string output = program.ReadAll();
    // The first argument names the failing case in the message.
    EXPECT_EQ(program.Wait(), c.exit_code) << c.args[0];
    EXPECT_TRUE(output.starts_with(c.output_start)) << output.substr(0, 200);
    // Failing runs must print nothing on standard output; their messages go to standard error,
    // which is discarded here.
    if (c.exit_code != 0) {
      EXPECT_EQ(output, "");
    }
  }
}

}  // namespace
}  // namespace veltra::results_service

// Multi-process tests: a child process that a test talks to through two pipes and always reaps
// (killed first if it is still running when the object dies). The child is either
//   - a function, forked: it gets a ParentLink and never returns into the test framework, but
//     exits with the function's result (0 when it returns normally, 1 when it throws); or
//   - another program, forked and executed: its standard input reads what the test sends, its
//     standard output is what the test receives; its standard error stays the test's own, or is
//     discarded when asked.
//
// Fork before opening anything that the child should not share, and synchronise through the
// pipes, never through sleeps.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace veltra::testing {

class ChildProcess;

// The forked function's end of the pipes.
class ParentLink {
 public:
  ParentLink(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {}
  void Send(const std::string& message);
  // Blocks until a whole line arrives; returns it without the newline ("" at end of stream).
  std::string Receive();
  // From now on the child's standard output goes to the parent as well, after what was sent;
  // for code under test that prints.
  void SendStandardOutput();

 private:
  int read_fd_;
  int write_fd_;
};

// Another program to run: argv[0] is its path.
struct ChildProgram {
  std::vector<std::string> argv = {};
  // Added to, or replacing entries of, the test's own environment.
  std::map<std::string, std::string> environment = {};
  // Standard error goes to /dev/null instead of the test's own.
  bool discard_errors = false;
};

class ChildProcess {
 public:
  // Forks; the child runs body(link) and _exits with its result. When the object dies with the
  // child still running, the child is killed with SIGKILL.
  explicit ChildProcess(std::function<int(ParentLink&)> body);
  // Forks and executes the program (exit status 127 when it cannot be executed). Everything the
  // child needs is made before the fork. When the object dies with the program still running,
  // its input is closed and it is ended with SIGTERM, so that it can clean up. Throws
  // std::runtime_error when the pipes or the fork fail.
  explicit ChildProcess(const ChildProgram& program);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // One line to the child (a newline is added).
  void Send(const std::string& message);
  // Text to the child as it is.
  void Write(const std::string& text);
  // Closes the child's input: it sees end of input.
  void CloseInput();

  // One line from the child without its newline; "" at end of output.
  std::string Receive();
  // One line from the child without its newline; false at end of output. A last line without a
  // newline is still a line.
  bool ReadLine(std::string& line);
  // Everything the child writes until it closes its output.
  std::string ReadAll();

  // Waits for the child; its exit status, or 128 + the signal that ended it.
  int Wait();
  // Sends `signal_number` to a child that has not been reaped.
  void Signal(int signal_number);
  // SIGKILLs the child and reaps it.
  void Kill();
  // SIGTERMs the child and reaps it.
  void Terminate();

 private:
  void Stop(int signal_number);
  // Reads more of the child's output into pending_; false at its end.
  bool ReadMore();

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  int stop_signal_;  // what the destructor ends a running child with
  std::string pending_;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace veltra::testing

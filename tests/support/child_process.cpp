/*
 * Runs a test's child process linked to the parent by two pipes. Each constructor makes a PipePair
 * and forks; the parent keeps only the write end of `down` and the read end of `up`, while the
 * child either runs a function with a ParentLink over the other two ends or dups them onto its
 * standard input and output and execs a program. Output collects in pending_, shared by ReadLine,
 * Receive and ReadAll, and reaped_ makes Wait, Stop and the destructor reap the child once.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace veltra::testing {
namespace {

// Loops because write may store only part of the text; EINTR retries, and any other zero or
// negative result throws.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("pipe write failed");
    done += static_cast<size_t>(n);
  }
}

// Byte by byte, so that nothing after the line is taken from the pipe: the child's side keeps no
// buffer.
std::string ReadLineUnbuffered(int fd) {
  std::string line;
  char c;
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // End of stream or a read error returns what was gathered so far, so a parent that went away
    // yields "".
    if (n <= 0 || c == '\n') return line;
    line.push_back(c);
  }
}

// Two pipes, both ends close-on-exec (the program's ends are dup'ed onto its standard input and
// output, which stay open); [0] read, [1] write.
struct PipePair {
  int down[2] = {-1, -1};  // parent -> child
  int up[2] = {-1, -1};    // child -> parent

  // PipePair has no destructor, so the first pipe is closed here before throwing.
  explicit PipePair(int flags) {
    if (::pipe2(down, flags) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(up, flags) != 0) {
      CloseAll();
      throw std::runtime_error("pipe failed");
    }
  }
  void CloseAll() {
    for (int fd : {down[0], down[1], up[0], up[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

}  // namespace

void ParentLink::Send(const std::string& message) { WriteAll(write_fd_, message + "\n"); }
std::string ParentLink::Receive() { return ReadLineUnbuffered(read_fd_); }
void ParentLink::SendStandardOutput() { ::dup2(write_fd_, STDOUT_FILENO); }

ChildProcess::ChildProcess(std::function<int(ParentLink&)> body) : stop_signal_(SIGKILL) {
  PipePair pipes(0);
  pid_ = ::fork();
  if (pid_ < 0) {
    pipes.CloseAll();
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    ::close(pipes.down[1]);
    ::close(pipes.up[0]);
    ParentLink link(pipes.down[0], pipes.up[1]);
    // Any exception becomes exit status 1; _exit keeps the forked copy from running the test
    // process's exit handlers.
    int result = 1;
    try {
      result = body(link);
    } catch (...) {
      result = 1;
    }
    ::_exit(result);
  }
  ::close(pipes.down[0]);
  ::close(pipes.up[1]);
  // Closing the child's ends here lets a read on from_child_ see end of stream once the child has
  // exited.
  to_child_ = pipes.down[1];
  from_child_ = pipes.up[0];
}

ChildProcess::ChildProcess(const ChildProgram& program) : stop_signal_(SIGTERM) {
  if (program.argv.empty()) throw std::runtime_error("no program to start");
  // Everything the child needs is made before the fork: it only dups, opens and execs.
  std::vector<std::string> argv_text = program.argv;
  std::vector<char*> argv;
  // The copies give execve the non-const char* it takes, and they live in this frame through the
  // fork and exec.
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  // With environment {"PATH": "/x"}, the inherited "PATH=/usr/bin" is skipped here and "PATH=/x"
  // is added below, so each name appears once.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    if (program.environment.count(text.substr(0, text.find('='))) == 0) env_text.push_back(text);
  }
  for (const auto& [name, value] : program.environment) env_text.push_back(name + "=" + value);
  std::vector<char*> env;
  for (std::string& entry : env_text) env.push_back(entry.data());
  env.push_back(nullptr);

  // Close-on-exec leaves the program only the duplicated descriptors 0 and 1.
  PipePair pipes(O_CLOEXEC);
  pid_ = ::fork();
  if (pid_ < 0) {
    pipes.CloseAll();
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    ::dup2(pipes.down[0], STDIN_FILENO);
    ::dup2(pipes.up[1], STDOUT_FILENO);
    if (program.discard_errors) {
      const int null_output = ::open("/dev/null", O_WRONLY);
      if (null_output >= 0) ::dup2(null_output, STDERR_FILENO);
    }
    ::execve(argv[0], argv.data(), env.data());
    ::_exit(127);
  }
  ::close(pipes.down[0]);
  ::close(pipes.up[1]);
  to_child_ = pipes.down[1];
  from_child_ = pipes.up[0];
  // A program that ends before reading all its input must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
  // Input closes first, so a program that ends at end of input can do so before the stop signal.
  CloseInput();
  Stop(stop_signal_);
  if (from_child_ >= 0) ::close(from_child_);
}

void ChildProcess::Send(const std::string& message) { Write(message + "\n"); }

void ChildProcess::Write(const std::string& text) {
  if (to_child_ < 0) throw std::runtime_error("the child's input is closed");
  WriteAll(to_child_, text);
}

void ChildProcess::CloseInput() {
  if (to_child_ >= 0) ::close(to_child_);
  to_child_ = -1;
}

// One read of up to 4096 bytes per call; on end of stream or error pending_ stays as it was.
bool ChildProcess::ReadMore() {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(from_child_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
    return true;
  }
}

// With pending_ "a\nb", the first call gives "a", the second gives "b" once ReadMore returns
// false, and a third returns false.
bool ChildProcess::ReadLine(std::string& line) {
  for (;;) {
    const size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return true;
    }
    if (!ReadMore()) {
      if (pending_.empty()) return false;
      line = std::move(pending_);
      pending_.clear();
      return true;
    }
  }
}

std::string ChildProcess::Receive() {
  std::string line;
  // End of output and an empty line both come back as "".
  ReadLine(line);
  return line;
}

std::string ChildProcess::ReadAll() {
  while (ReadMore()) {
  }
  std::string all = std::move(pending_);
  pending_.clear();
  return all;
}

int ChildProcess::Wait() {
  if (!reaped_) {
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    // A child ended by SIGKILL (9) gives 137; one that exits with 3 gives 3.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  return status_;
}

void ChildProcess::Signal(int signal_number) {
  // After reaping, the pid may name another process, so nothing is sent.
  if (!reaped_) ::kill(pid_, signal_number);
}

void ChildProcess::Stop(int signal_number) {
  if (reaped_) return;
  ::kill(pid_, signal_number);
  Wait();
}

void ChildProcess::Kill() { Stop(SIGKILL); }
void ChildProcess::Terminate() { Stop(SIGTERM); }

}  // namespace veltra::testing

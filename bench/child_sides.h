// The two sides of a benchmark beside the reference engine, each run in a child process of its
// own so that each side's peak resident memory is that side's alone. A side is a class made from
// a path in a scratch directory (the engine's directory, or the reference's database file) whose
// Run() gives its figures, a trivially copyable struct handed back through a pipe.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/directory.h"

namespace veltra::bench {

// Runs `Side(path).Run()` in a child process: its figures, or nullopt when the child failed (its
// error on stderr, prefixed with `program`).
template <typename Side, typename Figures>
std::optional<Figures> InChild(const char* program, const std::string& path) {
  static_assert(std::is_trivially_copyable_v<Figures>);
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    try {
      const Figures figures = Side(path).Run();
      const bool sent =
          write(pipe_ends[1], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
      _exit(sent ? 0 : 1);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: %s\n", program, error.what());
      _exit(1);
    }
  }
  close(pipe_ends[1]);
  Figures figures;
  size_t received = 0;
  auto* bytes = reinterpret_cast<uint8_t*>(&figures);
  while (child > 0 && received < sizeof figures) {
    const ssize_t got = read(pipe_ends[0], bytes + received, sizeof figures - received);
    if (got <= 0) break;
    received += static_cast<size_t>(got);
  }
  close(pipe_ends[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  if (child <= 0 || received != sizeof figures || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return figures;
}

// Runs the engine's side on a fresh directory and then the reference's on a fresh database file,
// both in a scratch directory that is removed afterwards: both sides' figures, or nullopt when
// either failed (said on stderr).
template <typename EngineSide, typename ReferenceSide, typename Figures>
std::optional<std::pair<Figures, Figures>> RunBothSides(const char* program) {
  std::string pattern = platform::TemporaryDirectory() + "/" + program + ".XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  const std::filesystem::path root = pattern;
  std::filesystem::create_directories(root / "engine");
  const std::optional<Figures> ours =
      InChild<EngineSide, Figures>(program, (root / "engine").string());
  const std::optional<Figures> reference =
      InChild<ReferenceSide, Figures>(program, (root / "reference.db").string());
  std::filesystem::remove_all(root);
  if (!ours || !reference) {
    std::fprintf(stderr, "%s: the %s side failed\n", program, ours ? "reference" : "engine");
    return std::nullopt;
  }
  return std::pair(*ours, *reference);
}

}  // namespace veltra::bench

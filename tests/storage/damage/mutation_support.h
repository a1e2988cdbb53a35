// What the mutation tests of the storage files share: a seeded random source, the map of a file's
// known fields, the mutations drawn over a file image, the record of one mutant's run (each step
// ends cleanly or in an engine error; anything else is a violation) and the loop that runs a
// sweep of mutants, in this process or each in a child of its own.
//
// Environment (read once per sweep; the defaults keep the suite well under a minute under the
// sanitizers):
//   ALLSQL_MUTATIONS=<n>         mutants per file kind instead of the sweep's default
//   ALLSQL_MUTATION_SEED=<n>     the seed instead of the default one
//   ALLSQL_MUTATION_FORK=1       run each mutant in a child process: a crash (a sanitizer report, a
//                                signal) is recorded with the mutant and the sweep goes on; at the
//                                end the faults are listed grouped by their first engine frames
//                                (UBSAN_OPTIONS=print_stacktrace=1 gives those of runtime errors)
//   ALLSQL_MUTATION_TRACE=1      print each mutant before it runs
//   ALLSQL_MUTATION_ONLY=<i>     run mutant i of each sweep only (each mutant has its own seed)
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine_error.h"

namespace veltra::damage {

// ---- Configuration -----------------------------------------------------------------------------

inline uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 0);
}

struct SweepConfig {
  uint64_t seed = 20261213;
  uint32_t count = 0;
  bool fork = false;
  bool trace = false;
  uint64_t only = UINT64_MAX;  // one mutant's index, or every mutant
};

// The sweep's settings: `default_count` mutants unless the environment says otherwise.
inline SweepConfig ConfigFromEnvironment(uint32_t default_count) {
  SweepConfig config;
  config.seed = EnvNumber("ALLSQL_MUTATION_SEED", config.seed);
  config.count = static_cast<uint32_t>(EnvNumber("ALLSQL_MUTATIONS", default_count));
  config.fork = EnvNumber("ALLSQL_MUTATION_FORK", 0) != 0;
  config.trace = EnvNumber("ALLSQL_MUTATION_TRACE", 0) != 0;
  config.only = EnvNumber("ALLSQL_MUTATION_ONLY", UINT64_MAX);
  return config;
}

// The random source of mutant `index` of the sweep `salt`: each mutant has a seed of its own, so
// one can be run alone.
inline uint64_t MutantSeed(const SweepConfig& config, uint64_t salt, uint32_t index) {
  return config.seed * 0x100000001B3ull + salt * 0x9E3779B1ull + index;
}

// ---- Random source ------------------------------------------------------------------------------

// A small deterministic generator (splitmix64): the same seed draws the same mutants on every
// platform and library, which the standard distributions do not promise.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 to bound - 1. REQUIRES: bound > 0.
  uint64_t Below(uint64_t bound) { return Next() % bound; }
  bool OneIn(uint64_t n) { return Below(n) == 0; }

 private:
  uint64_t state_;
};

// ---- The map of a file's fields -----------------------------------------------------------------

enum class MarkKind : uint8_t {
  mkInteger,  // a count, size, offset or flag
  mkLink,     // a block, page or record number: also set to other numbers of the file
  mkText,     // the length byte of a short string
};

struct FieldMark {
  std::string what;  // "block 3 next", "field 2 offset"
  size_t offset = 0;
  uint8_t width = 1;  // 1, 2 or 4 bytes, little-endian
  MarkKind kind = MarkKind::mkInteger;
  uint32_t link_limit = 0;  // for links: the file's largest number
};

inline uint32_t LoadLe(const std::vector<std::byte>& bytes, size_t offset, uint8_t width) {
  uint32_t value = 0;
  for (uint8_t i = 0; i < width; ++i) {
    value |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
  }
  return value;
}

inline void StoreLe(std::vector<std::byte>& bytes, size_t offset, uint8_t width, uint32_t value) {
  for (uint8_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<std::byte>(value >> (8 * i));
}

inline std::string Hex(uint32_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

// ---- Mutations ----------------------------------------------------------------------------------

// Applies one mutation drawn from `random` to `bytes` and describes it. The kinds: a byte set to
// another value, a bit flipped, a 2- or 4-byte integer anywhere set to 0 / 1 / -1 / its maximum,
// the file cut short (often at a boundary of its structure), and a known field of `marks` set to
// a value chosen for it (the limits, a neighbour of its value, another valid link).
// `boundaries` are offsets where a cut is most telling (the end of the header, of a block).
inline std::string Mutate(std::vector<std::byte>& bytes, const std::vector<FieldMark>& marks,
                          const std::vector<size_t>& boundaries, Random& random) {
  if (bytes.empty()) return "empty file left as it is";
  const uint64_t kind = random.Below(100);
  if (kind < 22) {
    const size_t at = random.Below(bytes.size());
    const auto old_value = static_cast<uint8_t>(bytes[at]);
    const auto value = static_cast<uint8_t>(old_value + 1 + random.Below(255));
    bytes[at] = static_cast<std::byte>(value);
    return "byte " + std::to_string(at) + " " + Hex(old_value) + " -> " + Hex(value);
  }
  if (kind < 40) {
    const size_t at = random.Below(bytes.size());
    const auto bit = static_cast<uint8_t>(random.Below(8));
    bytes[at] ^= static_cast<std::byte>(1u << bit);
    return "bit " + std::to_string(bit) + " of byte " + std::to_string(at) + " flipped";
  }
  if (kind < 52 && bytes.size() >= 4) {
    const uint8_t width = random.OneIn(2) ? 2 : 4;
    const size_t at = random.Below(bytes.size() - width + 1);
    const uint32_t max = width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    const uint32_t choices[] = {0, 1, max, max >> 1};
    const uint32_t value = choices[random.Below(4)];
    StoreLe(bytes, at, width, value);
    return std::to_string(width) + " bytes at " + std::to_string(at) + " := " + Hex(value);
  }
  if (kind < 60) {
    size_t size = random.Below(bytes.size());
    if (!boundaries.empty() && random.OneIn(2)) {
      const size_t boundary = boundaries[random.Below(boundaries.size())];
      const size_t shift = random.Below(3);
      size = boundary >= shift ? boundary - shift : 0;
      size = std::min(size, bytes.size() - 1);
    }
    bytes.resize(size);
    return "cut to " + std::to_string(size) + " bytes";
  }
  if (marks.empty()) return "no known fields: left as it is";
  const FieldMark& mark = marks[random.Below(marks.size())];
  if (mark.offset + mark.width > bytes.size()) return mark.what + " past the end: left as it is";
  const uint32_t old_value = LoadLe(bytes, mark.offset, mark.width);
  const uint32_t max = mark.width == 1 ? 0xFFu : mark.width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
  uint32_t value = 0;
  const uint64_t choice = random.Below(mark.kind == MarkKind::mkLink ? 9 : 7);
  switch (choice) {
    case 0:
      value = 0;
      break;
    case 1:
      value = 1;
      break;
    case 2:
      value = max;
      break;
    case 3:
      value = max >> 1;
      break;
    case 4:
      value = (old_value + 1) & max;
      break;
    case 5:
      value = (old_value - 1) & max;
      break;
    case 6:
      value = mark.kind == MarkKind::mkText
                  ? static_cast<uint32_t>(random.Below(256))
                  : static_cast<uint32_t>(random.Below(uint64_t{old_value} * 2 + 3)) & max;
      break;
    default:  // another number of the file, or the one just past it
      value = static_cast<uint32_t>(random.Below(uint64_t{mark.link_limit} + 2)) & max;
      break;
  }
  if (value == old_value) value = (old_value ^ 1) & max;
  StoreLe(bytes, mark.offset, mark.width, value);
  return mark.what + " (" + std::to_string(mark.offset) + ") " + Hex(old_value) + " -> " +
         Hex(value);
}

// One mutation, and in one mutant of five a second one on top (damage seldom comes alone, and
// some faults need two fields to disagree).
inline std::string MutateOnceOrTwice(std::vector<std::byte>& bytes,
                                     const std::vector<FieldMark>& marks,
                                     const std::vector<size_t>& boundaries, Random& random) {
  std::string description = Mutate(bytes, marks, boundaries, random);
  if (random.OneIn(5)) description += " + " + Mutate(bytes, marks, boundaries, random);
  return description;
}

// ---- One mutant's run ---------------------------------------------------------------------------

// The record of one mutant's run: which steps ended in which engine error, and the violations
// (an exception that is no engine error, or a broken promise such as a repair not followed by a
// clean verification).
class MutantRun {
 public:
  // Runs `step`. True when it completed; false when it raised an engine error. Any other
  // exception is a violation (and false).
  template <typename Step>
  bool Do(std::string_view what, Step&& step) {
    try {
      step();
      return true;
    } catch (const EVELTRAEngineError& error) {
      last_code_ = error.EngineCode();
      trail_ += std::string(what) + ": " + std::to_string(error.EngineCode()) + "; ";
      return false;
    } catch (const std::exception& error) {
      Violation(std::string(what) + " threw " + error.what() + " (not an engine error)");
      return false;
    }
  }
  void Violation(const std::string& text) { violations_.push_back(text); }

  TEngineCode LastCode() const { return last_code_; }
  const std::vector<std::string>& Violations() const { return violations_; }
  // The steps that ended in an engine error, with their codes.
  const std::string& Trail() const { return trail_; }

 private:
  std::vector<std::string> violations_;
  std::string trail_;
  TEngineCode last_code_ = 0;
};

// ---- A sweep -----------------------------------------------------------------------------------

struct Mutant {
  std::string description;
  std::function<void(MutantRun& run)> run;
};

// What one mutant's run left: its violations, and the steps that raised.
struct MutantResult {
  std::vector<std::string> violations;
  std::string trail;
};

inline MutantResult RunHere(const Mutant& mutant) {
  MutantRun run;
  mutant.run(run);
  return {run.Violations(), run.Trail()};
}

namespace internal {

// The first frames of a sanitizer report that lie in the engine's own sources, as the signature
// that groups the mutants meeting one fault.
inline std::string CrashSignature(const std::string& report) {
  std::istringstream lines(report);
  std::string line;
  std::string headline;
  std::string frames;
  int taken = 0;
  while (std::getline(lines, line)) {
    if (headline.empty() && (line.find("runtime error") != std::string::npos ||
                             line.find("ERROR: AddressSanitizer") != std::string::npos ||
                             line.find("ERROR: LeakSanitizer") != std::string::npos)) {
      headline = line.substr(0, 160);
    }
    const size_t in = line.find(" in ");
    if (taken < 3 && line.find("    #") == 0 && in != std::string::npos &&
        line.find("/src/") != std::string::npos) {
      std::string frame = line.substr(in + 4);
      const size_t paren = frame.find('(');
      frames += " <- " + frame.substr(0, std::min<size_t>(paren, 90));
      ++taken;
    }
  }
  if (headline.empty()) headline = "crash without a sanitizer report";
  // Keep the file position of a runtime error, without the build's relative prefix.
  const size_t sources = headline.find("src/");
  if (headline.find("runtime error") != std::string::npos && sources != std::string::npos) {
    headline = headline.substr(sources);
  }
  return headline + frames;
}

// Runs `mutant` in a child whose standard error goes to a file; a crash is reported as one
// violation carrying its signature.
inline MutantResult RunInChild(const Mutant& mutant) {
  char path[] = "/tmp/allsql-mutant-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {{"cannot make the child's report file"}, ""};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, STDERR_FILENO);
    alarm(60);
    MutantRun run;
    mutant.run(run);
    int status = 0;
    for (const std::string& violation : run.Violations()) {
      std::fprintf(stderr, "VIOLATION: %s\n", violation.c_str());
      status = 3;
    }
    std::fprintf(stderr, "TRAIL: %s\n", run.Trail().c_str());
    std::fflush(nullptr);
    _exit(status);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(fd);
  std::ifstream in(path);
  const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(path);
  MutantResult result;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("VIOLATION: ", 0) == 0) result.violations.push_back(line.substr(11));
    if (line.rfind("TRAIL: ", 0) == 0) result.trail = line.substr(7);
  }
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) {
    result.violations.push_back("CRASH " + CrashSignature(report));
  }
  return result;
}

}  // namespace internal

// Runs every mutant `make(index)` gives for index 0 to count - 1 and expects no violation. In
// fork mode each runs in a child and the violations are grouped by kind, each group with its
// count and first mutant, so that one long run lists every fault it met.
inline void RunSweep(std::string_view kind, const SweepConfig& config,
                     const std::function<Mutant(uint32_t index)>& make) {
  struct Group {
    uint32_t count = 0;
    std::string first_mutant;
    std::string trail;
  };
  std::map<std::string, Group> groups;
  uint32_t failing = 0;
  uint32_t ran = 0;
  for (uint32_t index = 0; index < config.count; ++index) {
    if (config.only != UINT64_MAX && index != config.only) continue;
    const Mutant mutant = make(index);
    if (config.trace) std::cerr << kind << " #" << index << ": " << mutant.description << "\n";
    ++ran;
    const MutantResult result = config.fork ? internal::RunInChild(mutant) : RunHere(mutant);
    if (result.violations.empty()) continue;
    ++failing;
    for (const std::string& violation : result.violations) {
      Group& group = groups[violation.substr(0, 200)];
      if (group.count++ == 0) {
        group.first_mutant = "#" + std::to_string(index) + " " + mutant.description;
        group.trail = result.trail;
      }
    }
    if (!config.fork && failing <= 20) {
      ADD_FAILURE() << kind << " mutant #" << index << " (seed " << config.seed
                    << "): " << mutant.description << "\n  " << result.violations.front()
                    << "\n  steps that raised: " << result.trail;
    }
  }
  if (config.fork) {
    for (const auto& [violation, group] : groups) {
      std::cout << "[" << kind << "] " << group.count << " x " << violation
                << "\n    first: " << group.first_mutant
                << "\n    steps that raised: " << group.trail << "\n";
    }
  }
  EXPECT_EQ(failing, 0u) << kind << ": " << failing << " of " << ran
                         << " mutants broke a promise (seed " << config.seed << ")";
}

// Sweeps one file: each mutant is `original` changed once or twice (MutateOnceOrTwice over `marks`
// and `boundaries`), drawn from its own seed (`salt` tells the file kinds' draws apart), and handed
// to `run_mutant`, which reads, repairs and writes it.
inline void SweepFile(
    std::string_view kind, const std::vector<std::byte>& original,
    const std::vector<FieldMark>& marks, const std::vector<size_t>& boundaries,
    uint32_t default_count, uint64_t salt,
    const std::function<void(const std::vector<std::byte>&, MutantRun&)>& run_mutant) {
  const SweepConfig config = ConfigFromEnvironment(default_count);
  RunSweep(kind, config, [&](uint32_t index) {
    Random random(MutantSeed(config, salt, index));
    std::vector<std::byte> mutant = original;
    const std::string description = MutateOnceOrTwice(mutant, marks, boundaries, random);
    return Mutant{.description = description,
                  .run = [&run_mutant, mutant](MutantRun& run) { run_mutant(mutant, run); }};
  });
}

}  // namespace veltra::damage

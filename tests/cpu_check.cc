// cpu_check: runs the 6502 core against public test data.
//
//   cpu_check single-step DIR   every XX.json in DIR, one instruction per case
//   cpu_check functional FILE   a 64 KiB image started at $0400 until it loops
//
// A single-step case passes when the registers, the listed RAM bytes and
// every bus cycle (address, value, read or write, in order: the idle reads
// and the double write of read-modify-write instructions included) agree.
//
// Exit status 0 when everything passed, 1 when something failed, 2 for a
// usage error, and skip_status when the test data is not there (a clone
// without it still passes its tests, saying it skipped).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cpu_test_bus.h"
#include "play/cpu6502.h"

namespace {

// Differs from 0, 1 and 2, so a caller can tell absent data from a pass, a failure or a usage
// error.
constexpr int skip_status = 77;

// The functional test's success loop, and how long it may run before it
// counts as lost: it passes after some 30 million instructions.
constexpr std::uint16_t functional_start = 0x0400;
// Compared with pc only after the program has stopped moving. A stop at another address counts as
// a failure.
constexpr std::uint16_t functional_success = 0x3469;
constexpr std::uint64_t functional_limit = 400'000'000;

using json = nlohmann::json;

int usage() {
  std::fprintf(stderr, "Usage: cpu_check single-step DIR | cpu_check functional FILE\n");
  return 2;
}

int skipped(const std::string& path) {
  std::printf("test data absent: %s; skipped\n", path.c_str());
  return skip_status;
}

// Opening at the end makes tellg give the size, so text is sized once and filled by one read after
// seeking back. A short read sets the stream's fail state and returns false. An empty file
// succeeds with empty text.
bool read_text(const std::filesystem::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  text.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(text.data(), size);
  return static_cast<bool>(in);
}

// A member that must be an integer from 0 to `max`.
bool get_number(const json& object, const char* key, unsigned max, unsigned& out) {
  const auto found = object.find(key);
  // The JSON parser stores nonnegative integers as unsigned, so -1, 1.5 and "3" are refused here.
  // On each failure out keeps its old value.
  if (found == object.end() || !found->is_number_unsigned()) return false;
  // The comparison is done in 64 bits before narrowing. Otherwise 4294967296 could wrap to 0 and
  // pass as in range.
  const auto value = found->get<std::uint64_t>();
  if (value > max) return false;
  out = static_cast<unsigned>(value);
  return true;
}

// One state of a case: the registers and the listed RAM bytes.
struct cpu_state {
  unsigned pc, s, a, x, y, p;
  std::vector<bus_write> ram;
};

// A false result may leave state partly filled, so the caller must not run the case. The RAM list
// is cleared first because the same object is reused from case to case.
bool get_state(const json& object, cpu_state& state) {
  if (!object.is_object()) return false;
  if (!get_number(object, "pc", 0xFFFF, state.pc) || !get_number(object, "s", 0xFF, state.s) ||
      !get_number(object, "a", 0xFF, state.a) || !get_number(object, "x", 0xFF, state.x) ||
      !get_number(object, "y", 0xFF, state.y) || !get_number(object, "p", 0xFF, state.p))
    return false;
  const auto ram = object.find("ram");
  if (ram == object.end() || !ram->is_array()) return false;
  state.ram.clear();
  for (const json& pair : *ram) {
    // The order of the tests matters: the element count is checked before pair[0] and pair[1] are
    // touched, and the types before get. The range checks ensure the casts below lose nothing.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_unsigned() || !pair[1].is_number_unsigned() ||
        pair[0].get<std::uint64_t>() > 0xFFFF || pair[1].get<std::uint64_t>() > 0xFF)
      return false;
    state.ram.push_back({static_cast<std::uint16_t>(pair[0].get<unsigned>()),
                         static_cast<std::uint8_t>(pair[1].get<unsigned>())});
  }
  return true;
}

// The bus cycles of a case, in order.
bool get_cycles(const json& list, std::vector<bus_cycle>& cycles) {
  if (!list.is_array()) return false;
  cycles.clear();
  for (const json& cycle : list) {
    // The string check must come before get_ref, which throws if the value has another type.
    if (!cycle.is_array() || cycle.size() != 3 || !cycle[2].is_string()) return false;
    const std::string& kind = cycle[2].get_ref<const std::string&>();
    if (kind != "read" && kind != "write") return false;
    if (!cycle[0].is_number_unsigned() || !cycle[1].is_number_unsigned()) return false;
    cycles.push_back({static_cast<std::uint16_t>(cycle[0].get<unsigned>() & 0xFFFF),
                      static_cast<std::uint8_t>(cycle[1].get<unsigned>() & 0xFF), kind == "write"});
  }
  return true;
}

// Equal values add nothing, which is how an empty string comes to mean that the case passed. For
// example, what "a", got 5 and expected 6 append "a 5, expected 6", after a comma if out already
// holds text.
void add_difference(std::string& out, const char* what, unsigned got, unsigned expected) {
  if (got == expected) return;
  if (!out.empty()) out += ", ";
  out += what;
  out += ' ' + std::to_string(got) + ", expected " + std::to_string(expected);
}

// Formats cycles in decimal for a failure message: a read of 169 at address 1024 gives "[1024 169
// read]". The opening bracket is already in out, hence the separator test against 1 and not 0.
std::string cycle_list(const std::vector<bus_cycle>& cycles) {
  std::string out = "[";
  for (const bus_cycle& c : cycles) {
    if (out.size() > 1) out += ", ";
    out += std::to_string(c.address) + ' ' + std::to_string(c.value) + (c.write ? " write" : " read");
  }
  return out + ']';
}

// Runs one case on `bus` (its RAM all zero) and leaves the RAM all zero
// again. An empty result means it passed.
std::string run_case(test_bus& bus, const cpu_state& initial, const cpu_state& expected,
                     const std::vector<bus_cycle>& expected_cycles) {
  // A new CPU for each case keeps the cycle count and the jammed flag of one case out of the next.
  cpu6502 cpu;
  cpu.pc = static_cast<std::uint16_t>(initial.pc);
  cpu.s = static_cast<std::uint8_t>(initial.s);
  cpu.a = static_cast<std::uint8_t>(initial.a);
  cpu.x = static_cast<std::uint8_t>(initial.x);
  cpu.y = static_cast<std::uint8_t>(initial.y);
  // The register holds no B and always reads bit 5 set.
  cpu.p = static_cast<std::uint8_t>((initial.p | flag_u) & ~unsigned{flag_b});
  // Filling ram directly, not through write, keeps the setup out of the recorded cycles.
  for (const bus_write& byte : initial.ram) bus.ram[byte.address] = byte.value;
  bus.writes.clear();
  bus.cycles.clear();
  // Recording covers just this one instruction, and both lists were emptied above, so they hold
  // exactly its cycles.
  bus.recording = true;
  cpu_step(cpu, bus);
  bus.recording = false;

  std::string out;
  add_difference(out, "pc", cpu.pc, expected.pc);
  add_difference(out, "s", cpu.s, expected.s);
  add_difference(out, "a", cpu.a, expected.a);
  add_difference(out, "x", cpu.x, expected.x);
  add_difference(out, "y", cpu.y, expected.y);
  add_difference(out, "p", cpu.p, expected.p);
  // Only listed addresses are compared here. A stray write elsewhere still shows up in the bus
  // cycle comparison below.
  for (const bus_write& byte : expected.ram) {
    const std::string what = "ram " + std::to_string(byte.address);
    add_difference(out, what.c_str(), bus.ram[byte.address], byte.value);
  }
  // This checks the CPU's own counter against the length of the expected list. The recorded
  // accesses are compared separately, so a wrong counter is caught even when the bus traffic is
  // right.
  add_difference(out, "cycles", static_cast<unsigned>(cpu.cycles), static_cast<unsigned>(expected_cycles.size()));
  if (bus.cycles != expected_cycles) {
    if (!out.empty()) out += ", ";
    out += "bus " + cycle_list(bus.cycles) + ", expected " + cycle_list(expected_cycles);
  }
  // A jam fails the case even if all the other values agree.
  if (cpu.jammed) {
    if (!out.empty()) out += ", ";
    out += "jammed";
  }

  // The bytes that can be nonzero now are those loaded above or written by the instruction.
  // Clearing the listed and recorded addresses therefore restores the zero RAM the next case
  // relies on, without refilling 64 KiB each time.
  for (const bus_write& byte : initial.ram) bus.ram[byte.address] = 0;
  for (const bus_write& byte : expected.ram) bus.ram[byte.address] = 0;
  for (const bus_write& byte : bus.writes) bus.ram[byte.address] = 0;
  return out;
}

bool is_case_file(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  // Seven characters are two hex digits plus ".json", so "a9.json" passes and "a9.json.bak" does
  // not. The casts are needed because isxdigit is undefined for negative char values.
  return name.size() == 7 && name.ends_with(".json") && std::isxdigit(static_cast<unsigned char>(name[0])) &&
         std::isxdigit(static_cast<unsigned char>(name[1]));
}

int single_step(const std::string& dir) {
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) return skipped(dir);
  std::vector<std::filesystem::path> files;
  // If the folder cannot be opened, the iterator starts at its end, the loop is skipped and the
  // error is reported below.
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.is_regular_file(error) && is_case_file(entry.path())) files.push_back(entry.path());
  }
  if (error) {
    std::printf("cannot list %s: %s\n", dir.c_str(), error.message().c_str());
    return 1;
  }
  // A folder that exists but holds no case files is a failure, not a skip.
  if (files.empty()) {
    std::printf("no XX.json files in %s\n", dir.c_str());
    return 1;
  }
  // Directory order is unspecified; sorting gives reports a stable order.
  std::sort(files.begin(), files.end());

  // One bus serves all the cases, which works because run_case leaves its RAM zero. It lives on
  // the heap as it holds a 64 KiB array.
  auto bus = std::make_unique<test_bus>();
  long passed = 0;
  long failed = 0;
  std::string text;
  cpu_state initial{};
  cpu_state expected{};
  std::vector<bus_cycle> expected_cycles;
  for (const auto& file : files) {
    const std::string opcode = file.filename().string().substr(0, 2);
    if (!read_text(file, text)) {
      std::printf("%s: cannot read %s\n", opcode.c_str(), file.string().c_str());
      ++failed;
      continue;
    }
    // The false argument turns parse exceptions off, so bad JSON comes back as a discarded value,
    // counts as one failure, and the remaining files still run.
    const json cases = json::parse(text, nullptr, false);
    if (cases.is_discarded() || !cases.is_array()) {
      std::printf("%s: %s is not a JSON array\n", opcode.c_str(), file.string().c_str());
      ++failed;
      continue;
    }
    long index = 0;
    for (const json& one : cases) {
      ++index;
      std::string name = "case " + std::to_string(index);
      if (one.is_object() && one.contains("name") && one["name"].is_string()) name = one["name"].get<std::string>();
      // Each key's presence is tested before one[...] is used, since indexing a const object with
      // a missing key is undefined.
      if (!one.is_object() || !one.contains("initial") || !one.contains("final") || !one.contains("cycles") ||
          !get_state(one["initial"], initial) || !get_state(one["final"], expected) ||
          !get_cycles(one["cycles"], expected_cycles)) {
        std::printf("%s %s: malformed case\n", opcode.c_str(), name.c_str());
        ++failed;
        continue;
      }
      const std::string differences = run_case(*bus, initial, expected, expected_cycles);
      if (differences.empty()) {
        ++passed;
      } else {
        std::printf("%s %s: %s\n", opcode.c_str(), name.c_str(), differences.c_str());
        ++failed;
      }
    }
  }
  std::printf("%ld passed, %ld failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

int functional(const std::string& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return skipped(file);
  std::string image;
  if (!read_text(file, image)) {
    std::printf("cannot read %s\n", file.c_str());
    return 1;
  }
  auto bus = std::make_unique<test_bus>();
  // This must precede the copy, which does not check the destination's size. A shorter image is
  // accepted and leaves the rest of RAM zero.
  if (image.size() > bus->ram.size()) {
    std::printf("%s holds %zu bytes, more than 64 KiB\n", file.c_str(), image.size());
    return 1;
  }
  std::copy(image.begin(), image.end(), bus->ram.begin());

  cpu6502 cpu;
  // Execution starts here directly, without going through the reset vector.
  cpu.pc = functional_start;
  std::uint64_t instructions = 0;
  std::uint16_t before = 0;
  // An instruction that leaves pc where it was, such as a jump to itself, ends the run: with JMP
  // $3469 at $3469, before and pc are both $3469. The jam and limit tests end runs that never
  // settle that way.
  do {
    before = cpu.pc;
    cpu_step(cpu, *bus);
    ++instructions;
  } while (cpu.pc != before && !cpu.jammed && instructions < functional_limit);

  // Tested first, so a jam is reported as one whether or not pc moved.
  if (cpu.jammed) {
    std::printf("jammed at $%04X after %llu instructions, %llu cycles\n", cpu.pc,
                static_cast<unsigned long long>(instructions), static_cast<unsigned long long>(cpu.cycles));
    return 1;
  }
  // With no jam and pc still moving, only the instruction limit can have ended the loop.
  if (cpu.pc != before) {
    std::printf("still running at $%04X after %llu instructions, %llu cycles\n", cpu.pc,
                static_cast<unsigned long long>(instructions), static_cast<unsigned long long>(cpu.cycles));
    return 1;
  }
  std::printf("stopped at $%04X after %llu instructions, %llu cycles: %s\n", cpu.pc,
              static_cast<unsigned long long>(instructions), static_cast<unsigned long long>(cpu.cycles),
              cpu.pc == functional_success ? "passed" : "failed");
  return cpu.pc == functional_success ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  // As a string_view, the argument is compared by its text and not by its pointer.
  const std::string_view mode = argv[1];
  if (mode == "single-step") return single_step(argv[2]);
  if (mode == "functional") return functional(argv[2]);
  return usage();
}

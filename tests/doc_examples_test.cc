// Every example of the README and the manual pages, run as shown on the
// example collection, prints what the document says. The examples are read
// from the documents themselves, so a document that changes brings its own
// test: a code block (four spaces in the README, .nf to .fi in a manual
// page) whose first line is "$ COMMAND" is an example; each "$ " line is a
// command, run in one shell per example, and the lines up to the next are
// its output and standard error. A line "..." stands for any lines; blanks
// at the ends of lines and blank lines at the end of an output do not count.
// Each example runs as a keeper pastes it, in a fresh clone's layout (the
// examples folder, and the programs in build/programs/ as the programs
// preset builds them, with none of them on the PATH): the Quick start's
// examples from the root, each after those before it; every other example
// after the whole Quick start, which runs examples/run-example.sh, puts the
// programs on the PATH and goes into its scratch copy, build/example/,
// harvested and converted.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "site/site_files.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path repo = fs::path(EXAMPLES_DIR).parent_path().parent_path();

struct example {
  std::string where;  // document and line
  std::vector<std::string> commands;
  std::vector<std::vector<std::string>> outputs;
  bool quick_start = false;  // the README's Quick start: runs from the root of the source tree
};

std::vector<std::string> lines_of_file(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string trimmed_end(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

// The text of a manual page's line as the reader sees it.
std::string from_roff(std::string line) {
  std::string out;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (line[at] == '\\' && at + 1 < line.size()) {
      const char next = line[++at];
      if (next == '-') out.push_back('-');
      else if (next == 'e') out.push_back('\\');
      else if (next != '&') out.append({'\\', next});
      continue;
    }
    out.push_back(line[at]);
  }
  return out;
}

void add_example(std::vector<example>& examples, const std::string& where, std::vector<std::string> block,
                 bool quick_start = false) {
  if (block.empty() || block[0].rfind("$ ", 0) != 0) return;
  example e{.where = where, .commands = {}, .outputs = {}, .quick_start = quick_start};
  for (std::string& line : block) {
    if (line.rfind("$ ", 0) == 0) {
      e.commands.push_back(line.substr(2));
      e.outputs.emplace_back();
    } else {
      e.outputs.back().push_back(trimmed_end(line));
    }
  }
  for (auto& output : e.outputs) {
    while (!output.empty() && output.back().empty()) output.pop_back();
  }
  examples.push_back(std::move(e));
}

std::vector<example> readme_examples() {
  std::vector<example> examples;
  std::vector<std::string> lines = lines_of_file(repo / "README.md");
  bool quick_start = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("## ", 0) == 0) quick_start = lines[i] == "## Quick start";
    if (lines[i].rfind("    ", 0) != 0 || (i > 0 && !lines[i - 1].empty())) continue;
    const std::size_t first = i;
    std::vector<std::string> block;
    for (; i < lines.size() && (lines[i].empty() || lines[i].rfind("    ", 0) == 0); ++i) {
      block.push_back(lines[i].empty() ? "" : lines[i].substr(4));
    }
    add_example(examples, "README.md:" + std::to_string(first + 1), std::move(block), quick_start);
  }
  return examples;
}

std::vector<example> manual_examples(const std::string& page) {
  std::vector<example> examples;
  std::vector<std::string> lines = lines_of_file(repo / "man" / page);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != ".nf") continue;
    const std::size_t first = i + 1;
    std::vector<std::string> block;
    for (++i; i < lines.size() && lines[i] != ".fi"; ++i) block.push_back(from_roff(lines[i]));
    add_example(examples, page + ":" + std::to_string(first + 1), std::move(block));
  }
  return examples;
}

// True when `actual` is what `expected` shows, "..." standing for any lines.
bool matches(const std::vector<std::string>& expected, std::size_t e, const std::vector<std::string>& actual,
             std::size_t a) {
  if (e == expected.size()) return a == actual.size();
  if (expected[e] == "...") {
    for (std::size_t skip = a; skip <= actual.size(); ++skip) {
      if (matches(expected, e + 1, actual, skip)) return true;
    }
    return false;
  }
  return a < actual.size() && expected[e] == actual[a] && matches(expected, e + 1, actual, a + 1);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out.append(line).push_back('\n');
  return out;
}

const fs::path bin = fs::path(DRUXTED_BINARY).parent_path();

// A fresh clone's layout in the working directory: the examples folder, the
// programs in build/programs/, and a `cmake` in stub/ that does nothing, for
// examples/run-example.sh to build them with.
void make_fresh_clone() {
  fs::copy(repo / "examples", "examples", fs::copy_options::recursive);
  fs::create_directories("build/programs");
  for (const char* program : {"DRUXted", "tedinfo", "druxcheck", "druxplay", "druxsite"}) {
    if (fs::exists(bin / program)) fs::create_symlink(bin / program, fs::path("build/programs") / program);
  }
  write_test_file("build/programs/CMakeCache.txt", "");
  write_test_file("stub/cmake", "#!/bin/sh\nexit 0\n");
  ::chmod("stub/cmake", 0755);
}

// Runs the commands of `before` quietly, then the example's, in one shell
// from the root of the clone, and gives each of the example's commands its
// lines (standard output and standard error as a terminal shows them).
std::vector<std::vector<std::string>> run_example(const std::vector<std::string>& before, const example& e) {
  std::string script = "PATH=\"$PWD/stub:$PATH\"\n";
  for (const std::string& command : before) script += "{ " + command + "\n} >/dev/null 2>&1\n";
  for (std::size_t k = 0; k < e.commands.size(); ++k) {
    script += "{ " + e.commands[k] + "\n} 2>&1\n__status=$?\necho '@@@ end of command'\n(exit $__status)\n";
  }
  write_test_file("example.sh", script);
  run_result run = run_command("bash example.sh");
  std::vector<std::vector<std::string>> outputs(1);
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    if (line == "@@@ end of command") {
      outputs.emplace_back();
    } else {
      outputs.back().push_back(trimmed_end(line));
    }
  }
  outputs.pop_back();
  for (auto& output : outputs) {
    while (!output.empty() && output.back().empty()) output.pop_back();
  }
  return outputs;
}

// druxplay is built only with its libraries, and without -o it plays
// through the sound device; soxi comes with sox; druxsite's engine is built
// only where Emscripten is, and not in every preset.
bool can_run(const example& e) {
  for (const std::string& command : e.commands) {
    if (command.rfind("soxi ", 0) == 0 && run_command("command -v soxi").status != 0) return false;
    if (command.rfind("druxsite", 0) == 0 &&
        !fs::exists(bin / site_engine_folder / engine_wasm_name)) {
      return false;
    }
    if (command.rfind("druxplay", 0) != 0) continue;
    if (!fs::exists(bin / "druxplay") || command.find(" -o ") == std::string::npos) return false;
  }
  return true;
}

TEST(DocumentExamples, RunAsShownOnTheExampleCollection) {
  std::vector<example> examples = readme_examples();
  std::vector<std::string> quick_start;  // every command of the Quick start
  for (const example& e : examples) {
    if (e.quick_start) quick_start.insert(quick_start.end(), e.commands.begin(), e.commands.end());
  }
  ASSERT_FALSE(quick_start.empty()) << "the Quick start has no example";
  for (const char* page : {"DRUXted.1", "tedinfo.1", "druxcheck.1", "druxplay.1", "druxsite.1"}) {
    for (example& e : manual_examples(page)) examples.push_back(std::move(e));
  }
  int run = 0;
  std::vector<std::string> before_quick;  // the Quick start's commands before the example at hand
  for (const example& e : examples) {
    const std::vector<std::string> before = e.quick_start ? before_quick : quick_start;
    if (e.quick_start) before_quick.insert(before_quick.end(), e.commands.begin(), e.commands.end());
    if (!can_run(e)) continue;
    scratch_directory dir;
    make_fresh_clone();
    std::vector<std::vector<std::string>> outputs = run_example(before, e);
    ASSERT_EQ(outputs.size(), e.commands.size()) << e.where;
    for (std::size_t k = 0; k < e.commands.size(); ++k) {
      EXPECT_TRUE(matches(e.outputs[k], 0, outputs[k], 0))
          << e.where << ": $ " << e.commands[k] << "\nshown:\n" << joined(e.outputs[k]) << "printed:\n" << joined(outputs[k]);
    }
    ++run;
  }
  EXPECT_GE(run, 10) << "examples found";
}

}  // namespace

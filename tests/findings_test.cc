// The finding kinds as the user reads about them: the README's table and the
// manual's lists name every kind of the table, in its order, and the README
// gives each the table's description.
#include "check/findings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The repository, two folders above the example collection.
const std::filesystem::path repo = std::filesystem::path(EXAMPLES_DIR).parent_path().parent_path();

std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string without(std::string text, char gone) {
  std::erase(text, gone);
  return text;
}

TEST(FindingKinds, TheReadmeTableHasEveryKindWithItsDescription) {
  // Rows "| `name` | description | example |".
  std::vector<std::string> names, descriptions;
  for (const std::string& line : lines_of(repo / "README.md")) {
    if (line.rfind("| `", 0) != 0) continue;
    std::size_t name_end = line.find("` | ");
    std::size_t description_end = line.find(" | `", name_end + 4);
    if (name_end == std::string::npos || description_end == std::string::npos) continue;
    std::string name = line.substr(3, name_end - 3);
    if (!kind_named(name)) continue;
    names.push_back(name);
    descriptions.push_back(without(line.substr(name_end + 4, description_end - name_end - 4), '`'));
  }
  ASSERT_EQ(names.size(), finding_kinds.size());
  for (std::size_t k = 0; k < finding_kinds.size(); ++k) {
    EXPECT_EQ(names[k], finding_kinds[k].name);
    EXPECT_EQ(descriptions[k], finding_kinds[k].description) << names[k];
  }
}

TEST(FindingKinds, TheManualListsEveryKindInOrder) {
  // Entries ".TP" then ".B name" in the sections on texts and folders.
  std::vector<std::string> lines = lines_of(repo / "man" / "druxcheck.1");
  std::vector<std::string> names;
  bool in_lists = false;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind(".SS ", 0) == 0) in_lists = true;
    if (lines[i].rfind(".SH ", 0) == 0) in_lists = false;
    if (!in_lists || lines[i].rfind(".TP", 0) != 0 || lines[i + 1].rfind(".B ", 0) != 0) continue;
    std::string name = lines[i + 1].substr(3);
    for (std::size_t at = name.find("\\-"); at != std::string::npos; at = name.find("\\-")) name.erase(at, 1);
    names.push_back(name);
  }
  ASSERT_EQ(names.size(), finding_kinds.size());
  for (std::size_t k = 0; k < finding_kinds.size(); ++k) EXPECT_EQ(names[k], finding_kinds[k].name);
}

}  // namespace

// The manual pages and the programs' --help tell of the same options, each
// page describing every option in an entry of its own, and of the same exit
// statuses; tamup's page names every kind of the kind table.

#include "tests/support/manual_pages.h"

#include <regex>
#include <set>
#include <string>

#include "driver/kind_table.h"
#include "tests/support/sample_folder.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

// The page as it reads: "\-" is a dash.
std::string Unescaped(std::string page) {
  for (std::size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) page.erase(at, 1);
  return page;
}

// Every option a text names: the long ones, and -N.
std::set<std::string> OptionsNamed(const std::string& text) {
  std::set<std::string> options;
  const std::regex option(R"((?:^|[^\w-])(--[a-z][a-z-]*[a-z]|-N)\b)");
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) options.insert((*it)[1]);
  return options;
}

// The options that a page gives an entry of their own: the tag line after
// each ".TP".
std::set<std::string> OptionEntries(const std::string& page) {
  std::set<std::string> options;
  const std::regex entry(R"(\.TP[^\n]*\n\.B[IR]? (--?[A-Za-z][a-z-]*))");
  for (std::sregex_iterator it(page.begin(), page.end(), entry), end; it != end; ++it) options.insert((*it)[1]);
  return options;
}

// The section `name` of a page, up to the next.
std::string Section(const std::string& page, const std::string& name) {
  const std::size_t begin = page.find(".SH " + name + "\n");
  if (begin == std::string::npos) return {};
  return page.substr(begin, page.find("\n.SH ", begin + 1) - begin);
}

// The statuses an EXIT STATUS section gives an entry.
std::set<std::string> Statuses(const std::string& section) {
  std::set<std::string> statuses;
  const std::regex entry(R"(\.TP\n\.B ([0-9]+)\n)");
  for (std::sregex_iterator it(section.begin(), section.end(), entry), end; it != end; ++it) statuses.insert((*it)[1]);
  return statuses;
}

// The statuses a --help lists, each at the start of a line after "Exit status:".
std::set<std::string> HelpStatuses(const std::string& help) {
  std::set<std::string> statuses;
  const std::string tail = help.substr(help.find("Exit status:"));
  const std::regex entry(R"(\n  ([0-9]+) )");
  for (std::sregex_iterator it(tail.begin(), tail.end(), entry), end; it != end; ++it) statuses.insert((*it)[1]);
  return statuses;
}

class ManualPagesTest : public ScratchTest {};

TEST_F(ManualPagesTest, TamupsPageAndHelpTellOfTheSameOptionsAndExitStatusesAndThePageOfEveryKind) {
  const std::string page = Unescaped(kTamupPage);
  const std::string help = RunTamup({"--help"}).out;
  const std::set<std::string> options = OptionsNamed(help);
  EXPECT_EQ(options, (std::set<std::string>{"--add", "--dry-run", "--help", "--keep", "--nodes", "--replace", "--skip",
                                            "--undo", "--version", "-N"}));
  EXPECT_EQ(OptionsNamed(page), options);
  EXPECT_EQ(OptionEntries(page), options);
  EXPECT_EQ(Statuses(Section(page, "EXIT STATUS")), (std::set<std::string>{"0", "1", "2", "130"}));
  EXPECT_EQ(HelpStatuses(help), (std::set<std::string>{"0", "1", "2", "130"}));
  const std::string kinds = Section(page, "KINDS");
  for (const KindRow& row : KindTable()) {
    for (std::string_view keyword : row.keywords) {
      EXPECT_TRUE(
          std::regex_search(kinds, std::regex("\\.TP[^\\n]*\\n\\.BR? [^\\n]*\\b" + std::string(keyword) + "\\b")))
          << keyword;
    }
    for (const WrittenFile& file : row.writes) EXPECT_NE(Section(page, "FILES").find(file.name), std::string::npos);
  }
  // migrate and its options come first.
  EXPECT_LT(page.find(".SH MIGRATE"), page.find(".SH KINDS"));
}

TEST_F(ManualPagesTest, TamdumpsPageAndHelpTellOfTheSameOptionsAndExitStatuses) {
  const std::string page = Unescaped(kTamdumpPage);
  const std::string help = RunTamdump({"--help"}).out;
  const std::set<std::string> options = OptionsNamed(help);
  EXPECT_EQ(options, (std::set<std::string>{"--all", "--check", "--fields", "--help", "--json", "--kind",
                                            "--list-fields", "--old", "--raw", "--strict", "--version"}));
  EXPECT_EQ(OptionsNamed(page), options);
  EXPECT_EQ(OptionEntries(page), options);
  EXPECT_EQ(Statuses(Section(page, "EXIT STATUS")), (std::set<std::string>{"0", "1", "2"}));
  // Notes are no damage, unless --strict makes them so.
  EXPECT_NE(help.find("Exit status: 0 when all is well (notes do not count but with --strict)"), std::string::npos);
  EXPECT_NE(Section(page, "EXIT STATUS").find("(notes do not count, but with\n.BR --strict );"), std::string::npos);
}

}  // namespace
}  // namespace tamup::test

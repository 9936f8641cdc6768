#include "stats/name_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelstat {
namespace {

// Every record holding `name`, in record order.
std::vector<std::uint32_t> Holders(const NameIndex& index, const std::string& name) {
  const std::vector<std::uint32_t>* more;
  const long first = index.Find(name, &more);
  std::vector<std::uint32_t> all;
  if (first < 0) return all;
  all.push_back(static_cast<std::uint32_t>(first));
  if (more != nullptr) all.insert(all.end(), more->begin(), more->end());
  return all;
}

TEST(NameIndexTest, FindsEveryRecordOfAName) {
  NameIndex index;
  const std::vector<std::string> names = {"Bob", "bob", "", "Bob", "Ann", "Bob ", "Ann"};
  for (const std::string& name : names) index.Add(name);
  const struct {
    const char* name;
    std::vector<std::uint32_t> records;
  } cases[] = {
      {"Bob", {0, 3}}, {"bob", {1}}, {"", {2}},  {"Ann", {4, 6}},
      {"Bob ", {5}},   {"BOB", {}},  {"Bo", {}}, {"Bobb", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Holders(index, c.name), c.records) << "name \"" << c.name << "\"";
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(index.Name(i), names[i]) << "record " << i;
}

// Enough names to make the table grow many times; each one still finds its
// own record, and a name never added finds none.
TEST(NameIndexTest, ManyNamesEachFindTheirRecord) {
  NameIndex index;
  constexpr std::uint32_t kNames = 100000;
  for (std::uint32_t i = 0; i < kNames; ++i) index.Add("P" + std::to_string(i));
  ASSERT_EQ(index.size(), kNames);
  for (std::uint32_t i = 0; i < kNames; i += 7)
    EXPECT_EQ(Holders(index, "P" + std::to_string(i)), std::vector<std::uint32_t>{i});
  EXPECT_TRUE(Holders(index, "P" + std::to_string(kNames)).empty());
  EXPECT_TRUE(Holders(index, "Q1").empty());
}

}  // namespace
}  // namespace zelstat

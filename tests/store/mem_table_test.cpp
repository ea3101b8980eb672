// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/mem_table.h"

#include <gtest/gtest.h>

#include <string>

namespace quern {
namespace {

struct Row {
  std::int64_t pkey = 0;
  std::string serial;
  int hum = 0;
};

std::vector<int> HumsInOrder(const TMemTable<Row>& table, const std::string& index) {
  std::vector<int> hums;
  for (std::size_t pos : table.IndexView(index)) hums.push_back(table[pos].hum);
  return hums;
}

TEST(MemTable, KeysAppendEditDeleteAndReset) {
  TMemTable<Row> table;
  table.Append({99, "a", 3});
  table.Append({99, "b", 1});
  EXPECT_EQ(table[0].pkey, 0);
  EXPECT_EQ(table[1].pkey, 1);
  table.Edit(0, {42, "a", 7});
  EXPECT_EQ(table[0].pkey, 0);
  EXPECT_EQ(table[0].hum, 7);
  table.Delete(0);
  ASSERT_EQ(table.RecordCount(), 1u);
  EXPECT_EQ(table[0].serial, "b");
  table.Empty();
  table.Append({});
  EXPECT_EQ(table[0].pkey, 2);  // emptying keeps the counter
  table.Empty();
  table.ResetAutoInc();
  table.Append({});
  EXPECT_EQ(table[0].pkey, 0);
  EXPECT_THROW(table.Delete(5), std::out_of_range);
}

TEST(MemTable, LocateAndCurrentRow) {
  TMemTable<Row> table;
  table.Append({0, "a", 1});
  table.Append({0, "b", 2});
  table.Append({0, "b", 3});
  EXPECT_EQ(table.Locate([](const Row& r) { return r.serial == "b"; }), 1u);
  EXPECT_EQ(table.Current().hum, 2);
  EXPECT_FALSE(table.Locate([](const Row& r) { return r.serial == "z"; }));
}

TEST(MemTable, IndexFollowsChanges) {
  TMemTable<Row> table;
  table.AddIndex("hum_idx", [](const Row& a, const Row& b) { return a.hum < b.hum; });
  table.Append({0, "", 5});
  table.Append({0, "", 2});
  EXPECT_EQ(HumsInOrder(table, "hum_idx"), (std::vector<int>{2, 5}));
  table.Append({0, "", 3});
  table.Edit(0, {0, "", 1});
  EXPECT_EQ(HumsInOrder(table, "hum_idx"), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(table.HasIndex("hum_idx"));
  table.DropIndex("hum_idx");
  EXPECT_FALSE(table.HasIndex("hum_idx"));
  EXPECT_THROW(table.IndexView("hum_idx"), std::out_of_range);
}

}  // namespace
}  // namespace quern

/*
 * Checks the order, 1-based numbering and deletion of MemoryTable entries, mostly by joining the
 * row names into one string.
 */
#include "runtime/base/memory_table.h"

#include <gtest/gtest.h>

#include <string>

namespace hinv::rt {
namespace {

struct Row {
  std::string name;
  int id;
};

// Walks with at(), not Get(), so the entry that DeleteRead() would remove stays as it was.
std::string Names(MemoryTable<Row>& t) {
  std::string out;
  for (int i = 1; i <= t.Records(); ++i) out += t.at(i).name;
  return out;
}

TEST(MemoryTable, AddGetDeleteSort) {
  MemoryTable<Row> t;
  EXPECT_EQ(t.Records(), 0);
  t.AddLast({"b", 2});
  t.AddLast({"c", 3});
  t.AddFirst({"a", 1});
  EXPECT_EQ(t.Records(), 3);
  EXPECT_EQ(Names(t), "abc");
  EXPECT_EQ(t.Get(2).id, 2);

  t.DeleteRead();  // entry 2, read last
  EXPECT_EQ(Names(t), "ac");
  t.DeleteRead();  // nothing read since: no change
  EXPECT_EQ(Names(t), "ac");

  t.AddLast({"b", 2});
  t.Sort([](const Row& x, const Row& y) { return x.name < y.name; });
  EXPECT_EQ(Names(t), "abc");
  t.Sort([](const Row& x, const Row& y) { return x.id > y.id; });
  EXPECT_EQ(Names(t), "cba");

  t.Delete(1);
  EXPECT_EQ(Names(t), "ba");
  t.at(1).name = "x";
  EXPECT_EQ(t.Get(1).name, "x");
  t.Free();
  EXPECT_EQ(t.Records(), 0);
}

TEST(MemoryTable, SortKeepsEqualEntriesInOrder) {
  MemoryTable<Row> t;
  // Even ids get "a" and odd ids "b", so the sort sees only two distinct names. Keeping equal
  // names in insertion order gives 0, 2, 4 and then 1, 3, 5.
  for (int i = 0; i < 6; ++i) t.AddLast({i % 2 ? "b" : "a", i});
  t.Sort([](const Row& x, const Row& y) { return x.name < y.name; });
  const int expected[] = {0, 2, 4, 1, 3, 5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t.at(i + 1).id, expected[i]);
}

}  // namespace
}  // namespace hinv::rt

#include "schedule/scheduler_rules.h"

#include <gtest/gtest.h>

namespace korvana {
namespace {

TEST(MemoryLine, WritesValuesOfTwoGibibytesAndMoreInFull) {
  EXPECT_EQ(MemoryLine({3'000'000'000, 2'500'000'000}),
            "memory Info: WorkingSetSize 3000000000, PageFileUsage 2500000000, Sum 5500000000");
}

TEST(MemoryLine, ReadsThisProcess) {
  const std::optional<TProcessMemory> memory = ReadProcessMemory();
  ASSERT_TRUE(memory);
  EXPECT_GT(memory->WorkingSetSize, 0);
  EXPECT_GT(memory->PageFileUsage, 0);
}

}  // namespace
}  // namespace korvana

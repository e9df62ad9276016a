/*
 * Tests AcquireSingleInstance on real lock files in a temporary home. The sleep function records
 * each wait it is asked for instead of waiting, so each test can compare the exact sequence of
 * waits. An uncontested lock and one that cannot be opened both give 500 then 2000 ms. A contested
 * lock gives 500 ms waits until it is released, the cancel check turns true, or the attempts run
 * out.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <vector>

#include "app/instance_lock.h"
#include "support/temp_home.h"

namespace korvana {
namespace {

using test::TTempHome;

// Records the waits instead of waiting; an optional action runs at a given wait.
struct TRecordedSleeps {
  // Each requested wait in milliseconds, in the order asked.
  std::vector<int> Waits;
  // Count of waits (starting at 1) at which Action runs; 0 means never.
  size_t ActAt = 0;
  std::function<void()> Action;

  TSleepFn Fn() {
    return [this](int ms) {
      Waits.push_back(ms);
      // The check comes after the push, so with ActAt = 5 the action runs during the fifth wait.
      if (Action && Waits.size() == ActAt) Action();
    };
  }
};

// Cancel check for tests that must never be cancelled.
const auto kNeverCancelled = [] { return false; };

TEST(SingleInstance, UncontestedStartWaitsBeforeTheAttemptAndSettlesAfterIt) {
  TTempHome home;
  TInstanceLock lock(home.File("KorvanaAreWatching"));
  TRecordedSleeps sleeps;
  EXPECT_EQ(AcquireSingleInstance(lock, sleeps.Fn(), kNeverCancelled), TAcquireResult::Held);
  EXPECT_TRUE(lock.IsHeld());
  EXPECT_EQ(sleeps.Waits, (std::vector<int>{500, 2000}));
}

TEST(SingleInstance, SecondInstanceGivesUpAfter120Attempts) {
  TTempHome home;
  TInstanceLock first(home.File("KorvanaAreWatching"));
  ASSERT_TRUE(first.TryAcquire());
  TInstanceLock second(home.File("KorvanaAreWatching"));
  TRecordedSleeps sleeps;
  EXPECT_EQ(AcquireSingleInstance(second, sleeps.Fn(), kNeverCancelled), TAcquireResult::GaveUp);
  EXPECT_FALSE(second.IsHeld());
  // 121 waits of 500 ms and no 2000 ms wait: the longer wait only comes after the lock has been
  // taken.
  EXPECT_EQ(sleeps.Waits, std::vector<int>(121, 500));
}

TEST(SingleInstance, WaitingInstanceTakesOverWhenTheFirstReleases) {
  TTempHome home;
  TInstanceLock first(home.File("KorvanaAreWatching"));
  ASSERT_TRUE(first.TryAcquire());
  TInstanceLock second(home.File("KorvanaAreWatching"));
  TRecordedSleeps sleeps;
  sleeps.ActAt = 5;
  // The first instance releases during the fifth wait, so the next attempt succeeds.
  sleeps.Action = [&first] { first.Release(); };
  EXPECT_EQ(AcquireSingleInstance(second, sleeps.Fn(), kNeverCancelled), TAcquireResult::Held);
  EXPECT_TRUE(second.IsHeld());
  std::vector<int> expected(5, 500);
  expected.push_back(2000);
  // Five waits of 500 ms, then 2000 ms once the lock is held.
  EXPECT_EQ(sleeps.Waits, expected);
  // The lock the second instance now holds is closed to the first.
  EXPECT_FALSE(first.TryAcquire());
}

TEST(SingleInstance, AWaitTheApplicationEndsStopsTheAttempts) {
  TTempHome home;
  TInstanceLock first(home.File("KorvanaAreWatching"));
  ASSERT_TRUE(first.TryAcquire());
  TInstanceLock second(home.File("KorvanaAreWatching"));
  TRecordedSleeps sleeps;
  // Cancellation becomes true once three waits are recorded, and the attempts stop there.
  EXPECT_EQ(AcquireSingleInstance(second, sleeps.Fn(), [&] { return sleeps.Waits.size() == 3; }),
            TAcquireResult::Cancelled);
  EXPECT_EQ(sleeps.Waits.size(), 3u);
}

// A lock that cannot be used at all is no other instance: waiting would only delay the start.
TEST(SingleInstance, ALockFileThatCannotBeOpenedCarriesOnAtOnce) {
  TTempHome home;
  home.Write("plain-file", "not a folder");
  ASSERT_TRUE(QDir(home.Path()).mkdir("a-folder"));
  const QString paths[] = {
      home.File("plain-file/KorvanaAreWatching"),  // its folder is a file
      home.File("missing/KorvanaAreWatching"),     // its folder does not exist
      home.File("a-folder"),                       // a folder stands at the lock's name
  };
  for (const QString& path : paths) {
    TInstanceLock lock(path);
    TRecordedSleeps sleeps;
    EXPECT_EQ(AcquireSingleInstance(lock, sleeps.Fn(), kNeverCancelled), TAcquireResult::Unlocked)
        << path.toStdString();
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_FALSE(lock.ErrorText().isEmpty());
    // Same waits as an uncontested start: an unusable lock is reported through ErrorText, with no
    // retrying.
    EXPECT_EQ(sleeps.Waits, (std::vector<int>{500, 2000})) << path.toStdString();
  }
}

}  // namespace
}  // namespace korvana

#include "capture/recording/recording_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <memory>
#include <vector>

#include "capture/base/engine_log.h"
#include "capture/recording/file_counters.h"
#include "capture/recording/temp_files.h"
#include "log_line.h"
#include "support/qt_print.h"
#include "support/temp_home.h"

namespace korvana {
namespace {

using test::TTempHome;

using test::TLogLine;

// 14 December 2026, 14:16:55.123 local time.
QDateTime FixedNow() {
  // The fixed clock makes date-time names predictable. kStamp is the text those names carry for
  // this moment.
  return QDateTime(QDate(2026, 12, 14), QTime(14, 16, 55, 123));
}
constexpr char kStamp[] = "261214_141655_123";

TDiskInfo RoomyLocalDisk(const QString&) {
  // A valid, local, writable disk with 10 GB free, well above the 25'000'000-byte limit tested
  // below.
  return {true, 10'000'000'000, false, false};
}

// Naming with a fixed clock and a disk with room, over counters shared like the registry's.
class TNaming {
 public:
  explicit TNaming(TFileCounters& counters, TDiskProbe probe = &RoomyLocalDisk)
      : Files(counters, &FixedNow, std::move(probe)) {}

  // The name of the next recording, its file created like a started recording's.
  QString NextRecording(const TRecordingNameSettings& settings) {
    // Cleared first, so each call makes a new name instead of keeping the previous one.
    Files.ClearOutputFileName();
    // Any result other than Made gives an empty name.
    if (Files.MakeRecordingFileName(settings, Log()) != TNameResult::Made) return {};
    // The file is made as for a started recording, so the next name has to step past it.
    EXPECT_TRUE(Files.EnsureRecordingFile(Log()));
    return Files.OutputFileName();
  }
  TLogFn Log() {
    return [this](TLogType type, int level, const QString& msg) {
      Lines.push_back({type, level, msg});
    };
  }

  TRecordingFiles Files;
  std::vector<TLogLine> Lines;
};

void Touch(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

QStringList FileNames(const QStringList& paths) {
  QStringList names;
  for (const QString& path : paths) names << QFileInfo(path).fileName();
  return names;
}

// Only names with the exact prefix and six digits right before the first dot are counted. "VG",
// "vg00x099", "vg001" and the dotless name add nothing. "vg1234567.bmp" reads 234567. Setting up
// one extension also makes keys for bmp and jpg.
TEST(FileCountersTest, FolderScanReadsSixDigitsBeforeTheFirstDotOfPrefixedFiles) {
  TTempHome home;
  for (const char* name :
       {"vg000041.avi", "vg000007.avi", "vg100050.jpg", "vg1234567.bmp", "vg000099.avi.part",
        "xx000077.avi", "VG000088.avi", "vg00x099.avi", "vg001.avi", "vg123456"}) {
    Touch(home.File(name));
  }
  const QString folder = home.Path() + '/';
  TFileCounters counters;
  counters.SetupCounters(folder, "vg", true, "avi");
  counters.SetupCounters(folder, "xx", false, "avi");
  EXPECT_EQ(counters.Keys(), QStringList({folder + "vgavi", folder + "vgbmp", folder + "vgjpg",
                                          folder + "xxavi", folder + "xxbmp", folder + "xxjpg"}));
  EXPECT_EQ(counters.Number(folder + "vgavi"), 41);
  EXPECT_EQ(counters.Number(folder + "vgjpg"), 100050);
  EXPECT_EQ(counters.Number(folder + "vgbmp"), 234567);
  EXPECT_EQ(counters.Number(folder + "xxavi"), 0);  // not scanned outside the sequential mode

  // Keys that exist are not set up again, so the folder is not scanned again.
  Touch(home.File("vg000060.avi"));
  // A counter already set up keeps 41 even though vg000060.avi now exists.
  counters.SetupCounters(folder, "vg", true, "avi");
  EXPECT_EQ(counters.Number(folder + "vgavi"), 41);
}

// Numbers start at 1 and rise by one. A set reset flag restarts at 1 and is cleared. GiveBack
// succeeds only while the given number is still the latest, so a number another caller has moved
// past stays used.
TEST(FileCountersTest, NumbersCountOnRestartOnRequestAndGoBackOnlyWhenUntouched) {
  TFileCounters counters;
  const QString key = TFileCounters::CounterKey("/rec/", "vg", "avi");
  bool reset = false;
  QString used;
  EXPECT_EQ(counters.NextNumber("/rec/", "vg", "avi", false, reset, &used), 1);
  EXPECT_EQ(used, key);
  EXPECT_EQ(counters.NextNumber("/rec/", "vg", "avi", false, reset, &used), 2);
  reset = true;
  EXPECT_EQ(counters.NextNumber("/rec/", "vg", "avi", false, reset, &used), 1);
  EXPECT_FALSE(reset);
  EXPECT_EQ(counters.NextNumber("/rec/", "vg", "avi", false, reset, &used), 2);

  EXPECT_FALSE(counters.GiveBack(key, 1));  // someone took 2 since
  EXPECT_TRUE(counters.GiveBack(key, 2));
  EXPECT_EQ(counters.Number(key), 1);
  EXPECT_TRUE(counters.GiveBack(key, 1));
  // Giving back number 0 when the counter already stands at 0 is accepted too.
  EXPECT_TRUE(counters.GiveBack(key, 0));
  EXPECT_EQ(counters.Number(key), 0);
}

TEST(RecordingFilesTest, AutomaticNamesFollowTheNamingMode) {
  struct TCase {
    TAutoFileName Mode;
    const char* Prefix;
    int Digits;
    QStringList Existing;
    QStringList Expected;
  };
  // A sequential restart scans the folder and continues after the highest six-digit number. The
  // counter mode starts from 1 without scanning, so it may reuse an existing name.
  const QString stamp = kStamp;
  const TCase cases[] = {
      // The second and third name of the same millisecond find the files before them.
      {fn_DateTime,
       "CAM_",
       6,
       {},
       {"CAM_" + stamp + ".avi", "CAM_" + stamp + "_1.avi", "CAM_" + stamp + "_2.avi"}},
      // A restart continues behind the highest number in the folder.
      {fn_Sequential, "vg", 6, {"vg000041.avi", "vg000003.avi"}, {"vg000042.avi", "vg000043.avi"}},
      // Three digits are not recognised by the scan; the existence check skips them.
      {fn_Sequential, "vg", 3, {"vg001.avi", "vg002.avi"}, {"vg003.avi", "vg004.avi"}},
      {fn_Sequential, "vg", 2, {}, {"vg01.avi", "vg02.avi"}},
      // The counter mode never scans and takes its first name even when it exists.
      {fn_Counter, "vg", 6, {"vg000001.avi", "vg000041.avi"}, {"vg000001.avi", "vg000002.avi"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expected.first().toStdString());
    TTempHome home;
    for (const QString& name : c.Existing) Touch(home.File(name));
    TFileCounters counters;
    TNaming naming(counters);
    const TRecordingNameSettings settings{home.Path(), c.Mode, c.Prefix, c.Digits, {}};
    QStringList made;
    for (qsizetype i = 0; i < c.Expected.size(); ++i) made << naming.NextRecording(settings);
    EXPECT_EQ(FileNames(made), c.Expected);
    EXPECT_EQ(QFileInfo(made.first()).absolutePath(), home.Path());
    EXPECT_TRUE(naming.Lines.empty());
  }
}

// Every name the 500 attempts could try exists beforehand. The date-time mode then returns its
// last attempt, _499. The sequential mode returns its last number with the stamp appended.
TEST(RecordingFilesTest, FiveHundredAttemptsAtMostAndTheNumberedModeStampsTheLast) {
  struct TCase {
    TAutoFileName Mode;
    int Digits;
    QString (*Existing)(int attempt);
    QString Expected;
  };
  const TCase cases[] = {
      {fn_DateTime, 6,
       [](int a) { return "vg" + QString(kStamp) + (a ? "_" + QString::number(a) : "") + ".avi"; },
       "vg" + QString(kStamp) + "_499.avi"},
      {fn_Sequential, 3,
       [](int a) { return "vg" + QString::number(a + 1).rightJustified(3, '0') + ".avi"; },
       "vg500_" + QString(kStamp) + ".avi"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expected.toStdString());
    TTempHome home;
    for (int attempt = 0; attempt < kMaxFileNameAttempts; ++attempt) {
      Touch(home.File(c.Existing(attempt)));
    }
    TFileCounters counters;
    TNaming naming(counters);
    EXPECT_EQ(naming.Files.MakeAutoFileName({home.Path(), c.Mode, "vg", c.Digits, {}}),
              home.File(c.Expected));
  }
}

// Both slash forms resolve to one folder and one counter key, so the second grabber gets 2.
TEST(RecordingFilesTest, StoragePathWithOrWithoutSlashNamesFilesInOneFolderWithOneCounter) {
  TTempHome home;
  TFileCounters counters;
  TNaming first(counters);
  TNaming second(counters);
  const QString folder = home.File("cams/cam1");
  EXPECT_EQ(first.NextRecording({folder, fn_Sequential, "vg", 6, {}}), folder + "/vg000001.avi");
  EXPECT_EQ(second.NextRecording({folder + "/", fn_Sequential, "vg", 6, {}}),
            folder + "/vg000002.avi");
  EXPECT_EQ(StorageFolderForNames(folder), folder + "/");
  EXPECT_EQ(StorageFolderForNames(folder + "/"), folder + "/");
}

// The working directory is restored before the checks, so a failed expectation cannot leave later
// tests in the temporary folder.
TEST(RecordingFilesTest, EmptyStoragePathWritesIntoTheCurrentDirectory) {
  TTempHome home;
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(home.Path()));
  TFileCounters counters;
  TNaming naming(counters);
  const QString made = naming.NextRecording({"", fn_Sequential, "vg", 6, {}});
  QDir::setCurrent(previous);
  EXPECT_EQ(made, home.File("vg000001.avi"));
  EXPECT_TRUE(QFileInfo::exists(made));
}

TEST(RecordingFilesTest, ExplicitNamesAreCleanedAndBareNamesGoIntoTheStorageFolder) {
  TTempHome home;
  const QString folder = home.Path() + '/';
  struct TCase {
    QString Given;
    QString Expected;
  };
  const TCase cases[] = {
      {R"(a"b*c?d|e\f<g>h:i.avi)", folder + "a'b#c!d!e!f[g]h;i.avi"},
      {"C:x.avi", folder + "C:x.avi"},  // a colon within the first two characters stays
      {"  night.avi ", folder + "night.avi"},
      {home.File("sub/../x:y.avi"), home.File("x;y.avi")},
      {"rel/x.avi", QDir::currentPath() + "/rel/x.avi"},  // a path of its own: not moved
  };
  for (const TCase& c : cases) {
    TFileCounters counters;
    TNaming naming(counters);
    EXPECT_EQ(naming.Files.MakeRecordingFileName({home.Path(), fn_DateTime, "vg", 6, c.Given},
                                                 naming.Log()),
              TNameResult::Made);
    EXPECT_EQ(naming.Files.OutputFileName(), c.Expected) << c.Given.toStdString();
    EXPECT_EQ(naming.Files.RealRecordingFileName(), c.Expected);
    // Explicit names take no sequential number, so the saved count is -1.
    EXPECT_EQ(naming.Files.SaveSequentialFileCount(), -1);
  }
  // Empty text and RENEW in any case or padding stand for an automatic name. With an extension,
  // RENEW is an explicit name.
  for (const char* automatic : {"", "RENEW", "renew", " Renew "}) {
    EXPECT_TRUE(IsAutomaticRecordingFileName(automatic)) << automatic;
  }
  EXPECT_FALSE(IsAutomaticRecordingFileName("RENEW.avi"));
}

TEST(RecordingFilesTest, DriveChecksDecideWhetherTheRecordingStarts) {
  TTempHome home;
  const QString folder = home.Path() + '/';
  using enum TNameResult;
  struct TCase {
    TDiskInfo Disk;
    TNameResult Result;
    std::vector<TLogLine> Lines;
  };
  // Fewer than 25'000'000 free bytes is refused as a full disk. An invalid probe or -1 free bytes
  // still records. A network or read-only drive only logs a message and records anyway. A file
  // system that holds no files gets its own result.
  const TCase cases[] = {
      {{true, 24'999'999, false, false}, DiskFull, {{e_disk_full, ll_Error, "disk full."}}},
      {{true, 25'000'000, false, false}, Made, {}},
      {{false, 0, false, false}, Made, {}},  // an unreadable root counts as room enough
      {{true, -1, false, false}, Made, {}},
      {{true, 1'000'000'000, true, false},
       Made,
       {{w_storage_path_on_network, ll_Warning,
         "StoragePath= " + folder +
             "\r\nNetwork drives or slow drives may produce high rate of dropped frames"}}},
      {{true, 1'000'000'000, false, true},
       Made,
       {{e_storage_path_read_only, ll_Error,
         "StoragePath= " + folder + "\r\nstorage set on read-only drive"}}},
      // /proc: no room, and none ever to come; saying "disk full." would send the user looking
      // for files to delete.
      {{true, 0, false, false, false, "proc"},
       HoldsNoFiles,
       {{e_failed_to_create_file, ll_Error,
         "StoragePath= " + folder + "\r\nthis folder cannot hold files (file system \"proc\")"}}},
  };
  for (const TCase& c : cases) {
    TFileCounters counters;
    TNaming naming(counters, [&c](const QString&) { return c.Disk; });
    const TNameResult result =
        naming.Files.MakeRecordingFileName({home.Path(), fn_Sequential, "vg", 6, {}}, naming.Log());
    EXPECT_EQ(result, c.Result) << c.Disk.BytesAvailable;
    EXPECT_EQ(naming.Lines, c.Lines);
    // An output name is set only when the result is Made.
    EXPECT_EQ(naming.Files.OutputFileName().isEmpty(), c.Result != Made);
    // The sequential number is taken in every case, even when the recording is refused.
    EXPECT_EQ(naming.Files.SaveSequentialFileCount(), 1);
  }
}

TEST(RecordingFilesTest, TheProbeTellsAFileSystemOfNoSizeFromARealDrive) {
  TTempHome home;
  EXPECT_TRUE(ProbeDisk(home.File("cams/x.avi")).HoldsFiles);
  // The /proc check runs only where /proc exists, so other systems skip it rather than fail.
  if (!QFileInfo::exists("/proc/self")) GTEST_SKIP() << "no /proc here";
  const TDiskInfo proc = ProbeDisk("/proc/cams/x.avi");
  EXPECT_TRUE(proc.Valid);
  EXPECT_FALSE(proc.HoldsFiles);
  EXPECT_EQ(proc.FileSystem, "proc");
}

TEST(RecordingFilesTest, RealProbeReadsTheDriveOfAFolderNotYetMade) {
  TTempHome home;
  const TDiskInfo disk = ProbeDisk(home.File("not/yet/made.avi"));
  EXPECT_TRUE(disk.Valid);
  EXPECT_GT(disk.BytesAvailable, 0);
  // Both lists are matched by file system type name. An empty name counts as local.
  for (const char* network : {"nfs", "nfs4", "cifs", "smb3", "sshfs", "fuse.sshfs", "9p", "davfs"})
    EXPECT_TRUE(IsNetworkFileSystem(network)) << network;
  for (const char* local : {"ext4", "tmpfs", "btrfs", "xfs", "overlay", "iso9660", ""})
    EXPECT_FALSE(IsNetworkFileSystem(local)) << local;
  EXPECT_TRUE(IsReadOnlyMedium("iso9660"));
  EXPECT_TRUE(IsReadOnlyMedium("udf"));
  EXPECT_FALSE(IsReadOnlyMedium("ext4"));
}

// Both a new path with missing folders and an existing file end up holding 4000 zero bytes, so
// earlier content is overwritten. lastDirectory follows each successful file.
TEST(RecordingFilesTest, EnsureRecordingFileMakesFoldersAndWritesFourThousandZeroBytes) {
  TTempHome home;
  std::vector<TLogLine> lines;
  const TLogFn log = [&lines](TLogType type, int level, const QString& msg) {
    lines.push_back({type, level, msg});
  };
  QString lastDirectory;
  const QString fresh = home.File("a/b/new.avi");
  home.Write("old.avi", "an earlier recording");
  for (const QString& name : {fresh, home.File("old.avi")}) {
    ASSERT_TRUE(EnsureRecordingFile(name, lastDirectory, log));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(4000, '\0'));
    EXPECT_EQ(lastDirectory, QFileInfo(name).absolutePath());
  }

  home.Write("blocker", "a file where a folder should be");
  const QString blocked = home.File("blocker/x.avi");
  // A plain file in place of a folder makes creation fail. lastDirectory keeps the last success,
  // and a single error line is logged.
  EXPECT_FALSE(EnsureRecordingFile(blocked, lastDirectory, log));
  EXPECT_EQ(lastDirectory, home.Path());
  EXPECT_EQ(lines, std::vector<TLogLine>(
                       {{e_failed_to_create_file, ll_Error, "failed to create file: " + blocked}}));
}

// Releasing deletes the file and gives its number back only while no other grabber has taken a
// later one.
TEST(RecordingFilesTest, UnstartedRecordingGivesItsNumberBackAndLeavesNoFile) {
  TTempHome home;
  TFileCounters counters;
  TNaming first(counters);
  TNaming second(counters);
  const TRecordingNameSettings settings{home.Path(), fn_Sequential, "vg", 6, {}};

  const QString unstarted = first.NextRecording(settings);
  first.Files.ReleaseUnstartedRecording();
  EXPECT_FALSE(QFileInfo::exists(unstarted));
  EXPECT_EQ(first.NextRecording(settings), unstarted);  // number 1 again

  // Once another grabber took a number, the released one stays used.
  EXPECT_EQ(FileNames({second.NextRecording(settings)}), QStringList({"vg000002.avi"}));
  first.Files.ReleaseUnstartedRecording();
  EXPECT_FALSE(QFileInfo::exists(unstarted));
  EXPECT_EQ(FileNames({first.NextRecording(settings)}), QStringList({"vg000003.avi"}));

  // A date-time name has no number to give back; its file still goes.
  const QString stamped = first.NextRecording({home.Path(), fn_DateTime, "vg", 6, {}});
  EXPECT_EQ(first.Files.SaveSequentialFileCount(), -1);
  first.Files.ReleaseUnstartedRecording();
  EXPECT_FALSE(QFileInfo::exists(stamped));
  // The date-time name took no number, so the counter stays at 3.
  EXPECT_EQ(counters.Number(TFileCounters::CounterKey(home.Path() + '/', "vg", "avi")), 3);
}

// Each name sits in the system temporary folder, starts with its prefix and exists at once. Asking
// to reuse returns the earlier name for that prefix. Destroying TTempFiles deletes every file it
// made.
TEST(TempFilesTest, NamesAreUniqueReusedOnRequestAndDeletedWithTheirOwner) {
  QStringList names;
  {
    TTempFiles temp;
    const QString first = temp.MakeTempFileName("v~b", false);
    EXPECT_EQ(QFileInfo(first).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith("v~b"));
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_EQ(temp.MakeTempFileName("v~b", true), first);
    const QString second = temp.MakeTempFileName("v~b", false);
    const QString other = temp.MakeTempFileName("oth", true);
    EXPECT_NE(second, first);
    EXPECT_NE(other, first);
    names = {first, second, other};
    for (const QString& name : names) EXPECT_TRUE(QFileInfo::exists(name));
    EXPECT_EQ(temp.Entries().size(), 3u);
  }
  for (const QString& name : names) EXPECT_FALSE(QFileInfo::exists(name)) << name.toStdString();
}

// The temporary folder is a plain file, so no file can be made. The name then falls back to the
// prefix, 16 hex digits and .tmp, and its entry is filed under "zzz".
TEST(TempFilesTest, AFileThatCannotBeMadeIsNamedFromClockAndRandomAndFiledUnderZzz) {
  TTempHome home;
  home.Write("blocker", "a file where the temporary folder should be");
  TTempFiles temp(home.File("blocker"));
  const QString name = temp.MakeTempFileName("v~b", false);
  const QRegularExpression pattern(QRegularExpression::anchoredPattern(
      QRegularExpression::escape(home.File("blocker/v~b")) + "[0-9a-f]{16}\\.tmp"));
  EXPECT_TRUE(pattern.match(name).hasMatch()) << name.toStdString();
  ASSERT_EQ(temp.Entries().size(), 1u);
  EXPECT_EQ(temp.Entries()[0], std::make_pair(QString("zzz"), name));
  // A name whose file could not be made is not handed out again on reuse.
  EXPECT_NE(temp.MakeTempFileName("v~b", true), name);  // a failed name is not handed out again
}

}  // namespace
}  // namespace korvana

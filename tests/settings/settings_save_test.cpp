#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>

#include "settings/cam_node.h"
#include "settings/owner_only.h"
#include "settings/xml_document.h"
#include "support/temp_home.h"

namespace korvana {
namespace {

using test::TTempHome;

QByteArray Golden(const char* name) {
  QFile file(QString(KORVANA_SETTINGS_GOLDEN_DIR) + '/' + name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A new document filled the way the save fills it, in the save's order.
void FillLikeASave(TXmlDocument& doc) {
  doc.Root().NodeFindOrCreate("calendar");
  TXmlNode cam = CamNode(doc.Root(), 0);
  cam.WriteInteger("left", 206);
  cam.WriteInteger("top", 381);
  cam.WriteInteger("width", 400);
  cam.WriteInteger("height", 300);
  cam.WriteString("overlaytext", "Testcam %sys_time[dd/mm/yy hh:nn:ss]%");
  cam.WriteBool("flipv", false);
  cam.WriteBool("fliph", true);
  cam.WriteInteger("compressor", -1);
  TXmlNode main = doc.Root().NodeFindOrCreate("main");
  main.WriteInteger("left", 206);
  main.WriteInteger("top", 166);
  main.WriteInteger("width", 638);
  main.WriteInteger("height", 210);
  main.WriteBool("autostartstop", false);
}

TEST(SettingsSave, NewDocumentIsWrittenInTheReadableLayout) {
  TTempHome home;
  TXmlDocument doc("settings");
  doc.Root().NodeFindOrCreate("main");  // found or created first at start-up
  FillLikeASave(doc);
  ASSERT_TRUE(doc.SaveToFile(home.File("settings.xml")));
  const QByteArray expected = Golden("written_layout.xml");
  ASSERT_FALSE(expected.isEmpty());
  EXPECT_EQ(home.Read("settings.xml"), expected);
}

TEST(SettingsSave, MissingFileFailsToLoadAndLeavesANewDocument) {
  TTempHome home;
  TXmlDocument doc("settings");
  QString error;
  EXPECT_FALSE(doc.LoadFromFile(home.File("settings.xml"), &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(doc.WriteToBytes(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<settings></settings>\r\n");
}

// Files written by this process may not grow past limitBytes while it lives.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t limitBytes) {
    getrlimit(RLIMIT_FSIZE, &FOld);
    FOldHandler = signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    rlimit limit = FOld;
    limit.rlim_cur = limitBytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FOld);
    signal(SIGXFSZ, FOldHandler);
  }

 private:
  rlimit FOld{};
  sighandler_t FOldHandler;
};

TEST(SettingsSave, SaveKeepsTheOldFileWhenTheWriteFails) {
  TTempHome home;
  const QByteArray old = "<settings><main><keepdays>7</keepdays></main></settings>\r\n";
  home.Write("settings.xml", old);
  TXmlDocument doc("settings");
  ASSERT_TRUE(doc.LoadFromFile(home.File("settings.xml")));
  doc.Root().NodeFindOrCreate("main").WriteString("notes", QString(4000, 'x'));

  bool saved = true;
  {
    TFileSizeLimit limit(1024);
    saved = doc.SaveToFile(home.File("settings.xml"));
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(home.Read("settings.xml"), old);
  EXPECT_EQ(QDir(home.Path()).entryList(QDir::Files), QStringList{"settings.xml"});  // no leftovers
  EXPECT_TRUE(doc.SaveToFile(home.File("settings.xml")));  // and the document is still whole
  EXPECT_TRUE(home.Read("settings.xml").contains(QByteArray(4000, 'x')));
}

TEST(SettingsSave, SaveIntoAMissingFolderFails) {
  TTempHome home;
  TXmlDocument doc("settings");
  QString error;
  EXPECT_FALSE(doc.SaveToFile(home.File("no/such/folder/settings.xml"), &error));
  EXPECT_FALSE(error.isEmpty());
}

// A settings file whose root holds a "main" element, then `levels` nested elements, then a
// "cam" element.
QByteArray NestedSettings(int levels) {
  return "<settings><main><camcount>3</camcount></main>" + QByteArray("<n>").repeated(levels) +
         QByteArray("</n>").repeated(levels) + "<cam id=\"0\"><prefix>A_</prefix></cam></settings>";
}

TEST(SettingsSave, DeepNestingFailsTheLoadKeepsWhatCameBeforeAndSaves) {
  const struct {
    int Levels;
    bool Loads;
  } cases[] = {
      {TXmlDocument::kMaxDepth, true}, {TXmlDocument::kMaxDepth + 1, false}, {20000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Levels);
    TTempHome home;
    home.Write("settings.xml", NestedSettings(c.Levels));
    TXmlDocument doc("settings");
    QString error;
    EXPECT_EQ(doc.LoadFromFile(home.File("settings.xml"), &error), c.Loads);
    EXPECT_EQ(error.isEmpty(), c.Loads) << error.toStdString();
    EXPECT_EQ(doc.Root().NodeFindOrCreate("main").ReadInteger("camcount", 2), 3);
    EXPECT_EQ(CamNode(doc.Root(), 0).ReadString("prefix", "CAM_"), c.Loads ? "A_" : "CAM_");

    ASSERT_TRUE(doc.SaveToFile(home.File("settings.xml")));
    TXmlDocument reread("settings");
    EXPECT_TRUE(reread.LoadFromFile(home.File("settings.xml")));
    EXPECT_EQ(reread.WriteToBytes(), doc.WriteToBytes());
  }
}

void SetAutoStartStop(TXmlDocument& doc, bool value) {
  doc.Root().NodeFindOrCreate("main").WriteBool("autostartstop", value);
}

TEST(SettingsSave, FirstSaveAfterAFailedLoadKeepsTheOldFileAsBak) {
  const QByteArray cases[] = {
      "<settings><main><camcount>3</camcount><left>12",
      QByteArray("\xff\xfe\0\x01 not xml", 12),
      NestedSettings(TXmlDocument::kMaxDepth + 1),
  };
  for (const QByteArray& old : cases) {
    SCOPED_TRACE(old.left(40).toStdString());
    TTempHome home;
    home.Write("settings.xml", old);
    TXmlDocument doc("settings");
    ASSERT_FALSE(doc.LoadFromFile(home.File("settings.xml")));
    SetAutoStartStop(doc, true);
    ASSERT_TRUE(doc.SaveToFile(home.File("settings.xml")));
    EXPECT_EQ(home.Read("settings.xml.bak"), old);
    EXPECT_EQ(home.Read("settings.xml"), doc.WriteToBytes());
    // What could not be read may hold a password: nobody but the owner reads the copy.
    EXPECT_EQ(QFile::permissions(home.File("settings.xml.bak")) &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    // A later save replaces only the new file.
    SetAutoStartStop(doc, false);
    ASSERT_TRUE(doc.SaveToFile(home.File("settings.xml")));
    EXPECT_EQ(home.Read("settings.xml.bak"), old);
    EXPECT_EQ(home.Read("settings.xml"), doc.WriteToBytes());
  }
}

TEST(SettingsSave, NoBakAfterAGoodLoadOrWithoutAFile) {
  for (const bool fileThere : {true, false}) {
    SCOPED_TRACE(fileThere);
    TTempHome home;
    if (fileThere) home.Write("settings.xml", "<settings><main/></settings>");
    TXmlDocument doc("settings");
    EXPECT_EQ(doc.LoadFromFile(home.File("settings.xml")), fileThere);
    ASSERT_TRUE(doc.SaveToFile(home.File("settings.xml")));
    EXPECT_EQ(QDir(home.Path()).entryList(QDir::Files), QStringList{"settings.xml"});
  }
}

TEST(SettingsSave, NothingIsSavedWhenTheFailedFileCannotBeKept) {
  TTempHome home;
  const QByteArray old = "<settings><main>";
  home.Write("settings.xml", old);
  ASSERT_TRUE(QDir(home.Path()).mkdir("settings.xml.bak"));  // no file can take that name
  TXmlDocument doc("settings");
  ASSERT_FALSE(doc.LoadFromFile(home.File("settings.xml")));
  QString error;
  EXPECT_FALSE(doc.SaveToFile(home.File("settings.xml"), &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(home.Read("settings.xml"), old);
  EXPECT_EQ(QDir(home.Path()).entryList(QDir::Files), QStringList{"settings.xml"});
}

// A file with a password in it is readable by its owner only; others keep what they had.
TEST(SettingsSave, AFileHoldingAPasswordIsReadableByItsOwnerOnly) {
  const struct {
    const char* Key;
    const char* Value;
    mode_t Expected;
  } cases[] = {
      {"password", "Sesame-4711", 0600},
      {"url", "rtsp://admin:Sesame-4711@10.0.0.7/stream1", 0600},
      {"url", "rtsp://10.0.0.7/stream1", 0644},
      // A user name alone is masked like a password, and so decides the same way.
      {"url", "http://admin@10.0.0.7/video.mjpg", 0600},
      {"url", "rtsp://admin:Pa/Ss@10.0.0.7/x", 0600},
      {"url", "http://admin:P@Ss@10.0.0.7/", 0600},
      {"url", "rtsp://admin:pass word@10.0.0.7/x", 0600},
      {"url", "http://10.0.0.7/video.cgi?user=admin&pwd=Sesame-4711", 0600},
      {"url", "http://10.0.0.7/video.cgi?resolution=640x480", 0644},
      {"password", "", 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Key) + "=" + c.Value);
    TTempHome home;
    home.Write("settings.xml", "<settings><main/></settings>");
    ASSERT_TRUE(QFile::setPermissions(
        home.File("settings.xml"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    TXmlDocument doc("settings");
    ASSERT_TRUE(doc.LoadFromFile(home.File("settings.xml")));
    CamNode(doc.Root(), 0).WriteString(c.Key, c.Value);
    ASSERT_TRUE(doc.SaveToFile(home.File("settings.xml")));
    struct stat saved {};
    ASSERT_EQ(::stat(QFile::encodeName(home.File("settings.xml")).constData(), &saved), 0);
    EXPECT_EQ(saved.st_mode & 0777, c.Expected);
  }
}

// Left readable by everyone by hand or by an older version: taken away at the next start.
TEST(SettingsSave, AFileHoldingAPasswordIsMadeOwnerOnlyWhenFound) {
  const struct {
    const char* Content;
    mode_t Mode;
    bool Changed;
  } cases[] = {
      {"<settings><cam id='0'><password>Sesame-4711</password></cam></settings>", 0644, true},
      {"<settings><cam id='0'><url>rtsp://a:b@cam/x</url></cam></settings>", 0664, true},
      {"<settings><main><webpassword>Sesame-4711</webpassword></main></settings>", 0644, true},
      {"<settings><cam id='0'><url>rtsp://a:b@cam/x</url></cam><main>", 0640, true},  // broken
      {"<settings><cam id='0'><password>Sesame-4711</password></cam></settings>", 0600, false},
      {"<settings><cam id='0'><url>rtsp://cam/x</url></cam></settings>", 0644, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Content);
    TTempHome home;
    home.Write("settings.xml", c.Content);
    const QByteArray path = QFile::encodeName(home.File("settings.xml"));
    ASSERT_EQ(::chmod(path.constData(), c.Mode), 0);
    EXPECT_EQ(MakeOwnerOnlyIfItHoldsPassword(home.File("settings.xml")), c.Changed);
    struct stat now {};
    ASSERT_EQ(::stat(path.constData(), &now), 0);
    EXPECT_EQ(now.st_mode & 0777, c.Changed ? (c.Mode & 0700) : c.Mode);
    EXPECT_EQ(home.Read("settings.xml"), QByteArray(c.Content));
  }
  EXPECT_FALSE(MakeOwnerOnlyIfItHoldsPassword("/nonexistent/settings.xml"));
}

// What a load reads is bounded: a huge file or a link to an endless device fails like a
// malformed file, and a save then keeps it rather than copying it without end.
TEST(SettingsSave, ALoadReadsNoMoreThanItsLimitAndNoDevice) {
  TTempHome home;
  QByteArray large = "<settings><main><camcount>3</camcount></main><!--";
  large += QByteArray(TXmlDocument::kMaxFileBytes, 'x') + "--></settings>";
  home.Write("large.xml", large);
  ASSERT_TRUE(QFile::link("/dev/zero", home.File("zero.xml")));
  for (const char* name : {"large.xml", "zero.xml"}) {
    SCOPED_TRACE(name);
    TXmlDocument doc("settings");
    QString error;
    EXPECT_FALSE(doc.LoadFromFile(home.File(name), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(doc.Root().Name(), "settings");
    EXPECT_EQ(doc.Root().NodeCount(), 0);  // nothing of it was taken
    EXPECT_FALSE(doc.SaveToFile(home.File(name), &error));
    EXPECT_FALSE(QFile::exists(home.File(QString(name) + ".bak")));
  }
  EXPECT_EQ(home.Read("large.xml"), large);
}

TEST(SettingsSave, AFileInAnotherEncodingIsSavedAsUtf8WithAMatchingDeclaration) {
  const struct {
    const char* Name;
    QStringConverter::Encoding Encoding;
    QString Declared;
    QString Overlay;
  } cases[] = {
      {"Utf16LittleEndian", QStringConverter::Utf16LE, "UTF-16", u"Tür Süd – Eingang ✓"_qs},
      {"Utf16BigEndian", QStringConverter::Utf16BE, "UTF-16", u"Tür Süd – Eingang ✓"_qs},
      {"Latin1", QStringConverter::Latin1, "ISO-8859-1", u"Tür Süd"_qs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempHome home;
    const QString text = "<?xml version=\"1.0\" encoding=\"" + c.Declared +
                         "\"?>\r\n<settings><cam id=\"0\"><overlaytext>" + c.Overlay +
                         "</overlaytext></cam></settings>\r\n";
    QStringEncoder encode(c.Encoding, c.Encoding == QStringConverter::Latin1
                                          ? QStringConverter::Flag::Default
                                          : QStringConverter::Flag::WriteBom);
    home.Write("settings.xml", encode(text));
    TXmlDocument doc("settings");
    ASSERT_TRUE(doc.LoadFromFile(home.File("settings.xml")));
    ASSERT_EQ(CamNode(doc.Root(), 0).ReadString("overlaytext", ""), c.Overlay);
    ASSERT_TRUE(doc.SaveToFile(home.File("settings.xml")));

    const QByteArray saved = home.Read("settings.xml");
    EXPECT_TRUE(saved.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<settings>"))
        << saved.left(60).toStdString();
    EXPECT_TRUE(saved.contains(c.Overlay.toUtf8()));
    TXmlDocument reread("settings");
    ASSERT_TRUE(reread.LoadFromFile(home.File("settings.xml")));
    EXPECT_EQ(CamNode(reread.Root(), 0).ReadString("overlaytext", ""), c.Overlay);
  }
}

}  // namespace
}  // namespace korvana

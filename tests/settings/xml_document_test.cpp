#include <gtest/gtest.h>

#include "settings/cam_node.h"
#include "settings/settings_keys.h"
#include "settings/xml_document.h"

namespace korvana {
namespace {

QByteArray Crlf(const char* text) { return QByteArray(text).replace("\n", "\r\n"); }

TXmlNode Main(TXmlDocument& doc) { return doc.Root().NodeFindOrCreate("main"); }

TEST(SettingsDocument, NamesMatchWithoutCaseAndTheFirstOfEqualNamesWins) {
  TXmlDocument doc("settings");
  ASSERT_TRUE(doc.LoadFromBytes(
      "<settings><MAIN><CAMCOUNT>3</CAMCOUNT><camcount>5</camcount></MAIN><main/></settings>"));
  EXPECT_EQ(Main(doc).ReadInteger("camcount", 2), 3);
  EXPECT_EQ(doc.Root().NodeCount(), 2);  // found, not created
}

TEST(SettingsDocument, TypedReadsFallBackToTheirDefaults) {
  TXmlDocument doc("settings");
  ASSERT_TRUE(doc.LoadFromBytes(
      "<settings><main><logging>1</logging><autorestart></autorestart><autostart>yes</autostart>"
      "<camcount>two</camcount><tcpipport></tcpipport></main></settings>"));
  const TXmlNode main = Main(doc);
  EXPECT_FALSE(main.ReadBool("logging", false));
  EXPECT_TRUE(main.ReadBool("autorestart", true));
  EXPECT_TRUE(main.ReadBool("autostart", false));
  EXPECT_EQ(main.ReadInteger("camcount", 2), 2);
  EXPECT_EQ(main.ReadString("tcpipport", "0"), "");  // present but empty
  EXPECT_EQ(main.ReadString("ontime", "16:00"), "16:00");
}

TEST(SettingsDocument, CamNodeMatchesTheIdTextExactly) {
  TXmlDocument doc("settings");
  ASSERT_TRUE(doc.LoadFromBytes(
      "<settings><cam id=\"01\"><prefix>A</prefix></cam><cam id=\"2\"><prefix>B</prefix></cam>"
      "<cam id=\"2\"><prefix>C</prefix></cam></settings>"));
  EXPECT_EQ(CamNode(doc.Root(), 2).ReadString("prefix", ""), "B");
  const TXmlNode one = CamNode(doc.Root(), 1);
  EXPECT_EQ(one.ReadString("prefix", "none"), "none");
  EXPECT_EQ(doc.Root().Nodes(3), one);  // appended after the existing children
  EXPECT_EQ(one.AttributeValue("id"), "1");
}

TEST(SettingsDocument, MalformedFileKeepsWhatWasParsedBeforeTheError) {
  TXmlDocument doc("settings");
  QString error;
  EXPECT_FALSE(doc.LoadFromBytes(
      "<settings><main><logging>True</logging><camcount>3</camcount><left>12", &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(Main(doc).ReadBool("logging", false));
  EXPECT_EQ(Main(doc).ReadInteger("camcount", 2), 3);
}

TEST(SettingsDocument, MalformedFileWithoutRootGetsAnEmptySettingsRoot) {
  TXmlDocument doc("settings");
  EXPECT_FALSE(doc.LoadFromBytes("this is no xml"));
  ASSERT_FALSE(doc.Root().IsNull());
  EXPECT_EQ(doc.Root().Name(), "settings");
  EXPECT_EQ(doc.Root().NodeCount(), 0);
}

TEST(SettingsDocument, EntitiesOfADocumentTypeAreNeverExpanded) {
  TXmlDocument doc("settings");
  doc.LoadFromBytes(
      "<!DOCTYPE settings [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>"
      "<settings><main><tcpipport>&secret;</tcpipport></main></settings>");
  EXPECT_FALSE(Main(doc).ReadString("tcpipport", "").contains("root:"));
}

TEST(SettingsDocument, TextWithSpecialCharactersIsEscapedAndReadsBackUnchanged) {
  const QString overlay = "Cam <1> & \"front\" 'door' %sys_time[hh:nn]%";
  TXmlDocument doc("settings");
  CamNode(doc.Root(), 0).WriteString("overlaytext", overlay);
  CamNode(doc.Root(), 0).Raw().append_attribute("note") = "say \"hi\"";
  const QByteArray bytes = doc.WriteToBytes();
  EXPECT_TRUE(bytes.contains(
      "Cam &lt;1&gt; &amp; &quot;front&quot; &apos;door&apos; %sys_time[hh:nn]%"));
  EXPECT_TRUE(bytes.contains("<cam id=\"0\" note='say \"hi\"'>"));
  TXmlDocument reread("settings");
  ASSERT_TRUE(reread.LoadFromBytes(bytes));
  EXPECT_EQ(CamNode(reread.Root(), 0).ReadString("overlaytext", ""), overlay);
  EXPECT_EQ(CamNode(reread.Root(), 0).AttributeValue("note"), "say \"hi\"");
}

TEST(SettingsDocument, WritingKeepsCommentsUnknownKeysAndOrder) {
  TXmlDocument doc("settings");
  ASSERT_TRUE(doc.LoadFromBytes(
      "<?xml version=\"1.0\"?>\n<!-- site: front office -->\n<settings>\n"
      "\t<main><keepdays>7</keepdays><!-- weekly --><colour>blue</colour><top>5</top></main>\n"
      "\t<cam id=\"3\"><prefix>X_</prefix></cam>\n</settings>\n"));
  TXmlNode main = Main(doc);
  main.WriteInteger("top", -20);
  main.WriteBool("autostartstop", true);
  CamNode(doc.Root(), 0).WriteString("path", "");
  EXPECT_EQ(doc.WriteToBytes(), Crlf(R"(<?xml version="1.0"?>
<!-- site: front office -->
<settings>
  <main>
    <keepdays>7</keepdays>
    <!-- weekly -->
    <colour>blue</colour>
    <top>-20</top>
    <autostartstop>True</autostartstop>
  </main>
  <cam id="3">
    <prefix>X_</prefix>
  </cam>
  <cam id="0">
    <path/>
  </cam>
</settings>
)"));
}

}  // namespace
}  // namespace korvana

#pragma once
// The settings document: an XML tree on pugixml with the look-up rules of settings.xml
// (names matched without regard to case, the first of equal names wins, typed reads that
// fall back to defaults) and a writer that produces the readable CR LF layout.

#include <QByteArray>
#include <QString>
#include <pugixml.hpp>

namespace korvana {

// A handle on one element of a TXmlDocument; a null handle stands for "no such node".
// Handles are cheap to copy and stay valid while the document lives.
class TXmlNode {
 public:
  TXmlNode() = default;
  explicit TXmlNode(pugi::xml_node node) : FNode(node) {}

  bool IsNull() const { return !FNode; }
  explicit operator bool() const { return !IsNull(); }
  bool operator==(const TXmlNode& other) const { return FNode == other.FNode; }

  QString Name() const;
  QString Value() const;  // the element's text, entities resolved
  void SetValue(const QString& value);

  // Child elements only: comments and text are not counted.
  int NodeCount() const;
  TXmlNode Nodes(int index) const;
  TXmlNode NodeByName(const QString& name) const;
  TXmlNode NodeFindOrCreate(const QString& name);
  TXmlNode NodeNew(const QString& name);  // appended after the existing children
  TXmlNode NodeByAttributeValue(const QString& nodeName, const QString& attribName,
                                const QString& value) const;

  bool HasAttribute(const QString& name) const;
  QString AttributeValue(const QString& name) const;
  void WriteAttributeInteger(const QString& name, int value);

  // Typed reads of a child element's text; a missing or unconvertible value gives the default.
  int ReadInteger(const QString& name, int defaultValue) const;
  QString ReadString(const QString& name, const QString& defaultValue) const;
  bool ReadBool(const QString& name, bool defaultValue) const;
  bool ReadAttributeBool(const QString& name, bool defaultValue) const;

  // Typed writes store the value in the child element, creating it when missing.
  void WriteInteger(const QString& name, int value);
  void WriteString(const QString& name, const QString& value);
  void WriteBool(const QString& name, bool value);

  pugi::xml_node Raw() const { return FNode; }

 private:
  pugi::xml_attribute FindAttribute(const QString& name) const;

  pugi::xml_node FNode;
};

class TXmlDocument {
 public:
  // The deepest element depth a load accepts (the root element has depth 0). Settings nest a
  // few levels; the readable layout of thousands would be megabytes of indentation.
  static constexpr int kMaxDepth = 256;
  // The largest file a load reads: settings take kilobytes, and what is read is held in memory.
  static constexpr qint64 kMaxFileBytes = 8 << 20;

  // A new document: the XML declaration and an empty root element named rootName.
  explicit TXmlDocument(const QString& rootName);
  TXmlDocument(const TXmlDocument&) = delete;
  TXmlDocument& operator=(const TXmlDocument&) = delete;

  // Replaces the document with the file's content. Returns false (with a reason in error)
  // when the file is missing, unreadable or malformed; a malformed file keeps what was
  // parsed before the error, and a root element named like the new document's is added
  // when none was parsed. Entities beyond the five predefined ones are never expanded.
  // Elements nested deeper than kMaxDepth make the load fail the same way: what came before
  // the first of them is kept. A file larger than kMaxFileBytes or no regular file fails
  // with nothing read.
  bool LoadFromFile(const QString& path, QString* error = nullptr);
  bool LoadFromBytes(const QByteArray& bytes, QString* error = nullptr);

  // Writes the readable layout; a failed save leaves the old file untouched. The first save
  // over a file that failed to load copies it to path + ".bak" before, and saves nothing
  // when that copy cannot be made.
  bool SaveToFile(const QString& path, QString* error = nullptr);
  QByteArray WriteToBytes() const;

  TXmlNode Root() const;
  // A password key with a value, or a URL with credentials or a secret query parameter.
  bool HoldsPassword() const;

 private:
  void EnsureRoot();
  bool KeepFailedFile(const QString& path, QString* error) const;

  QString FRootName;
  QString FFailedLoadPath;  // absolute; empty once a load succeeded or a save replaced it
  pugi::xml_document FDoc;
};

}  // namespace korvana

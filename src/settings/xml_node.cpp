/*
 * Implements TXmlNode over a pugixml element: names of children and attributes compare without
 * case, and the first match wins. An element's value is its first text or CDATA child. Reads go
 * through NodeByName and the value_rules parsers and give the default for a missing child or
 * refused text. Writes go through NodeFindOrCreate and SetValue.
 */
#include "value_rules.h"
#include "xml_document.h"

namespace korvana {
namespace {

QString FromUtf8(const char* text) { return QString::fromUtf8(text); }

bool SameName(const char* stored, const QString& wanted) {
  return QString::compare(FromUtf8(stored), wanted, Qt::CaseInsensitive) == 0;
}

// The first text or CDATA child carries an element's value.
pugi::xml_node ValueNode(pugi::xml_node node) {
  // Comments and child elements are skipped, and only the first text run counts: for
  // "<a>1<b/>2</a>" the value is "1".
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) return child;
  }
  return {};
}

}  // namespace

QString TXmlNode::Name() const { return FromUtf8(FNode.name()); }

QString TXmlNode::Value() const { return FromUtf8(ValueNode(FNode).value()); }

void TXmlNode::SetValue(const QString& value) {
  pugi::xml_node text = ValueNode(FNode);
  // Prepending puts new text ahead of any child elements, where the writer places an element's
  // value after its start tag.
  if (!text) text = FNode.prepend_child(pugi::node_pcdata);
  text.set_value(value.toUtf8().constData());
}

int TXmlNode::NodeCount() const {
  int count = 0;
  for (pugi::xml_node child : FNode.children()) count += child.type() == pugi::node_element;
  return count;
}

TXmlNode TXmlNode::Nodes(int index) const {
  for (pugi::xml_node child : FNode.children()) {
    // index counts elements only: for a comment, then A, then B, index 1 gives B; a negative or
    // too large index never reaches zero and yields a null handle.
    if (child.type() == pugi::node_element && index-- == 0) return TXmlNode(child);
  }
  return {};
}

TXmlNode TXmlNode::NodeByName(const QString& name) const {
  for (pugi::xml_node child : FNode.children()) {
    if (child.type() == pugi::node_element && SameName(child.name(), name)) return TXmlNode(child);
  }
  return {};
}

TXmlNode TXmlNode::NodeFindOrCreate(const QString& name) {
  if (TXmlNode found = NodeByName(name)) return found;
  return NodeNew(name);
}

TXmlNode TXmlNode::NodeNew(const QString& name) {
  // Appends even when a child of that name exists, and NodeByName keeps returning the earlier one.
  return TXmlNode(FNode.append_child(name.toUtf8().constData()));
}

TXmlNode TXmlNode::NodeByAttributeValue(const QString& nodeName, const QString& attribName,
                                        const QString& value) const {
  for (pugi::xml_node child : FNode.children()) {
    if (child.type() != pugi::node_element || !SameName(child.name(), nodeName)) continue;
    const TXmlNode candidate(child);
    // The value must match exactly, case included, though the names compare without case.
    if (candidate.HasAttribute(attribName) && candidate.AttributeValue(attribName) == value) {
      return candidate;
    }
  }
  return {};
}

pugi::xml_attribute TXmlNode::FindAttribute(const QString& name) const {
  for (pugi::xml_attribute attr : FNode.attributes()) {
    if (SameName(attr.name(), name)) return attr;
  }
  return {};
}

bool TXmlNode::HasAttribute(const QString& name) const { return bool(FindAttribute(name)); }

QString TXmlNode::AttributeValue(const QString& name) const {
  return FromUtf8(FindAttribute(name).value());
}

void TXmlNode::WriteAttributeInteger(const QString& name, int value) {
  pugi::xml_attribute attr = FindAttribute(name);
  // A new attribute takes the name as given; an existing one keeps its stored spelling.
  if (!attr) attr = FNode.append_attribute(name.toUtf8().constData());
  attr.set_value(QByteArray::number(value).constData());
}

int TXmlNode::ReadInteger(const QString& name, int defaultValue) const {
  const TXmlNode child = NodeByName(name);
  if (!child) return defaultValue;
  return ParseSettingsInteger(child.Value()).value_or(defaultValue);
}

QString TXmlNode::ReadString(const QString& name, const QString& defaultValue) const {
  const TXmlNode child = NodeByName(name);
  // A child that is present but empty gives empty text, not the default.
  return child ? child.Value() : defaultValue;
}

bool TXmlNode::ReadBool(const QString& name, bool defaultValue) const {
  const TXmlNode child = NodeByName(name);
  if (!child) return defaultValue;
  return ParseSettingsBool(child.Value()).value_or(defaultValue);
}

bool TXmlNode::ReadAttributeBool(const QString& name, bool defaultValue) const {
  if (!HasAttribute(name)) return defaultValue;
  return ParseSettingsAttributeBool(AttributeValue(name)).value_or(defaultValue);
}

void TXmlNode::WriteInteger(const QString& name, int value) {
  WriteString(name, QString::number(value));
}

void TXmlNode::WriteString(const QString& name, const QString& value) {
  NodeFindOrCreate(name).SetValue(value);
}

void TXmlNode::WriteBool(const QString& name, bool value) {
  WriteString(name, SettingsBoolText(value));
}

}  // namespace korvana

#include "settings/xml_document.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

#include "settings/atomic_file.h"
#include "settings/url_secrets.h"

namespace korvana {
namespace {

constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi;
constexpr char kLineEnd[] = "\r\n";

QByteArray Escaped(const char* raw, bool forAttribute) {
  QByteArray out;
  for (const char* p = raw; *p; ++p) {
    switch (*p) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&apos;";
        break;
      // An attribute with a double quote is written between single quotes instead.
      case '"':
        out += forAttribute ? "\"" : "&quot;";
        break;
      default:
        out += *p;
    }
  }
  return out;
}

QByteArray Attributes(pugi::xml_node node) {
  QByteArray out;
  for (pugi::xml_attribute attr : node.attributes()) {
    const QByteArray value = Escaped(attr.value(), true);
    const char quote = value.contains('"') ? '\'' : '"';
    out += ' ' + QByteArray(attr.name()) + '=' + quote + value + quote;
  }
  return out;
}

bool IsText(pugi::xml_node node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// pugixml holds text as UTF-8 whatever encoding it read, and the save writes it so: a
// declared UTF-16 or Latin-1 would then mislabel the saved file.
void DeclareUtf8(pugi::xml_document& doc) {
  for (pugi::xml_node node : doc.children()) {
    if (node.type() != pugi::node_declaration) continue;
    pugi::xml_attribute encoding = node.attribute("encoding");
    if (encoding && QString::compare(encoding.value(), "UTF-8", Qt::CaseInsensitive) != 0) {
      encoding.set_value("UTF-8");
    }
  }
}

// Finds the first element, in document order, that lies deeper than a depth.
class TDepthFinder : public pugi::xml_tree_walker {
 public:
  explicit TDepthFinder(int maxDepth) : FMaxDepth(maxDepth) {}
  bool for_each(pugi::xml_node& node) override {
    if (node.type() != pugi::node_element || depth() <= FMaxDepth) return true;
    Found = node;
    return false;
  }

  pugi::xml_node Found;

 private:
  int FMaxDepth;
};

// pugixml frees a node's children recursively, so a deep tree is taken apart from its leaves.
void RemoveTree(pugi::xml_node top) {
  pugi::xml_node node = top;
  for (;;) {
    while (pugi::xml_node child = node.last_child()) node = child;
    if (node == top) break;
    pugi::xml_node parent = node.parent();
    parent.remove_child(node);
    node = parent;
  }
  top.parent().remove_child(top);
}

// Leaves what a reader that stopped at node would have read: node and everything after it go.
void CutFrom(pugi::xml_node node) {
  for (pugi::xml_node level = node; level.parent(); level = level.parent()) {
    while (pugi::xml_node next = level.next_sibling()) RemoveTree(next);
  }
  RemoveTree(node);
}

class TReadableWriter {
 public:
  QByteArray Write(const pugi::xml_document& doc) {
    for (pugi::xml_node node : doc.children()) WriteNode(node, 0);
    return FOut;
  }

 private:
  void WriteNode(pugi::xml_node node, int depth) {
    const QByteArray indent(2 * depth, ' ');
    switch (node.type()) {
      case pugi::node_declaration:
        FOut += "<?" + QByteArray(node.name()) + Attributes(node) + "?>" + kLineEnd;
        break;
      case pugi::node_comment:
        FOut += indent + "<!--" + node.value() + "-->" + kLineEnd;
        break;
      case pugi::node_pi:
        FOut += indent + "<?" + node.name() + ' ' + node.value() + "?>" + kLineEnd;
        break;
      case pugi::node_element:
        WriteElement(node, depth, indent);
        break;
      default:  // text outside an element and doctypes are not part of the layout
        break;
    }
  }

  void WriteElement(pugi::xml_node node, int depth, const QByteArray& indent) {
    const QByteArray name(node.name());
    QByteArray value;
    bool hasChildren = false;
    for (pugi::xml_node child : node.children()) {
      if (!IsText(child))
        hasChildren = true;
      else if (value.isEmpty())
        value = Escaped(child.value(), false);
    }
    const QByteArray startTag = indent + '<' + name + Attributes(node);
    if (hasChildren) {
      FOut += startTag + '>' + value + kLineEnd;
      for (pugi::xml_node child : node.children()) WriteNode(child, depth + 1);
      FOut += indent + "</" + name + '>' + kLineEnd;
    } else if (value.isEmpty() && depth > 0) {
      FOut += startTag + "/>" + kLineEnd;
    } else {
      FOut += startTag + '>' + value + "</" + name + '>' + kLineEnd;
    }
  }

  QByteArray FOut;
};

}  // namespace

namespace {

// Reads a whole regular file of at most kMaxFileBytes; anything else is refused with a reason
// before more than that is read, also a link to an endless device.
std::optional<QByteArray> ReadBoundedFile(const QString& path, QString* error) {
  const auto fail = [error](const QString& reason) {
    if (error) *error = reason;
    return std::nullopt;
  };
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
  if (!QFileInfo(path).isFile()) return fail(QStringLiteral("Not a regular file"));
  QByteArray bytes = file.read(TXmlDocument::kMaxFileBytes + 1);
  if (file.error() != QFileDevice::NoError) return fail(file.errorString());
  if (bytes.size() > TXmlDocument::kMaxFileBytes) {
    return fail(QString("File larger than %1 MB").arg(TXmlDocument::kMaxFileBytes >> 20));
  }
  return bytes;
}

// A password key with a value, or a URL with credentials or a secret query parameter in it.
bool NodesHoldPassword(const pugi::xml_node& root) {
  for (const pugi::xpath_node& found : root.select_nodes("//*")) {
    const pugi::xml_node node = found.node();
    const QString name = QString::fromUtf8(node.name()).toLower();
    const QString value = QString::fromUtf8(node.child_value());
    const bool secret = name == QLatin1String("password") || name == QLatin1String("webpassword");
    if (secret && !value.isEmpty()) return true;
    if (name == QLatin1String("url") && UrlHoldsSecret(value)) return true;
  }
  return false;
}

}  // namespace

TXmlDocument::TXmlDocument(const QString& rootName) : FRootName(rootName) {
  pugi::xml_node decl = FDoc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  EnsureRoot();
}

void TXmlDocument::EnsureRoot() {
  if (!FDoc.document_element()) FDoc.append_child(FRootName.toUtf8().constData());
}

TXmlNode TXmlDocument::Root() const {
  return TXmlNode(FDoc.document_element());
}

bool TXmlDocument::LoadFromFile(const QString& path, QString* error) {
  FFailedLoadPath = QFileInfo(path).absoluteFilePath();
  std::optional<QByteArray> bytes = ReadBoundedFile(path, error);
  if (!bytes) return false;
  if (!LoadFromBytes(*bytes, error)) return false;
  FFailedLoadPath.clear();
  return true;
}

bool TXmlDocument::LoadFromBytes(const QByteArray& bytes, QString* error) {
  FDoc.reset();
  const pugi::xml_parse_result result =
      FDoc.load_buffer(bytes.constData(), size_t(bytes.size()), kParseOptions, pugi::encoding_auto);
  DeclareUtf8(FDoc);
  QString reason;
  if (!result) reason = QString("%1 at offset %2").arg(result.description()).arg(result.offset);
  TDepthFinder tooDeep(kMaxDepth);
  FDoc.traverse(tooDeep);
  if (tooDeep.Found) {
    if (reason.isEmpty()) {
      reason = QString("Element nested deeper than %1 levels at offset %2")
                   .arg(kMaxDepth)
                   .arg(tooDeep.Found.offset_debug());
    }
    CutFrom(tooDeep.Found);
  }
  EnsureRoot();
  if (!reason.isEmpty() && error) *error = reason;
  return reason.isEmpty();
}

QByteArray TXmlDocument::WriteToBytes() const {
  return TReadableWriter().Write(FDoc);
}

bool TXmlDocument::HoldsPassword() const {
  return NodesHoldPassword(FDoc);
}

bool TXmlDocument::SaveToFile(const QString& path, QString* error) {
  if (!KeepFailedFile(path, error) ||
      !WriteFileAtomically(path, WriteToBytes(), error, HoldsPassword())) {
    return false;
  }
  FFailedLoadPath.clear();
  return true;
}

// A file that did not load may hold settings the document lacks, so it is not overwritten
// without a copy.
bool TXmlDocument::KeepFailedFile(const QString& path, QString* error) const {
  if (FFailedLoadPath.isEmpty() || QFileInfo(path).absoluteFilePath() != FFailedLoadPath) {
    return true;
  }
  if (!QFileInfo::exists(path)) return true;
  // A file too large to load or no file at all (a device, a pipe) cannot be kept either.
  const std::optional<QByteArray> bytes = ReadBoundedFile(path, error);
  if (!bytes) return false;
  // Unreadable to others: what it holds could not be read, a password among it perhaps.
  return WriteFileAtomically(path + ".bak", *bytes, error, true);
}

}  // namespace korvana

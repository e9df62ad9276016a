/*
 * Finds the root's "cam" child by its decimal id attribute, or appends a new one carrying that id
 * when none matches.
 */
#include "settings/cam_node.h"

#include "settings/settings_keys.h"

namespace korvana {

TXmlNode CamNode(TXmlNode root, int index) {
  const QString id = QString::number(index);
  if (TXmlNode found = root.NodeByAttributeValue(settings::kCam, settings::kCamId, id)) return found;
  TXmlNode created = root.NodeNew(settings::kCam);
  created.WriteAttributeInteger(settings::kCamId, index);
  return created;
}

}  // namespace korvana

#pragma once

#include "settings/xml_document.h"

namespace korvana {

// The "cam" child of root whose id is index in decimal; appended (in memory only) when missing.
TXmlNode CamNode(TXmlNode root, int index);

}  // namespace korvana

#pragma once
// Registered clipboard formats: a stable number per format name for the life of the process,
// the way the system numbered its private formats (0xC000 and up). The clipboard contents
// themselves travel as QMimeData under the format's name.
#include <QString>

namespace q7 {

// The number of a format name, registering it on first use. Names are compared without
// regard to letter case. 0 when the name is empty or the numbers are used up.
unsigned registerClipboardFormat(const QString& name);
// The name a number was registered under; empty for an unknown number.
QString clipboardFormatName(unsigned format);

}

// What the stand-in for LXFullKbd.exe records about its start, shared with the loader's tests.
#pragma once

// The device file the stand-in writes (UTF-16, no terminator): its own program path, its command line and
// the clipboard's text as it found it ("<none>" without text), one per line.
#define LOADERHOST_RECORD u"\\LXFullKbd.run"

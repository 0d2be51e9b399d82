#pragma once

// Whether a graphical program can open its windows at all, asked before the application object
// exists: without a display Qt ends the process with an abort and advice about reinstalling.

#include <QString>

/// Empty when Qt's platform was chosen explicitly (QT_QPA_PLATFORM), or when the X display named
/// by DISPLAY or the Wayland display named by WAYLAND_DISPLAY accepts a connection. Otherwise a
/// one-line message that says which display was looked for and why none was found.
QString missingDisplay();

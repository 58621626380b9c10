// The window fonts the programs ask for by their desktop names ("MS Sans Serif",
// "宋体") are not installed on Linux; this maps them to installed faces of the
// same kind, so labels keep their width and Chinese text renders in a Song face.
#pragma once

namespace vt::gui {

// Registers the substitutes with Qt. Call once, after the QApplication exists.
void InstallFontSubstitutes();

}  // namespace vt::gui

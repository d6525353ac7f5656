#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <thread>

class QWidget;

namespace omba::app {

class frmTelvoraXml;

// The whole program: makes the application and the main window, shows it and runs the event loop
// until it closes; returns the exit status. beforeShow, when given, sees the window just before
// it is shown (the start-up benchmark watches for its first paint).
int RunProgram(int argc, char** argv, const std::function<void(QWidget& window)>& beforeShow = {});

// Reads the font configuration on a thread of its own while the caller makes the QApplication:
// both take milliseconds, and the window's first text needs the fonts. Joined on destruction.
[[nodiscard]] std::jthread PrepareFonts();

// Names the program (application name, version, desktop entry) and gives it its icon. Call once,
// right after the QApplication is made.
void SetUpApplication();

// The main window, filled from the user's settings file, not shown yet. Problems with the file
// are written to `diagnostics`.
std::unique_ptr<frmTelvoraXml> MakeMainWindow(std::ostream& diagnostics);

}  // namespace omba::app

#pragma once

#include <memory>
#include <ostream>

namespace omba::app {

class frmTelvoraXml;

// Names the program (application name, version, desktop entry) and gives it its icon. Call once,
// right after the QApplication is made.
void SetUpApplication();

// The main window, filled from the user's settings file, not shown yet. Problems with the file
// are written to `diagnostics`.
std::unique_ptr<frmTelvoraXml> MakeMainWindow(std::ostream& diagnostics);

}  // namespace omba::app

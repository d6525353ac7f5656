// ombatelvoraxml: shows the main window, then runs the event loop until it closes.

#include "Startup.h"

int main(int argc, char** argv) {
    return omba::app::RunProgram(argc, argv);
}

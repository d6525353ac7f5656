// The program's own start-up, up to the first paint of its window.

#include "FirstPaint.h"
#include "Startup.h"

#include <memory>

int main(int argc, char** argv) {
    std::unique_ptr<omba::bench::FirstPaintProbe> probe;
    return omba::app::RunProgram(argc, argv, [&](QWidget& window) {
        probe = std::make_unique<omba::bench::FirstPaintProbe>(&window);
    });
}

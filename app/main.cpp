// ombatelvoraxml: start-up. Shows the main window, then runs the event loop until it closes.

#include "app/Startup.h"
#include "app/frmTelvoraXml.h"

#include <QApplication>

#include <iostream>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    omba::app::SetUpApplication();
    const auto form = omba::app::MakeMainWindow(std::cerr);
    form->show();
    return QApplication::exec();
}

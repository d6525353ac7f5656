// The program's own start-up, up to the first paint of its window.

#include "FirstPaint.h"
#include "app/Startup.h"
#include "app/frmTelvoraXml.h"

#include <QApplication>

#include <iostream>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    omba::app::SetUpApplication();
    const auto form = omba::app::MakeMainWindow(std::cerr);
    omba::bench::FirstPaintProbe probe(form.get());
    form->show();
    return QApplication::exec();
}

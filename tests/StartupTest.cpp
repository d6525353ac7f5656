/*
 * Sets up the application's identity and builds its main window without showing it, checking both
 * through Qt's getters; a QApplication must already exist, since pixmaps and widgets need one.
 */
#include "Startup.h"
#include "frmTelvoraXml.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(Startup, NamesTheProgramAndGivesItsIconInBothSizes) {
    omba::app::SetUpApplication();
    EXPECT_EQ(QApplication::applicationName(), "OmbaTelvoraXml");
    EXPECT_EQ(QApplication::applicationVersion(), "1.02");
    EXPECT_EQ(QGuiApplication::desktopFileName(), "it.omba.OmbaTelvoraXml");
    const QIcon icon = QApplication::windowIcon();
    for (const int size : {16, 32}) {
        const QPixmap pixmap = icon.pixmap(QSize(size, size));
        EXPECT_FALSE(pixmap.isNull()) << size;
        // QIcon may give a smaller pixmap than asked but does not enlarge one, so a 16-pixel image
        // alone would fail at 32.
        EXPECT_EQ(pixmap.size(), QSize(size, size));
    }
}

TEST(Startup, MakesTheMainWindowHidden) {
    // Declared before the form, so it is destroyed after it.
    std::ostringstream diagnostics;
    const auto form = omba::app::MakeMainWindow(diagnostics);
    // Stops here on null, before the form is dereferenced below.
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), "Omba Telvora XML Sample");
    EXPECT_EQ(diagnostics.str(), "");
}

}  // namespace

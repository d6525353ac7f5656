#pragma once

#include <QObject>

namespace omba::app {

// While a query waits on the network, the window keeps painting and answering the desktop's
// liveness pings, but it does not react: every mouse and keyboard input and every close request
// that arrives meanwhile is dropped, so none of it acts later either.
class InputBlocker : public QObject {
public:
    // Runs the pending events once, dropping user input and close requests.
    static void ProcessEventsDroppingInput();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace omba::app

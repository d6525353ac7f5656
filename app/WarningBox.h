#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace omba::app {

// Shows one warning and returns once the user has dismissed it.
using WarningPresenter = std::function<void(QWidget* owner, const QString& message)>;

// The program's warning: a modal message box with the warning icon, one OK button and the
// application title as its caption. The pointer over it is the normal arrow, even while the
// program is busy.
void ShowWarningBox(QWidget* owner, const QString& message);

}  // namespace omba::app

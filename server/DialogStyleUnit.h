// What Portello's dialogs share: their two fonts, the masked password edit, and
// saving a settings file with the failure shown to the user.
#pragma once

#include <functional>

#include <QFont>
#include <QString>

class QLineEdit;
class QWidget;

namespace portello {

// "宋体" at 12 pixels: the password dialogs and the about box.
QFont SongFont();
// "MS Sans Serif" at 11 pixels: the option and test dialogs.
QFont SansSerifFont();

// A single-line edit whose input shows as "*".
QLineEdit* NewPasswordEdit(QWidget* parent, const QString& objectName);

// Runs save; when it throws, shows the error's text in an error box over the
// parent and answers false.
bool SaveShowingError(QWidget* parent, const std::function<void()>& save);

// The caption of error boxes that report a failure of the program itself.
QString ErrorCaption();

}  // namespace portello

// What Portello's dialogs share: their two fonts, placing named controls, the
// masked password edit, and saving a settings file with the failure shown to the
// user.
#pragma once

#include <functional>
#include <utility>

#include <QFont>
#include <QPushButton>
#include <QRect>
#include <QString>

class QLineEdit;
class QWidget;

namespace portello {

// "宋体" at 12 pixels: the password dialogs and the about box.
QFont SongFont();
// "MS Sans Serif" at 11 pixels: the option and test dialogs.
QFont SansSerifFont();

// A control of the dialog, made with args followed by its owner, given its object
// name (tests and style sheets find controls by it) and placed at a fixed spot:
// the dialogs keep the layout of the original forms to the pixel.
template <class Control, class... Args>
Control* Place(QWidget* owner, const char* name, QRect place, Args&&... args) {
    auto* control = new Control(std::forward<Args>(args)..., owner);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(place);
    return control;
}

// A placed push button whose click runs handler on form.
template <class Form>
QPushButton* PlaceButton(Form* form, const char* name, const char* caption, QRect place, void (Form::*handler)()) {
    auto* button = Place<QPushButton>(form, name, place, QString::fromUtf8(caption));
    QObject::connect(button, &QPushButton::clicked, form, handler);
    return button;
}

// A single-line edit whose input shows as "*".
QLineEdit* NewPasswordEdit(QWidget* parent, const QString& objectName);

// Runs save; when it throws, shows the error's text in an error box over the
// parent and answers false.
bool SaveShowingError(QWidget* parent, const std::function<void()>& save);

// The application title (the main window sets it): kept as the application's
// name, not as Qt's display name, which the platform would append to the title
// of every window and box ("测试 — …"), so that each shows exactly its own caption.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

// The caption of error boxes that report a failure of the program itself: the
// application title.
QString ErrorCaption();

}  // namespace portello

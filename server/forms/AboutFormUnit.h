// The about box: the interface's name and the version, by interface mode.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace portello {

class TAboutForm : public QDialog {
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* owner);

    QLabel* Image1;
    QLabel* lblAppTitle;
    QLabel* lblVersion;
    QLabel* lblDescription;
    QLabel* lblCopyright;
    QPlainTextEdit* mmo;
    QPushButton* btnOK;
};

// Creates the about box, shows it modally and destroys it.
void ShowAboutForm(QWidget* owner);

}  // namespace portello

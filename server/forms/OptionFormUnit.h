// The option dialog of the door-lock interface: where the lock-management
// software's settings file (Zarimo.ini) lies. The path is chosen with a file
// chooser only and saved to Option.ini; it takes effect at the next OpenPort.
#pragma once

#include <QDialog>

class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace portello {

class TOption;

class TOptionForm : public QDialog {
    Q_OBJECT

public:
    explicit TOptionForm(TOption& option);

    QLabel* Label4;
    QLineEdit* ConfigFilePathEdt;
    QPushButton* SelectConfigFileBtn;
    QLabel* Label1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QFileDialog* OpenDialog1;

public slots:
    // Runs the file chooser; a chosen file's full path goes into the edit.
    void SelectConfigFileBtnClick();
    // Saves the edit's path (also when unchanged), says a restart is needed and
    // closes with OK. A save that fails is shown and the dialog stays open.
    void OKBtnClick();
    void CancelBtnClick();

private:
    TOption& option_;
};

// Creates the option dialog, shows it modally and destroys it.
void ShowOptionForm(TOption& option);

}  // namespace portello

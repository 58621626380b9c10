// The administrator password check: a small modal dialog that asks for the
// password before the main window closes, before the option dialog and before the
// password is changed.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace portello {

class TSysOption;

class TCheckPasswordForm : public QDialog {
    Q_OBJECT

public:
    TCheckPasswordForm(QWidget* owner, const TSysOption& sysOption);

    QLabel* Image1;
    QLabel* Label1;
    QLineEdit* edtPswd;
    QPushButton* btnOK;
    QPushButton* btnCancel;

public slots:
    // Closes the dialog with OK when the entry, without blanks and control
    // characters around it, is the stored password; otherwise says so and stays.
    void btnOKClick();

private:
    const TSysOption& sysOption_;
};

// Shows the check dialog modally; true exactly when the right password was
// entered and confirmed.
bool CheckPassword(QWidget* owner, const TSysOption& sysOption);

// text without the blanks and control characters (code 32 and below) at its ends.
QString TrimBlanksAndControls(const QString& text);

}  // namespace portello

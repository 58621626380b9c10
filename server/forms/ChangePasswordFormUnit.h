// The change of the administrator password: a small modal dialog that asks for
// the new password twice and stores it (hashed) in Option.ini.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace portello {

class TSysOption;

class TChangePasswordForm : public QDialog {
    Q_OBJECT

public:
    TChangePasswordForm(QWidget* owner, TSysOption& sysOption);

    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* edtPswd;
    QLineEdit* edtConfirmPswd;
    QPushButton* btnOK;
    QPushButton* btnCancel;

public slots:
    // Both entries, without blanks and control characters around them, must be
    // equal; then the password is in force at once, saved, and the dialog closes
    // with OK. A save that fails is shown and the dialog stays open.
    void btnOKClick();

private:
    TSysOption& sysOption_;
};

// Shows the change dialog modally (after CheckPassword has answered true).
void ChangePassword(QWidget* owner, TSysOption& sysOption);

}  // namespace portello

#include "forms/ChangePasswordFormUnit.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include "forms/CheckPasswordFormUnit.h"
#include "forms/DialogStyleUnit.h"
#include "forms/MessageBoxUnit.h"
#include "settings/SysOptionUnit.h"

namespace portello {

TChangePasswordForm::TChangePasswordForm(QWidget* owner, TSysOption& sysOption)
    : QDialog(owner), sysOption_(sysOption) {
    setObjectName(QStringLiteral("ChangePasswordForm"));
    setWindowTitle(QStringLiteral("更改管理员密码"));
    setFont(SongFont());
    setFixedSize(346, 163);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton, nullptr, this).pixmap(32, 32));
    Image1->setGeometry(20, 26, 32, 32);

    Label1 = new QLabel(QStringLiteral("新密码："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(66, 32, 84, 16);
    edtPswd = NewPasswordEdit(this, QStringLiteral("edtPswd"));
    edtPswd->setGeometry(154, 28, 168, 22);

    Label2 = new QLabel(QStringLiteral("新密码确认："), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(66, 68, 84, 16);
    edtConfirmPswd = NewPasswordEdit(this, QStringLiteral("edtConfirmPswd"));
    edtConfirmPswd->setGeometry(154, 64, 168, 22);

    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnOK->setGeometry(162, 118, 75, 25);

    // Escape rejects a QDialog, so this is the cancel button without more ado.
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(247, 118, 75, 25);

    connect(btnOK, &QPushButton::clicked, this, &TChangePasswordForm::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TChangePasswordForm::btnOKClick() {
    const QString password = TrimBlanksAndControls(edtPswd->text());
    if (password != TrimBlanksAndControls(edtConfirmPswd->text())) {
        ShowMessageBox(this, TMessageIcon::Error, PromptCaption, QStringLiteral("您两次输入的密码不一致，请重新输入！"));
        return;
    }
    sysOption_.SetPassword(password.toStdString());
    if (!SaveShowingError(this, [this] { sysOption_.Save(); })) return;
    ShowMessageBox(this, TMessageIcon::Information, PromptCaption, QStringLiteral("管理员密码更改成功！"));
    accept();
}

void ChangePassword(QWidget* owner, TSysOption& sysOption) {
    TChangePasswordForm form(owner, sysOption);
    form.exec();
}

}  // namespace portello

#include "forms/CheckPasswordFormUnit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include "forms/MessageBoxUnit.h"
#include "settings/SysOptionUnit.h"

namespace portello {

QString TrimBlanksAndControls(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 0x20) ++first;
    while (last > first && text.at(last - 1).unicode() <= 0x20) --last;
    return text.mid(first, last - first);
}

TCheckPasswordForm::TCheckPasswordForm(QWidget* owner, const TSysOption& sysOption)
    : QDialog(owner), sysOption_(sysOption) {
    setObjectName(QStringLiteral("CheckPasswordForm"));
    setWindowTitle(QStringLiteral("请输入管理员密码"));
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    setFont(font);
    setFixedSize(306, 140);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(32, 32));
    Image1->setGeometry(20, 26, 32, 32);

    Label1 = new QLabel(QStringLiteral("密码："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(70, 34, 48, 16);

    edtPswd = new QLineEdit(this);
    edtPswd->setObjectName(QStringLiteral("edtPswd"));
    edtPswd->setEchoMode(QLineEdit::Password);
    edtPswd->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
    edtPswd->setGeometry(120, 30, 160, 22);

    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnOK->setGeometry(120, 94, 75, 25);

    // Escape rejects a QDialog, so this is the cancel button without more ado.
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(205, 94, 75, 25);

    connect(btnOK, &QPushButton::clicked, this, &TCheckPasswordForm::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TCheckPasswordForm::btnOKClick() {
    const QString entered = TrimBlanksAndControls(edtPswd->text());
    if (sysOption_.CheckPassword(entered.toStdString())) {
        accept();
        return;
    }
    ShowMessageBox(this, TMessageIcon::Error, PromptCaption, QStringLiteral("密码错误 ！"));
    edtPswd->setFocus();
}

bool CheckPassword(QWidget* owner, const TSysOption& sysOption) {
    TCheckPasswordForm form(owner, sysOption);
    return form.exec() == QDialog::Accepted;
}

}  // namespace portello

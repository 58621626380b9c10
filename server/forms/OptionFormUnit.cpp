#include "forms/OptionFormUnit.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "forms/DialogStyleUnit.h"
#include "forms/MessageBoxUnit.h"
#include "settings/OptionUnit.h"

namespace portello {

TOptionForm::TOptionForm(TOption& option) : QDialog(nullptr), option_(option) {
    setObjectName(QStringLiteral("OptionForm"));
    setWindowTitle(QStringLiteral("TessaroV4门锁接口配置"));
    setFont(SansSerifFont());
    setFixedSize(329, 178);

    Label4 = new QLabel(QStringLiteral("系统配置文件目录："), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(16, 20, 200, 16);

    ConfigFilePathEdt = new QLineEdit(this);
    ConfigFilePathEdt->setObjectName(QStringLiteral("ConfigFilePathEdt"));
    ConfigFilePathEdt->setReadOnly(true);  // changed through the chooser only
    ConfigFilePathEdt->setGeometry(16, 42, 222, 22);
    ConfigFilePathEdt->setText(QString::fromStdString(option_.ConfigFilePath));

    SelectConfigFileBtn = new QPushButton(QStringLiteral("选择..."), this);
    SelectConfigFileBtn->setObjectName(QStringLiteral("SelectConfigFileBtn"));
    SelectConfigFileBtn->setGeometry(246, 41, 67, 24);

    Label1 = new QLabel(QStringLiteral("选择门锁软件安装目录下Zarimo.ini文件"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 76, 297, 16);

    OKBtn = new QPushButton(QStringLiteral("确定"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    OKBtn->setGeometry(150, 134, 75, 25);

    // Escape rejects a QDialog, so this is the cancel button without more ado.
    CancelBtn = new QPushButton(QStringLiteral("取消"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(238, 134, 75, 25);

    // Qt's own chooser: the same on every desktop and drivable offscreen.
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);

    connect(SelectConfigFileBtn, &QPushButton::clicked, this, &TOptionForm::SelectConfigFileBtnClick);
    connect(OKBtn, &QPushButton::clicked, this, &TOptionForm::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TOptionForm::CancelBtnClick);
}

void TOptionForm::SelectConfigFileBtnClick() {
    // "All files" is "*" here: "*.*" would leave out names without a dot.
    OpenDialog1->setNameFilters({QStringLiteral("ini文件(*.ini)"), QStringLiteral("所有文件 (*)")});
    if (OpenDialog1->exec() != QDialog::Accepted) return;
    const QStringList chosen = OpenDialog1->selectedFiles();
    if (!chosen.isEmpty()) ConfigFilePathEdt->setText(QFileInfo(chosen.first()).absoluteFilePath());
}

void TOptionForm::OKBtnClick() {
    option_.ConfigFilePath = ConfigFilePathEdt->text().toStdString();
    if (!SaveShowingError(this, [this] { option_.Save(); })) return;
    ShowMessageBox(this, TMessageIcon::Information, PromptCaption, QStringLiteral("请重新启动程序,以启用设置的参数！"));
    accept();
}

void TOptionForm::CancelBtnClick() { reject(); }

void ShowOptionForm(TOption& option) {
    TOptionForm form(option);
    form.exec();
}

}  // namespace portello

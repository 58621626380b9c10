#include "forms/AboutFormUnit.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include "forms/DialogStyleUnit.h"
#include "app/InterfaceModeUnit.h"

namespace portello {

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("关于..."));
    setFont(SongFont());
    setFixedSize(413, 262);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon, nullptr, this).pixmap(64, 64));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setGeometry(16, 16, 96, 96);

    lblAppTitle = Place<QLabel>(this, "lblAppTitle", {128, 20, 269, 18}, QString());
    lblVersion = Place<QLabel>(this, "lblVersion", {128, 46, 269, 16}, QStringLiteral("版本 1.0.0.0"));
    lblDescription = Place<QLabel>(this, "lblDescription", {128, 70, 269, 16},
                                   QStringLiteral("酒店管理系统与门锁发卡器之间的接口服务"));
    lblCopyright = Place<QLabel>(this, "lblCopyright", {128, 94, 269, 16}, QStringLiteral("运行于 Linux"));

    mmo = new QPlainTextEdit(this);
    mmo->setObjectName(QStringLiteral("mmo"));
    mmo->setEnabled(false);
    mmo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmo->setGeometry(128, 120, 269, 88);

    btnOK = new QPushButton(QStringLiteral("确定(&O)"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnOK->setGeometry(322, 222, 75, 25);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    // The door-lock and police interfaces name themselves in the caption too; the
    // member-card interface keeps the design caption.
    const int32_t mode = InterfaceMode;
    const std::string_view name = InterfaceCaption(mode);
    const QString title = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    lblAppTitle->setText(title);
    if (mode == DoorlockInterface || mode == PoliceInterface) setWindowTitle(QStringLiteral("关于 ") + title);
}

void ShowAboutForm(QWidget* owner) {
    TAboutForm form(owner);
    form.exec();
}

}  // namespace portello

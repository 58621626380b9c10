// The change-password and option dialogs, driven offscreen over settings in a
// private folder: what they store, what they refuse, and what they say.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "forms/ChangePasswordFormUnit.h"
#include "forms/CheckPasswordFormUnit.h"
#include "DialogTestSupport.h"
#include "forms/OptionFormUnit.h"
#include "settings/OptionUnit.h"
#include "ServerTestSupport.h"
#include "settings/SysOptionUnit.h"

namespace portello::test {
namespace {

const QString kPrompt = QStringLiteral("提示");

class ChangePasswordTest : public ::testing::Test {
protected:
    // Runs the change dialog with a user who types the two entries and confirms;
    // answers whether the dialog was still open afterwards.
    bool change(const QString& entry, const QString& confirmation) {
        bool stayedOpen = false;
        WhenShown<TChangePasswordForm>([&](TChangePasswordForm& form) {
            form.edtPswd->setText(entry);
            form.edtConfirmPswd->setText(confirmation);
            form.btnOK->click();
            stayedOpen = form.isVisible();
        });
        ChangePassword(nullptr, sysOption_);
        return stayedOpen;
    }
    bool check(const QString& entry) {
        WhenShown<TCheckPasswordForm>([&](TCheckPasswordForm& form) {
            form.edtPswd->setText(entry);
            form.btnOK->click();
        });
        return CheckPassword(nullptr, sysOption_);
    }
    TSysOption reloaded() const {
        TSysOption options(sysOption_.FileName);
        options.Load();
        return options;
    }

    TempFolder folder_;
    TSysOption sysOption_{folder_ / "Option.ini"};
    BoxRecorder recorder_;
};

TEST_F(ChangePasswordTest, ShowsTheSpecifiedDialog) {
    TChangePasswordForm form(nullptr, sysOption_);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("更改管理员密码"));
    EXPECT_EQ(form.size(), QSize(346, 163));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("新密码："));
    EXPECT_EQ(form.Label2->text(), QStringLiteral("新密码确认："));
    EXPECT_EQ(form.edtPswd->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.edtConfirmPswd->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.btnOK->text(), QStringLiteral("确定"));
    EXPECT_TRUE(form.btnOK->isDefault());
    EXPECT_EQ(form.btnCancel->text(), QStringLiteral("取消"));
}

TEST_F(ChangePasswordTest, NewPasswordIsInForceAtOnceAndStoredHashed) {
    EXPECT_FALSE(change(QStringLiteral(" Secret1 "), QStringLiteral("Secret1\t")));
    ASSERT_EQ(recorder_.boxes.size(), 1u);
    EXPECT_EQ(recorder_.boxes[0].icon, TMessageIcon::Information);
    EXPECT_EQ(recorder_.boxes[0].caption, kPrompt);
    EXPECT_EQ(recorder_.boxes[0].text, QStringLiteral("管理员密码更改成功！"));

    EXPECT_TRUE(check(QStringLiteral("Secret1")));
    EXPECT_FALSE(check(QStringLiteral("qintaw")));
    EXPECT_TRUE(reloaded().CheckPassword("Secret1"));
    EXPECT_EQ(ReadFile(sysOption_.FileName).find("Secret1"), std::string::npos);  // never in clear
}

TEST_F(ChangePasswordTest, EmptyNewPasswordIsAcceptedAndThenChecks) {
    EXPECT_FALSE(change(QString(), QStringLiteral("  ")));
    EXPECT_TRUE(check(QString()));
    EXPECT_TRUE(check(QStringLiteral(" ")));
    EXPECT_FALSE(check(QStringLiteral("qintaw")));
    EXPECT_TRUE(reloaded().CheckPassword(""));
}

TEST_F(ChangePasswordTest, MismatchedPasswordsStoreNothingAndKeepTheDialogOpen) {
    EXPECT_TRUE(change(QStringLiteral("abc"), QStringLiteral("abC")));
    ASSERT_EQ(recorder_.boxes.size(), 1u);
    EXPECT_EQ(recorder_.boxes[0].icon, TMessageIcon::Error);
    EXPECT_EQ(recorder_.boxes[0].caption, kPrompt);
    EXPECT_EQ(recorder_.boxes[0].text, QStringLiteral("您两次输入的密码不一致，请重新输入！"));
    EXPECT_FALSE(std::filesystem::exists(sysOption_.FileName));
    EXPECT_TRUE(sysOption_.CheckPassword("qintaw"));
}

TEST_F(ChangePasswordTest, SaveFailureIsShownAndTheDialogStaysOpen) {
    TSysOption unwritable(folder_ / "missing" / "Option.ini");
    bool stayedOpen = false;
    WhenShown<TChangePasswordForm>([&](TChangePasswordForm& form) {
        form.edtPswd->setText(QStringLiteral("new"));
        form.edtConfirmPswd->setText(QStringLiteral("new"));
        form.btnOK->click();
        stayedOpen = form.isVisible();
    });
    ChangePassword(nullptr, unwritable);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(recorder_.boxes.size(), 1u);  // the error, no success
    EXPECT_EQ(recorder_.boxes[0].icon, TMessageIcon::Error);
    EXPECT_TRUE(recorder_.boxes[0].text.startsWith(QStringLiteral("Unable to write to"))) << recorder_.boxes[0].text.toStdString();
    EXPECT_TRUE(unwritable.CheckPassword("new"));  // in force for this run
}

class OptionFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(option_.FileName, "[DoorlockOption]\r\nConfigFilePath=/opt/locks/Zarimo.ini\r\n");
        option_.Load();
    }
    std::string savedPath() const {
        TOption saved(option_.FileName);
        saved.Load();
        return saved.ConfigFilePath;
    }

    TempFolder folder_;
    TOption option_{folder_ / "Option.ini"};
    BoxRecorder recorder_;
};

TEST_F(OptionFormTest, ShowsTheSpecifiedDialogWithTheCurrentPath) {
    TOptionForm form(option_);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("TessaroV4门锁接口配置"));
    EXPECT_EQ(form.size(), QSize(329, 178));
    EXPECT_EQ(form.Label4->text(), QStringLiteral("系统配置文件目录："));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("选择门锁软件安装目录下Zarimo.ini文件"));
    EXPECT_EQ(form.ConfigFilePathEdt->text(), QStringLiteral("/opt/locks/Zarimo.ini"));
    EXPECT_TRUE(form.ConfigFilePathEdt->isReadOnly());
    EXPECT_EQ(form.SelectConfigFileBtn->text(), QStringLiteral("选择..."));
    EXPECT_TRUE(form.OKBtn->isDefault());
    EXPECT_EQ(form.CancelBtn->text(), QStringLiteral("取消"));
}

TEST_F(OptionFormTest, OkWithoutChoosingSavesTheUnchangedPathAndAsksForARestart) {
    WriteFile(option_.FileName, "[SysOption]\r\nDoorlockPortNo=9000\r\n");  // the path is saved even so
    WhenShown<TOptionForm>([](TOptionForm& form) { form.OKBtn->click(); });
    ShowOptionForm(option_);
    EXPECT_EQ(savedPath(), "/opt/locks/Zarimo.ini");
    ASSERT_EQ(recorder_.boxes.size(), 1u);
    EXPECT_EQ(recorder_.boxes[0].icon, TMessageIcon::Information);
    EXPECT_EQ(recorder_.boxes[0].caption, kPrompt);
    EXPECT_EQ(recorder_.boxes[0].text, QStringLiteral("请重新启动程序,以启用设置的参数！"));
}

TEST_F(OptionFormTest, ChosenFileIsSavedOnOkAndForgottenOnCancel) {
    const fs::path chosen = folder_ / "其他" / "Zarimo.ini";
    fs::create_directories(chosen.parent_path());
    WriteFile(chosen, "[Config]\r\n");
    auto choose = [&](TOptionForm& form, bool accept) {
        QTimer::singleShot(0, [&form, &chosen, accept] {
            QFileDialog* chooser = form.OpenDialog1;
            EXPECT_TRUE(chooser->isVisible());
            EXPECT_EQ(chooser->nameFilters(),
                      (QStringList{QStringLiteral("ini文件(*.ini)"), QStringLiteral("所有文件 (*)")}));
            if (accept) {
                // As a user does: type the file's path into the chooser's name field.
                auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (name) name->setText(QString::fromStdString(chosen.string()));
                EXPECT_NE(name, nullptr) << "the chooser has no name field";
                static_cast<QDialog*>(chooser)->accept();  // the chooser's own check of the choice
            }
            if (chooser->isVisible()) {
                EXPECT_FALSE(accept) << "the chooser refused the file";
                chooser->reject();
            }
        });
        form.SelectConfigFileBtn->click();
    };

    WhenShown<TOptionForm>([&](TOptionForm& form) {
        choose(form, false);  // the chooser cancelled: nothing changes
        EXPECT_EQ(form.ConfigFilePathEdt->text(), QStringLiteral("/opt/locks/Zarimo.ini"));
        choose(form, true);
        EXPECT_EQ(form.ConfigFilePathEdt->text().toStdString(), chosen.string());
        form.CancelBtn->click();
    });
    ShowOptionForm(option_);
    EXPECT_EQ(savedPath(), "/opt/locks/Zarimo.ini");
    EXPECT_TRUE(recorder_.boxes.empty());

    WhenShown<TOptionForm>([&](TOptionForm& form) {
        choose(form, true);
        form.OKBtn->click();
    });
    ShowOptionForm(option_);
    EXPECT_EQ(savedPath(), chosen.string());
    EXPECT_EQ(option_.ConfigFilePath, chosen.string());
}

TEST_F(OptionFormTest, SaveFailureIsShownAndTheDialogStaysOpen) {
    TOption unwritable(folder_ / "missing" / "Option.ini");
    bool stayedOpen = false;
    WhenShown<TOptionForm>([&](TOptionForm& form) {
        form.OKBtn->click();
        stayedOpen = form.isVisible();
    });
    ShowOptionForm(unwritable);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(recorder_.boxes.size(), 1u);
    EXPECT_EQ(recorder_.boxes[0].icon, TMessageIcon::Error);
    EXPECT_TRUE(recorder_.boxes[0].text.startsWith(QStringLiteral("Unable to write to")));
}

}  // namespace
}  // namespace portello::test

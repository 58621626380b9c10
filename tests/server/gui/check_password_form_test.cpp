// The administrator password check dialog, driven offscreen: what it accepts,
// what it refuses, and that cancelling always answers false.
#include "forms/CheckPasswordFormUnit.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "forms/MessageBoxUnit.h"
#include "settings/SysOptionUnit.h"

namespace portello {
namespace {

struct ShownBox {
    TMessageIcon icon;
    QString caption;
    QString text;
};

class CheckPasswordTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessagePresenter([this](QWidget*, TMessageIcon icon, const QString& caption, const QString& text) {
            boxes_.push_back({icon, caption, text});
        });
    }
    void TearDown() override { SetMessagePresenter({}); }

    // Runs CheckPassword with a user who acts on the dialog once it is up.
    bool checkPassword(const std::function<void(TCheckPasswordForm&)>& user) {
        bool acted = false;
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<TCheckPasswordForm*>(QApplication::activeModalWidget());
            if (!form) {
                ADD_FAILURE() << "the check dialog is not the active modal window";
                QApplication::activeModalWidget()->close();
                return;
            }
            acted = true;
            user(*form);
            if (form->isVisible()) form->btnCancel->click();  // a user who gives up
        });
        const bool result = CheckPassword(nullptr, sysOption_);
        EXPECT_TRUE(acted);
        return result;
    }
    static void enter(TCheckPasswordForm& form, const QString& text) {
        form.edtPswd->setText(text);
        form.btnOK->click();
    }

    TSysOption sysOption_{"/nonexistent/Option.ini"};  // default password, never saved
    std::vector<ShownBox> boxes_;
};

TEST_F(CheckPasswordTest, ShowsTheSpecifiedDialog) {
    checkPassword([](TCheckPasswordForm& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("请输入管理员密码"));
        EXPECT_EQ(form.Label1->text(), QStringLiteral("密码："));
        EXPECT_EQ(form.edtPswd->echoMode(), QLineEdit::Password);
        EXPECT_EQ(form.btnOK->text(), QStringLiteral("确定"));
        EXPECT_TRUE(form.btnOK->isDefault());
        EXPECT_EQ(form.btnCancel->text(), QStringLiteral("取消"));
        EXPECT_EQ(form.size(), QSize(306, 140));
    });
}

TEST_F(CheckPasswordTest, AcceptsTheStoredPasswordWithBlanksAndControlsAroundIt) {
    for (const QString& entry : {QStringLiteral("qintaw"), QStringLiteral(" qintaw "), QStringLiteral("\tqintaw\r\n")}) {
        EXPECT_TRUE(checkPassword([&](TCheckPasswordForm& form) { enter(form, entry); })) << entry.toStdString();
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(CheckPasswordTest, RefusesAnyOtherEntryAndStaysOpenUntilCancelled) {
    const QString entries[] = {QStringLiteral("QINTAW"), QStringLiteral("Qintaw"), QStringLiteral("qin taw"),
                               QStringLiteral("qintaw1"), QString()};
    for (const QString& entry : entries) {
        boxes_.clear();
        const bool result = checkPassword([&](TCheckPasswordForm& form) {
            enter(form, entry);
            EXPECT_TRUE(form.isVisible());
            EXPECT_EQ(form.edtPswd->text(), entry);  // the entry stays for another try
        });
        EXPECT_FALSE(result) << entry.toStdString();
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].icon, TMessageIcon::Error);
        EXPECT_EQ(boxes_[0].caption, QStringLiteral("提示"));
        EXPECT_EQ(boxes_[0].text, QStringLiteral("密码错误 ！"));
    }
}

TEST_F(CheckPasswordTest, AcceptsAfterAWrongTryAndCancelAnswersFalse) {
    EXPECT_TRUE(checkPassword([](TCheckPasswordForm& form) {
        enter(form, QStringLiteral("wrong"));
        enter(form, QStringLiteral("qintaw"));
    }));
    EXPECT_FALSE(checkPassword([](TCheckPasswordForm& form) { form.btnCancel->click(); }));
    EXPECT_FALSE(checkPassword([](TCheckPasswordForm& form) { form.edtPswd->setText(QStringLiteral("qintaw")); }));
}

TEST_F(CheckPasswordTest, ChecksAHashedPasswordAndAnEmptyOne) {
    sysOption_.SetPassword("Sesam 42");
    EXPECT_TRUE(checkPassword([](TCheckPasswordForm& form) { enter(form, QStringLiteral("  Sesam 42 ")); }));
    EXPECT_FALSE(checkPassword([](TCheckPasswordForm& form) { enter(form, QStringLiteral("sesam 42")); }));
    sysOption_.SetPassword("");
    EXPECT_TRUE(checkPassword([](TCheckPasswordForm& form) { enter(form, QStringLiteral("   ")); }));
}

TEST(TrimBlanksAndControlsTest, RemovesCode32AndBelowAtBothEndsOnly) {
    EXPECT_EQ(TrimBlanksAndControls(QStringLiteral(" \t\x01" "a b\n ")), QStringLiteral("a b"));
    EXPECT_EQ(TrimBlanksAndControls(QStringLiteral("\x7f" "密码\x7f")), QStringLiteral("\x7f" "密码\x7f"));
    EXPECT_EQ(TrimBlanksAndControls(QStringLiteral("   ")), QString());
}

}  // namespace
}  // namespace portello

// The door-lock and member test dialogs and the about box, driven offscreen over
// stand-in adapters and a real record store; and the main window's actions that
// open them.
#include <gtest/gtest.h>

#include <future>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "forms/AboutFormUnit.h"
#include "forms/ChangePasswordFormUnit.h"
#include "forms/CheckPasswordFormUnit.h"
#include "DialogTestSupport.h"
#include "store/DoorlockRecordManagerUnit.h"
#include "forms/DoorlockTestFormUnit.h"
#include "InterfaceAdapterFakes.h"
#include "app/InterfaceModeUnit.h"
#include "settings/LogFileUnit.h"
#include "forms/MainFormUnit.h"
#include "forms/MemberTestFormUnit.h"
#include "forms/OptionFormUnit.h"
#include "app/PortelloCoreUnit.h"
#include "ServerTestSupport.h"
#include "settings/SysOptionUnit.h"

namespace portello::test {
namespace {

// Whether another thread finds the request lock taken at this moment.
bool RequestLockHeldElsewhere() {
    return std::async(std::launch::async, [] {
               if (!RequestLock().try_lock()) return true;
               RequestLock().unlock();
               return false;
           }).get();
}

// A lock adapter that also notes whether each call ran under the request lock.
class LockCheckingDoorlock : public FakeDoorlock {
public:
    std::vector<std::string> Calls;  // operation names, with "!" when the lock was not held
    void note(const char* name) { Calls.push_back(std::string(name) + (RequestLockHeldElsewhere() ? "" : "!")); }
    bool OpenPort() override { return note("OpenPort"), true; }
    bool ClosePort() override { return note("ClosePort"), true; }
    void Beep() override { note("Beep"); }
    bool IssueCard(const std::string& RegisterId, const std::string& BuildingCode, const std::string& FloorCode,
                   const std::string& RoomNo, const std::string& GuestName, TDateTime StartTime, TDateTime EndTime,
                   bool IsCopy, int64_t& CardNo) override {
        note("IssueCard");
        return FakeDoorlock::IssueCard(RegisterId, BuildingCode, FloorCode, RoomNo, GuestName, StartTime, EndTime,
                                       IsCopy, CardNo);
    }
    bool ReadCard(int64_t& CardNo) override { return note("ReadCard"), FakeDoorlock::ReadCard(CardNo); }
    bool EraseCard() override { return note("EraseCard"), FakeDoorlock::EraseCard(); }
};

class DoorlockTestFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareProgramFolder(folder_.Path());
        store_.SetDatabaseFileName(folder_ / "Client.db");
        ASSERT_TRUE(store_.Open());
        clock_.Now = At(2008, 3, 15, 14, 5, 59);
        options_.DelayMinutes = 30;
        options_.DelayMinutes2 = 15;  // never applied by the dialog
    }
    std::unique_ptr<TDoorlockTestForm> form() {
        return std::make_unique<TDoorlockTestForm>(nullptr, doorlock_, store_, options_, clock_.Clock());
    }
    std::vector<TIssueRecord> Records() { return StoredIssueRecords(folder_ / "Client.db"); }
    std::vector<std::vector<std::string>> Rooms() { return StoredRoomCheckIns(folder_ / "Client.db"); }

    TempFolder folder_;
    FakeClock clock_;
    TLogFile log_{folder_ / "20080315.LOG"};
    TSysOption options_{folder_ / "Option.ini"};
    TDoorlockRecordManager store_{log_};
    LockCheckingDoorlock doorlock_;
    BoxRecorder recorder_;
};

TEST_F(DoorlockTestFormTest, ShowsItsRowsWithTheInitialTexts) {
    auto f = form();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("测试"));
    EXPECT_EQ(f->size(), QSize(599, 394));
    const std::vector<std::pair<QString, QString>> captions = {
        {f->OpenPortBtn->text(), QStringLiteral("打开串口")}, {f->beepBtn->text(), QStringLiteral("Beep")},
        {f->ClosePortBtn->text(), QStringLiteral("关闭串口")}, {f->Label2->text(), QStringLiteral("楼号:")},
        {f->Label3->text(), QStringLiteral("楼层:")},          {f->Label4->text(), QStringLiteral("房号:")},
        {f->Label7->text(), QStringLiteral("起始时间：")},      {f->Label8->text(), QStringLiteral("到")},
        {f->IsCopyCheckBox->text(), QStringLiteral("复制")},   {f->WriteCardBtn->text(), QStringLiteral("写卡")},
        {f->Label1->text(), QStringLiteral("卡号")},           {f->ReadCardBtn->text(), QStringLiteral("读卡")},
        {f->EraseCardBtn->text(), QStringLiteral("销卡")},
        // The room 00-01-01, from an hour ago to two days ahead.
        {f->RoomBuildingCodeTxt->text(), QStringLiteral("00")}, {f->RoomFloorCodeTxt->text(), QStringLiteral("01")},
        {f->RoomNoTxt->text(), QStringLiteral("01")},
        {f->CheckInDateTimeTxt->text(), QStringLiteral("2008-03-15 13:05:59")},
        {f->CheckOutDateTimeTxt->text(), QStringLiteral("2008-03-17 14:05:59")},
    };
    for (const auto& [shown, expected] : captions) EXPECT_EQ(shown, expected);
    EXPECT_FALSE(f->IsCopyCheckBox->isChecked());
}

TEST_F(DoorlockTestFormTest, WriteWithTheInitialEditsIssuesRoom000101FromTheTypedTimes) {
    auto f = form();
    f->WriteCardBtn->click();
    ASSERT_EQ(doorlock_.Issues.size(), 1u);
    const FakeDoorlock::Issue& issue = doorlock_.Issues[0];
    EXPECT_EQ(issue.RegisterId, "");
    EXPECT_EQ(issue.BuildingCode, "00");
    EXPECT_EQ(issue.FloorCode, "01");
    EXPECT_EQ(issue.RoomNo, "01");
    EXPECT_EQ(issue.GuestName, "Test");
    EXPECT_FALSE(issue.IsCopy);
    // The record store off: the typed check-in as it stands, DelayMinutes 30 not applied; nor DelayMinutes2.
    EXPECT_EQ(issue.Start, At(2008, 3, 15, 13, 5, 59));
    EXPECT_EQ(issue.End, At(2008, 3, 17, 14, 5, 59));
    EXPECT_TRUE(Rooms().empty());
    EXPECT_TRUE(Records().empty());
}

TEST_F(DoorlockTestFormTest, StartTimeFromTheRecordStore) {
    options_.UseNativeDoorlockDb = true;
    auto f = form();
    f->RoomNoTxt->setText(QStringLiteral("08"));

    // A new card starts now − DelayMinutes, and the room keeps that time.
    f->WriteCardBtn->click();
    EXPECT_EQ(doorlock_.Issues.at(0).Start, At(2008, 3, 15, 13, 35, 59));
    EXPECT_EQ(Rooms(), (std::vector<std::vector<std::string>>{{"000108", "2008-03-15 13:35:59"}}));

    // A copy starts at the stored time, which stays.
    clock_.Now = At(2008, 3, 16, 9, 0, 0);
    f->IsCopyCheckBox->setChecked(true);
    f->WriteCardBtn->click();
    EXPECT_EQ(doorlock_.Issues.at(1).Start, At(2008, 3, 15, 13, 35, 59));
    EXPECT_TRUE(doorlock_.Issues.at(1).IsCopy);

    // A copy for a room the store does not know: now − DelayMinutes, added before the issue, which fails.
    doorlock_.Succeed = false;
    f->RoomNoTxt->setText(QStringLiteral("09"));
    f->WriteCardBtn->click();
    EXPECT_EQ(doorlock_.Issues.at(2).Start, At(2008, 3, 16, 8, 30, 0));
    EXPECT_EQ(Rooms(), (std::vector<std::vector<std::string>>{{"000108", "2008-03-15 13:35:59"},
                                                              {"000109", "2008-03-16 08:30:00"}}));
}

TEST_F(DoorlockTestFormTest, FailedIssueIsStillRecordedWithCardNumber0) {
    options_.SaveDoorlockRecord = true;
    auto f = form();
    f->WriteCardBtn->click();
    doorlock_.Succeed = false;
    f->IsCopyCheckBox->setChecked(true);
    f->WriteCardBtn->click();
    const TDateTime start = At(2008, 3, 15, 13, 5, 59), end = At(2008, 3, 17, 14, 5, 59), now = At(2008, 3, 15, 14, 5, 59);
    EXPECT_EQ(Records(), (std::vector<TIssueRecord>{{"", "78571413", "000101", 1, start, start, end, false, "Test", now},
                                                     {"", "0", "000101", 1, start, start, end, true, "Test", now}}));
}

TEST_F(DoorlockTestFormTest, UnreadableDateTimeIsShownAndNothingIsIssuedOrRecorded) {
    options_.SaveDoorlockRecord = true;
    options_.UseNativeDoorlockDb = true;
    auto f = form();
    for (const QString& text : {QStringLiteral("2008-03-17 25:00:00"), QStringLiteral("2008-03-17"),
                                QStringLiteral("tomorrow noon")}) {
        recorder_.boxes.clear();
        f->CheckOutDateTimeTxt->setText(text);
        f->IsCopyCheckBox->setChecked(true);
        f->WriteCardBtn->click();
        ASSERT_EQ(recorder_.boxes.size(), 1u);
        EXPECT_EQ(recorder_.boxes[0].icon, TMessageIcon::Error);
        EXPECT_TRUE(recorder_.boxes[0].text.contains(text));
    }
    EXPECT_TRUE(doorlock_.Issues.empty());
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(Rooms().empty());
}

TEST_F(DoorlockTestFormTest, ReadShowsTheCardNumberOr0) {
    auto f = form();
    f->ReadCardBtn->click();
    EXPECT_EQ(f->CardNoTxt->text(), QStringLiteral("78571413"));
    doorlock_.Succeed = false;
    f->ReadCardBtn->click();
    EXPECT_EQ(f->CardNoTxt->text(), QStringLiteral("0"));
}

TEST_F(DoorlockTestFormTest, EveryButtonWorksTheAdapterUnderTheRequestLock) {
    auto f = form();
    for (QPushButton* button : {f->OpenPortBtn, f->beepBtn, f->ClosePortBtn, f->WriteCardBtn, f->ReadCardBtn,
                                f->EraseCardBtn})
        button->click();
    EXPECT_EQ(doorlock_.Calls, (std::vector<std::string>{"OpenPort", "Beep", "ClosePort", "IssueCard", "ReadCard",
                                                         "EraseCard"}));
}

// A member adapter that also notes whether each call ran under the request lock.
class LockCheckingMember : public FakeMember {
public:
    std::vector<std::string> Calls;
    void note(const char* name) { Calls.push_back(std::string(name) + (RequestLockHeldElsewhere() ? "" : "!")); }
    bool OpenPort() override { return note("OpenPort"), FakeMember::OpenPort(); }
    bool ClosePort() override { return note("ClosePort"), FakeMember::ClosePort(); }
    bool Beep() override { return note("Beep"), FakeMember::Beep(); }
    bool WriteMemberCard(const std::string& CardNo, const std::string& Value2, const std::string& Value3,
                         const std::string& Value4, int32_t Channel) override {
        note("WriteMemberCard");
        return FakeMember::WriteMemberCard(CardNo, Value2, Value3, Value4, Channel);
    }
    bool ReadMemberCard(bool Flag, std::string& CardNo, std::string& Password, std::string& ExpireDate,
                        std::string& GuestName, std::string& Score, int32_t Channel) override {
        note("ReadMemberCard");
        return FakeMember::ReadMemberCard(Flag, CardNo, Password, ExpireDate, GuestName, Score, Channel);
    }
};

TEST(MemberTestFormTest, ShowsItsRows) {
    FakeMember member;
    TMemberTestForm f(nullptr, member);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("测试"));
    EXPECT_EQ(f.size(), QSize(441, 311));
    EXPECT_EQ(f.Label3->text(), QStringLiteral("类型"));
    EXPECT_EQ(f.ChannelCmb->count(), 2);
    EXPECT_EQ(f.ChannelCmb->itemText(1), QStringLiteral("Brivant联盟卡"));
    EXPECT_EQ(f.ChannelCmb->currentText(), QStringLiteral("酒店会员卡"));
    EXPECT_TRUE(f.ChannelCmb->isEditable());
    EXPECT_EQ(f.Label1->text(), QStringLiteral("卡号"));
    EXPECT_EQ(f.Label2->text(), QStringLiteral("密码:"));
    EXPECT_EQ(f.ReadCardBtn->text(), QStringLiteral("读卡"));
    EXPECT_EQ(f.WriteCardBtn->text(), QStringLiteral("写卡"));
}

TEST(MemberTestFormTest, ChannelIsTheHotelCardOnlyForItsExactName) {
    FakeMember member;
    TMemberTestForm f(nullptr, member);
    struct Case {
        QString text;
        int32_t channel;
    } cases[] = {{QStringLiteral("酒店会员卡"), -1}, {QStringLiteral("Brivant联盟卡"), 11},
                 {QString(), 11}, {QStringLiteral("酒店会员卡 "), 11}};
    for (const Case& c : cases) {
        f.ChannelCmb->setEditText(c.text);
        EXPECT_EQ(f.Channel(), c.channel) << c.text.toStdString();
    }
}

TEST(MemberTestFormTest, ButtonsWorkTheAdapterUnderTheRequestLock) {
    LockCheckingMember member;
    TMemberTestForm f(nullptr, member);
    f.ReadCardBtn->click();
    EXPECT_EQ(f.CardNoEdit->text(), QStringLiteral("12 34-AB"));  // unfiltered
    EXPECT_EQ(f.PasswordEdit->text(), QStringLiteral("654321"));
    EXPECT_EQ(member.Reads, (std::vector<FakeMember::Read>{{false, -1}}));

    f.ChannelCmb->setCurrentIndex(1);
    f.CardNoEdit->setText(QStringLiteral("A001"));
    f.WriteCardBtn->click();
    EXPECT_EQ(member.Writes, (std::vector<FakeMember::Write>{{"A001", "", "", "", 11}}));

    for (QPushButton* button : {f.OpenPortBtn, f.beepBtn, f.ClosePortBtn}) button->click();
    EXPECT_EQ(member.Calls, (std::vector<std::string>{"ReadMemberCard", "WriteMemberCard", "OpenPort", "Beep",
                                                      "ClosePort"}));
}

TEST(AboutFormTest, TextsByInterfaceMode) {
    struct Case {
        int32_t mode;
        QString caption, title;
    } cases[] = {
        {DoorlockInterface, QStringLiteral("关于 BrivantOrvex门锁接口"), QStringLiteral("BrivantOrvex门锁接口")},
        {PoliceInterface, QStringLiteral("关于 BrivantOrvex公安接口"), QStringLiteral("BrivantOrvex公安接口")},
        {MemberInterface, QStringLiteral("关于..."), QStringLiteral("BrivantOrvex会员卡接口")},
    };
    for (const Case& c : cases) {
        InterfaceMode = c.mode;
        TAboutForm f(nullptr);
        EXPECT_EQ(f.windowTitle(), c.caption);
        EXPECT_EQ(f.lblAppTitle->text(), c.title);
        EXPECT_EQ(f.lblVersion->text(), QStringLiteral("版本 1.0.0.0"));
        EXPECT_EQ(f.btnOK->text(), QStringLiteral("确定(&O)"));
        EXPECT_FALSE(f.mmo->isEnabled());
        EXPECT_TRUE(f.mmo->toPlainText().isEmpty());
        EXPECT_EQ(f.size(), QSize(413, 262));
    }
}

// The main window's actions over a real core; the member and police adapters are
// stand-ins set on the core.
class MainFormActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VANTREL_DEVICE_DIR", (folder_ / "devices").c_str(), 1);
        PrepareProgramFolder(folder_.Path());
        WriteFile(folder_ / "Option.ini", "[SysOption]\r\nDoorlockPortNo=0\r\nPolicePortNo=0\r\nMemberPortNo=0\r\n"
                                          "[DoorlockOption]\r\nConfigFilePath=/opt/locks/Zarimo.ini\r\n");
    }
    void TearDown() override {
        form_.reset();
        core_.reset();
        ::unsetenv("VANTREL_DEVICE_DIR");
    }
    void start(int32_t mode) {
        InterfaceMode = mode;
        core_ = std::make_unique<TPortelloCore>(folder_.Path());
        core_->Context.Member = &member_;
        core_->Context.Police = &police_;
        form_ = std::make_unique<TMainForm>(*core_, &core_->Doorlock);
    }
    // The next dialog is the password check; it gets the entry and is confirmed.
    void thenPassword(const QString& entry, const std::function<void()>& afterwards = {}) {
        WhenShown<TCheckPasswordForm>([entry, afterwards](TCheckPasswordForm& check) {
            if (afterwards) afterwards();
            check.edtPswd->setText(entry);
            check.btnOK->click();
        });
    }

    TempFolder folder_;
    FakeMember member_;
    FakePolice police_;
    std::unique_ptr<TPortelloCore> core_;
    std::unique_ptr<TMainForm> form_;
    BoxRecorder recorder_;
};

TEST_F(MainFormActionsTest, OptionAndChangePasswordNeedThePassword) {
    start(DoorlockInterface);
    bool optionShown = false, changeShown = false;
    thenPassword(QStringLiteral("wrong"));
    form_->OptionAction->trigger();
    thenPassword(QStringLiteral("wrong"));
    form_->ChangePasswordAction->trigger();
    ASSERT_EQ(recorder_.boxes.size(), 2u);  // "密码错误 ！" each time, nothing opened

    thenPassword(QStringLiteral("qintaw"), [&] {
        WhenShown<TOptionForm>([&](TOptionForm& option) {
            optionShown = true;
            EXPECT_EQ(option.ConfigFilePathEdt->text(), QStringLiteral("/opt/locks/Zarimo.ini"));
        });
    });
    form_->OptionAction->trigger();
    thenPassword(QStringLiteral("qintaw"), [&] {
        WhenShown<TChangePasswordForm>([&](TChangePasswordForm&) { changeShown = true; });
    });
    form_->ChangePasswordAction->trigger();
    EXPECT_TRUE(optionShown);
    EXPECT_TRUE(changeShown);
}

TEST_F(MainFormActionsTest, TestAndAboutNeedNoPassword) {
    start(DoorlockInterface);
    bool testShown = false, aboutShown = false;
    WhenShown<TDoorlockTestForm>([&](TDoorlockTestForm& f) { testShown = f.RoomNoTxt->text() == "01"; });
    form_->TestAction->trigger();
    WhenShown<TAboutForm>([&](TAboutForm& f) {
        aboutShown = f.windowTitle() == QStringLiteral("关于 BrivantOrvex门锁接口");
        f.btnOK->click();
    });
    form_->AboutAction->trigger();
    EXPECT_TRUE(testShown);
    EXPECT_TRUE(aboutShown);
}

TEST_F(MainFormActionsTest, TestInTheMemberInterfaceOpensTheMemberDialog) {
    start(MemberInterface);
    bool shown = false;
    WhenShown<TMemberTestForm>([&](TMemberTestForm& f) {
        f.ReadCardBtn->click();
        shown = f.CardNoEdit->text() == QStringLiteral("12 34-AB");
    });
    form_->TestAction->trigger();
    EXPECT_TRUE(shown);
}

TEST_F(MainFormActionsTest, TestInThePoliceInterfaceShowsTheNextGuest) {
    start(PoliceInterface);
    TPoliceGuest bad = SampleGuest();
    bad.GenderID = "M";
    police_.Waiting = {SampleGuest(), bad};

    form_->TestAction->trigger();
    form_->TestAction->trigger();
    form_->TestAction->trigger();  // nobody left
    ASSERT_EQ(recorder_.boxes.size(), 3u);
    EXPECT_EQ(recorder_.boxes[0].icon, TMessageIcon::Plain);
    EXPECT_TRUE(recorder_.boxes[0].text.startsWith(QStringLiteral("<Guest><RoomNo>000308</RoomNo>")));
    EXPECT_TRUE(recorder_.boxes[0].text.contains(QStringLiteral("<SalutationID>2</SalutationID>")));
    EXPECT_FALSE(recorder_.boxes[0].text.contains(QStringLiteral("PoliceResponse")));
    EXPECT_EQ(recorder_.boxes[1].icon, TMessageIcon::Error);  // GenderID M is no integer
    EXPECT_TRUE(recorder_.boxes[1].text.contains(QStringLiteral("'M'")));
    EXPECT_EQ(recorder_.boxes[2].icon, TMessageIcon::Plain);
    EXPECT_EQ(police_.Asked, 3);
}

}  // namespace
}  // namespace portello::test

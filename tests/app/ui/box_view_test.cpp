#include <brisalune/app/ui/box_view.hpp>

#include <app/model/model_fixture.hpp>
#include <app/ui/ui_fixture.hpp>
#include <brisalune/standin/server.hpp>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace brisalune {
namespace {

// A join code for the demo box's team at that address, as a seat or not.
std::string joinCode(const std::string& boxUrl, bool seat) {
    const std::string payload = R"({"u": ")" + boxUrl + R"(", "t": "harbor-lab", "c": "harbor-join-demo", "s": )" +
                                (seat ? "true" : "false") + R"(, "v": 1})";
    return "blj_" + QByteArray::fromStdString(payload)
                        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                        .toStdString();
}

class BoxViewTest : public testkit::UiTest {
protected:
    explicit BoxViewTest(demo::Fixture fixture = standardFixture()) : UiTest(std::move(fixture)) {}

    QWidget* open() {
        windows.show(WindowPresenter::Kind::box);
        return windows.window(WindowPresenter::Kind::box);
    }
    // Signed in with the box team chosen, whose box holds no key of this computer yet.
    void chooseBoxTeam() {
        signInWithTeam("harbor-lab");
        ASSERT_TRUE(model.needsBoxSignIn());
    }
    void fillBoxCredentials(QWidget* window) {
        at<QLineEdit>(window, "boxSignIn.email").setText(QString::fromStdString(boxAccount().email));
        at<QLineEdit>(window, "boxSignIn.password").setText(QString::fromStdString(boxAccount().password));
    }
};

TEST_F(BoxViewTest, WithoutASessionOnlyAsksToSignInFirst) {
    await(model.ensureLaunched());
    QWidget* window = open();
    EXPECT_TRUE(shows(window, "box.signInFirst"));
    EXPECT_FALSE(shows(window, "box.path"));
    EXPECT_FALSE(shows(window, "joinBox"));
    EXPECT_EQ(at(window, "box").width(), 440);
}

TEST_F(BoxViewTest, JoinRecognisesCodesAndAsksSeatsForCredentials) {
    signInWithTeam("acme-ops");
    QWidget* window = open();
    EXPECT_EQ(at<BoxView>(window, "box").path(), BoxView::Path::join);
    EXPECT_EQ(at<QPushButton>(window, "box.path.join").text(), "Join a box");
    EXPECT_EQ(at<QPushButton>(window, "box.path.signIn").text(), "Sign in to a box");
    QLineEdit& code = at<QLineEdit>(window, "joinBox.code");
    QPushButton& join = at<QPushButton>(window, "joinBox.join");
    EXPECT_EQ(code.placeholderText(), "blj_\u2026");
    EXPECT_FALSE(join.isEnabled());

    const std::string plain = demo.joinCode();
    code.setText(QString::fromStdString("blx_" + plain.substr(4)));
    EXPECT_FALSE(join.isEnabled());
    code.setText(QString::fromStdString(plain.substr(0, plain.size() - 3)));
    EXPECT_FALSE(join.isEnabled());
    EXPECT_FALSE(shows(window, "joinBox.error"));  // no message for a code that is not one

    EXPECT_FALSE(shows(window, "joinBox.address"));

    code.setText(QString::fromStdString(joinCode(demo.boxUrl(), true)));
    EXPECT_TRUE(join.isEnabled());  // even with empty credentials
    EXPECT_TRUE(shows(window, "joinBox.email"));
    EXPECT_TRUE(shows(window, "joinBox.seatNote"));
    EXPECT_TRUE(shows(window, "joinBox.address"));
    EXPECT_EQ(textOf(window, "joinBox.address"), demo.boxUrl());
    EXPECT_FALSE(shows(window, "joinBox.clearText"));  // loopback: nothing leaves this computer
    at<QLineEdit>(window, "joinBox.password").setText("typed for the seat");

    code.setText(QString::fromStdString("  " + plain + "\n"));
    EXPECT_TRUE(join.isEnabled());
    EXPECT_FALSE(shows(window, "joinBox.email"));
    QTest::keyClick(&code, Qt::Key_Return);
    waitUntil([&] { return !at<JoinBoxForm>(window, "joinBox").isBusy(); });
    EXPECT_FALSE(shows(window, "joinBox.error")) << textOf(window, "joinBox.error");
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(at<QLineEdit>(window, "joinBox.password").text(), "");
    EXPECT_EQ(at<QLineEdit>(window, "joinBox.code").text(), "");  // spent, and not left in the closed window
    EXPECT_TRUE(model.session()->hasOwnHost("harbor-lab"));
    EXPECT_EQ(model.session()->activeTenantId, "harbor-lab");
}

TEST_F(BoxViewTest, AFailedJoinKeepsWhatWasTypedUntilTheWindowCloses) {
    signInWithTeam("acme-ops");
    QWidget* window = open();
    // A seat code for an address where no box answers.
    const std::string nowhere = joinCode("http://127.0.0.1:9", true);
    at<QLineEdit>(window, "joinBox.code").setText(QString::fromStdString(nowhere));
    at<QLineEdit>(window, "joinBox.name").setText("  ");
    at<QLineEdit>(window, "joinBox.email").setText("ana@harbor.box");
    at<QLineEdit>(window, "joinBox.password").setText("seat secret");
    at<QPushButton>(window, "joinBox.join").click();
    waitUntil([&] { return !at<JoinBoxForm>(window, "joinBox").isBusy(); });
    EXPECT_TRUE(shows(window, "joinBox.error"));
    EXPECT_FALSE(textOf(window, "joinBox.error").empty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(at<QLineEdit>(window, "joinBox.code").text().toStdString(), nowhere);
    EXPECT_EQ(at<QLineEdit>(window, "joinBox.password").text(), "seat secret");
    EXPECT_TRUE(at<QPushButton>(window, "joinBox.join").isEnabled());  // the code still reads
    EXPECT_EQ(at<QLineEdit>(window, "joinBox.name").text(), "  ");
    EXPECT_EQ(at<QLineEdit>(window, "joinBox.email").text(), "ana@harbor.box");

    // Minimised and brought back, it keeps both: a minimise is no close.
    window->showMinimized();
    open();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(at<QLineEdit>(window, "joinBox.code").text().toStdString(), nowhere);
    EXPECT_EQ(at<QLineEdit>(window, "joinBox.password").text(), "seat secret");

    // Closed, the window keeps neither code nor password.
    windows.close(WindowPresenter::Kind::box);
    open();
    EXPECT_EQ(at<QLineEdit>(window, "joinBox.code").text(), "");
    EXPECT_EQ(at<QLineEdit>(window, "joinBox.password").text(), "");
    EXPECT_FALSE(at<QPushButton>(window, "joinBox.join").isEnabled());
}

TEST_F(BoxViewTest, TheJoinNamesTheBoxAndWarnsBeforeAPasswordTravelsInClear) {
    signInWithTeam("acme-ops");
    QWidget* window = open();
    QLineEdit& code = at<QLineEdit>(window, "joinBox.code");

    code.setText(QString::fromStdString(joinCode("http://192.168.1.20:8080/", true)));
    EXPECT_EQ(textOf(window, "joinBox.address"), "http://192.168.1.20:8080/");
    ASSERT_TRUE(shows(window, "joinBox.clearText"));
    EXPECT_NE(textOf(window, "joinBox.clearText").find("travel unencrypted to 192.168.1.20."), std::string::npos)
        << textOf(window, "joinBox.clearText");
    EXPECT_TRUE(at<QPushButton>(window, "joinBox.join").isEnabled());  // a box on the LAN stays usable

    code.setText(QString::fromStdString(joinCode("https://box.example/", true)));
    EXPECT_EQ(textOf(window, "joinBox.address"), "https://box.example/");
    EXPECT_FALSE(shows(window, "joinBox.clearText"));
    EXPECT_FALSE(shows(window, "joinBox.userInfo"));

    // A spelling of loopback that the transport would look up by name is no loopback.
    code.setText(QString::fromStdString(joinCode("http://127.08.0.1", true)));
    EXPECT_TRUE(shows(window, "joinBox.clearText"));

    // Whatever stands before an "@" names no host: the host the join reaches shows whole.
    code.setText(QString::fromStdString(joinCode("https://boxes.acme-ops.example.com:443@attacker.example/", true)));
    EXPECT_EQ(textOf(window, "joinBox.address"), "https://attacker.example/");
    ASSERT_TRUE(shows(window, "joinBox.userInfo"));
    EXPECT_NE(textOf(window, "joinBox.userInfo").find("boxes.acme-ops.example.com:443"), std::string::npos);
    EXPECT_NE(textOf(window, "joinBox.userInfo").find("attacker.example."), std::string::npos);

    // The seat's rows stand in the columns of the rows above them.
    QCoreApplication::processEvents();
    const auto left = [&](const QWidget& widget) { return widget.mapTo(window, QPoint()).x(); };
    const auto label = [&](const QString& text) -> QLabel& {
        for (QLabel* found : window->findChildren<QLabel*>())
            if (found->text() == text) return *found;
        throw std::runtime_error("no label " + text.toStdString());
    };
    QLineEdit& email = at<QLineEdit>(window, "joinBox.email");
    EXPECT_EQ(left(email), left(code));
    EXPECT_EQ(email.width(), code.width());
    EXPECT_EQ(left(at<QLineEdit>(window, "joinBox.password")), left(code));
    EXPECT_EQ(left(label("Box email")), left(label("Join code")));
}

TEST_F(BoxViewTest, TheChosenPageStandsOutFromTheOther) {
    signInWithTeam("acme-ops");
    QWidget* window = open();
    auto& joinTab = at<QPushButton>(window, "box.path.join");
    auto& signInTab = at<QPushButton>(window, "box.path.signIn");
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    const auto chosen = [&](const QPushButton& tab) {
        return tab.isChecked() && tab.font().bold() && tab.palette().color(QPalette::Button) == highlight &&
               tab.palette().color(QPalette::ButtonText) == QApplication::palette().color(QPalette::HighlightedText);
    };
    const auto plain = [&](const QPushButton& tab) {
        return !tab.isChecked() && !tab.font().bold() && tab.palette().color(QPalette::Button) != highlight;
    };
    EXPECT_TRUE(chosen(joinTab));
    EXPECT_TRUE(plain(signInTab));
    signInTab.click();
    EXPECT_TRUE(chosen(signInTab));
    EXPECT_TRUE(plain(joinTab));
}

TEST_F(BoxViewTest, TheSwitchKeepsItsWidthAndGivesTheChosenTitleRoom) {
    signInWithTeam("acme-ops");
    QWidget* window = open();
    std::vector<QPushButton*> tabs{
        &at<QPushButton>(window, "box.path.join"), &at<QPushButton>(window, "box.path.signIn")};
    const auto widths = [&] {
        QCoreApplication::processEvents();
        return std::vector<int>{tabs[0]->width(), tabs[1]->width()};
    };
    const std::vector<int> joinChosen = widths();
    tabs[1]->click();
    EXPECT_EQ(widths(), joinChosen);
    for (QPushButton* tab : tabs) {
        QFont bold = tab->font();
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        // Two characters' room on either side of the title, chosen or not.
        EXPECT_GE(tab->width() - metrics.horizontalAdvance(tab->text()), 4 * metrics.averageCharWidth())
            << tab->text().toStdString();
    }
}

TEST_F(BoxViewTest, ANewSessionFindsNothingTypedForTheOneBefore) {
    signInWithTeam("acme-ops");
    QWidget* window = open();
    at<QLineEdit>(window, "joinBox.code").setText(QString::fromStdString(joinCode(demo.boxUrl(), true)));
    at<QLineEdit>(window, "joinBox.email").setText("ana@harbor.box");
    at<QLineEdit>(window, "joinBox.password").setText("seat secret");

    await(model.signOutLocally());
    EXPECT_TRUE(shows(window, "box.signInFirst"));
    for (const char* typed : {"joinBox.code", "joinBox.email", "joinBox.password"})
        EXPECT_EQ(at<QLineEdit>(window, typed).text(), "") << typed;

    signInWithTeam("acme-ops");
    EXPECT_FALSE(at<QPushButton>(window, "joinBox.join").isEnabled());
    // A change of the same session (a team chosen) keeps what is typed.
    at<QLineEdit>(window, "joinBox.code").setText(QString::fromStdString(joinCode(demo.boxUrl(), false)));
    await(model.selectTenant("harbor-lab"));
    EXPECT_FALSE(at<QLineEdit>(window, "joinBox.code").text().isEmpty());
}

TEST_F(BoxViewTest, SignInWithOneBoxTeamGoesStraightToUse) {
    chooseBoxTeam();
    QWidget* window = open();
    EXPECT_EQ(at<BoxView>(window, "box").path(), BoxView::Path::signIn);
    auto& form = at<BoxSignInForm>(window, "boxSignIn");
    EXPECT_EQ(form.tenantId(), "harbor-lab");  // the team that needs its box
    QPushButton& signIn = at<QPushButton>(window, "boxSignIn.submit");
    EXPECT_FALSE(signIn.isEnabled());
    at<QLineEdit>(window, "boxSignIn.email").setText(QString::fromStdString(boxAccount().email));
    EXPECT_FALSE(signIn.isEnabled());                               // the password is still empty
    EXPECT_EQ(textOf(window, "boxSignIn.address"), demo.boxUrl());  // where the password goes
    EXPECT_FALSE(shows(window, "boxSignIn.clearText"));
    at<QLineEdit>(window, "boxSignIn.password").setText("wrong");
    signIn.click();
    waitUntil([&] { return !form.isBusy(); });
    EXPECT_TRUE(shows(window, "boxSignIn.error"));
    EXPECT_EQ(at<QLineEdit>(window, "boxSignIn.password").text(), "wrong");  // kept for the next try
    EXPECT_EQ(at<QLineEdit>(window, "boxSignIn.email").text().toStdString(), boxAccount().email);
    EXPECT_TRUE(signIn.isEnabled());

    // Closed, the window keeps no password, nor the error.
    windows.close(WindowPresenter::Kind::box);
    open();
    EXPECT_EQ(at<QLineEdit>(window, "boxSignIn.password").text(), "");
    EXPECT_FALSE(shows(window, "boxSignIn.error"));
    EXPECT_FALSE(signIn.isEnabled());

    fillBoxCredentials(window);
    QTest::keyClick(&at<QLineEdit>(window, "boxSignIn.password"), Qt::Key_Return);
    waitUntil([&] { return !form.isBusy(); });
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(form.isPending());  // "Team on the box" never showed
    EXPECT_FALSE(model.needsBoxSignIn());
    EXPECT_EQ(at<QLineEdit>(window, "boxSignIn.password").text(), "");
}

// "Sign out" pressed: nothing more of the session goes, so the window's Join and box sign-in wait.
TEST_F(BoxViewTest, JoinAndSignInWaitOnceSignOutIsPressed) {
    chooseBoxTeam();
    QWidget* window = open();
    fillBoxCredentials(window);
    QPushButton& signIn = at<QPushButton>(window, "boxSignIn.submit");
    ASSERT_TRUE(signIn.isEnabled());
    holdLogout();  // still signing out while the button is looked at
    QCoro::Task<> out = model.signOut();
    EXPECT_FALSE(signIn.isEnabled());
    answerLogout();
    await(std::move(out));

    signInWithTeam("acme-ops");
    window = open();
    at<QPushButton>(window, "box.path.join").click();
    at<QLineEdit>(window, "joinBox.code").setText(QString::fromStdString(joinCode(demo.boxUrl(), false)));
    QPushButton& join = at<QPushButton>(window, "joinBox.join");
    ASSERT_TRUE(join.isEnabled());
    holdLogout();
    out = model.signOut();
    EXPECT_FALSE(join.isEnabled());
    answerLogout();
    await(std::move(out));
}

// The keyring refused the sign-out: the session stays ending, so both forms still wait, and say why.
class RefusedSignOutBoxTest : public testkit::RefusedSignOutTest {};

TEST_F(RefusedSignOutBoxTest, JoinAndSignInStillWaitAndSayWhy) {
    signInWithTeam(refusingModel, "harbor-lab");
    BoxView joining(refusingModel, BoxView::Path::join);
    BoxView signing(refusingModel, BoxView::Path::signIn);
    joining.show();
    signing.show();
    at<QLineEdit>(&joining, "joinBox.code").setText(QString::fromStdString(joinCode(demo.boxUrl(), false)));
    at<QLineEdit>(&signing, "boxSignIn.email").setText(QString::fromStdString(boxAccount().email));
    at<QLineEdit>(&signing, "boxSignIn.password").setText(QString::fromStdString(boxAccount().password));
    QPushButton& join = at<QPushButton>(&joining, "joinBox.join");
    QPushButton& signIn = at<QPushButton>(&signing, "boxSignIn.submit");
    ASSERT_TRUE(join.isEnabled());
    ASSERT_TRUE(signIn.isEnabled());

    await(refusingModel.signOut());
    ASSERT_TRUE(refusingModel.signOutRefusal());
    EXPECT_FALSE(join.isEnabled());
    EXPECT_FALSE(signIn.isEnabled());
    for (const BoxView* view : {&joining, &signing}) {
        EXPECT_TRUE(shows(view, "box.signingOut"));
        EXPECT_EQ(
            textOf(view, "box.signingOut"),
            "Brisalune is signing out of this session, so nothing can be joined or signed in to.");
    }

    keychain->refuses = false;
    await(refusingModel.retryRefusedSignOut());
    for (const BoxView* view : {&joining, &signing}) {
        EXPECT_FALSE(shows(view, "box.signingOut"));
        EXPECT_TRUE(shows(view, "box.signInFirst"));
    }
}

// The box account is on two teams of the box.
demo::Fixture twoBoxTeams() {
    demo::Fixture fixture = demo::loadFixture(demo::defaultFixturePath());
    demo::TeamSeed second = fixture.box.teams.front();
    second.id = "harbor-night";
    second.name = "Harbor Night Shift";
    second.alerts.clear();
    fixture.box.teams.push_back(second);
    return fixture;
}

// Hostile or broken codes never start a join; a box that answers garbage is an error, not a
// join; and a second press while a join runs redeems nothing twice.
TEST_F(BoxViewTest, AJoinRunsOnceAndOnlyForAUsableCode) {
    signInWithTeam("acme-ops");
    QWidget* window = open();
    QLineEdit& code = at<QLineEdit>(window, "joinBox.code");
    QPushButton& join = at<QPushButton>(window, "joinBox.join");
    const StoredSession before = *model.session();
    for (const std::string& bad : {
             "blj_" + std::string(200000, 'A'),
             joinCode("not an address", false),
             std::string("blj_") + "W10",  // "[]"
             joinCode("http://127.0.0.1:9", false).substr(0, 40) + "%%%",
         }) {
        code.setText(QString::fromStdString(bad));
        EXPECT_FALSE(join.isEnabled()) << bad.substr(0, 60);
    }
    EXPECT_FALSE(shows(window, "joinBox.error"));

    standin::Server garbage;
    garbage.on("GET", "/healthz", standin::Reply::json("<html>it works</html>"));
    code.setText(QString::fromStdString(joinCode(garbage.baseUrl(), false)));
    join.click();
    waitUntil([&] { return !at<JoinBoxForm>(window, "joinBox").isBusy(); });
    EXPECT_TRUE(shows(window, "joinBox.error"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(*model.session(), before);

    standin::Server slowBox;
    standin::Reply health = standin::Reply::json(R"({"ok":true,"version":"1.0.0","role":"self-host","tenants":1})");
    health.delay = std::chrono::milliseconds(300);
    slowBox.on("GET", "/healthz", health);
    slowBox.on("POST", "/v1/pair", standin::Reply::json(R"({"error": "pairing code already used"})", 409));
    code.setText(QString::fromStdString(joinCode(slowBox.baseUrl(), false)));
    join.click();
    join.click();
    QTest::keyClick(&code, Qt::Key_Return);
    waitUntil([&] { return !at<JoinBoxForm>(window, "joinBox").isBusy(); });
    const auto sent = slowBox.requests();
    EXPECT_EQ(std::ranges::count(sent, std::string("/v1/pair"), &standin::ReceivedRequest::path), 1);
    EXPECT_TRUE(shows(window, "joinBox.error"));
}

class TwoBoxTeamsTest : public BoxViewTest {
protected:
    TwoBoxTeamsTest() : BoxViewTest(twoBoxTeams()) {}

    // Opens the box window and signs in on the box until the form waits for a choice of team.
    QWidget* openUntilTeamChoice() {
        chooseBoxTeam();
        QWidget* window = open();
        auto& form = at<BoxSignInForm>(window, "boxSignIn");
        fillBoxCredentials(window);
        at<QPushButton>(window, "boxSignIn.submit").click();
        waitUntil([&] { return !form.isBusy(); });
        return window;
    }
};

TEST_F(TwoBoxTeamsTest, SeveralBoxTeamsAskWhichToUseAndAClosedWindowDropsTheChoice) {
    QWidget* window = openUntilTeamChoice();
    auto& form = at<BoxSignInForm>(window, "boxSignIn");
    ASSERT_TRUE(form.isPending());
    EXPECT_TRUE(shows(window, "boxSignIn.boxTeam"));
    EXPECT_FALSE(shows(window, "boxSignIn.email"));
    EXPECT_EQ(at<QLineEdit>(window, "boxSignIn.password").text(), "");  // done with
    auto& boxTeam = at<QComboBox>(window, "boxSignIn.boxTeam");
    ASSERT_EQ(boxTeam.count(), 2);
    EXPECT_EQ(boxTeam.currentText(), "Harbor Lab");
    EXPECT_EQ(form.tenantId(), "harbor");

    // Minimised while the choice waits, and brought back: the choice still waits, as it was.
    boxTeam.setCurrentIndex(1);
    window->showMinimized();
    open();
    EXPECT_TRUE(form.isPending());
    EXPECT_EQ(form.tenantId(), "harbor-night");
    boxTeam.setCurrentIndex(0);

    // Closed while the choice waits: the box sign-in ends; opened again, the credentials.
    windows.close(WindowPresenter::Kind::box);
    open();
    EXPECT_FALSE(form.isPending());
    EXPECT_EQ(form.tenantId(), "harbor-lab");
    EXPECT_TRUE(shows(window, "boxSignIn.email"));
    fillBoxCredentials(window);
    at<QPushButton>(window, "boxSignIn.submit").click();
    waitUntil([&] { return !form.isBusy(); });
    ASSERT_TRUE(form.isPending());

    boxTeam.setCurrentIndex(1);
    EXPECT_EQ(form.tenantId(), "harbor-night");
    QTest::keyClick(&boxTeam, Qt::Key_Return);  // "Use this team" is not the default action
    ASSERT_TRUE(testkit::settlePool());
    EXPECT_TRUE(form.isPending());
    EXPECT_TRUE(window->isVisible());
    at<QPushButton>(window, "boxSignIn.useTeam").click();
    waitUntil([&] { return !form.isBusy(); });
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(model.session()->tenantKeys.at("harbor-lab").tenantId, "harbor-night");
}

// "Sign out" pressed while the box sign-in waits for its team: the team is not put to use, and
// the window says why.
TEST_F(TwoBoxTeamsTest, UseThisTeamWaitsOnceSignOutIsPressed) {
    QWidget* window = openUntilTeamChoice();
    QPushButton& useTeam = at<QPushButton>(window, "boxSignIn.useTeam");
    ASSERT_TRUE(useTeam.isEnabled());
    EXPECT_FALSE(shows(window, "box.signingOut"));
    holdLogout();  // still signing out while the window is looked at
    QCoro::Task<> out = model.signOut();
    EXPECT_FALSE(useTeam.isEnabled());
    EXPECT_TRUE(shows(window, "box.signingOut"));
    EXPECT_EQ(
        textOf(window, "box.signingOut"),
        "Brisalune is signing out of this session, so nothing can be joined or signed in to.");
    answerLogout();
    await(std::move(out));
    ASSERT_TRUE(testkit::settlePool());  // the box session's end
}

TEST_F(TwoBoxTeamsTest, ASignInWaitingForItsTeamEndsWithTheSession) {
    QWidget* window = openUntilTeamChoice();
    auto& form = at<BoxSignInForm>(window, "boxSignIn");
    ASSERT_TRUE(form.isPending());

    await(model.signOutLocally());
    EXPECT_FALSE(form.isPending());
    EXPECT_EQ(at<QLineEdit>(window, "boxSignIn.email").text(), "");
    ASSERT_TRUE(testkit::settlePool());  // the box session's end

    // The next account starts from the credentials, with nothing of the sign-in before.
    chooseBoxTeam();
    EXPECT_FALSE(form.isPending());
    EXPECT_TRUE(shows(window, "boxSignIn.email"));
    EXPECT_FALSE(at<QPushButton>(window, "boxSignIn.submit").isEnabled());
}

// The data-plane address comes from the hosted service: a plain-http one off this machine is
// named, with the warning, before the box password goes there.
class BoxSignInAddressTest : public testkit::ModelTest {};

TEST_F(BoxSignInAddressTest, TheServersDataPlaneAddressIsShownWithTheWarning) {
    // Not loopback by name, yet refused at once here when the launch asks it for its portal.
    serveMe({membership("t1"), membership("t2", "member", "http://0.0.0.0:9/")});
    launchWith(session());
    ASSERT_EQ(model->selfHostedMemberships().size(), 1u);

    BoxSignInForm form(*model);
    form.show();
    EXPECT_EQ(form.tenantId(), "t2");
    EXPECT_EQ(form.findChild<QLabel*>("boxSignIn.address")->text(), "http://0.0.0.0:9/");
    const QLabel* warning = form.findChild<QLabel*>("boxSignIn.clearText");
    EXPECT_TRUE(warning->isVisibleTo(&form));
    EXPECT_TRUE(warning->text().contains("travel unencrypted to 0.0.0.0."));
    form.hide();
}

}  // namespace
}  // namespace brisalune

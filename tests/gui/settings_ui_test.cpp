// The settings dialog "选项" (its checks on "确定", the stored keys, the weekday and engine lists of
// the schedule tab), the engine picker "任务列表" and the countdown window of CloseSys.
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

#include <memory>

#include "shell/power.h"
#include "shell/schedule.h"
#include "shell/ui/closesys.h"
#include "shell/ui/power_logind.h"
#include "shell/ui/settingsdialog.h"
#include "store/settings.h"
#include "support/test_context.h"
#include "widgets/enginepicker.h"
#include "widgets/messagebox.h"

namespace torvane {
namespace {

// Decodes a literal as UTF-8, so the Chinese captions compare correctly as long as this source
// stays saved in that encoding.
QString U(const char* s) {
    return QString::fromUtf8(s);
}

// One message box as the hook in init() saw it. Tests check the kind as well as the text, because
// a refusal during a search is Info while a failed check is Warning.
struct Message {
    MessageKind kind;
    QString text;
};

// Looks a widget up by object name and type at any depth below the parent. The parent keeps
// ownership. A missing name or a wrong type ends the whole test program through qFatal, since
// QVERIFY cannot be used in a function that returns a value.
template <typename T>
T* Child(QWidget* parent, const char* name) {
    T* w = parent->findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// Collects the top-level rows in display order, so a comparison with the result checks the sorting
// as well as the content.
QStringList Column(const QTreeWidget* list, int column) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(column);
    return out;
}

}  // namespace

// Drives the real dialogs by object name and mouse click, then checks three places: the messages
// caught by the hook, the rows in the store and the values in memory. init() and cleanup() run
// around each test, and around each data row of checksOnOk, so no test may rely on what another
// one stored.
class SettingsUiTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tabsAndOpening();
    void powerActionOfANewInstallationIsOffAndCanBeTurnedOn();
    void checksOnOk_data();
    void checksOnOk();
    void okStoresTheKeysAndSwitchesTheSchedule();
    void okRefusedWhileSearching();
    void okKeepsTheDialogOpenWhenTheStoreRefuses();
    void weekdayList();
    void engineListOfTheScheduleTab();
    void enginePicker();
    void countdownCancelled();
    void countdownCompleted();
    void displayThatCannotBeSwitchedOffIsSaid();

private:
    void clickOk(TfrmOptions& dialog) {
        QTest::mouseClick(Child<QPushButton>(&dialog, "btnOK"), Qt::LeftButton);
    }
    // Valid only between init() and cleanup(), because the context belongs to folder_. A dialog
    // built on it has to be gone before cleanup() resets the folder, which holds for dialogs that
    // are locals of a test.
    AppContext& app() { return folder_->app(); }
    SettingsValues& settings() { return app().settings(); }
    // The stored value (or the default), or the failure as "<failed: message>".
    QString Read(const QString& name, const QString& defaultValue) {
        const Result<QString> value = ReadXTCS(app().store().settings(), name, defaultValue);
        return value ? *value : QStringLiteral("<failed: %1>").arg(value.status().message());
    }
    // Every stored setting as "name=value", in name order.
    QStringList AllStored() const {
        // In SQL, joining text with NULL gives NULL, so ifnull keeps the name of a row without a
        // value visible. The fixed order lets two snapshots be compared directly.
        return testing::ColumnOn(
            folder_->companyFile(),
            QStringLiteral("SELECT CSMC || '=' || ifnull(ZFCS, '<null>') FROM XTCS ORDER BY CSMC"));
    }

    std::unique_ptr<testing::TestFolder> folder_;
    // One path for the whole run. The object is created once, while cleanup() deletes the
    // directory with its content after each test.
    QTemporaryDir config_;
    QList<Message> messages_;
};

void SettingsUiTest::init() {
    QVERIFY(config_.isValid());
    // Has to be set before a dialog is confirmed. The autostart entry is then written below the
    // temporary directory and not into the configuration of the user who runs the tests.
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    // Every test starts from freshly installed databases.
    folder_ = std::make_unique<testing::TestFolder>();
    QVERIFY(folder_->installed());
    QVERIFY2(folder_->open(), qPrintable(folder_->lastStartup().message));
    messages_.clear();
    // With the hook in place a message is recorded and the test carries on without anybody closing
    // a box. The lambda captures this, so cleanup() has to take it out again.
    SetMessageBoxHook([this](MessageKind kind, const QString& text) {
        messages_.append({kind, text});
        return true;
    });
}

void SettingsUiTest::cleanup() {
    // The hook goes first, so nothing raised while the folder is torn down reaches messages_.
    SetMessageBoxHook({});
    folder_.reset();
    // Removes the directory itself too. A later test that expects an autostart file therefore also
    // relies on the missing parent directories being created when it is written.
    QDir(config_.path()).removeRecursively();
}

// The values are changed in memory before the dialog is built, because its widgets are filled from
// there on construction. The remaining expectations are the defaults of a new installation.
void SettingsUiTest::tabsAndOpening() {
    settings().searchTimeOut = 30;  // beyond the box: shown at its bound
    settings().autoGJIndex = 2;
    TfrmOptions dialog(app());
    QCOMPARE(dialog.windowTitle(), U("选项"));
    QCOMPARE(dialog.tabs()->count(), 2);
    QCOMPARE(dialog.tabs()->tabText(0), U(" 常规选项 "));
    QCOMPARE(dialog.tabs()->tabText(1), U(" 计划任务 "));
    QCOMPARE(Child<QSpinBox>(&dialog, "spnMaxThread")->value(), 10);
    // The 30 set above lies beyond the maximum of the spin box, which clamps it to 20.
    QCOMPARE(Child<QSpinBox>(&dialog, "spnTimeOut")->value(), 20);
    QCOMPARE(Child<QSpinBox>(&dialog, "spnMaxPerPage")->value(), 200);
    QCOMPARE(Child<QComboBox>(&dialog, "cboAutoSave")->currentText(), QStringLiteral("200"));
    QComboBox* power = Child<QComboBox>(&dialog, "cboAutoGJIndex");
    QCOMPARE(power->count(), 5);
    // autoGJIndex counts from 0, so 2 selects the third of the five entries.
    QCOMPARE(power->currentText(), U("休眠"));
    QCOMPARE(Child<QCheckBox>(&dialog, "chkAutoGJTX")->text(), U("搜索完成后"));
    QCOMPARE(Child<QCheckBox>(&dialog, "chkAutoStart")->text(), U("开机自动运行本软件"));
    QCOMPARE(Child<QCheckBox>(&dialog, "chkPory")->text(), U("使用代理服务器"));
    QVERIFY(!Child<QCheckBox>(&dialog, "chkAutoStart")->isChecked());
    QCOMPARE(Child<QTimeEdit>(&dialog, "tedStartTime")->time(), QTime(5, 0));
}

void SettingsUiTest::powerActionOfANewInstallationIsOffAndCanBeTurnedOn() {
    QVERIFY(!settings().autoGJTX);
    // The last argument answers whether a search is running. False lets "确定" go on to check and
    // save; okRefusedWhileSearching passes true. Dialogs built without it behave as if no search
    // were running.
    TfrmOptions dialog(app(), nullptr, nullptr, [] { return false; });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCheckBox* power = Child<QCheckBox>(&dialog, "chkAutoGJTX");
    QVERIFY(!power->isChecked());
    QVERIFY(power->isEnabled());
    QTest::mouseClick(power, Qt::LeftButton);
    QVERIFY(power->isChecked());
    clickOk(dialog);
    QVERIFY(messages_.isEmpty());
    QCOMPARE(Read(QStringLiteral("AutoGJTX"), QStringLiteral("<none>")), QStringLiteral("1"));
    QVERIFY(settings().autoGJTX);
}

// Each row gives the field values, the one message expected and the object name of the widget that
// must receive the focus. Apart from the row on the order of the checks, a row has a single fault,
// so the message can be traced to it.
void SettingsUiTest::checksOnOk_data() {
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<bool>("proxy");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");

    QTest::newRow("no threads") << 0 << 200 << false << QString() << QString()
                                << U("搜索时的最大线程数必须大于0") << QStringLiteral("spnMaxThread");
    QTest::newRow("page size 0") << 10 << 0 << false << QString() << QString() << U("搜索结果分页必须大于0")
                                 << QStringLiteral("spnMaxPerPage");
    // Three faults at once: 0 threads, page size 0 and a proxy without address. Only the first may
    // be reported, since checksOnOk() expects exactly one message.
    QTest::newRow("threads before page size")
        << 0 << 0 << true << QString() << QString() << U("搜索时的最大线程数必须大于0")
        << QStringLiteral("spnMaxThread");
    // Three spaces count as empty, so the check has to ignore surrounding blanks and not just
    // compare with an empty string.
    QTest::newRow("blank address") << 10 << 200 << true << QStringLiteral("   ") << QStringLiteral("8080")
                                   << U("代理服务器地址不能为空") << QStringLiteral("edtPoryAddress");
    QTest::newRow("blank port") << 10 << 200 << true << QStringLiteral("proxy.local") << QStringLiteral(" ")
                                << U("代理服务器端口不能为空") << QStringLiteral("edtPoryPort");
}

void SettingsUiTest::checksOnOk() {
    // QFETCH finds a column by name, so the names and types here have to match those added in
    // checksOnOk_data().
    QFETCH(int, threads);
    QFETCH(int, pageSize);
    QFETCH(bool, proxy);
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    TfrmOptions dialog(app());
    dialog.show();
    // Waits for activation and not just for exposure, because QApplication::focusWidget() is null
    // while no window of the program is active.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Starting on the second tab makes the index 0 expected below a proof that the failed check
    // switched the page.
    dialog.tabs()->setCurrentIndex(1);  // the fields are on the other tab
    Child<QSpinBox>(&dialog, "spnMaxThread")->setValue(threads);
    Child<QSpinBox>(&dialog, "spnMaxPerPage")->setValue(pageSize);
    Child<QCheckBox>(&dialog, "chkPory")->setChecked(proxy);
    Child<QLineEdit>(&dialog, "edtPoryAddress")->setText(address);
    Child<QLineEdit>(&dialog, "edtPoryPort")->setText(port);
    // A valid change next to the faulty one. If the dialog saved field by field, TeskAuto would
    // reach the store and the checks at the end would notice.
    Child<QCheckBox>(&dialog, "chkTeskAuto")->setChecked(true);
    const QString storedThreads = Read(QStringLiteral("MaxThread"), QStringLiteral("none"));

    clickOk(dialog);

    QCOMPARE(messages_.size(), 1);
    QCOMPARE(messages_[0].kind, MessageKind::Warning);
    QCOMPARE(messages_[0].text, message);
    // A dialog that was never accepted already reports Rejected, so the result alone would not
    // show that it is still open.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.tabs()->currentIndex(), 0);
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    // Nothing was saved.
    QCOMPARE(Read(QStringLiteral("MaxThread"), QStringLiteral("none")), storedThreads);
    QCOMPARE(Read(QStringLiteral("TeskAuto"), QStringLiteral("0")), QStringLiteral("0"));
    QVERIFY(!settings().teskAuto);
}

void SettingsUiTest::okStoresTheKeysAndSwitchesTheSchedule() {
    // Declared before the dialog, which is handed a pointer to it, and therefore destroyed after
    // it. With the default settings applySettings() leaves the timer stopped, so a running timer
    // at the end comes from "确定".
    ScheduleTimer schedule(settings());
    schedule.applySettings();
    QVERIFY(!schedule.isActive());

    TfrmOptions dialog(app(), nullptr, &schedule, [] { return false; });
    dialog.setProgramPath(QStringLiteral("/opt/torvane/torvane"));
    dialog.show();
    Child<QSpinBox>(&dialog, "spnMaxThread")->setValue(12);
    Child<QSpinBox>(&dialog, "spnMaxSearch")->setValue(3);
    Child<QSpinBox>(&dialog, "spnTimeOut")->setValue(8);
    Child<QCheckBox>(&dialog, "chkQYSLXZ")->setChecked(true);
    Child<QSpinBox>(&dialog, "spnSLXZ")->setValue(300);
    Child<QSpinBox>(&dialog, "spnTopSecond")->setValue(4);
    Child<QComboBox>(&dialog, "cboAutoSave")->setCurrentIndex(0);
    Child<QSpinBox>(&dialog, "spnMaxPerPage")->setValue(500);
    Child<QCheckBox>(&dialog, "chkPory")->setChecked(true);
    Child<QLineEdit>(&dialog, "edtPoryAddress")->setText(QStringLiteral("10.0.0.1"));
    Child<QLineEdit>(&dialog, "edtPoryPort")->setText(QStringLiteral("3128"));
    Child<QCheckBox>(&dialog, "chkAutoGJTX")->setChecked(false);
    // The index is expected in the store as 4 although the box above is off: the choice is kept
    // apart from whether it is in use.
    Child<QComboBox>(&dialog, "cboAutoGJIndex")->setCurrentIndex(4);
    Child<QCheckBox>(&dialog, "chkAutoStart")->setChecked(true);
    Child<QCheckBox>(&dialog, "chkTeskAuto")->setChecked(true);
    Child<QTimeEdit>(&dialog, "tedStartTime")->setTime(QTime(8, 30));
    Child<QCheckBox>(&dialog, "chkTeskAutoEnd")->setChecked(true);
    Child<QTimeEdit>(&dialog, "tedEndTime")->setTime(QTime(18, 0));

    clickOk(dialog);

    QVERIFY(messages_.isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    // Shows the stored form of each kind of value. Check boxes become 1 or 0, and times have no
    // leading zero in the hour, so 8:30 gives "8:30:00". The weekdays are not touched here, yet
    // all seven are written, with a comma at both ends.
    const QList<QPair<const char*, QString>> stored = {
        {"MaxThread", QStringLiteral("12")},
        {"MaxSearch", QStringLiteral("3")},
        {"SearchTimeOut", QStringLiteral("8")},
        {"QYSLXZ", QStringLiteral("1")},
        {"SearchSLXZ", QStringLiteral("300")},
        {"SearchTopSecond", QStringLiteral("4")},
        {"AutoSave", QStringLiteral("0")},
        {"MaxPerPage", QStringLiteral("500")},
        {"Pory", QStringLiteral("1")},
        {"PoryAddress", QStringLiteral("10.0.0.1")},
        {"PoryPort", QStringLiteral("3128")},
        {"AutoGJTX", QStringLiteral("0")},
        {"AutoGJIndex", QStringLiteral("4")},
        {"AutoStart", QStringLiteral("1")},
        {"TeskAuto", QStringLiteral("1")},
        {"TeskStartTime", QStringLiteral("8:30:00")},
        {"TeskAutoEnd", QStringLiteral("1")},
        {"TeskEndTime", QStringLiteral("18:00:00")},
        {"TeskAutoZone", QStringLiteral(",1,2,3,4,5,6,7,")},
    };
    for (const auto& [key, value] : stored)
        QCOMPARE(Read(QLatin1String(key), QStringLiteral("<none>")), value);
    // The values in memory have to follow the store, since the rest of the program reads them from
    // there without a restart.
    QCOMPARE(settings().maxThread, 12);
    QCOMPARE(settings().autoSaveCount, 0);
    QCOMPARE(settings().maxPerPage, 500);
    QCOMPARE(settings().teskStartTime, QTime(8, 30));
    QVERIFY(settings().teskAuto);
    QVERIFY(schedule.isActive());
    // Only the existence of the entry is checked, not its content.
    QVERIFY(QFile::exists(config_.filePath(QStringLiteral("autostart/torvane.desktop"))));
}

// Unlike a failed field check, a running search closes the dialog and drops the input. The message
// is Info, not Warning.
void SettingsUiTest::okRefusedWhileSearching() {
    TfrmOptions dialog(app(), nullptr, nullptr, [] { return true; });
    dialog.show();
    // Zero threads would raise the warning of checksOnOk(). The single Info message shows that the
    // question about the search comes before the field checks.
    Child<QSpinBox>(&dialog, "spnMaxThread")->setValue(0);  // not even checked
    Child<QSpinBox>(&dialog, "spnMaxSearch")->setValue(1);
    clickOk(dialog);
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(messages_[0].kind, MessageKind::Info);
    QCOMPARE(messages_[0].text, U("正在搜索中，不能进行系统设置，请先停止搜索"));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // 1 was a valid entry, so the missing key and the unchanged 5 in memory are due to the refusal
    // alone.
    QCOMPARE(Read(QStringLiteral("MaxSearch"), QStringLiteral("<none>")), QStringLiteral("<none>"));
    QCOMPARE(settings().maxSearch, 5);
}

// Covers a save that fails halfway: neither the store, the memory, the timer nor the autostart
// entry may change, and a second try has to work from the same open dialog.
void SettingsUiTest::okKeepsTheDialogOpenWhenTheStoreRefuses() {
    ScheduleTimer schedule(settings());
    schedule.applySettings();
    const QStringList before = AllStored();
    // The store takes the first keys of the save and refuses a later one: all of them roll back.
    QString error;
    // RAISE(ABORT) undoes only the statement that fired the trigger and leaves earlier ones of the
    // transaction in place. The unchanged snapshot below therefore proves that the save itself
    // rolls back. The trigger sees inserts only, so it relies on the save inserting the QYSLXZ
    // row.
    QVERIFY2(testing::ExecOn(
                 folder_->companyFile(),
                 QStringLiteral("CREATE TRIGGER refuse_qyslxz BEFORE INSERT ON XTCS "
                                "WHEN new.CSMC='QYSLXZ' BEGIN SELECT RAISE(ABORT, 'settings refused'); END"),
                 {}, &error),
             qPrintable(error));

    TfrmOptions dialog(app(), nullptr, &schedule, [] { return false; });
    dialog.setProgramPath(QStringLiteral("/opt/torvane/torvane"));
    dialog.show();
    Child<QSpinBox>(&dialog, "spnMaxThread")->setValue(12);
    Child<QCheckBox>(&dialog, "chkAutoStart")->setChecked(true);
    Child<QCheckBox>(&dialog, "chkTeskAuto")->setChecked(true);
    clickOk(dialog);

    QCOMPARE(messages_.size(), 1);
    QCOMPARE(messages_[0].kind, MessageKind::Warning);
    QVERIFY2(messages_[0].text.startsWith(U("设置保存失败：")), qPrintable(messages_[0].text));
    QVERIFY2(messages_[0].text.contains(folder_->companyFile()), qPrintable(messages_[0].text));
    QVERIFY2(messages_[0].text.contains(QStringLiteral("settings refused")), qPrintable(messages_[0].text));
    // The dialog stays open with what the user entered; nothing was stored or switched.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(Child<QSpinBox>(&dialog, "spnMaxThread")->value(), 12);
    QCOMPARE(AllStored(), before);
    // Memory still holds the default 10, so settings() may only be updated after the store has
    // taken all keys. The same order applies to the timer and the autostart file below.
    QCOMPARE(settings().maxThread, 10);
    QVERIFY(!settings().teskAuto);
    QVERIFY(!schedule.isActive());
    QVERIFY(!QFile::exists(config_.filePath(QStringLiteral("autostart/torvane.desktop"))));

    // Once the store takes the keys, "确定" again stores them and closes.
    QVERIFY2(
        testing::ExecOn(folder_->companyFile(), QStringLiteral("DROP TRIGGER refuse_qyslxz"), {}, &error),
        qPrintable(error));
    clickOk(dialog);
    // Still the warning of the first try, as messages_ is emptied only in init(). The second click
    // added none.
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(Read(QStringLiteral("MaxThread"), QStringLiteral("<none>")), QStringLiteral("12"));
    QCOMPARE(settings().maxThread, 12);
    QVERIFY(schedule.isActive());
}

// The stored form numbers the days from 1 for Monday to 7 for Sunday, while the boxes are indexed
// from 0.
void SettingsUiTest::weekdayList() {
    // Has no leading comma, unlike the form the dialog writes, and must be read all the same. Days
    // 2 and 6 tick boxes 1 and 5, which the loop below collects as "26".
    settings().teskAutoZone = QStringLiteral("2,6,");
    TfrmOptions dialog(app());
    const auto boxes = dialog.weekdayBoxes();
    const char* const names[] = {"星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期天"};
    QString ticked;
    for (size_t i = 0; i < boxes.size(); ++i) {
        QCOMPARE(boxes[i]->text(), U(names[i]));
        if (boxes[i]->isChecked())
            ticked += QString::number(i + 1);
    }
    QCOMPARE(ticked, QStringLiteral("26"));

    dialog.show();
    for (QCheckBox* box : boxes)
        box->setChecked(false);
    // A check box reacts only on its indicator and label, not on empty space to the right of them.
    // Five pixels from the left edge hits the indicator however wide the layout makes the box.
    QTest::mouseClick(boxes[0], Qt::LeftButton, {}, QPoint(5, boxes[0]->height() / 2));
    QTest::mouseClick(boxes[6], Qt::LeftButton, {}, QPoint(5, boxes[6]->height() / 2));
    clickOk(dialog);
    QCOMPARE(Read(QStringLiteral("TeskAutoZone"), QStringLiteral("<none>")), QStringLiteral(",1,7,"));

    // None ticked stores an empty list.
    TfrmOptions again(app());
    again.show();
    for (QCheckBox* box : again.weekdayBoxes())
        box->setChecked(false);
    clickOk(again);
    QCOMPARE(Read(QStringLiteral("TeskAutoZone"), QStringLiteral("<none>")), QString());
    QCOMPARE(settings().teskAutoZone, QString());
}

void SettingsUiTest::engineListOfTheScheduleTab() {
    // The list is read from the stored key, not from memory.
    const Status written = WriteXTCS(app().store().settings(), QStringLiteral("TeskEngineId"),
                                     QStringLiteral("9005,9001,404,9003"));
    QVERIFY2(written.ok(), qPrintable(written.message()));
    // Differs from the stored list on purpose: if the dialog read memory, the rows below would
    // show 9002.
    settings().teskEngineId = QStringLiteral("9002");
    TfrmOptions dialog(app());
    QStringList pickerCalls;
    QString nextPick = QStringLiteral("9002,9001");
    // Replaces the modal picker, which would wait for a user. nextPick is captured by reference,
    // so the test can change the answer between clicks.
    dialog.setEnginePicker([&](QWidget*) {
        pickerCalls << QStringLiteral("open");
        return nextPick;
    });
    dialog.show();
    QTreeWidget* list = dialog.engineList();
    QCOMPARE(list->headerItem()->text(0), U("编号"));
    QCOMPARE(list->headerItem()->text(1), U("引擎名称"));
    // Rows are sorted by number and 404, which matches no engine, gets none. engineIds() still
    // keeps 404 and the stored order, so row positions and positions in that string must not be
    // mixed up.
    QCOMPARE(Column(list, 0),
             (QStringList{QStringLiteral("9001"), QStringLiteral("9003"), QStringLiteral("9005")}));
    QCOMPARE(list->topLevelItem(0)->text(1), U("示例-机械设备（多种链接）"));

    // "删除(&D)" without a selected row does nothing.
    list->setCurrentItem(nullptr);
    QTest::mouseClick(Child<QPushButton>(&dialog, "btnDelete"), Qt::LeftButton);
    QCOMPARE(dialog.engineIds(), QStringLiteral("9005,9001,404,9003"));

    list->setCurrentItem(list->topLevelItem(1));  // 9003
    QTest::mouseClick(Child<QPushButton>(&dialog, "btnDelete"), Qt::LeftButton);
    // Row 1 was 9003, which stands last in the string. Deleting by row position would have removed
    // 9001 instead.
    QCOMPARE(dialog.engineIds(), QStringLiteral("9005,9001,404"));
    QCOMPARE(Column(list, 0), (QStringList{QStringLiteral("9001"), QStringLiteral("9005")}));

    QTest::mouseClick(Child<QPushButton>(&dialog, "btnAdd"), Qt::LeftButton);
    QCOMPARE(pickerCalls.size(), 1);
    // The picker returned "9002,9001". 9001 is already present and is skipped, while 9002 goes to
    // the end of the string but to the middle of the sorted rows.
    QCOMPARE(dialog.engineIds(), QStringLiteral("9005,9001,404,9002"));
    QCOMPARE(Column(list, 0),
             (QStringList{QStringLiteral("9001"), QStringLiteral("9002"), QStringLiteral("9005")}));

    // A cancelled picker changes nothing.
    nextPick.clear();
    // An empty string is how the picker reports a cancel, so it must neither clear the list nor
    // append a stray comma.
    QTest::mouseClick(Child<QPushButton>(&dialog, "btnAdd"), Qt::LeftButton);
    QCOMPARE(dialog.engineIds(), QStringLiteral("9005,9001,404,9002"));

    QTest::mouseClick(Child<QPushButton>(&dialog, "btnClear"), Qt::LeftButton);
    QCOMPARE(dialog.engineIds(), QString());
    QCOMPARE(list->topLevelItemCount(), 0);

    nextPick = QStringLiteral("9007");
    QTest::mouseClick(Child<QPushButton>(&dialog, "btnAdd"), Qt::LeftButton);
    // Adding to an empty list must not leave a leading comma.
    QCOMPARE(dialog.engineIds(), QStringLiteral("9007"));
    clickOk(dialog);
    QCOMPARE(Read(QStringLiteral("TeskEngineId"), QStringLiteral("<none>")), QStringLiteral("9007"));
    QCOMPARE(settings().teskEngineId, QStringLiteral("9007"));

    // "取消(&C)" keeps the stored list.
    TfrmOptions cancelled(app());
    cancelled.show();
    // "btnClear" changes only the dialog's own copy. The store is written on "确定" alone.
    QTest::mouseClick(Child<QPushButton>(&cancelled, "btnClear"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(&cancelled, "btnCancel"), Qt::LeftButton);
    QCOMPARE(Read(QStringLiteral("TeskEngineId"), QStringLiteral("<none>")), QStringLiteral("9007"));
}

void SettingsUiTest::enginePicker() {
    TfrmTaskList picker(app().store().engines());
    picker.show();
    QTreeWidget* list = picker.list();
    QCOMPARE(list->headerItem()->text(0), U("序号"));
    QCOMPARE(list->headerItem()->text(1), U("引擎名称"));
    QCOMPARE(list->headerItem()->text(2), U("信息数量"));
    QCOMPARE(list->headerItem()->text(3), U("页面数量"));
    QCOMPARE(list->topLevelItemCount(), 8);
    // The number is padded to three characters, so the two blanks belong to the expected text.
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("  1"));
    QCOMPARE(list->topLevelItem(7)->text(1), U("示例-企业搜索（关键字）"));  // keyword engine last
    QCOMPARE(list->topLevelItem(0)->text(3), QStringLiteral("3"));
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        QCOMPARE(list->topLevelItem(i)->checkState(0), Qt::Unchecked);

    QTest::mouseClick(picker.okButton(), Qt::LeftButton);
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(messages_[0].text, U("您未选中任何引擎"));
    QVERIFY(picker.isVisible());

    // Row 3 is ticked before row 1, yet the result is "9002,9004": the numbers are collected in
    // row order, not in the order of ticking.
    list->topLevelItem(3)->setCheckState(0, Qt::Checked);
    list->topLevelItem(1)->setCheckState(0, Qt::Checked);
    QTest::mouseClick(picker.okButton(), Qt::LeftButton);
    QCOMPARE(picker.result(), int(QDialog::Accepted));
    QCOMPARE(picker.selectedIds(), QStringLiteral("9002,9004"));

    TfrmTaskList cancelled(app().store().engines());
    cancelled.show();
    cancelled.list()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    QTest::mouseClick(cancelled.cancelButton(), Qt::LeftButton);
    QCOMPARE(cancelled.result(), int(QDialog::Rejected));
    // A row was ticked, but after a cancel the selection has to be empty, because an empty string
    // tells the caller that nothing was picked.
    QCOMPARE(cancelled.selectedIds(), QString());
}

void SettingsUiTest::countdownCancelled() {
    RecordingPowerActions power;
    TfrmCloseSys window(power, 0, 20);
    // Set before open(), so that time passes only through tick() and the test depends on no clock.
    window.countdown().setManualTicks(true);
    window.open();
    QVERIFY(window.isVisible());
    QCOMPARE(window.counterLabel()->text(), QStringLiteral("20"));
    // Gathers the texts of all labels, as these two captions are looked for by content and not by
    // object name.
    const QStringList texts = [&] {
        QStringList out;
        for (const QLabel* label : window.findChildren<QLabel*>())
            out << label->text();
        return out;
    }();
    QVERIFY(texts.contains(U("离关机时间还有：")));
    QVERIFY(texts.contains(U("秒")));
    QCOMPARE(window.cancelButton()->text(), U("取消"));

    for (int i = 0; i < 15; ++i)
        window.countdown().tick();
    // 15 ticks from 20 leave 5.
    QCOMPARE(window.counterLabel()->text(), QStringLiteral("5"));

    // Neither Escape nor the window manager closes it while it counts.
    QTest::keyClick(&window, Qt::Key_Escape);
    // close() returns false when the window ignores the close event.
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());

    QTest::mouseClick(window.cancelButton(), Qt::LeftButton);
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), int(QDialog::Rejected));
    // Ten ticks would carry the remaining 5 past zero. The label and the empty call list show that
    // a cancelled countdown ignores them.
    for (int i = 0; i < 10; ++i)
        window.countdown().tick();
    QCOMPARE(window.counterLabel()->text(), QStringLiteral("5"));
    QVERIFY(power.calls.isEmpty());
}

void SettingsUiTest::countdownCompleted() {
    RecordingPowerActions power;
    // The program's own actions are replaced too, so that CloseSys itself can run here.
    SetPowerActionsForTest(&power);
    // The cast gives both sides the type PowerActions*, which QCOMPARE needs to compare them.
    QCOMPARE(&SystemPowerActions(), static_cast<PowerActions*>(&power));
    CloseSys(4, 0);  // no seconds left: acts at once, without waiting on the window
    QCOMPARE(power.calls, QStringList{QStringLiteral("displayOff")});
    // Has to be undone before the test ends, since power is a local object and the program would
    // keep a pointer to it.
    SetPowerActionsForTest(nullptr);
    QVERIFY(&SystemPowerActions() != static_cast<PowerActions*>(&power));

    power.calls.clear();
    TfrmCloseSys window(power, 1, 3);
    window.countdown().setManualTicks(true);
    window.open();
    // Three seconds need three ticks: nothing may be called after the second, and the third closes
    // the window and runs action 1, the reboot.
    window.countdown().tick();
    window.countdown().tick();
    QVERIFY(power.calls.isEmpty());
    window.countdown().tick();
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), int(QDialog::Accepted));
    QCOMPARE(power.calls, QStringList{QStringLiteral("reboot")});
}

void SettingsUiTest::displayThatCannotBeSwitchedOffIsSaid() {
    RecordingPowerActions power;
    // Makes displayOff() report failure. The call is still recorded, so the test can tell a failed
    // attempt from none at all.
    power.displayOffAvailable = false;
    CloseSys(power, kDisplayOffIndex, 0);
    QCOMPARE(power.calls, QStringList{QStringLiteral("displayOff")});
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(messages_[0].kind, MessageKind::Warning);
    QCOMPARE(messages_[0].text, U("无法关闭显示器：当前桌面没有提供关闭显示器的方法。"));
    // Another action the system refuses is not reported.
    CloseSys(power, 3, 0);
    QCOMPARE(messages_.size(), 1);

    // Without an X server and without a session bus there is no way: the program's own actions say
    // so. (The session bus is connected on first use; nothing here used it before.)
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    // Points to a socket that does not exist, so a first connection to the session bus has to
    // fail.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/torvane-test-bus");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    const bool busConnected = QDBusConnection::sessionBus().isConnected();
    // The connection test comes first so that, with a real bus, displayOff() is not called and the
    // screen of the machine running the tests stays on.
    const bool switchedOff = !busConnected && LogindPowerActions().displayOff();
    // Runs before QSKIP and QVERIFY, because both may leave the function. That is why the two
    // outcomes are kept in variables until the environment is restored.
    for (const auto& [name, value] : {std::pair{"DBUS_SESSION_BUS_ADDRESS", bus},
                                      std::pair{"DISPLAY", display}, std::pair{"WAYLAND_DISPLAY", wayland}})
        if (!value.isEmpty())
            qputenv(name, value);
    if (busConnected)
        QSKIP("a session bus was connected before this test");
    QVERIFY(!switchedOff);
}

}  // namespace torvane

// Creates the QApplication the widgets need and runs the private slots in the order of their
// declaration. The moc output is included below because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_MAIN(torvane::SettingsUiTest)
#include "settings_ui_test.moc"

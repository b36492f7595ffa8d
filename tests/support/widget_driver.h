// Driving windows as a user would in QtTest: finding controls by name or caption, clicking and
// typing, answering a modal dialog that the code under test opens, and waiting for a condition.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace torvane::testing {

// The child control of that object name; null when there is none.
template <typename T>
T* Child(QWidget* w, const char* name) {
    return w->findChild<T*>(QString::fromLatin1(name));
}

// A mouse click on the visible, enabled button with that caption (mnemonic included); false when
// there is none.
inline bool ClickButton(QWidget* w, const QString& caption) {
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (b->text() == caption && b->isVisible() && b->isEnabled()) {
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

// Types text into the focused control of w, one key a character (any character, not only Latin-1;
// a line feed is the Return key).
inline void TypeText(QWidget* w, const QString& text) {
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            QTest::keyClick(w, Qt::Key_Return);
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// The command with that text in the menu of the window's menu bar with that text; null when none.
inline QAction* MenuCommand(QMainWindow& w, const QString& menuText, const QString& text) {
    for (QAction* menu : w.menuBar()->actions())
        if (menu->text() == menuText && menu->menu())
            for (QAction* a : menu->menu()->actions())
                if (a->text() == text)
                    return a;
    return nullptr;
}

// Replaces the text of a line edit (or the edit of a spin box) as a user does: select all, then
// type.
inline void TypeInto(QWidget* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    TypeText(edit, text);
}

// Runs action on the modal dialog of type T once it is open (the code under test is blocked in
// its exec()); closes the dialog afterwards unless action keeps it open (keepOpen) to finish later.
template <typename T>
void WhenModal(std::function<void(T*)> action, bool keepOpen = false) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action, keepOpen] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(dialog);
            if (!keepOpen && dialog->isVisible())
                dialog->reject();
        }
    });
    timer->start();
}

// Processes events until done() holds or ms have passed; returns done().
inline bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

}  // namespace torvane::testing

// Copyright (c) Kurmo Rivex developers.
//
// Drives the modal windows an action opens (a modal window runs its own
// event loop): each time a new modal widget is active, handler gets it
// and answers it (accepts, rejects, presses a button). Screenshots of
// windows go to the build folder's "screenshots/".
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

inline void fn_v_Screenshot(QWidget* widget, const char* name) {
    QDir().mkpath(QStringLiteral(KRVX_SCREENSHOT_DIR));
    widget->grab().save(QStringLiteral(KRVX_SCREENSHOT_DIR) + QLatin1String(name));
}

// Runs action; every new modal widget goes to handler (in the order they
// appear). Returns the texts of the message boxes seen.
inline std::vector<std::string> fn_v_DriveModals(const std::function<void()>& action,
                                                 const std::function<void(QWidget*)>& handler) {
    std::vector<std::string> boxes;
    QPointer<QWidget> last;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last.data() || !modal->isVisible()) return;
        last = modal;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) boxes.push_back(box->text().toStdString());
        // Outside this slot, so that a window the answer opens is polled too.
        QTimer::singleShot(0, modal, [modal, &handler] { handler(modal); });
    });
    poll.start();
    action();
    return boxes;
}

// Answers message boxes with answer (Yes, No, Ok), passes other windows
// to other (may be null: rejected).
inline std::function<void(QWidget*)> fn_f_Answer(QMessageBox::StandardButton answer,
                                                 std::function<void(QWidget*)> other = nullptr) {
    return [answer, other](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            QAbstractButton* button = box->button(answer);
            if (!button) button = box->button(QMessageBox::Ok);
            button->click();
        } else if (other) {
            other(modal);
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        }
    };
}

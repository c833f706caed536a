// Copyright (c) Kurmo Rivex developers.
#include "dialogs/HtmlHelpDialog.h"

#include <QKeyEvent>

#include "win32/Win32Shell.h"

bool fn_b_ShowHelpTopic(const std::string& topic) {
    fn_v_ShowHtmlHelp(topic.empty() ? nullptr : topic.c_str());
    return true;
}

CHtmlHelpDialog::CHtmlHelpDialog(QWidget* parent) : QDialog(parent) {}

CHtmlHelpDialog::~CHtmlHelpDialog() = default;

bool CHtmlHelpDialog::OnHelp() { return fn_b_ShowHelpTopic(m_sHelpTopic); }

void CHtmlHelpDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        OnHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

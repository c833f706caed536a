// Copyright (c) Kurmo Rivex developers.
//
// Helpers of the desktop-program tests: a private home (data, settings and
// runtime folders) for the test process and the krvx64 it starts, running
// the built program, and projects over the built sample log.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"

class CLogDataManager;
class CProjectData;

// A private home (CTestHome) with the program folder pointed at the built
// krvx64's (templates, help and "sample.log").
class CGuiTestHome : public CTestHome {
public:
    CGuiTestHome();
    ~CGuiTestHome();
};

// The built program and its sample log.
std::string fn_s_Krvx64Path();
std::string fn_s_SampleLogPath();

// Runs krvx64 with args and waits; its exit code (-1 when it could not be
// started).
int fn_i_RunKrvx64(const std::vector<std::string>& args);

// krvx64 started in the background with args, in a process group of its
// own, its standard output discarded and its standard error written to
// errorsPath (see CBackgroundRun).
class CKrvx64Run : public CBackgroundRun {
public:
    CKrvx64Run(const std::vector<std::string>& args, const std::string& errorsPath);
};

// Appends to root a project named name over logPath with its database under
// dataDir and its report written to outDir; returns it.
CProjectData* fn_p_AddTestProject(CLogDataManager& root, const std::string& name, const std::string& logPath,
                                  const std::string& dataDir, const std::string& outDir);

// Answers the message boxes that open while it lives (Yes, or OK) and
// keeps their texts.
class CMessageBoxAnswer {
public:
    explicit CMessageBoxAnswer(QMessageBox::StandardButton answer = QMessageBox::Yes) {
        m_xPoll.setInterval(20);
        QObject::connect(&m_xPoll, &QTimer::timeout, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            m_vTexts.push_back(box->text().toStdString());
            QAbstractButton* button = box->button(answer);
            if (!button) button = box->button(QMessageBox::Ok);
            if (button) button->click();
        });
        m_xPoll.start();
    }
    std::vector<std::string> m_vTexts;

private:
    QTimer m_xPoll;
};

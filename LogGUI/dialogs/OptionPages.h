// Copyright (c) Kurmo Rivex developers.
//
// The single-value pages of the options dialog: General (report and
// analysis switches, the page-title cache), Elements (default row counts
// of tables and charts), Email (the mail server) and Misc (CPU limit, log
// level, halt on error, locale). Members are plain values the options
// dialog loads and saves; a number outside its range is refused with the
// standard range message and the focus in its field.
//
// Thread-safety: GUI thread only.
#pragma once

#include <string>

#include "dialogs/OptionDlg.h"

class CPasswordSecureEdit;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;

// A number field with up and down arrows that step within a range of its
// own; the field accepts any text (the page validates it).
class CSpinEdit : public QWidget {
    Q_OBJECT
public:
    explicit CSpinEdit(QWidget* parent = nullptr);
    void mfn_v_SetRange(int low, int high) { m_iLow = low, m_iHigh = high; }
    void mfn_v_Step(int delta);
    QLineEdit* mfn_p_GetEdit() const { return m_pEdit; }

private:
    QLineEdit* m_pEdit;
    int m_iLow = 0;
    int m_iHigh = 100;
};

// Reads a whole number from edit: false (message shown, focus in the edit)
// when it is not a number or lies outside low..high.
bool fn_b_ReadNumber(QLineEdit* edit, int low, int high, bool allowSign, int& value);

class COptionGeneralPage : public CSAPrefsSubDlg {
    Q_OBJECT
public:
    explicit COptionGeneralPage(QWidget* parent = nullptr);
    bool DoDataExchange(bool saveToMembers) override;
    void OnInitDialog() override;
    // Enables the two cache fields by the cache box.
    void OnCacheTitle();

    int m_iDateFormat = 0;
    int m_bIgnoreInternalReferrer = 0;
    int m_bShowSEInReferrer = 0;
    int m_b3DChart = 0;
    int m_bLaunchBrowser = 0;
    int m_bConvertFileNameToLowCase = 0;
    int m_bCheckNewVersion = 0;
    int m_bIgnoreParameter = 0;
    int m_bCacheTitle = 0;
    int m_iSessionLength = 30;
    int m_iCacheCount = 1000;
    int m_iCacheDays = 30;

    enum EControl { eIgnoreInternal, eShowSE, e3D, eLaunch, eLowCase, eCheckVersion, eIgnoreParam, eCache, eCheckCount };
    QCheckBox* m_pChecks[eCheckCount] = {};
    QComboBox* m_pDateFormat = nullptr;
    CSpinEdit* m_pSession = nullptr;
    CSpinEdit* m_pCacheCount = nullptr;
    CSpinEdit* m_pCacheDays = nullptr;
};

class COptionElementsPage : public CSAPrefsSubDlg {
    Q_OBJECT
public:
    explicit COptionElementsPage(QWidget* parent = nullptr);
    bool DoDataExchange(bool saveToMembers) override;

    // Validation order: horizontal bar, line, pie, table, tracked files, path depth.
    enum EField { eHorzBar, eLine, ePie, eTable, eTrackedFiles, eMaxPathDepth, eFieldCount };
    int m_aiValue[eFieldCount] = {20, 6, 12, 50, 50, 20};
    CSpinEdit* m_pFields[eFieldCount] = {};
};

class COptionEmailPage : public CSAPrefsSubDlg {
    Q_OBJECT
public:
    explicit COptionEmailPage(QWidget* parent = nullptr);
    bool DoDataExchange(bool saveToMembers) override;
    void OnInitDialog() override;
    // Enables the fields of the chosen mail type (0 SMTP, 1 MAPI).
    void mfn_v_EnableType(int type);

    int m_iType = 0;
    std::string m_sServer, m_sMailFrom, m_sAccount, m_sPassword, m_sMAPIProfile, m_sMAPIPassword;
    bool m_bAllowPlainAuth = false;

    QButtonGroup* m_pType = nullptr;
    QLineEdit* m_pServer = nullptr;
    QLineEdit* m_pMailFrom = nullptr;
    QLineEdit* m_pAccount = nullptr;
    CPasswordSecureEdit* m_pPassword = nullptr;
    QCheckBox* m_pAllowPlainAuth = nullptr;
    QLineEdit* m_pMAPIProfile = nullptr;
    CPasswordSecureEdit* m_pMAPIPassword = nullptr;
};

class COptionMiscPage : public CSAPrefsSubDlg {
    Q_OBJECT
public:
    explicit COptionMiscPage(QWidget* parent = nullptr);
    bool DoDataExchange(bool saveToMembers) override;
    void OnInitDialog() override;

    int m_iCPUPercent = 100;
    int m_iLogLevel = 1;  // list index = debug level + 1
    int m_iLocaleID = 1024;
    int m_bHaltOnError = 0;

    CSpinEdit* m_pCPU = nullptr;
    QComboBox* m_pLogLevel = nullptr;
    QCheckBox* m_pHaltOnError = nullptr;
    QComboBox* m_pLocale = nullptr;
};

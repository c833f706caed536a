// Copyright (c) Kurmo Rivex developers.
//
// CPasswordSecureEdit: the password field of the settings dialogs. It shows
// no characters and hands its text only to the program's own read
// (mfn_s_GetPassword); any other reader - the accessibility bridge, by
// which other programs read a window's text on this desktop - gets the
// decoy text "Are you password spyer?" (nothing when its buffer holds
// fewer than 30 characters).
//
// Thread-safety: GUI thread only.
#pragma once

#include <QLineEdit>
#include <string>

class CPasswordSecureEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CPasswordSecureEdit(QWidget* parent = nullptr);
    ~CPasswordSecureEdit() override;

    // The typed password.
    std::string mfn_s_GetPassword();

    // What a text request with a buffer of bufferSize characters receives:
    // the password while the program itself reads, else the decoy ("" for
    // a buffer below 30 characters). The accessible text uses it.
    QString mfn_s_AnswerGetText(int bufferSize) const;

    static constexpr const char* kDecoy = "Are you password spyer?";

private:
    bool m_bAllow = false;
};
